"""pandas DataFrames to searchable cells and sheets, and a sheet back to a DataFrame (needs pandas)."""

from typing import Any

import pandas as pd

from tabulon._tabulon import Sheet
from tabulon.readable import ReadableSheet

__all__ = ["cells_from_frame", "sheet_from_frame", "frame_from_sheet"]

def cells_from_frame(
    frame: pd.DataFrame, header: bool = True, start_row: int = 1, start_col: int = 1
) -> list[dict[str, Any]]:
    """The frame's values as cells with all six intake fields, in row-major order.

    With ``header`` the column names fill ``start_row`` and the data start below it;
    missing values (None, NaN, ``pd.NA``, ``NaT``) make no cell.
    """

def sheet_from_frame(
    frame: pd.DataFrame,
    name: str,
    header: bool = True,
    sheet_state: str = "visible",
    start_row: int = 1,
    start_col: int = 1,
) -> dict[str, Any]:
    """A sheet for ``readable.Finder`` holding the frame's cells."""

def frame_from_sheet(sheet: Sheet | ReadableSheet, header: bool = False) -> pd.DataFrame:
    """The sheet's cells as a DataFrame indexed by row number, columns named by letter
    (or, with ``header``, by the first used row's texts)."""
