"""Documents back into books, and any source into the sheet shape ``readable.Finder`` takes."""

from collections.abc import Mapping
from typing import Any

from tabulon._tabulon import Book, Sheet
from tabulon.readable import Finder, ReadableSheet

__all__ = ["load_book", "finder_sheets"]

def load_book(document: Mapping[str, Any] | str | bytes | bytearray) -> Book:
    """Rebuild a book from its document: ``to_dict()``'s dict or ``to_json()``'s text.

    The rebuilt book's document equals the given one up to the order of "rows" and
    "columns"; it shares no record with anything. Raises ValueError for text that is not
    JSON, TypeError and KeyError for a document of the wrong shape.
    """

def finder_sheets(
    source: Mapping[str, Any]
    | str
    | bytes
    | bytearray
    | Book
    | Finder
    | Sheet
    | ReadableSheet
    | list[Sheet]
    | list[ReadableSheet],
) -> list[dict[str, Any]]:
    """The sheets of a document, a Book, a Finder, a Sheet or ReadableSheet (or a list of
    them) in the shape ``readable.Finder`` takes.

    Every cell has all six intake fields; searches over ``Finder(finder_sheets(x))`` give
    the same cells and values as over ``x``.
    """
