import subprocess
import sys
import tempfile
import textwrap

import pytest

from tabulon import Book


@pytest.fixture
def sheet():
    return Book().add_sheet("Data")


def coords(cells):
    return [(c.row, c.column) for c in cells]


def run_python(code, timeout=60):
    """Runs code in a fresh interpreter and returns its stdout; the timeout is a hang guard."""
    # Run outside the checkout so that its tabulon/ source folder does not shadow the
    # installed package.
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True, text=True, timeout=timeout, cwd=tempfile.gettempdir(),
    )
    assert result.returncode == 0, result.stderr
    return result.stdout


def reference_letters(n):
    """Column letters: bijective base 26, written independently of the extension."""
    letters = ""
    while n:
        n, rem = divmod(n - 1, 26)
        letters = chr(ord("A") + rem) + letters
    return letters


def every_kind_book():
    """A book with every value kind, formula, style, size, flag and awkward name that an .xlsx
    file has to carry. The formula at Kinds!C9 has a stale cached value on purpose: a reader
    that recalculates must replace it."""
    import datetime

    book = Book()
    kinds = book.add_sheet("Kinds")
    for col, title in enumerate(["Kind", "Value", "More"], 1):
        kinds.cell(1, col, title).style = "header"
    values = ["plain", "=not a formula", "Grüße ✓ 😀", "a\x01b\tc", "line\nbreak _x0041_", "42", "-7", "310.5",
              "1e-7", "1e16", "TRUE", "false", "2024-03-01 08:00:00", "", "nan", "-inf"]
    for row, text in enumerate(values, 2):
        kinds.cell(row, 1, text)
    kinds.cell(2, 2).set_value_number(0.1 + 0.2)
    kinds.cell(3, 2).set_value_datetime(datetime.datetime(2024, 3, 5, 7, 8, 9, 500000))
    kinds.cell(4, 2).set_value_datetime(datetime.datetime(1899, 12, 31))  # before the date range
    kinds.cell(5, 2, "").style = "bold"
    formulas = [  # (row, cached value, formula)
        (2, "35", "=A7+A8"), (3, "310.5", "MAXIFS(A7:A9,A7:A9,\">0\")"), (4, "yes", '=IF(A7>0,"yes","no")'),
        (5, "true", "=A7>0"), (6, "ab", '=CONCAT("a","b")'), (7, "2024-03-01 08:00:00", "=A14"),
        (8, "345.5", "=SUM(A7:A9)"), (9, "0", "=2+3"), (10, "x\x01y_x0041_", '="x\x01y_x0041_"'),
    ]
    for row, cached, formula in formulas:
        kinds.cell(row, 3, cached).formula = formula
    kinds.cell(0, 1, "row zero")
    kinds.cell(3, 0, "column zero")
    kinds.set_width_column(2, 30.0)
    kinds.set_width_column(3, float("nan"))
    kinds.set_height_row(2, 32.0)
    kinds.set_height_row(3, float("inf"))
    kinds.set_hidden_row(4, True)
    kinds.set_hidden_column(5, True)
    kinds.add_merge_cells(20, 21, 1, 2)
    kinds.add_merge_cells(24, 23, 4, 3)   # reversed corners
    kinds.add_merge_cells(26, 26, 1, 1)   # a single cell is no range
    kinds.add_merge_cells(20, 20, 2, 3)   # overlaps the first range
    kinds.cell(20, 1, "merged")
    kinds.cell(21, 2, "covered")
    kinds.add_comment(2, 2, "Includes returns", "Finance")
    kinds.add_comment(3, 1, "first", "Ann")
    kinds.add_comment(3, 1, "second\x02line", "Bob")

    title = book.add_sheet("a/b:c" + "x" * 40)
    title.cell(1, 1, "Title").style = "title"
    title.add_merge_cells(1, 1, 1, 3)
    book.add_sheet("Hidden", "hidden").cell(1, 1, "h")
    book.add_sheet("Very", "veryHidden")
    book.add_sheet("kinds")
    book.copy_sheet(kinds).set_sheet_state("hidden")
    return book
