"""Documents back into books, and any source into the sheet shape ``readable.Finder`` takes.

``load_book(document)`` rebuilds a ``Book`` through the public API from the document of
``Book.to_dict()`` or its JSON text, so that ``load_book(b.to_json()).to_json()`` equals
``b.to_json()`` for every book ``b`` (up to the order of the members of "rows" and
"columns", which the writer leaves to its hash maps). The rebuilt book shares no cell or
comment record with anything: it is the independent copy of a book, also of sheets that
``copy_sheet`` made share records. What a document cannot carry, and so what the rebuilt
book may differ in although its document is the same:

- a number that is not finite and an empty cell are both written as null: a null under
  type code "n" comes back as NaN (an infinity reads "NaN" afterwards), a null under any
  other code as an empty cell;
- a value in the exact date-time form of the document ("2024-03-01T08:00:00", with an
  optional fraction) comes back as a date-time whatever its type code, also under "s" (a
  date-time whose code ``Sheet.cell(row, col)`` reset) and "f" (a formula's cached
  date-time); a text that only looks like one (written through the value setter, it stays
  text) therefore comes back as a date-time with the same document form;

and which documents cannot be rebuilt exactly at all (none of them is written by a book):

- defaults other than 20.0 and 22.5, and dimensions with "collapsed" or "level" set: the
  API cannot set them; they come back as the defaults;
- text that looks typed ("5", "true", "2024-03-01 08:00:00") under code "s": the value
  setter types it, so it comes back as that number, bool or date-time under code "s";
- a formula under a code other than "f", code "f" without a formula, a date-time with a
  nanosecond fraction, an integer outside 32 bits, or a cell whose code does not fit its
  value (a number under "d"): the API has no way to store them.

``finder_sheets(source)`` gives the sheets of a document, a ``Book``, a ``Finder`` or ``Sheet``
and ``ReadableSheet`` handles as dicts with every field that sheet and cell intake read, ready for ``readable.Finder``. Each
cell keeps its coordinates, text form, formula, type code and style, so every search gives
the same cells and values as on the source. For a ``Finder`` the result is exact (kinds
too). From a book or document, intake cannot do three things: a cell under code "s" holds
text with the value's text form (``is_value_integer`` and the other kind flags read False),
a date-time with a fraction becomes text with the same text form, and ``hidden_value``,
comments and dimensions are left behind (intake has no place for them). From a document
alone (no book to ask), a null reads as an empty cell and a value in the date-time form as
the date-time it may have been, as ``load_book`` reads them.
"""

from __future__ import annotations

import datetime
import json
import math
from collections.abc import Mapping
from typing import Any

from ._tabulon import Book, Sheet
from ._values import DOCUMENT_DATETIME, WHOLE_NUMBER, text_form, typing_text
from .readable import Finder, ReadableSheet

__all__ = ["load_book", "finder_sheets"]


def _document(document: Mapping[str, Any] | str | bytes | bytearray) -> Mapping[str, Any]:
    if isinstance(document, (str, bytes, bytearray)):
        document = json.loads(document)
    if not isinstance(document, Mapping) or not isinstance(document.get("sheets"), list):
        raise TypeError("a document is a mapping (or its JSON text) whose 'sheets' is a list")
    return document


def load_book(document: Mapping[str, Any] | str | bytes | bytearray) -> Book:
    """Rebuild a book from its document: ``to_dict()``'s dict or ``to_json()``'s text.

    The result's document equals the given one (up to the order of "rows" and "columns");
    the module docstring lists what a document cannot carry. Raises ValueError for text
    that is not JSON, TypeError and KeyError for a document of the wrong shape.
    """
    sheets = _document(document)["sheets"]
    book = Book()
    for sheet_document in sheets:
        sheet = book.add_sheet(sheet_document["name"], sheet_document["sheet_state"])
        for merged in sheet_document["merge_cells"]:
            sheet.add_merge_cells(*merged)
        for cell in sheet_document["cells"]:
            _load_cell(sheet, cell)
        for dimension in sheet_document["row_dimensions"].get("rows", {}).values():
            sheet.set_height_row(dimension["row_num"], _size(dimension["height"]))
            if dimension["hidden"]:
                sheet.set_hidden_row(dimension["row_num"], True)
        for dimension in sheet_document["column_dimensions"].get("columns", {}).values():
            sheet.set_width_column(dimension["col_num"], _size(dimension["width"]))
            if dimension["hidden"]:
                sheet.set_hidden_column(dimension["col_num"], True)
        for comment in sheet_document["comments"]:
            sheet.add_comment(comment["row"], comment["column"], comment["text"], comment["author"])
    return book


def _size(value: float | None) -> float:
    return math.nan if value is None else value  # the writer turns a non-finite size into null


def _load_cell(sheet: Sheet, cell: Mapping[str, Any]) -> None:
    row, column, value, code = cell["row"], cell["column"], cell["value"], cell["data_type"]
    kind = type(value)
    if kind is str:
        target = _load_text(sheet, row, column, value)
    elif kind is int or kind is float or kind is bool:
        target = sheet.cell(row, column, typing_text(value))
    elif value is None:
        target = sheet.cell(row, column)
        if code == "n":
            target.set_value_number(math.nan)
    else:
        raise TypeError(f"cell ({row}, {column}): a value is null, a bool, a number or a string, not {value!r}")
    if len(cell) == 4:  # no formula, style or hidden value: the common case
        if code == "s" and value is not None and target.data_type != "s":
            sheet.cell(row, column)  # what resets a typed value's code to "s"
        return
    formula = cell.get("formula")
    if formula is not None:
        target.formula = formula
    elif code == "s" and target.data_type != "s":
        sheet.cell(row, column)
    style = cell.get("style_id")
    if style is not None:
        target.style = style
    hidden = cell.get("hidden_value")
    if hidden is not None:
        target.hidden_value = hidden


def _load_text(sheet: Sheet, row: int, column: int, value: str) -> Any:
    found = DOCUMENT_DATETIME.fullmatch(value) if value[10:11] == "T" else None
    if found is None:
        return sheet.cell(row, column, value)
    if found["fraction"] is None:
        # The value setter's own parse takes every year the book can hold, 0 included.
        return sheet.cell(row, column, f"{found['date']} {found['time']}")
    try:
        moment = datetime.datetime.fromisoformat(f"{found['date']} {found['time']}")
        fraction = found["fraction"]
        if len(fraction) == 9 and not fraction.endswith("000"):
            raise ValueError("nanoseconds")
        moment = moment.replace(microsecond=int(fraction.ljust(6, "0")[:6]))
    except ValueError:
        return sheet.cell(row, column, value)  # no book writes it: keep the text
    target = sheet.cell(row, column)
    target.set_value_datetime(moment)
    return target


def finder_sheets(
    source: Mapping[str, Any] | str | bytes | bytearray | Book | Finder | Sheet | ReadableSheet
    | list[Sheet] | list[ReadableSheet],
) -> list[dict[str, Any]]:
    """The sheets of a document, a Book, a Finder, or sheets in the shape ``readable.Finder`` takes.

    ``source`` is a document (``to_dict()``'s dict or ``to_json()``'s text), a ``Book``, a
    ``Finder``, or one ``Sheet`` or ``ReadableSheet`` or a list of them (``book.sheets``).
    Every sheet has "name", "sheet_state", "merge_cells" (lists) and "cells"; every cell has
    "row", "column", "value", "formula", "data_type" and "style_id". The values are chosen
    so that intake gives each cell the source's text form and, where intake can, its kind
    (the module docstring says where it cannot).
    """
    if isinstance(source, Finder):
        return [_live_sheet(sheet) for sheet in source.sheets]
    if isinstance(source, (Sheet, ReadableSheet)):
        return [_live_sheet(source)]
    if isinstance(source, list):
        if not all(isinstance(sheet, (Sheet, ReadableSheet)) for sheet in source):
            raise TypeError("a list given to finder_sheets holds Sheet or ReadableSheet handles")
        return [_live_sheet(sheet) for sheet in source]
    book = source if isinstance(source, Book) else None
    document = source.to_dict() if isinstance(source, Book) else _document(source)
    result = []
    for index, sheet in enumerate(document["sheets"]):
        live = book.get_sheet_index(index) if book is not None else None
        result.append({
            "name": sheet["name"],
            "sheet_state": sheet["sheet_state"],
            "merge_cells": [list(merged) for merged in sheet["merge_cells"]],
            "cells": [_document_cell(cell, live) for cell in sheet["cells"]],
        })
    return result


def _document_cell(cell: Mapping[str, Any], live: Sheet | None) -> dict[str, Any]:
    value, code = cell["value"], cell["data_type"]
    if live is not None and (value is None or code != "d" and type(value) is str
                             and DOCUMENT_DATETIME.fullmatch(value)):
        # null hides NaN and the infinities, and the date-time form under "s" or "f" may be
        # text or a date-time; the book itself still knows which it was.
        value = live.get_value_cell(cell["row"], cell["column"]) or None
    elif value is not None:
        value = text_form(value) if code == "s" else typing_text(value)
    return {
        "row": cell["row"],
        "column": cell["column"],
        "value": value,
        "formula": cell.get("formula"),
        "data_type": code,
        "style_id": cell.get("style_id"),
    }


def _live_sheet(sheet: Sheet | ReadableSheet) -> dict[str, Any]:
    """A sheet read through its handles; Cell and ReadableCell have the same read accessors."""
    cells = []
    for cell in sheet.cells:
        text = cell.value
        if cell.is_value_empty:
            value: str | None = None
        elif cell.is_value_numeric and cell.data_type != "s" and WHOLE_NUMBER.fullmatch(text):
            value = text + ".0"  # "5" would come back as an integer; under "s" the text is kept as given
        else:
            value = text
        cells.append({
            "row": cell.row,
            "column": cell.column,
            "value": value,
            "formula": cell.formula,
            "data_type": cell.data_type,
            "style_id": cell.style,
        })
    return {
        "name": sheet.name,
        "sheet_state": sheet.sheet_state,
        "merge_cells": [list(merged) for merged in sheet.merge_cells],
        "cells": cells,
    }
