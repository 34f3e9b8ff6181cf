"""The .xlsx reader behind ``tabulon.xlsx.read_xlsx``: one streaming pass over each sheet's XML.

Only the standard library: the file is a zip of XML parts, and one pass over a sheet gives
values, formulas with their cached values and style indexes together, where the usual
readers need two loads (formulas, then cached values) or give no formulas and styles.
"""

from __future__ import annotations

import datetime
import os
import posixpath
import re
import zipfile
from collections.abc import Iterator
from typing import IO, Any, Union
from xml.etree import ElementTree

from ._values import intake_value, parse_datetime

Path = Union[str, "os.PathLike[str]", IO[bytes]]

_MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
_RELATIONSHIP = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"
_PACKAGE_RELS = "{http://schemas.openxmlformats.org/package/2006/relationships}Relationship"
_REFERENCE = re.compile(r"\$?([A-Z]{1,3})\$?(\d+)")
_ESCAPED = re.compile(r"_x([0-9A-Fa-f]{4})_")
# Built-in number formats that show dates or times.
_DATE_FORMAT_IDS = set(range(14, 23)) | {45, 46, 47}
# A custom format shows a date when a date or time letter stands outside quotes and brackets.
_FORMAT_NOISE = re.compile(r'"[^"]*"|\[[^\]]*\]|\\.|_.|\*.')
_DATE_LETTERS = re.compile(r"[dmyhs]", re.I)
_FUTURE_PREFIX = re.compile(r"_xl(?:fn|ws|udf)\.")
# Cell references in a formula, outside strings and quoted sheet names.
_FORMULA_PART = re.compile(r'"[^"]*"|\'[^\']*\'|(?<![A-Za-z0-9_.$])(\$?)([A-Z]{1,3})(\$?)(\d+)(?![A-Za-z0-9_(])')


def read_xlsx(path: Path) -> list[dict[str, Any]]:
    """The sheets of an .xlsx file, in workbook order, in the shape ``readable.Finder`` takes."""
    with zipfile.ZipFile(path) as archive:
        names = set(archive.namelist())
        strings = _shared_strings(archive) if "xl/sharedStrings.xml" in names else []
        styles = _Styles(archive) if "xl/styles.xml" in names else _Styles(None)
        workbook = ElementTree.fromstring(archive.read("xl/workbook.xml"))
        targets = _relationship_targets(archive, "xl/_rels/workbook.xml.rels", "xl")
        properties = workbook.find(f"{_MAIN}workbookPr")
        date1904 = properties is not None and properties.get("date1904") in ("1", "true")
        epoch = datetime.datetime(1904, 1, 1) if date1904 else datetime.datetime(1899, 12, 30)
        sheets = []
        for sheet in workbook.iter(f"{_MAIN}sheet"):
            part = targets.get(sheet.get(_RELATIONSHIP, ""))
            if part is None or part not in names:
                continue  # a chart sheet or a dangling entry: no cells
            merges: list[list[int]] = []
            with archive.open(part) as stream:
                cells = list(_cells(stream, strings, styles, epoch, merges))
            sheets.append({"name": sheet.get("name", ""), "sheet_state": sheet.get("state", "visible"),
                           "merge_cells": merges, "cells": cells})
        return sheets


def _relationship_targets(archive: zipfile.ZipFile, part: str, folder: str) -> dict[str, str]:
    root = ElementTree.fromstring(archive.read(part))
    targets = {}
    for relation in root.iter(_PACKAGE_RELS):
        target = relation.get("Target", "")
        path = target.lstrip("/") if target.startswith("/") else posixpath.normpath(posixpath.join(folder, target))
        targets[relation.get("Id", "")] = path
    return targets


def _unescape(text: str) -> str:
    """The file's escapes of characters XML cannot hold: "_x0001_" for U+0001, "_x005F_" for "_"."""
    return _ESCAPED.sub(lambda found: chr(int(found[1], 16)), text) if "_x" in text else text


def _text(item: ElementTree.Element) -> str:
    """The text of a shared or inline string: its <t>, or its runs' <t> joined (not phonetic runs)."""
    plain = item.find(f"{_MAIN}t")
    if plain is not None:
        return _unescape(plain.text or "")
    return _unescape("".join(run.findtext(f"{_MAIN}t") or "" for run in item.iter(f"{_MAIN}r")))


def _shared_strings(archive: zipfile.ZipFile) -> list[str]:
    strings = []
    with archive.open("xl/sharedStrings.xml") as stream:
        table = None
        for event, element in ElementTree.iterparse(stream, ("start", "end")):
            if event == "start":
                if element.tag == f"{_MAIN}sst":
                    table = element
            elif element.tag == f"{_MAIN}si":
                strings.append(_text(element))
                if table is not None:
                    table.clear()  # a cleared item left attached still costs memory per item
    return strings


class _Styles:
    """Per cell format index: whether it shows a date, and the style name its font maps to."""

    def __init__(self, archive: zipfile.ZipFile | None) -> None:
        self.dates: list[bool] = []
        self.names: list[str | None] = []
        if archive is None:
            return
        root = ElementTree.fromstring(archive.read("xl/styles.xml"))
        custom = {int(f.get("numFmtId", "0")): f.get("formatCode", "") for f in root.iter(f"{_MAIN}numFmt")}
        fonts: list[str | None] = []
        fonts_element = root.find(f"{_MAIN}fonts")
        for font in fonts_element if fonts_element is not None else []:
            bold = font.find(f"{_MAIN}b")
            size = font.find(f"{_MAIN}sz")
            is_bold = bold is not None and bold.get("val", "1") not in ("0", "false")
            is_large = size is not None and float(size.get("val", "11")) >= 14
            fonts.append(("title" if is_large else "bold") if is_bold else None)
        formats = root.find(f"{_MAIN}cellXfs")
        for xf in formats if formats is not None else []:
            number_format = int(xf.get("numFmtId", "0"))
            code = custom.get(number_format)
            shows_date = (number_format in _DATE_FORMAT_IDS if code is None
                          else bool(_DATE_LETTERS.search(_FORMAT_NOISE.sub("", code))))
            font_index = int(xf.get("fontId", "0"))
            self.dates.append(shows_date)
            self.names.append(fonts[font_index] if font_index < len(fonts) else None)

    def of(self, index: int) -> tuple[bool, str | None]:
        if index < len(self.dates):
            return self.dates[index], self.names[index]
        return False, None


def _coordinates(reference: str) -> tuple[int, int]:
    found = _REFERENCE.fullmatch(reference)
    if found is None:
        raise ValueError(f"not a cell reference: {reference!r}")
    column = 0
    for letter in found[1]:
        column = column * 26 + ord(letter) - 64
    return int(found[2]), column


def _moment(serial: float, epoch: datetime.datetime) -> datetime.datetime | float:
    if epoch.year == 1899 and serial < 61:
        serial += 1  # the 1900 system counts a 29 February 1900 that never was
    try:
        moment = epoch + datetime.timedelta(days=serial)
    except OverflowError:
        return serial
    # Serial numbers carry about a microsecond of noise: round to the millisecond.
    rounded = round(moment.microsecond / 1000) * 1000
    return moment.replace(microsecond=0) + datetime.timedelta(microseconds=rounded)


def _number(text: str) -> int | float:
    try:
        number = int(text)
    except ValueError:
        return float(text)
    return -0.0 if number == 0 and text.startswith("-") else number


def _shift_formula(formula: str, rows: int, columns: int) -> str:
    """A shared formula as it reads in a cell rows and columns away from where it is written."""
    def shift(found: re.Match[str]) -> str:
        if found[2] is None:
            return found[0]  # a string or a quoted sheet name
        column_fixed, letters, row_fixed, row = found[1], found[2], found[3], int(found[4])
        number = 0
        for letter in letters:
            number = number * 26 + ord(letter) - 64
        if not column_fixed:
            number += columns
        if not row_fixed:
            row += rows
        if number < 1 or row < 1:
            return "#REF!"
        name = ""
        while number:
            number, rest = divmod(number - 1, 26)
            name = chr(65 + rest) + name
        return f"{column_fixed}{name}{row_fixed}{row}"
    return _FORMULA_PART.sub(shift, formula)


def _cells(stream: IO[bytes], strings: list[str], styles: _Styles, epoch: datetime.datetime,
           merges: list[list[int]]) -> Iterator[dict[str, Any]]:
    row_tag, merge_tag, data_tag = f"{_MAIN}row", f"{_MAIN}mergeCell", f"{_MAIN}sheetData"
    shared: dict[str, tuple[str, int, int]] = {}
    row_number = 0
    data = None
    # A row is complete when it ends, its cells still attached to it. Once read, the rows are
    # cut from sheetData: a cleared row left attached still costs memory per row.
    for event, element in ElementTree.iterparse(stream, ("start", "end")):
        tag = element.tag
        if event == "start":
            if tag == data_tag:
                data = element
            continue
        if tag == row_tag:
            row_number = int(element.get("r") or row_number + 1)
            column_number = 0
            for cell_element in element:
                reference = cell_element.get("r")
                if reference is not None:
                    row_number, column_number = _coordinates(reference)
                else:
                    column_number += 1
                cell = _cell(cell_element, row_number, column_number, strings, styles, epoch, shared)
                if cell is not None:
                    yield cell
            element.clear()
            if data is not None:
                data.clear()
        elif tag == merge_tag:
            first, _, last = element.get("ref", "").partition(":")
            (top, left), (bottom, right) = _coordinates(first), _coordinates(last or first)
            merges.append([top, bottom, left, right])


_VALUE, _FORMULA, _INLINE = f"{_MAIN}v", f"{_MAIN}f", f"{_MAIN}is"


def _cell(element: ElementTree.Element, row: int, column: int, strings: list[str], styles: _Styles,
          epoch: datetime.datetime, shared: dict[str, tuple[str, int, int]]) -> dict[str, Any] | None:
    kind = element.get("t", "n")
    shows_date, style = styles.of(int(element.get("s", "0")))
    raw = formula_element = inline = None
    for child in element:
        if child.tag == _VALUE:
            raw = child.text or ""
        elif child.tag == _FORMULA:
            formula_element = child
        elif child.tag == _INLINE:
            inline = child
    value: Any
    if kind == "inlineStr":
        value = _text(inline) if inline is not None else None
    elif raw is None or raw == "" and kind != "str":
        value = None
    elif kind == "s":
        value = strings[int(raw)]
    elif kind == "b":
        value = raw not in ("0", "false")
    elif kind in ("str", "e"):
        value = _unescape(raw)
    elif kind == "d":
        value = parse_datetime(raw)
    else:
        value = _number(raw)
        if shows_date:
            value = _moment(value, epoch)
    formula = _formula(formula_element, row, column, shared)
    if value is None and formula is None and style is None:
        return None  # a formatted blank says nothing a search could find
    text, data_type = intake_value(value)
    if formula is not None:
        data_type = "f"
        if value is None:
            text = None
    return {"row": row, "column": column, "value": text, "formula": formula, "data_type": data_type,
            "style_id": style}


def _formula(element: ElementTree.Element | None, row: int, column: int,
             shared: dict[str, tuple[str, int, int]]) -> str | None:
    if element is None:
        return None
    text = element.text
    if element.get("t") == "shared":
        index = element.get("si", "")
        if text:
            shared[index] = (text, row, column)
        elif index in shared:
            master, master_row, master_column = shared[index]
            text = _shift_formula(master, row - master_row, column - master_column)
    if not text:
        return None
    return "=" + _FUTURE_PREFIX.sub("", _unescape(text))
