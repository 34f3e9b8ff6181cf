"""A small monthly sales report built with tabulon, written as .xlsx and as its JSON document.

    python examples/report.py [OUTPUT_FOLDER]     (default: out)
    python examples/report.py --json -            (the document on standard output)

Builds a book with a summary sheet (merged title, column widths, formulas with cached
values, a comment) and a data sheet (typed values, a hidden helper row), copies the data
sheet for an archive, and writes report.xlsx and report.json into the folder. The .xlsx
needs XlsxWriter (``pip install 'tabulon[xlsx]'``).
"""

import datetime
import sys
from collections.abc import Sequence
from pathlib import Path

from tabulon import Book, column_number_to_letter

SALES = [
    ("North", 1200, 310.5, datetime.datetime(2024, 3, 1, 8, 0)),
    ("South", 950, 250.25, datetime.datetime(2024, 3, 2, 9, 30)),
    ("East", 1430, 402.0, datetime.datetime(2024, 3, 3, 10, 15)),
    ("West", 780, 198.75, datetime.datetime(2024, 3, 4, 11, 45)),
]


def build() -> Book:
    book = Book()
    summary = book.add_sheet("Summary")
    data = book.add_sheet("Data")

    headers = ["Region", "Units", "Revenue", "Booked"]
    for col, title in enumerate(headers, 1):
        data.cell(1, col, title).style = "header"
        data.set_width_column(col, 18.0)
    for row, (region, units, revenue, booked) in enumerate(SALES, 2):
        data.cell(row, 1, region)
        data.cell(row, 2, str(units))
        data.cell(row, 3).set_value_number(revenue)
        data.cell(row, 4).set_value_datetime(booked)
    helper = len(SALES) + 2
    data.cell(helper, 1, "checksum")
    data.cell(helper, 2, str(sum(s[1] for s in SALES)))
    data.set_hidden_row(helper, True)

    summary.cell(1, 1, "Sales, March 2024").style = "title"
    summary.add_merge_cells(1, 1, 1, 3)
    summary.set_height_row(1, 32.0)
    summary.set_width_column(1, 30.0)
    last = len(SALES) + 1
    totals: list[tuple[str, int, float]] = [
        ("Units", 2, sum(s[1] for s in SALES)),
        ("Revenue", 3, sum(s[2] for s in SALES)),
    ]
    for row, (label, column, amount) in enumerate(totals, 3):
        letter = column_number_to_letter(column)
        summary.cell(row, 1, label)
        total = summary.cell(row, 2, str(amount))
        total.formula = f"=SUM(Data!{letter}2:{letter}{last})"  # cached value first, then the formula
    summary.add_comment(3, 2, "Includes returns", "Finance")

    archive = book.copy_sheet(data)
    archive.set_sheet_state("hidden")
    return book


def summary(book: Book) -> list[str]:
    """A few lines for a person: the sheets, their sizes, what the search engine finds."""
    sheets = book.sheets
    lines = [f"Sales report: {len(sheets)} sheets, {sum(len(s.cells) for s in sheets)} cells"]
    for sheet in sheets:
        formulas = sum(c.is_formula for c in sheet.cells)
        lines.append(f"  {sheet.name:<10} {sheet.sheet_state:<8} {sheet.max_row} rows x {sheet.max_column} columns"
                     + (f", {formulas} formulas" if formulas else ""))
    data = book.get_sheet_name("Data")
    assert data is not None
    regions = [c.value for c in data.find_cells_by_regex("th$")]
    lines.append(f"  regions ending in 'th': {', '.join(regions)}")
    return lines


def main(argv: Sequence[str]) -> int:
    book = build()
    if list(argv) == ["--json", "-"]:
        print(book.to_json())
        return 0
    if len(argv) > 1 or (argv and argv[0].startswith("-")):
        print("usage: report.py [OUTPUT_FOLDER] | --json -", file=sys.stderr)
        return 2
    from tabulon.xlsx import write_xlsx

    folder = Path(argv[0] if argv else "out")
    folder.mkdir(parents=True, exist_ok=True)
    written = [folder / "report.xlsx", folder / "report.json"]
    write_xlsx(book, written[0])
    written[1].write_text(book.to_json(), encoding="utf-8")
    print(*summary(book), sep="\n")
    print("Written:", ", ".join(f"{path} ({path.stat().st_size:,} bytes)" for path in written))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
