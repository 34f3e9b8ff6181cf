"""Spreadsheet files: ``write_xlsx`` writes a book as an .xlsx file with XlsxWriter;
``read_xlsx`` reads an .xlsx file's sheets for ``readable.Finder`` (standard library only).

XlsxWriter is an optional dependency: ``pip install tabulon[xlsx]``.

What the file holds, from the document of ``Book.to_json()``:

- values by kind: numbers (every digit: the shortest text that reads back to the same double),
  booleans, text (always as text, even when it starts with "="),
  date-times (``data_type`` "d") as real dates with the format "yyyy-mm-dd hh:mm:ss" (and ".000"
  when there is a fraction); a ``null`` value (empty, or a number that is not finite) leaves the
  cell empty. Dates before 1900-03-01 stay text: spreadsheet programs disagree about them.
- formulas with their cached values (the cell's value), so a reader that does not recalculate
  still sees the numbers; functions newer than the file format get their ``_xlfn.`` prefix. A
  cached value in the document's date-time form ("2024-03-01T08:00:00") is written as a date.
- the styles "bold" and "header" as a bold font, "title" as a larger bold font; other style
  names are kept out of the file.
- merged ranges (either corner order); a single cell, or a range that overlaps an earlier one
  of the same sheet, is left out, since a spreadsheet program refuses the file otherwise.
  Values inside a merged range stay in the file.
- row heights and column widths, hidden rows and columns, the default height and width; a
  ``null`` (not finite) or negative size is skipped and the default stays. Sizes snap to
  whole pixels (a height to 0.75 points), as spreadsheet programs show them.
- comments with their authors; several comments on one cell become one, texts joined by line
  breaks, authors by ", ".
- hidden sheets (``sheet_state`` "hidden" or "veryHidden"); if every sheet is hidden the first
  one is shown, because a workbook needs one visible sheet.
- control characters in texts, comments and cached values, escaped the way the format wants
  them; a formula cannot hold them (other than tab and line breaks), so they are left out of it.

Sheet names: the characters ``[ ] : * ? / \\`` and control characters become "_", apostrophes
at either end are dropped, names are cut to 31 characters and an empty name becomes "Sheet".
A name already taken by an earlier sheet (ignoring case, as spreadsheet programs compare them;
"History" is reserved) gets " (2)", " (3)", ... the first free one, the name cut to make room.
``xlsx_sheet_names`` gives the names a book's sheets get.

Rows and columns numbered 0, or beyond 1,048,576 rows and 16,384 columns, have no place in
the file and are skipped; texts longer than 32,767 characters are cut; ``hidden_value`` is
not written.
"""

from __future__ import annotations

import datetime
import json
import math
import os
import re
import tempfile
from collections.abc import Iterable, Mapping, Sequence
from typing import IO, Any, Union

from . import _tabulon
from ._xlsx_reader import read_xlsx

__all__ = ["write_xlsx", "xlsx_sheet_names", "read_xlsx"]

MAX_ROW = 1_048_576
MAX_COLUMN = 16_384
MAX_TEXT = 32_767
MAX_SHEET_NAME = 31

Source = Union["_tabulon.Book", "_tabulon.Service", Mapping[str, Any], str, bytes, bytearray]
Target = Union[str, "os.PathLike[str]", IO[bytes]]

_BAD_NAME_CHARACTERS = re.compile(r"[\[\]:*?/\\\x00-\x1f\x7f]")
# XML cannot hold these. XlsxWriter escapes them in texts and comments but not in a formula
# or its cached value.
_NOT_IN_XML = re.compile(r"[\x00-\x08\x0b\x0c\x0e-\x1f]")
_ESCAPE_LIKE = re.compile(r"(_x[0-9a-fA-F]{4}_)")
_DATETIME = re.compile(r"(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?")
# Before this day the two common date systems of spreadsheet programs give different days.
_FIRST_DATE = datetime.datetime(1900, 3, 1)
_FONTS: dict[str, dict[str, Any]] = {"bold": {"bold": True}, "header": {"bold": True},
                                    "title": {"bold": True, "font_size": 14}}
_DATE_FORMATS = {False: "yyyy-mm-dd hh:mm:ss", True: "yyyy-mm-dd hh:mm:ss.000"}
# Excel keeps this name for itself.
_RESERVED_NAMES = {"history"}


def write_xlsx(source: Source, path: Target) -> None:
    """Write ``source`` as an .xlsx file at ``path`` (a path or a binary file object).

    ``source`` is a ``Book``, a ``Service``, a document as ``to_dict()`` returns it, or its
    JSON text. A path is written through a temporary file beside it and replaced at the end,
    so a failure leaves no half-written file behind.
    """
    try:
        import xlsxwriter  # type: ignore[import-untyped, unused-ignore]
    except ImportError as error:  # pragma: no cover - depends on the installation
        raise ImportError("write_xlsx needs XlsxWriter: pip install 'tabulon[xlsx]'") from error

    document = _document(source)
    if hasattr(path, "write"):
        _write(xlsxwriter, document, path)
        return
    target = os.fspath(path)
    folder = os.path.dirname(os.path.abspath(target))
    handle, temporary = tempfile.mkstemp(suffix=".xlsx", prefix=".tabulon-", dir=folder)
    os.close(handle)
    try:
        _write(xlsxwriter, document, temporary)
        os.chmod(temporary, _new_file_mode(target))
        os.replace(temporary, target)
    except BaseException:
        os.unlink(temporary)
        raise


def xlsx_sheet_names(names: Iterable[str]) -> list[str]:
    """The names sheets of these names get in the file, in order (see the module's notes)."""
    taken: set[str] = set(_RESERVED_NAMES)
    result = []
    for name in names:
        base = _cut_utf16(_BAD_NAME_CHARACTERS.sub("_", name), MAX_SHEET_NAME).strip("'") or "Sheet"
        candidate, number = base, 1
        while candidate.casefold() in taken:
            number += 1
            suffix = f" ({number})"
            candidate = _cut_utf16(base, MAX_SHEET_NAME - len(suffix)) + suffix
        taken.add(candidate.casefold())
        result.append(candidate)
    return result


def _new_file_mode(target: str) -> int:
    """The mode open() would leave: the old file's, else 0o666 less the umask. The umask is
    read, not set and put back, which would race with other threads creating files."""
    try:
        return os.stat(target).st_mode & 0o7777
    except OSError:
        pass
    try:
        with open("/proc/self/status", encoding="ascii") as status:
            for line in status:
                if line.startswith("Umask:"):
                    return 0o666 & ~int(line.split()[1], 8)
    except OSError:
        pass
    return 0o644


def _document(source: Source) -> Mapping[str, Any]:
    if isinstance(source, (_tabulon.Book, _tabulon.Service)):
        return source.to_dict()
    if isinstance(source, (str, bytes, bytearray)):
        document = json.loads(source)
    elif isinstance(source, Mapping):
        document = source
    else:
        raise TypeError(f"write_xlsx() needs a Book, a Service, a document or its JSON text, "
                        f"not {type(source).__name__}")
    if not isinstance(document, Mapping) or not isinstance(document.get("sheets"), list):
        raise ValueError('a tabulon document is an object with a "sheets" list')
    return document


def _cut_utf16(text: str, limit: int) -> str:
    """The longest start of text that takes at most limit UTF-16 units (file name limits count those)."""
    units = 0
    for index, character in enumerate(text):
        units += 2 if ord(character) > 0xFFFF else 1
        if units > limit:
            return text[:index]
    return text


def _in_sheet(row: Any, column: Any) -> bool:
    return (isinstance(row, int) and isinstance(column, int)
            and 1 <= row <= MAX_ROW and 1 <= column <= MAX_COLUMN)


def _size(value: Any) -> float | None:
    """A usable width or height, or None for a null, non-finite or negative one."""
    if isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value) and value >= 0:
        return float(value)
    return None


def _escape_controls(text: str) -> str:
    """The file's own escape for characters XML cannot hold: "\x01" is "_x0001_", and a text
    that already looks like an escape gets its underscore escaped ("_x005F_x0041_")."""
    text = _ESCAPE_LIKE.sub(r"_x005F\1", text)
    return _NOT_IN_XML.sub(lambda match: f"_x{ord(match[0]):04X}_", text)


def _datetime(text: str) -> datetime.datetime | None:
    match = _DATETIME.fullmatch(text)
    if match is None:
        return None
    year, month, day, hour, minute, second = map(int, match.groups()[:6])
    microsecond = int((match[7] or "0").ljust(6, "0")[:6])
    try:
        moment = datetime.datetime(year, month, day, hour, minute, second, microsecond)
    except ValueError:
        return None
    return moment if moment >= _FIRST_DATE else None


def _excel_serial(moment: datetime.datetime) -> float:
    """Days since the spreadsheet epoch, for dates from 1900-03-01 on."""
    return (moment - datetime.datetime(1899, 12, 30)) / datetime.timedelta(days=1)


class _Formats:
    """One shared format per (style, date kind) pair, made on first use."""

    def __init__(self, workbook: Any) -> None:
        self._workbook = workbook
        self._made: dict[tuple[str | None, bool | None], Any] = {}

    def get(self, style: Any, date: bool | None = None) -> Any:
        font = _FONTS.get(style) if isinstance(style, str) else None
        key = (style if font else None, date)
        if key == (None, None):
            return None
        if key not in self._made:
            properties = dict(font or {})
            if date is not None:
                properties["num_format"] = _DATE_FORMATS[date]
            self._made[key] = self._workbook.add_format(properties)
        return self._made[key]


class _ExactNumbers:
    """Mixed into XlsxWriter's worksheet: numbers in their shortest exact form.

    XlsxWriter writes a number with 16 significant digits, so 0.1 + 0.2 would come back as
    0.3; Python's repr of a float is the shortest text that reads back to the same double.
    """

    def _xml_number_element(self: Any, number: Any, attributes: Any = ()) -> None:
        attr = "".join(f' {key}="{self._escape_attributes(value)}"' for key, value in attributes)
        text = float.__repr__(number) if isinstance(number, float) else str(int(number))
        self.fh.write(f"<c{attr}><v>{text}</v></c>")


def _exact_number_sheet(xlsxwriter: Any) -> Any:
    base = xlsxwriter.worksheet.Worksheet
    # Only an XlsxWriter that writes numbers through this method gets the exact form.
    if not hasattr(base, "_xml_number_element"):
        return base
    return type("ExactNumberWorksheet", (_ExactNumbers, base), {})


def _write(xlsxwriter: Any, document: Mapping[str, Any], target: Any) -> None:
    workbook = xlsxwriter.Workbook(target, {
        "use_future_functions": True,   # e.g. MAXIFS is _xlfn.MAXIFS in the file
        "strings_to_numbers": False, "strings_to_formulas": False, "strings_to_urls": False,
        "in_memory": True,
    })
    workbook.use_zip64()  # no size limit; readers take the extensions in their stride
    formats = _Formats(workbook)
    worksheet_class = _exact_number_sheet(xlsxwriter)
    sheets = document["sheets"]
    names = xlsx_sheet_names(str(sheet["name"]) for sheet in sheets)
    first_visible = None
    for sheet, name in zip(sheets, names):
        worksheet = workbook.add_worksheet(name, worksheet_class=worksheet_class)
        _write_dimensions(worksheet, sheet["row_dimensions"], sheet["column_dimensions"])
        _write_cells(worksheet, sheet["cells"], formats)
        _write_merges(worksheet, sheet["merge_cells"])
        _write_comments(worksheet, sheet["comments"])
        state = sheet["sheet_state"]
        if state == "veryHidden":
            worksheet.very_hidden()
        elif state == "hidden":
            worksheet.hide()
        elif first_visible is None:
            first_visible = worksheet
    # The first sheet is active unless told otherwise, and an active sheet is shown.
    if first_visible is not None:
        first_visible.activate()
    workbook.close()


def _write_cells(worksheet: Any, cells: Sequence[Mapping[str, Any]], formats: _Formats) -> None:
    for cell in cells:
        row, column = cell["row"], cell["column"]
        if not _in_sheet(row, column):
            continue
        row, column = row - 1, column - 1
        value, formula, style = cell["value"], cell.get("formula"), cell.get("style_id")
        if isinstance(formula, str) and formula.strip() not in ("", "="):
            # A formula's cell has the code "f" whatever its value's kind, so a cached value in
            # the document's date-time form is taken for a date: a text of exactly that form is rare.
            cached: Any = "" if value is None else value
            moment = _datetime(cached) if isinstance(cached, str) else None
            if moment is not None:
                worksheet.write_formula(row, column, formula.strip(), formats.get(style, moment.microsecond != 0),
                                        _excel_serial(moment))
            else:
                if isinstance(cached, str):
                    cached = _escape_controls(_cut_utf16(cached, MAX_TEXT))
                worksheet.write_formula(row, column, _NOT_IN_XML.sub("", formula.strip()), formats.get(style), cached)
        elif value is None:
            if formats.get(style) is not None:
                worksheet.write_blank(row, column, None, formats.get(style))
        elif isinstance(value, bool):
            worksheet.write_boolean(row, column, value, formats.get(style))
        elif isinstance(value, (int, float)):
            worksheet.write_number(row, column, value, formats.get(style))
        elif isinstance(value, str):
            moment = _datetime(value) if cell["data_type"] == "d" else None
            if moment is not None:
                worksheet.write_datetime(row, column, moment, formats.get(style, moment.microsecond != 0))
            else:
                worksheet.write_string(row, column, _cut_utf16(value, MAX_TEXT), formats.get(style))
        else:
            raise ValueError(f"cell ({row + 1}, {column + 1}) has a value of type {type(value).__name__}")


def _write_merges(worksheet: Any, merges: Sequence[Sequence[int]]) -> None:
    kept = _KeptRanges()
    for start_row, end_row, start_col, end_col in merges:
        top, bottom = sorted((start_row, end_row))
        left, right = sorted((start_col, end_col))
        if not (_in_sheet(top, left) and _in_sheet(bottom, right)) or (top, left) == (bottom, right):
            continue
        box = (top, bottom, left, right)
        if kept.overlaps(box):
            continue
        kept.add(box)
        # Straight into XlsxWriter's list: merge_range() writes a blank into every covered
        # cell (which would replace the values there) and walks each of them, which a range
        # of whole columns makes take minutes.
        worksheet.merge.append([top - 1, left - 1, bottom - 1, right - 1])


_Box = tuple[int, int, int, int]  # top, bottom, left, right


def _boxes_overlap(a: _Box, b: _Box) -> bool:
    return a[0] <= b[1] and b[0] <= a[1] and a[2] <= b[3] and b[2] <= a[3]


class _KeptRanges:
    """The merged ranges kept so far, filed by the cells of a coarse grid they cover, so that a
    new range is tested against the ranges near it rather than against all of them (10,000
    merges took seconds)."""

    _ROWS, _COLUMNS = 64, 16  # one grid cell
    _MOST = 256  # grid cells a range is filed under; a larger one is tested against every new one

    def __init__(self) -> None:
        self._grid: dict[tuple[int, int], list[_Box]] = {}
        self._large: list[_Box] = []

    def _cover(self, box: _Box) -> tuple[range, range]:
        return (range(box[0] // self._ROWS, box[1] // self._ROWS + 1),
                range(box[2] // self._COLUMNS, box[3] // self._COLUMNS + 1))

    def overlaps(self, box: _Box) -> bool:
        if any(_boxes_overlap(box, other) for other in self._large):
            return True
        rows, columns = self._cover(box)
        if len(rows) * len(columns) <= len(self._grid):
            cells: Iterable[tuple[int, int]] = ((r, c) for r in rows for c in columns)
        else:
            cells = [cell for cell in self._grid if cell[0] in rows and cell[1] in columns]
        return any(_boxes_overlap(box, other) for cell in cells for other in self._grid.get(cell, ()))

    def add(self, box: _Box) -> None:
        rows, columns = self._cover(box)
        if len(rows) * len(columns) > self._MOST:
            self._large.append(box)
            return
        for r in rows:
            for c in columns:
                self._grid.setdefault((r, c), []).append(box)


def _write_dimensions(worksheet: Any, rows: Mapping[str, Any], columns: Mapping[str, Any]) -> None:
    default_height = _size(rows.get("default_height"))
    if default_height is not None:
        worksheet.set_default_row(default_height)
    default_width = _size(columns.get("default_width"))
    if default_width is not None:
        worksheet.set_column(0, MAX_COLUMN - 1, default_width)
    for dimension in rows.get("rows", {}).values():
        height, hidden = _size(dimension["height"]), bool(dimension["hidden"])
        if _in_sheet(dimension["row_num"], 1) and (height is not None or hidden):
            worksheet.set_row(dimension["row_num"] - 1, height, None, {"hidden": hidden})
    for dimension in columns.get("columns", {}).values():
        width, hidden = _size(dimension["width"]), bool(dimension["hidden"])
        if _in_sheet(1, dimension["col_num"]) and (width is not None or hidden):
            index = dimension["col_num"] - 1
            worksheet.set_column(index, index, default_width if width is None else width, None,
                                 {"hidden": hidden})


def _write_comments(worksheet: Any, comments: Sequence[Mapping[str, Any]]) -> None:
    joined: dict[tuple[int, int], list[Mapping[str, Any]]] = {}
    for comment in comments:
        if _in_sheet(comment["row"], comment["column"]):
            joined.setdefault((comment["row"], comment["column"]), []).append(comment)
    for (row, column), group in joined.items():
        text = _cut_utf16("\n".join(str(c["text"]) for c in group), MAX_TEXT)
        author = ", ".join(dict.fromkeys(str(c["author"]) for c in group))
        worksheet.write_comment(row - 1, column - 1, text, {"author": author})
