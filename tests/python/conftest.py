import pytest

from tabulon import Book


@pytest.fixture
def sheet():
    return Book().add_sheet("Data")


def coords(cells):
    return [(c.row, c.column) for c in cells]


def reference_letters(n):
    """Column letters: bijective base 26, written independently of the extension."""
    letters = ""
    while n:
        n, rem = divmod(n - 1, 26)
        letters = chr(ord("A") + rem) + letters
    return letters
