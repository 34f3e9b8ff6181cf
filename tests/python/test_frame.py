"""pandas DataFrames to cells and Finder sheets, and sheets back to DataFrames."""

import datetime

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

pd = pytest.importorskip("pandas")
from hypothesis.extra.pandas import column, data_frames  # noqa: E402

from tabulon import Book, readable  # noqa: E402
from tabulon.frame import cells_from_frame, frame_from_sheet, sheet_from_frame  # noqa: E402

MOMENTS = st.datetimes(min_value=datetime.datetime(1900, 1, 1), max_value=datetime.datetime(2100, 1, 1))


@settings(max_examples=60, deadline=None)
@given(data_frames([
    column("count", dtype=int, elements=st.integers(-(2**31), 2**31 - 1)),
    column("amount", dtype=float, elements=st.floats(allow_nan=False, allow_infinity=True)),
    column("flag", dtype=bool),
    column("label", dtype=object, elements=st.text(max_size=5) | st.sampled_from(["5", "true", "1e3"])),
    column("when", dtype="datetime64[us]", elements=MOMENTS),
]))
def test_frame_to_finder_and_back_keeps_values_and_kinds(frame):
    sheet = readable.Finder([sheet_from_frame(frame, "Data")]).sheets[0]
    back = frame_from_sheet(sheet, header=True)
    if frame.empty:
        assert list(back.columns) == list(frame.columns) and back.empty
        return
    pd.testing.assert_frame_equal(back.reset_index(drop=True), frame, check_dtype=False,
                                  check_column_type=False)
    assert list(back.index) == list(range(2, len(frame) + 2))  # spreadsheet rows, header on row 1


@pytest.mark.parametrize("value, text, data_type, flag", [
    (7, "7", "n", "is_value_integer"),
    (2**40, "1099511627776", "n", "is_value_numeric"),
    (5.0, "5", "n", "is_value_numeric"),
    (True, "true", "b", "is_value_bool"),
    (pd.Timestamp("2024-03-01 08:00"), "2024-03-01 08:00:00", "d", "is_value_datetime"),
    (pd.Timestamp("2024-03-01 08:00:00.25"), "2024-03-01 08:00:00.250", "d", None),  # intake parses no fraction
    ("007", "007", "s", None),  # text stays text
    (pd.Timestamp("2024-03-01", tz="UTC"), "2024-03-01 00:00:00+00:00", "s", None),
    (datetime.date(2024, 3, 1), "2024-03-01", "s", None),
])
def test_values_by_kind(value, text, data_type, flag):
    cells = cells_from_frame(pd.DataFrame({"v": pd.Series([value], dtype=object)}), header=False)
    found = readable.find_cell_by_coords(1, 1, cells)
    assert (found.value, found.data_type) == (text, data_type)
    flags = ["is_value_integer", "is_value_numeric", "is_value_bool", "is_value_datetime", "is_value_empty"]
    assert [f for f in flags if getattr(found, f)] == ([flag] if flag else [])


def test_missing_values_make_no_cells_and_positions_follow_the_options():
    frame = pd.DataFrame({"a": [1.0, float("nan")], "b": pd.array([None, 2], dtype="Int64"),
                          "c": [pd.NaT, pd.Timestamp("2024-01-01")], "d": [None, "x"]})
    cells = cells_from_frame(frame, header=False, start_row=5, start_col=3)
    assert [(c["row"], c["column"]) for c in cells] == [(5, 3), (6, 4), (6, 5), (6, 6)]
    assert readable.find_values_by_row_cols(6, [4, 6], cells) == ["2", "x"]
    with_header = cells_from_frame(frame)
    assert [c["value"] for c in with_header[:4]] == ["a", "b", "c", "d"]


def test_a_books_sheet_to_a_frame():
    sheet = Book().add_sheet("Data")
    sheet.cell(2, 2, "Region")
    sheet.cell(2, 4, "Units")
    sheet.cell(3, 2, "North")
    sheet.cell(3, 4, "12")
    sheet.cell(4, 4, "3.5")
    sheet.cell(0, 1, "ignored")
    frame = frame_from_sheet(sheet)
    assert list(frame.columns) == ["B", "C", "D"] and list(frame.index) == [2, 3, 4]
    assert frame.loc[3, "D"] == 12 and frame.loc[4, "D"] == 3.5 and pd.isna(frame.loc[4, "B"])
    headed = frame_from_sheet(sheet, header=True)
    assert list(headed.columns) == ["Region", "", "Units"] and headed.loc[3, "Units"] == 12
    assert frame_from_sheet(Book().add_sheet("Empty")).empty
