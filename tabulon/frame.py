"""pandas DataFrames to searchable cells and sheets, and a sheet back to a DataFrame.

Needs pandas (``pip install tabulon[pandas]``). ``cells_from_frame`` gives the cells the
``readable`` module functions search, ``sheet_from_frame`` a sheet for ``readable.Finder``,
``frame_from_sheet`` a ``Sheet``'s or ``ReadableSheet``'s cells as a DataFrame.

The frame's first row lands on ``start_row`` (1, spreadsheet row 1) and its first column on
``start_col``; with ``header=True`` the column names take that row as text and the data
start below it. Missing values (None, NaN, ``pd.NA``, ``NaT``) make no cell. Values keep
their kind as far as cells have one: integers, floats, bools and naive date-times become
Integer (Number outside 32 bits), Number, Bool and DateTime cells; a date-time with a
fraction of a second becomes text in the book's text form ("2024-03-01 08:00:00.250"), and
everything else, aware date-times included, becomes text (``str(value)``).

polars users convert at the edge: ``cells_from_frame(df.to_pandas())`` and
``polars.from_pandas(frame_from_sheet(sheet))`` (both need pyarrow besides pandas).
"""

from __future__ import annotations

import datetime
import math
from typing import Any

import pandas as pd

from ._tabulon import Sheet, column_number_to_letter
from ._values import intake_value, parse_datetime
from .readable import ReadableSheet

__all__ = ["cells_from_frame", "sheet_from_frame", "frame_from_sheet"]


def _is_missing(value: Any) -> bool:
    return value is None or value is pd.NA or value is pd.NaT or (isinstance(value, float) and math.isnan(value))


def _cell(row: int, column: int, value: Any) -> dict[str, Any]:
    if isinstance(value, pd.Timestamp):
        value = value.to_pydatetime(warn=False)  # the book keeps microseconds at most
    text, data_type = intake_value(value)
    return {"row": row, "column": column, "value": text, "formula": None, "data_type": data_type,
            "style_id": None}


def cells_from_frame(frame: pd.DataFrame, header: bool = True, start_row: int = 1,
                     start_col: int = 1) -> list[dict[str, Any]]:
    """The frame's values as cells in row-major order, each with all six intake fields."""
    cells = []
    if header:
        for offset, name in enumerate(frame.columns):
            cells.append(_cell(start_row, start_col + offset, str(name)))
        start_row += 1
    # tolist() gives Python scalars (int, float, bool, Timestamp) column by column.
    columns = [frame.iloc[:, position].tolist() for position in range(frame.shape[1])]
    for row_offset, values in enumerate(zip(*columns)):
        for offset, value in enumerate(values):
            if not _is_missing(value):
                cells.append(_cell(start_row + row_offset, start_col + offset, value))
    return cells


def sheet_from_frame(frame: pd.DataFrame, name: str, header: bool = True, sheet_state: str = "visible",
                     start_row: int = 1, start_col: int = 1) -> dict[str, Any]:
    """A sheet for ``readable.Finder``: the name, the state, no merged ranges, the frame's cells."""
    return {"name": name, "sheet_state": sheet_state, "merge_cells": [],
            "cells": cells_from_frame(frame, header, start_row, start_col)}


def _python_value(cell: Any) -> Any:
    text = cell.value
    if cell.is_value_empty:
        return None
    if cell.is_value_integer:
        return int(text)
    if cell.is_value_numeric:
        return float(text)  # also "NaN", "inf" and "-inf"
    if cell.is_value_bool:
        return text == "true"
    if cell.is_value_datetime or cell.data_type == "d":
        # Under "d", text is a date-time whose fraction intake could not parse.
        try:
            return parse_datetime(text)
        except ValueError:
            return text  # year 0 and leap seconds have no Python date-time
    return text


def frame_from_sheet(sheet: Sheet | ReadableSheet, header: bool = False) -> pd.DataFrame:
    """The sheet's cells as a DataFrame, from its first used row and column to its last.

    The index holds the row numbers and the columns are named by their letters ("A", "B",
    ...); with ``header=True`` the first used row gives the column names (its text forms)
    and is not part of the data. Values by kind: int, float, bool, ``datetime``, str; empty
    cells and gaps are missing values (so rows and columns with no cell at the frame's end
    are not there). Cells in row 0 or column 0 are left out.
    """
    grid: dict[int, dict[int, Any]] = {}
    header_texts: dict[int, str] = {}
    first_row = 0
    for cell in sheet.cells:  # row-major, so the first used row comes first
        if not (cell.row and cell.column):
            continue
        first_row = first_row or cell.row
        if header and cell.row == first_row:
            header_texts[cell.column] = cell.value
        else:
            grid.setdefault(cell.column, {})[cell.row] = _python_value(cell)
    if not first_row:
        return pd.DataFrame()
    columns = set(grid) | set(header_texts)
    numbers = range(min(columns), max(columns) + 1)
    if header:
        names = [header_texts.get(number, "") for number in numbers]
        first_row += 1
    else:
        names = [column_number_to_letter(number) for number in numbers]
    last_row = max((max(rows) for rows in grid.values()), default=first_row - 1)
    index = pd.RangeIndex(first_row, last_row + 1, name="row")
    data = {position: [grid.get(number, {}).get(row) for row in index] for position, number in enumerate(numbers)}
    frame = pd.DataFrame(data, index=index)
    frame.columns = pd.Index(names)
    return frame
