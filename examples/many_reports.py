# mypy: disallow-untyped-calls=False
# (distributed's Client, LocalCluster and gather carry no annotations.)
"""Build and search many reports across processes with Dask's distributed scheduler.

    python examples/many_reports.py                                  # a LocalCluster here
    python examples/many_reports.py --workers 4 --reports 200 --rows 5000
    python examples/many_reports.py --scheduler tcp://scheduler:8786  # a running cluster

Needs ``pip install tabulon[dask]`` on the client and on every worker.

Each task builds one report book in a worker from plain parameters (a region and a number
of rows) and searches it there; the workers keep no state. The books travel back to the
client as their JSON documents: importing tabulon registers pickling, which sends a Book as
``to_json()`` and rebuilds it with ``tabulon.document.load_book``. The client searches the
returned books again and checks that it finds what the workers found. The same code runs
unchanged on a real cluster: only the scheduler address differs.
"""

from __future__ import annotations

import argparse
import sys
from collections.abc import Sequence

from dask.distributed import Client, LocalCluster

from tabulon import Book

REGIONS = ["North", "South", "East", "West", "Centre"]
Summary = tuple[str, int, list[tuple[int, int]], str | None]


def build_report(region: str, rows: int) -> Book:
    """One region's sales report: a header, one line per order, a total with a formula."""
    book = Book()
    sheet = book.add_sheet(region)
    for column, title in enumerate(["Order", "Units", "Price", "Status"], 1):
        sheet.cell(1, column, title).style = "header"
    units = 0
    for row in range(2, rows + 2):
        seed = (row * 7919 + sum(map(ord, region)) * 104729) % 1009
        units += seed % 50 + 1
        sheet.cell(row, 1, f"{region[:1]}-{row:06d}")
        sheet.cell(row, 2, str(seed % 50 + 1))
        sheet.cell(row, 3).set_value_number(seed / 8)
        sheet.cell(row, 4, "late" if seed % 13 == 0 else "ok")
    total = sheet.cell(rows + 2, 2, str(units))  # the cached value of the formula
    total.formula = f"=SUM(B2:B{rows + 1})"
    sheet.cell(rows + 2, 1, "Total")
    return book


def summarise(book: Book) -> Summary:
    """What the report job wants from a book: its region, size, late orders and total."""
    sheet = book.sheets[0]
    late = [(cell.row, cell.column) for cell in sheet.find_cells_by_str("late")]
    total = sheet.find_cell_by_str("Total")
    units = sheet.find_value_by_coords(total.row, 2) if total is not None else None
    return sheet.name, len(sheet.cells), late, units


def run(client: Client, reports: int, rows: int) -> list[Summary]:
    regions = [REGIONS[index % len(REGIONS)] + (f" {index // len(REGIONS)}" if index >= len(REGIONS) else "")
               for index in range(reports)]
    books = client.map(build_report, regions, [rows] * reports)
    in_workers = client.gather(client.map(summarise, books))
    returned = client.gather(books)  # the books themselves, rebuilt from their documents
    for book, summary in zip(returned, in_workers):
        if summarise(book) != summary:
            raise RuntimeError(f"the returned book of {summary[0]} searches differently")
    return list(in_workers)


def main(argv: Sequence[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0] if __doc__ else None)
    parser.add_argument("--scheduler", help="address of a running scheduler (default: a LocalCluster)")
    parser.add_argument("--workers", type=int, default=2, help="LocalCluster worker processes")
    parser.add_argument("--reports", type=int, default=20)
    parser.add_argument("--rows", type=int, default=1000)
    args = parser.parse_args(argv)
    if args.scheduler:
        with Client(args.scheduler) as client:
            summaries = run(client, args.reports, args.rows)
    else:
        with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            summaries = run(client, args.reports, args.rows)
    for name, cells, late, units in summaries:
        print(f"{name}: {cells} cells, {len(late)} late orders, {units} units")
    print(f"{len(summaries)} reports built in workers; the returned books search the same")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
