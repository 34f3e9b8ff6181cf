"""Pickling and deep copies for Book and Finder, registered with copyreg on import.

A Book travels as its JSON document and is rebuilt by ``document.load_book`` on the other
side; a Finder as its sheets in the shape its constructor takes. Both rebuilt objects share
nothing with the original, so ``copy.copy`` and ``copy.deepcopy`` give independent copies.
"""

from __future__ import annotations

import copyreg
from collections.abc import Callable
from typing import Any

from ._tabulon import Book
from .document import finder_sheets, load_book
from .readable import Finder


def _reduce_book(book: Book) -> tuple[Callable[..., Book], tuple[Any, ...]]:
    return load_book, (book.to_json(),)


def _reduce_finder(finder: Finder) -> tuple[Callable[..., Finder], tuple[Any, ...]]:
    return Finder, (finder_sheets(finder),)


copyreg.pickle(Book, _reduce_book)
copyreg.pickle(Finder, _reduce_finder)
