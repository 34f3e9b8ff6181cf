"""Reading .xlsx files for Finder, and pickling books: tabulon against the usual readers.

    python bench/data_path.py            # 200,000 cells to read; a 1,000,000-cell book to pickle
    python bench/data_path.py --quick    # 20,000 and 100,000

The .xlsx file is written by tabulon.xlsx.write_xlsx from a book whose cells cycle through
text, integers, numbers, bools, date-times and formulas with cached values (bold headers, a
merged range, a value under it). Each reader turns it into Finder sheets; the table gives
the best time of each, and whether a Finder over its sheets finds exactly what the book finds
(cells, text forms, formulas, styles, merged ranges). The peers' glue is the shortest that
gets the same sheets out of them.
"""

from __future__ import annotations

import argparse
import copy
import datetime
import io
import pickle
import sys
import time
from collections.abc import Callable
from typing import Any

from tabulon import Book, readable
from tabulon.xlsx import read_xlsx, write_xlsx


def build(cells: int, columns: int = 10) -> Book:
    book = Book()
    sheet = book.add_sheet("Data")
    for column in range(1, columns + 1):
        sheet.cell(1, column, f"Head {column}").style = "bold"
    sheet.add_merge_cells(2, 2, 1, 3)
    for index in range(columns, cells):
        row, column = divmod(index, columns)
        row, column = row + 1, column + 1
        kind = index % 6
        if kind == 0:
            sheet.cell(row, column, f"item {index}")
        elif kind == 1:
            sheet.cell(row, column, str(index))
        elif kind == 2:
            sheet.cell(row, column).set_value_number(index / 8)
        elif kind == 3:
            sheet.cell(row, column, "TRUE" if index % 4 else "FALSE")
        elif kind == 4:
            sheet.cell(row, column).set_value_datetime(datetime.datetime(2024, 1, 1) + datetime.timedelta(minutes=index))
        else:
            sheet.cell(row, column, str(index * 2)).formula = f"=A{row}*2"
    return book


def intake(row: int, column: int, value: Any, formula: Any, style: Any) -> dict[str, Any]:
    """One peer cell as intake wants it: the same typing rules read_xlsx uses."""
    from tabulon._values import intake_value

    text, data_type = intake_value(value)
    if formula is not None:
        data_type = "f"
        formula = formula if str(formula).startswith("=") else "=" + str(formula)
    return {"row": row, "column": column, "value": text, "formula": formula, "data_type": data_type,
            "style_id": style}


def openpyxl_full(data: bytes) -> list[dict[str, Any]]:
    """openpyxl's normal mode: one load for formulas, one for cached values."""
    import openpyxl

    formulas = openpyxl.load_workbook(io.BytesIO(data))
    cached = openpyxl.load_workbook(io.BytesIO(data), data_only=True)
    sheets = []
    for ws, values in zip(formulas.worksheets, cached.worksheets):
        cells = []
        for row in ws.iter_rows():
            for cell in row:
                if cell.value is None and not cell.font.b:
                    continue
                is_formula = cell.data_type == "f"
                value = values.cell(cell.row, cell.column).value if is_formula else cell.value
                style = ("title" if (cell.font.sz or 11) >= 14 else "bold") if cell.font.b else None
                cells.append(intake(cell.row, cell.column, value, cell.value if is_formula else None, style))
        merges = [[r.min_row, r.max_row, r.min_col, r.max_col] for r in ws.merged_cells.ranges]
        sheets.append({"name": ws.title, "sheet_state": ws.sheet_state, "merge_cells": merges, "cells": cells})
    return sheets


def openpyxl_read_only(data: bytes) -> list[dict[str, Any]]:
    """openpyxl's read-only mode: two streaming loads; it has no merged ranges."""
    import openpyxl

    formulas = openpyxl.load_workbook(io.BytesIO(data), read_only=True)
    cached = openpyxl.load_workbook(io.BytesIO(data), read_only=True, data_only=True)
    sheets = []
    for ws, values in zip(formulas.worksheets, cached.worksheets):
        cells = []
        for row, value_row in zip(ws.iter_rows(), values.iter_rows()):
            for cell, value in zip(row, value_row):
                if cell.value is None or not hasattr(cell, "row"):
                    continue
                is_formula = cell.data_type == "f"
                style = ("title" if (cell.font.sz or 11) >= 14 else "bold") if cell.font.b else None
                cells.append(intake(cell.row, cell.column, value.value, cell.value if is_formula else None, style))
        sheets.append({"name": ws.title, "sheet_state": ws.sheet_state, "merge_cells": [], "cells": cells})
    return sheets


def calamine(data: bytes) -> list[dict[str, Any]]:
    """python-calamine: cached values and merged ranges; no formulas, no styles."""
    from python_calamine import CalamineWorkbook

    workbook = CalamineWorkbook.from_filelike(io.BytesIO(data))
    sheets = []
    for meta in workbook.sheets_metadata:
        sheet = workbook.get_sheet_by_name(meta.name)
        top, left = sheet.start or (0, 0)
        cells = []
        for r, row in enumerate(sheet.to_python(skip_empty_area=False)):
            for c, value in enumerate(row):
                if value != "":
                    cells.append(intake(top + r + 1, left + c + 1, value, None, None))
        merges = [[a[0] + 1, b[0] + 1, a[1] + 1, b[1] + 1] for a, b in (sheet.merged_cell_ranges or [])]
        sheets.append({"name": meta.name, "sheet_state": str(meta.visible).rsplit(".", 1)[-1].lower(),
                       "merge_cells": merges, "cells": cells})
    return sheets


def fields(sheet: Any) -> tuple[Any, ...]:
    return (sheet.name, sheet.merge_cells,
            [(c.row, c.column, c.value, c.formula, c.style) for c in sheet.cells])


def best(fn: Callable[[], Any], runs: int) -> tuple[float, Any]:
    times, result = [], None
    for _ in range(runs):
        start = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - start)
    return min(times), result


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--runs", type=int, default=2)
    args = parser.parse_args()
    read_cells, pickle_cells = (20_000, 100_000) if args.quick else (200_000, 1_000_000)

    book = build(read_cells)
    target = io.BytesIO()
    write_xlsx(book, target)
    data = target.getvalue()
    expected = [fields(s) for s in book.sheets]
    print(f"reading an .xlsx of {read_cells:,} cells ({len(data) / 1e6:.1f} MB) into Finder sheets")
    readers = [("tabulon read_xlsx", lambda: read_xlsx(io.BytesIO(data))),
               ("openpyxl, two loads", lambda: openpyxl_full(data)),
               ("openpyxl read-only, two loads", lambda: openpyxl_read_only(data)),
               ("python-calamine, values only", lambda: calamine(data))]
    ours = None
    for name, reader in readers:
        try:
            seconds, sheets = best(reader, args.runs)
        except ImportError as missing:
            print(f"  {name:32} not installed ({missing.name})")
            continue
        same = [fields(s) for s in readable.Finder(sheets).sheets] == expected
        ours = ours or seconds
        print(f"  {name:32} {seconds:7.2f} s  x{seconds / ours:5.1f}  same searches as the book: {same}")

    book = build(pickle_cells)
    print(f"pickling a book of {pickle_cells:,} cells")
    seconds, blob = best(lambda: pickle.dumps(book, pickle.HIGHEST_PROTOCOL), args.runs)
    print(f"  dumps {seconds:6.2f} s, {len(blob) / 1e6:.1f} MB")
    seconds, again = best(lambda: pickle.loads(blob), args.runs)
    print(f"  loads {seconds:6.2f} s (the document rebuilt through the API)")
    seconds, _ = best(lambda: copy.deepcopy(book), 1)
    print(f"  deepcopy {seconds:6.2f} s;  to_json alone {best(book.to_json, args.runs)[0]:.2f} s")
    assert again.to_json() == book.to_json()
    return 0


if __name__ == "__main__":
    sys.exit(main())
