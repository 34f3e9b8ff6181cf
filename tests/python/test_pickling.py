"""Books and Finders through pickle, copy and deepcopy, and across spawned worker processes."""

import copy
import multiprocessing
import pickle
from concurrent.futures import ProcessPoolExecutor

import pytest
from hypothesis import given, settings

from books import books, kinds, normalised, search_results, sheet_fields
from tabulon import Book, readable
from tabulon.document import finder_sheets


@settings(max_examples=40, deadline=None)
@given(books())
def test_book_and_finder_round_trip_through_pickle(book):
    for protocol in (0, pickle.HIGHEST_PROTOCOL):
        again = pickle.loads(pickle.dumps(book, protocol))
        assert type(again) is Book and normalised(again.to_json()) == normalised(book.to_json())
    finder = readable.Finder(finder_sheets(book))
    again = pickle.loads(pickle.dumps(finder))
    assert [sheet_fields(s) for s in again.sheets] == [sheet_fields(s) for s in finder.sheets]
    assert [[kinds(c) for c in s.cells] for s in again.sheets] == [[kinds(c) for c in s.cells] for s in finder.sheets]


@pytest.mark.parametrize("copier", [copy.copy, copy.deepcopy])
def test_copies_are_independent(copier):
    book = Book()
    sheet = book.add_sheet("Data")
    sheet.cell(1, 1, "a")
    book.copy_sheet(sheet)  # shares its records with "Data"
    twin = copier(book)
    twin.sheets[0].cell(1, 1).value = "b"
    twin.add_sheet("More")
    assert (sheet.get_value_cell(1, 1), len(book.sheets)) == ("a", 2)
    assert twin.sheets[1].get_value_cell(1, 1) == "a"  # the copy's own copy_sheet link is gone too
    holder = {"book": book, "again": book}
    copied = copy.deepcopy(holder)
    assert copied["book"] is copied["again"] and copied["book"] is not book  # the memo is kept


def build_report(seed):
    """Runs in a worker: a book of one sheet whose contents depend on the seed."""
    book = Book()
    sheet = book.add_sheet(f"Report {seed}")
    for row in range(1, 201):
        sheet.cell(row, 1, f"item {row * seed}")
        sheet.cell(row, 2).set_value_number(row / seed)
    sheet.cell(201, 1, "Total").formula = "=COUNT(B1:B200)"
    return book, searches(book)


def searches(book):
    sheet = book.sheets[0]
    return [[(c.row, c.column, c.value) for c in sheet.find_cells_by_regex(p)] for p in ("7$", "^total$", "^0\\.5")]


def finder_searches(finder):
    return [search_results(s) for s in finder.sheets]


def test_spawned_workers_build_books_and_return_them():
    with ProcessPoolExecutor(max_workers=2, mp_context=multiprocessing.get_context("spawn")) as pool:
        results = list(pool.map(build_report, [1, 2, 3, 7]))
        for seed, (book, found_in_worker) in zip([1, 2, 3, 7], results):
            assert searches(book) == found_in_worker == build_report(seed)[1]
        # Books and Finders travel to workers too.
        finder = readable.Finder(finder_sheets(results[3][0]))
        assert pool.submit(searches, results[3][0]).result() == results[3][1]
        assert pool.submit(finder_searches, finder).result() == finder_searches(finder)
