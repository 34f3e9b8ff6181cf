"""Documents back into books (load_book) and any source into Finder sheets (finder_sheets)."""

import datetime
import json
import math
import re

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from books import books, cell_fields, kinds, normalised, search_results, sheet_fields, texts
from tabulon import Book, readable
from tabulon.document import finder_sheets, load_book

DATE_TIME_TEXT = re.compile(r"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6})?")


@settings(max_examples=150, deadline=None)
@given(books())
def test_document_to_book_to_document_is_exact(book):
    text = book.to_json()
    rebuilt = load_book(text)
    assert normalised(rebuilt.to_json()) == normalised(text)
    assert normalised(load_book(book.to_dict()).to_json()) == normalised(text)


@settings(max_examples=100, deadline=None)
@given(books())
def test_finder_of_a_books_sheets_searches_like_the_book(book):
    finder = readable.Finder(finder_sheets(book))
    assert [sheet_fields(s) for s in finder.sheets] == [sheet_fields(s) for s in book.sheets]
    from_handles = readable.Finder(finder_sheets(book.sheets))
    assert [sheet_fields(s) for s in from_handles.sheets] == [sheet_fields(s) for s in finder.sheets]
    assert [[kinds(c) for c in s.cells] for s in from_handles.sheets] == \
        [[kinds(c) for c in s.cells] for s in finder.sheets]
    assert [search_results(s) for s in finder.sheets] == [search_results(s) for s in book.sheets]
    # Kinds survive wherever intake can carry them: codes other than "s", no date-time fraction.
    for sheet, view in zip(book.sheets, finder.sheets):
        for cell, seen in zip(sheet.cells, view.cells):
            if cell.data_type != "s" and not (cell.is_value_datetime and "." in cell.value):
                assert kinds(seen) == kinds(cell), cell_fields(cell)


@pytest.mark.parametrize("text", ["5.0", "-0.0", "1E0"])
def test_sheet_handles_keep_a_reset_numbers_text(text):
    # A whole number whose code was reset to "s": its text form, not "5.0", goes to intake.
    book = Book()
    sheet = book.add_sheet("S")
    sheet.cell(1, 1, text)
    sheet.cell(1, 1)
    from_handles = readable.Finder(finder_sheets(book.sheets)).sheets[0]
    assert sheet_fields(from_handles) == sheet_fields(sheet)


@settings(max_examples=60, deadline=None)
@given(books())
def test_finder_of_a_document_differs_from_the_book_only_where_the_document_is_ambiguous(book):
    def as_document_reads(value):
        if value in ("NaN", "inf", "-inf"):
            return ""  # written as null, like an empty cell
        return value.replace("T", " ", 1) if DATE_TIME_TEXT.fullmatch(value) else value  # taken for a date-time

    finder = readable.Finder(finder_sheets(book.to_json()))
    for sheet, view in zip(book.sheets, finder.sheets):
        expected = [(r, c, as_document_reads(v), f, s, d) for r, c, v, f, s, d in sheet_fields(sheet)[3]]
        assert sheet_fields(view)[3] == expected


intake_values = st.one_of(st.none(), st.booleans(), st.integers(-(2**40), 2**40), st.floats(), texts,
                          st.datetimes(min_value=datetime.datetime(1, 1, 1)))
intake_cells = st.fixed_dictionaries({
    "row": st.integers(0, 5), "column": st.integers(0, 5), "value": intake_values,
    "formula": st.none() | texts, "data_type": st.sampled_from(["s", "n", "b", "d", "f", "x"]),
    "style_id": st.none() | texts,
})
intake_sheets = st.fixed_dictionaries({
    "name": texts, "sheet_state": texts,
    "merge_cells": st.lists(st.lists(st.integers(0, 70000), min_size=4, max_size=4), max_size=2),
    "cells": st.lists(intake_cells, max_size=12),
})


@settings(max_examples=100, deadline=None)
@given(st.lists(intake_sheets, max_size=3))
def test_a_finders_own_sheets_rebuild_it_exactly(sheets):
    finder = readable.Finder(sheets)
    again = readable.Finder(finder_sheets(finder))
    assert [finder_sheets(s)[0] for s in finder.sheets] == finder_sheets(finder)
    assert [sheet_fields(s) for s in again.sheets] == [sheet_fields(s) for s in finder.sheets]
    assert [[kinds(c) for c in s.cells] for s in again.sheets] == [[kinds(c) for c in s.cells] for s in finder.sheets]


def test_finder_sheets_have_every_intake_field():
    book = Book()
    book.add_sheet("Data").cell(2, 3, "5")
    sheet = finder_sheets(book.to_dict())[0]
    assert list(sheet) == ["name", "sheet_state", "merge_cells", "cells"]
    assert sheet["cells"] == [{"row": 2, "column": 3, "value": "5", "formula": None, "data_type": "n",
                               "style_id": None}]
    with pytest.raises(TypeError):
        finder_sheets([sheet])  # a list of dicts is already what Finder takes


def test_rebuilt_book_shares_no_records():
    book = Book()
    source = book.add_sheet("Data")
    source.cell(1, 1, "shared")
    book.copy_sheet(source)  # the copy shares the cell record with its source
    source.add_comment(1, 1, "note", "me")
    rebuilt = load_book(book.to_dict())
    rebuilt.sheets[0].cell(1, 1).value = "changed"
    rebuilt.sheets[0].comments[0].text = "edited"
    assert rebuilt.sheets[1].get_value_cell(1, 1) == "shared"
    assert source.get_value_cell(1, 1) == "shared" and source.comments[0].text == "note"


def one_cell_document(**cell):
    return {"sheets": [{"name": "S", "sheet_state": "visible", "merge_cells": [],
                        "cells": [{"row": 1, "column": 1, **cell}],
                        "row_dimensions": {"default_height": 20.0},
                        "column_dimensions": {"default_width": 22.5}, "comments": []}]}


@pytest.mark.parametrize("cell, value, data_type, flag", [
    # null under "n" is a number that was not finite; under other codes, an empty cell
    ({"value": None, "data_type": "n"}, "NaN", "n", "is_value_numeric"),
    ({"value": None, "data_type": "s"}, "", "s", "is_value_empty"),
    # the document's date-time form is a date-time under any code
    ({"value": "2024-03-01T08:00:00", "data_type": "s"}, "2024-03-01 08:00:00", "s", "is_value_datetime"),
    ({"value": "2024-03-01T08:00:00.250", "data_type": "f", "formula": "=NOW()"},
     "2024-03-01 08:00:00.250", "f", "is_value_datetime"),
    ({"value": "0000-01-01T00:00:00", "data_type": "d"}, "0000-01-01 00:00:00", "d", "is_value_datetime"),
    # typed-looking text under "s" cannot stay text: the value setter types it
    ({"value": "5", "data_type": "s"}, "5", "s", "is_value_integer"),
    # a nanosecond fraction has no Python date-time: it stays text
    ({"value": "2024-03-01T08:00:00.000000001", "data_type": "d"}, "2024-03-01T08:00:00.000000001", "s", None),
])
def test_what_documents_cannot_carry(cell, value, data_type, flag):
    rebuilt = load_book(one_cell_document(**cell)).sheets[0].cells[0]
    assert (rebuilt.value, rebuilt.data_type) == (value, data_type)
    assert [f for f in ("is_value_numeric", "is_value_empty", "is_value_datetime", "is_value_integer")
            if getattr(rebuilt, f)] == ([flag] if flag else [])


@pytest.mark.parametrize("document, error", [
    ("{not json", ValueError),
    ({"pages": []}, TypeError),
    ('{"sheets": {}}', TypeError),
    ({"sheets": [{"name": "S"}]}, KeyError),
    ([{"name": "S"}], TypeError),
    (one_cell_document(value=[1], data_type="s"), TypeError),
    (one_cell_document(value=1, data_type="n", style_id=5), TypeError),
])
def test_bad_documents_raise(document, error):
    with pytest.raises(error):
        load_book(document)


def test_non_finite_sizes_and_hidden_flags_come_back():
    book = Book()
    sheet = book.add_sheet("S")
    sheet.set_height_row(3, math.inf)
    sheet.set_hidden_column(2, True)
    again = load_book(book.to_json()).sheets[0]
    assert math.isnan(again.get_height_by_row(3)) and again.get_hidden_by_column(2)
    assert json.loads(load_book(book.to_json()).to_json()) == book.to_dict()
