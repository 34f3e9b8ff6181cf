"""The spreadsheet model against a small Python oracle of the same rules.

Random sequences of writes, formulas, styles, deletions, copies, merged ranges, sizes and
comments go to real books and, side by side, to the plain Python model below. After every
step the documents must agree exactly: `to_dict()` member by member and type by type,
`json.loads(to_json())` the same way, and the text itself. Live `Cell`, `Comment` and `Sheet`
handles are kept across steps, written through and read back, including handles whose cell
moved or was deleted.

`TABULON_MODEL_EXAMPLES` raises the number of runs for a longer local search.
"""

import datetime
import json
import math
import os
import re
from decimal import Decimal

from hypothesis import HealthCheck, settings
from hypothesis import strategies as st
from hypothesis.stateful import RuleBasedStateMachine, initialize, invariant, precondition, rule

from conftest import reference_letters
from tabulon import Book

# ----- values: (kind, payload) pairs

EMPTY = ("empty", None)
INT_SYNTAX = re.compile(r"[+-]?[0-9]+")
FLOAT_SYNTAX = re.compile(r"[+-]?(?:(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?|(?i:inf|infinity|nan))")
# Year of exactly four digits, the other fields of one or two; the whole text.
DATETIME_SYNTAX = re.compile(r"([0-9]{4})-([0-9]{1,2})-([0-9]{1,2}) ([0-9]{1,2}):([0-9]{1,2}):([0-9]{1,2})")


def days_in_month(year, month):
    leap = year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)
    return [31, 29 if leap else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1]


def parse_datetime(text):
    """(year, month, day, hour, minute, second, nanos), or None; second 60 is a leap second."""
    match = DATETIME_SYNTAX.fullmatch(text)
    if not match:
        return None
    year, month, day, hour, minute, second = map(int, match.groups())
    if not 1 <= month <= 12 or not 1 <= day <= days_in_month(year, month):
        return None
    if hour > 23 or minute > 59 or second > 60:
        return None
    return (year, month, day, hour, minute, second, 0)


def value_from_text(text):
    upper = text.upper()  # the full Unicode mapping: "ß" -> "SS", "ſ" -> "S"
    if upper in ("TRUE", "FALSE"):
        return ("bool", upper == "TRUE")
    if text == "":
        return EMPTY
    # More than 10 significant digits is out of range anyway (and int() limits digit counts).
    if INT_SYNTAX.fullmatch(text) and len(text.lstrip("+-").lstrip("0")) <= 10:
        number = int(text)
        if -(2**31) <= number < 2**31:
            return ("integer", number)
    if FLOAT_SYNTAX.fullmatch(text):
        return ("number", float(text))  # correctly rounded; out of range gives inf or 0.0
    moment = parse_datetime(text)
    if moment is not None:
        return ("datetime", moment)
    return ("text", text)


def shortest_digits(x):
    """Digits d1..dn (no trailing zeros) and e with |x| = d1.d2...dn x 10^e; x finite, non-zero."""
    exact = Decimal(repr(abs(x))).as_tuple()  # repr gives the shortest round-trip digits
    digits = "".join(map(str, exact.digits))
    exponent = exact.exponent + len(digits) - 1
    return digits.rstrip("0"), exponent


def positional(digits, e):
    if e < 0:
        return "0." + "0" * (-e - 1) + digits
    if e < len(digits) - 1:
        return digits[: e + 1] + "." + digits[e + 1 :]
    return digits + "0" * (e - len(digits) + 1)


def plain_number(x):
    if math.isnan(x):
        return "NaN"
    if math.isinf(x):
        return "inf" if x > 0 else "-inf"
    sign = "-" if math.copysign(1.0, x) < 0 else ""
    if x == 0:
        return sign + "0"
    return sign + positional(*shortest_digits(x))


def json_number(x):
    if not math.isfinite(x):
        return "null"
    sign = "-" if math.copysign(1.0, x) < 0 else ""
    if x == 0:
        return sign + "0.0"
    digits, e = shortest_digits(x)
    if e < -5 or e > 15:
        mantissa = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
        return f"{sign}{mantissa}e{'-' if e < 0 else '+'}{abs(e)}"
    text = positional(digits, e)
    return sign + (text + ".0" if e >= len(digits) - 1 else text)


def datetime_text(moment, separator):
    year, month, day, hour, minute, second, nanos = moment
    text = f"{year:04d}-{month:02d}-{day:02d}{separator}{hour:02d}:{minute:02d}:{second:02d}"
    if nanos and nanos % 1_000_000 == 0:
        text += f".{nanos // 1_000_000:03d}"
    elif nanos and nanos % 1000 == 0:
        text += f".{nanos // 1000:06d}"
    elif nanos:
        text += f".{nanos:09d}"
    return text


def text_form(value):
    kind, payload = value
    if kind == "empty":
        return ""
    if kind == "number":
        return plain_number(payload)
    if kind == "integer":
        return str(payload)
    if kind == "bool":
        return "true" if payload else "false"
    if kind == "datetime":
        return datetime_text(payload, " ")
    return payload


def type_code(value):
    return {"number": "n", "integer": "n", "bool": "b", "datetime": "d"}.get(value[0], "s")


def doc_float(x):
    return x if math.isfinite(x) else None


def doc_value(value):
    kind, payload = value
    if kind == "number":
        return doc_float(payload)
    if kind == "datetime":
        return datetime_text(payload, "T")
    return payload  # None, str, int, bool


# ----- records


class CellRecord:
    def __init__(self, row, column):
        self.row, self.column = row, column
        self.value, self.data_type = EMPTY, "s"
        self.formula = self.style = self.hidden_value = None

    def clone(self):
        twin = CellRecord(self.row, self.column)
        twin.__dict__.update(self.__dict__)
        return twin

    def write_value(self, value):
        self.value, self.formula, self.data_type = value, None, type_code(value)

    def document(self):
        doc = {"row": self.row, "column": self.column, "value": doc_value(self.value)}
        if self.formula is not None:
            doc["formula"] = self.formula
        doc["data_type"] = self.data_type
        if self.style is not None:
            doc["style_id"] = self.style
        if self.hidden_value is not None:
            doc["hidden_value"] = self.hidden_value
        return doc


class CommentRecord:
    def __init__(self, row, column, text, author):
        self.row, self.column, self.text, self.author = row, column, text, author

    def document(self):
        return {"row": self.row, "column": self.column, "author": self.author, "text": self.text}


class SheetModel:
    def __init__(self, name, state):
        self.name, self.state = name, state
        self.merges = []
        self.cells = {}  # (row, column) -> CellRecord; copies share the records
        self.rows = {}  # row -> {"size": height, "hidden": flag}
        self.columns = {}
        self.comments = []  # CommentRecord, shared by copies

    def copy(self, name):
        twin = SheetModel(name, self.state)
        twin.merges = list(self.merges)
        twin.cells = dict(self.cells)
        twin.rows = {n: dict(d) for n, d in self.rows.items()}
        twin.columns = {n: dict(d) for n, d in self.columns.items()}
        twin.comments = list(self.comments)
        return twin

    def write_cell(self, row, column, text):
        record = self.cells.setdefault((row, column), CellRecord(row, column))
        if text is not None:
            record.write_value(value_from_text(text))
        elif not (record.formula is not None and record.data_type == "f"):
            record.data_type = "s"
        return record

    def delete_band(self, axis, idx, amount, other_sheets):
        """Removes [idx, idx + amount) of rows (axis 0) or columns (axis 1); later ones move
        back. A moving record that another live sheet also holds is copied, not moved, so
        that sheet is left exactly as it was."""
        if amount == 0:
            return
        kept = {}
        for at, record in self.cells.items():
            if at[axis] < idx:
                kept[at] = record
            elif at[axis] >= idx + amount:
                if any(other.cells.get(at) is record for other in other_sheets):
                    record = record.clone()
                if axis == 0:
                    record.row -= amount
                else:
                    record.column -= amount
                kept[(record.row, record.column)] = record
        self.cells = kept

    def document(self):
        def dimensions(entries, key, number_key, size_key, default_key, default):
            doc = {}
            if entries:
                doc[key] = {
                    str(n): {number_key: n, size_key: doc_float(d["size"]), "hidden": d["hidden"],
                             "collapsed": False, "level": 0}
                    for n, d in entries.items()
                }
            doc[default_key] = default
            return doc

        return {
            "name": self.name,
            "sheet_state": self.state,
            "merge_cells": [list(m) for m in self.merges],
            "cells": [self.cells[at].document() for at in sorted(self.cells)],
            "row_dimensions": dimensions(self.rows, "rows", "row_num", "height", "default_height", 20.0),
            "column_dimensions": dimensions(self.columns, "columns", "col_num", "width", "default_width", 22.5),
            "comments": [c.document() for c in self.comments],
        }


# ----- the document as text: compact, strings escaped as RFC 8259 requires and no further

SHORT_ESCAPES = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\t": "\\t", "\n": "\\n", "\f": "\\f", "\r": "\\r"}
ESCAPED = re.compile(r'["\\\x00-\x1f]')


def json_string(text):
    def escape(match):
        ch = match.group()
        return SHORT_ESCAPES.get(ch) or f"\\u{ord(ch):04x}"

    return '"' + ESCAPED.sub(escape, text) + '"'


def json_text(doc):
    if doc is None:
        return "null"
    if isinstance(doc, bool):
        return "true" if doc else "false"
    if isinstance(doc, int):
        return str(doc)
    if isinstance(doc, float):
        return json_number(doc)
    if isinstance(doc, str):
        return json_string(doc)
    if isinstance(doc, list):
        return "[" + ",".join(json_text(item) for item in doc) + "]"
    return "{" + ",".join(json_string(k) + ":" + json_text(v) for k, v in doc.items()) + "}"


UNORDERED = ("rows", "columns")  # dimension maps come in the map's own order


def assert_same(actual, expected, path="document"):
    """Equal member by member, in member order, with the same types (1 is not 1.0 or True)."""
    assert type(actual) is type(expected), f"{path}: {actual!r} != {expected!r}"
    if isinstance(expected, dict):
        if path.endswith(UNORDERED):
            assert sorted(actual) == sorted(expected), f"{path}: keys {list(actual)} != {list(expected)}"
        else:
            assert list(actual) == list(expected), f"{path}: keys {list(actual)} != {list(expected)}"
        for key in expected:
            assert_same(actual[key], expected[key], f"{path}.{key}")
    elif isinstance(expected, list):
        assert len(actual) == len(expected), f"{path}: {actual!r} != {expected!r}"
        for i, (a, e) in enumerate(zip(actual, expected)):
            assert_same(a, e, f"{path}[{i}]")
    elif isinstance(expected, float):
        assert repr(actual) == repr(expected), f"{path}: {actual!r} != {expected!r}"  # keeps -0.0
    else:
        assert actual == expected, f"{path}: {actual!r} != {expected!r}"


def in_actual_map_order(expected, actual):
    """The expected document with its dimension maps in the order the actual one lists them."""
    for sheet_doc, actual_sheet in zip(expected["sheets"], actual["sheets"]):
        for dims, key in (("row_dimensions", "rows"), ("column_dimensions", "columns")):
            if key in sheet_doc[dims]:
                entries = sheet_doc[dims][key]
                sheet_doc[dims][key] = {k: entries[k] for k in actual_sheet[dims][key]}
    return expected


# ----- inputs

EDGE_TEXTS = [
    # integers, and texts just outside their syntax or range
    "5", "-7", "007", "+5", "-0", "+0", "00", "2147483647", "-2147483648", "2147483648", "-2147483649",
    "99999999999999999999", "0x10", "1_000", " 5", "5 ", "++5", "1,5", "\u0663",
    # numbers: exponents, bare points, the range's ends, the document's switch to exponents
    "5.0", "0.1", "1e3", "1E3", "2.5E-4", "5.", ".5", "-.5e-3", ".", "e5", "5e", "5e+", "1e16", "1e15",
    "1e-5", "1e-6", "0.00001", "123456789012345678", "1e999", "-1e999", "1e-400", "5e-324", "1e-310",
    "1.7976931348623157e308", "0.30000000000000004", "-0.0", "nan", "NaN", "-nan", "inf", "-inf",
    "Infinity", "-INFINITY", "infinit",
    # booleans by the full upper-case mapping ("ſ" is an "S"), and near misses
    "TRUE", "true", "True", "tRuE", "FALSE", "False", "falſe", " TRUE", "TRUE ", "yes", "1",
    # date-times: one-digit fields, a leap day and a leap second, impossible dates, other forms
    "2024-03-01 08:00:00", "2024-3-1 8:0:0", "2024-02-29 23:59:60", "2023-02-29 00:00:00",
    "2024-02-30 00:00:00", "0000-02-29 00:00:00", "9999-12-31 23:59:59", "2024-03-01T08:00:00",
    "2024-03-01", "2024-03-01 08:00:00.5", "2024-03-01 24:00:00", "12024-03-01 08:00:00", "24-03-01 08:00:00",
    # texts: empty, blank, around the 14 bytes kept inline, non-ASCII, characters to escape
    "", " ", "x" * 14, "x" * 15, "é" * 7, "é" * 8, "日本語のテキストです", "\u2028", "😀" * 4,
    'quote " back \\ nl \n tab \t nul \x00 \x1f \x7f /',
]


@st.composite
def datetime_like_texts(draw):
    """Date-time texts around the edges of each field, fields of one or two digits."""
    def field(low, high):
        number = draw(st.integers(low, high))
        return f"{number:02d}" if draw(st.booleans()) else str(number)

    year = f"{draw(st.integers(0, 9999)):04d}"
    return f"{year}-{field(0, 13)}-{field(0, 32)} {field(0, 24)}:{field(0, 60)}:{field(0, 61)}"


# 70,000 bytes of ASCII or of two-byte characters: documents past the writer's first 64 KiB.
long_texts = st.sampled_from(["long ", "é"]).map(lambda unit: unit * (70000 // len(unit.encode())))
cell_texts = st.one_of(
    st.sampled_from(EDGE_TEXTS),
    long_texts,
    st.text(max_size=20),
    st.text(alphabet="trueTRUEfalsFALSEſıß ", max_size=6),
    st.floats().map(repr),
    st.integers(-(2**40), 2**40).map(str),
    st.from_regex(FLOAT_SYNTAX, fullmatch=True),
    datetime_like_texts(),
    st.datetimes().map(lambda d: f"{d.year:04d}-{d.month:02d}-{d.day:02d} {d:%H:%M:%S}"),
)
plain_texts = st.one_of(st.sampled_from(["", "=A1+1", "bold", "é" * 8, "a\"b\\c\n"]), st.text(max_size=16))
sizes = st.one_of(st.floats(), st.integers(-5, 100))


def mostly(common, rare):
    """Three draws in four from `common`, the rest from the list `rare`."""
    return st.one_of(common, common, common, st.sampled_from(rare))


rows = mostly(st.integers(0, 8), [100000, 4294967294, 4294967295])
columns = mostly(st.integers(0, 8), [16384, 65534, 65535])
# Bands of a few rows, sometimes none, sometimes reaching past the last row or column.
row_bands = st.tuples(mostly(st.integers(0, 9), [4294967295]), mostly(st.integers(1, 3), [0, 100000, 4294967295]))
column_bands = st.tuples(mostly(st.integers(0, 9), [65535]), mostly(st.integers(1, 3), [0, 1000, 65535]))
states = st.sampled_from(["visible", "hidden", "veryHidden", "", "odd state"])


# ----- the machine

numbers = st.one_of(st.floats(), st.integers(-(2**60), 2**60), st.fractions())  # anything float() takes
handle_writes = st.one_of(
    st.tuples(st.just("value"), cell_texts),
    st.tuples(st.just("set_value_number"), numbers),
    st.tuples(st.just("set_value_integer"), st.one_of(st.integers(-(2**31), 2**31 - 1), st.booleans())),
    st.tuples(st.just("set_value_bool"), st.booleans()),
    st.tuples(st.just("set_value_datetime"), st.datetimes()),
    st.tuples(st.just("formula"), plain_texts),
    st.tuples(st.sampled_from(["style", "hidden_value"]), plain_texts),
)


def typed_value(setter, argument):
    """The value a typed setter stores."""
    if setter == "set_value_number":
        return ("number", float(argument))
    if setter == "set_value_integer":
        return ("integer", int(argument))
    if setter == "set_value_bool":
        return ("bool", argument)
    moment = argument
    fields = (moment.year, moment.month, moment.day, moment.hour, moment.minute, moment.second)
    return ("datetime", (*fields, moment.microsecond * 1000))


# Calls that must raise and change nothing, on a sheet, a cell or a comment handle.
AWARE = datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc)
REFUSED_CALLS = {
    "sheet": [
        (lambda sheet: sheet.cell(1, 1, 5), TypeError),
        (lambda sheet: sheet.cell(-1, 1, "x"), OverflowError),
        (lambda sheet: sheet.cell(1, 65536, "x"), OverflowError),
        (lambda sheet: sheet.cell(2**32, 1), OverflowError),
        (lambda sheet: sheet.cell(1, 1, "\ud800"), ValueError),
        (lambda sheet: sheet.delete_rows(-1, 1), OverflowError),
        (lambda sheet: sheet.delete_cols(0, 65536), OverflowError),
        (lambda sheet: sheet.delete_rows(1, 1.0), TypeError),
        (lambda sheet: sheet.set_height_row(1, "x"), TypeError),
        (lambda sheet: sheet.set_hidden_column(1, 1), TypeError),
        (lambda sheet: sheet.add_merge_cells(1, 1, 1, 65536), OverflowError),
        (lambda sheet: sheet.add_comment(1, 70000, "text", "author"), OverflowError),
        (lambda sheet: sheet.add_comment(1, 1, "text", None), TypeError),
        (lambda sheet: sheet.set_sheet_state(None), TypeError),
        (lambda sheet: setattr(sheet, "name", 5), TypeError),
        (lambda sheet: delattr(sheet, "name"), AttributeError),
    ],
    "cell": [
        (lambda cell: setattr(cell, "value", None), TypeError),
        (lambda cell: setattr(cell, "value", 5), TypeError),
        (lambda cell: setattr(cell, "value", "\udfff"), ValueError),
        (lambda cell: setattr(cell, "formula", None), TypeError),
        (lambda cell: setattr(cell, "style", None), TypeError),
        (lambda cell: delattr(cell, "hidden_value"), AttributeError),
        (lambda cell: cell.set_value_number("5"), TypeError),
        (lambda cell: cell.set_value_number(10**400), OverflowError),
        (lambda cell: cell.set_value_integer(2**31), OverflowError),
        (lambda cell: cell.set_value_integer(2.5), TypeError),
        (lambda cell: cell.set_value_bool(1), TypeError),
        (lambda cell: cell.set_value_datetime(AWARE), TypeError),
        (lambda cell: cell.set_value_datetime(datetime.date(2024, 1, 1)), TypeError),
    ],
    "comment": [
        (lambda comment: setattr(comment, "text", None), TypeError),
        (lambda comment: setattr(comment, "author", 5), TypeError),
        (lambda comment: delattr(comment, "text"), AttributeError),
    ],
}


class ModelMachine(RuleBasedStateMachine):
    """Books and their models side by side. The first book always has a sheet; a second book
    comes and goes, and may leave behind a sheet that only its handle keeps alive. Sheets,
    cells and comments are picked by index, so that no hypothesis record keeps a handle (and
    with it a sheet) alive."""

    def __init__(self):
        super().__init__()
        self.books = [(Book(), [])]  # (Book, [SheetModel]) per live book
        self.orphans = []  # SheetModel of sheets whose book is gone
        self.sheet_handles = {}  # id(SheetModel) -> the Sheet returned when it was made
        self.cells = []  # (Cell, CellRecord)
        self.comments = []  # (Comment, CommentRecord)

    # -- picking

    def live_sheets(self):
        """(book, position, model) of every sheet still alive; book None for an orphan."""
        in_books = [(book, position, model) for book, models in self.books for position, model in enumerate(models)]
        return in_books + [(None, None, model) for model in self.orphans]

    def pick_sheet(self, data):
        """A sheet handle, either the one kept since the sheet was made or a fresh one."""
        live = self.live_sheets()
        book, position, model = live[data.draw(st.integers(0, len(live) - 1), label="sheet")]
        how = data.draw(st.sampled_from(["kept", "sheets", "index"]), label="handle")
        if how == "kept" or book is None:
            return self.sheet_handles[id(model)], model
        if how == "sheets":
            return book.sheets[position], model
        return book.get_sheet_index(position), model

    def pick(self, data, pairs, label):
        return pairs[data.draw(st.integers(0, len(pairs) - 1), label=label)]

    def add_sheet_to(self, book_index, name, state):
        book, models = self.books[book_index]
        sheet = book.add_sheet(name) if state is None else book.add_sheet(name, state)
        model = SheetModel(name, "visible" if state is None else state)
        models.append(model)
        self.sheet_handles[id(model)] = sheet
        return sheet, model

    def copy_sheet_into(self, book_index, source, source_model):
        book, models = self.books[book_index]
        model = source_model.copy(f"Sheet {len(models) + 1}")
        self.sheet_handles[id(model)] = book.copy_sheet(source)
        models.append(model)

    def write_cell(self, sheet, model, row, column, text, how="positional"):
        if how == "keyword":
            cell = sheet.cell(row=row, col=column, value=text)
        elif how == "omitted" and text is None:
            cell = sheet.cell(row, column)
        else:
            cell = sheet.cell(row, column, text)
        self.cells.append((cell, model.write_cell(row, column, text)))

    # -- books and sheets

    @initialize(name=plain_texts, writes=st.lists(st.tuples(rows, columns, cell_texts), max_size=8))
    def first_sheet(self, name, writes):
        sheet, model = self.add_sheet_to(0, name, None)
        for row, column, text in writes:
            self.write_cell(sheet, model, row, column, text)

    @precondition(lambda self: len(self.live_sheets()) < 6)
    @rule(name=plain_texts, state=st.one_of(st.none(), states), book=st.integers(0, 1))
    def add_sheet(self, name, state, book):
        self.add_sheet_to(book % len(self.books), name, state)

    @precondition(lambda self: len(self.live_sheets()) < 6)
    @rule(data=st.data(), into=st.integers(0, 1))
    def copy_sheet(self, data, into):
        self.copy_sheet_into(into % len(self.books), *self.pick_sheet(data))

    @rule(data=st.data())
    def add_or_drop_second_book(self, data):
        if len(self.books) == 1:
            self.books.append((Book(), []))
            self.copy_sheet_into(1, *self.pick_sheet(data))  # so that the two books share cells
            return
        # Its sheets go with it, so their cells count as shared no more; unless a handle keeps
        # one alive, which then still holds its cells.
        _, models = self.books.pop()
        kept = data.draw(st.sampled_from([None, *models]) if len(self.orphans) < 2 else st.none(), label="orphan")
        for model in models:
            if model is kept:
                self.orphans.append(model)
            else:
                del self.sheet_handles[id(model)]

    @rule(data=st.data(), name=st.one_of(st.none(), plain_texts), state=states)
    def rename_or_set_state(self, data, name, state):
        sheet, model = self.pick_sheet(data)
        if name is None:
            sheet.set_sheet_state(state)
            model.state = state
        else:
            sheet.name = model.name = name

    # -- cells

    @rule(data=st.data(), writes=st.lists(st.tuples(rows, columns, cell_texts, st.booleans()), min_size=1, max_size=4))
    def write_cells(self, data, writes):
        sheet, model = self.pick_sheet(data)
        for row, column, text, bare in writes:
            if model.cells and data.draw(st.booleans(), label="existing"):  # a coordinate in use
                row, column = sorted(model.cells)[data.draw(st.integers(0, len(model.cells) - 1), label="at")]
            how = data.draw(st.sampled_from(["positional", "keyword", "omitted"]), label="how")
            self.write_cell(sheet, model, row, column, None if bare else text, how)

    @rule(data=st.data())
    def take_listed_cell(self, data):
        sheet, model = self.pick_sheet(data)
        listed = sheet.cells
        if listed:
            i = data.draw(st.integers(0, len(listed) - 1), label="listed")
            self.cells.append((listed[i], model.cells[sorted(model.cells)[i]]))

    @precondition(lambda self: self.cells)
    @rule(data=st.data(), write=handle_writes)
    def write_through_handle(self, data, write):
        # Through any kept handle: live, moved, copied from, or removed from its sheet.
        cell, record = self.pick(data, self.cells, "cell")
        what, argument = write
        if what == "value":
            cell.value = argument
            record.write_value(value_from_text(argument))
        elif what.startswith("set_value"):
            getattr(cell, what)(argument)
            record.write_value(typed_value(what, argument))
        else:
            setattr(cell, what, argument)
            setattr(record, what, argument)
            if what == "formula":
                record.data_type = "f"

    @rule(data=st.data(), axis=st.sampled_from(["rows", "cols"]), row_band=row_bands, column_band=column_bands)
    def delete_band(self, data, axis, row_band, column_band):
        sheet, model = self.pick_sheet(data)
        others = [other for _, _, other in self.live_sheets() if other is not model]
        if axis == "rows":
            sheet.delete_rows(*row_band)
            model.delete_band(0, *row_band, others)
        else:
            sheet.delete_cols(*column_band)
            model.delete_band(1, *column_band, others)

    # -- merged ranges, sizes, comments

    @rule(data=st.data(), bounds=st.tuples(rows, rows, columns, columns))
    def add_merge_cells(self, data, bounds):
        sheet, model = self.pick_sheet(data)
        sheet.add_merge_cells(*bounds)
        model.merges.append(bounds)

    @rule(data=st.data(), axis=st.sampled_from(["row", "column"]), number=st.one_of(rows, columns),
          size=sizes, hidden=st.booleans(), which=st.sampled_from(["size", "hidden"]))
    def set_dimension(self, data, axis, number, size, hidden, which):
        sheet, model = self.pick_sheet(data)
        if axis == "column":
            number = min(number, 65535)
        entries = model.rows if axis == "row" else model.columns
        entry = entries.setdefault(number, {"size": 20.0 if axis == "row" else 22.5, "hidden": False})
        if which == "size":
            (sheet.set_height_row if axis == "row" else sheet.set_width_column)(number, size)
            entry["size"] = float(size)
        else:
            (sheet.set_hidden_row if axis == "row" else sheet.set_hidden_column)(number, hidden)
            entry["hidden"] = hidden

    @rule(data=st.data(), at=st.tuples(rows, columns), text=plain_texts, author=plain_texts)
    def add_comment(self, data, at, text, author):
        sheet, model = self.pick_sheet(data)
        assert sheet.add_comment(*at, text, author) is None
        record = CommentRecord(*at, text, author)
        model.comments.append(record)
        self.comments.append((sheet.comments[-1], record))

    @precondition(lambda self: self.comments)
    @rule(data=st.data(), field=st.sampled_from(["text", "author"]), text=plain_texts)
    def write_comment(self, data, field, text):
        comment, record = self.pick(data, self.comments, "comment")
        setattr(comment, field, text)
        setattr(record, field, text)

    @rule(data=st.data(), kind=st.sampled_from(sorted(REFUSED_CALLS)))
    def refused_call(self, data, kind):
        handles = {"cell": self.cells, "comment": self.comments}
        if kind == "sheet":
            target = self.pick_sheet(data)[0]
        elif handles[kind]:
            target = self.pick(data, handles[kind], kind)[0]
        else:
            return
        call, error = data.draw(st.sampled_from(REFUSED_CALLS[kind]), label="call")
        try:
            call(target)
        except error:
            pass  # the invariants check that nothing changed
        else:
            raise AssertionError(f"no {error.__name__}")

    # -- reads that select

    @rule(data=st.data(), bounds=st.tuples(*[st.one_of(st.none(), n) for n in (rows, rows, columns, columns)]))
    def cells_in_range(self, data, bounds):
        sheet, model = self.pick_sheet(data)
        start_row, end_row, start_col, end_col = (
            default if bound is None else bound for bound, default in zip(bounds, (1, 1048576, 1, 16384))
        )
        expected = [(r, c) for r, c in sorted(model.cells) if start_row <= r <= end_row and start_col <= c <= end_col]
        assert [(c.row, c.column) for c in sheet.get_cells_by_range(*bounds)] == expected

    @rule(data=st.data(), at=st.tuples(rows, columns))
    def value_at(self, data, at):
        sheet, model = self.pick_sheet(data)
        record = model.cells.get(at)
        assert sheet.get_value_cell(*at) == ("" if record is None else text_form(record.value))

    # -- after every step

    @invariant()
    def documents_agree(self):
        for book, models in self.books:
            expected = {"sheets": [model.document() for model in models]}
            actual = book.to_dict()
            assert_same(actual, expected)
            text = book.to_json()
            assert_same(json.loads(text), expected)
            assert text == json_text(in_actual_map_order(expected, actual))
            assert repr(book) == f"Book, sheets: {len(models)}"

    @invariant()
    def sheets_agree(self):
        for _, _, model in self.live_sheets():
            sheet = self.sheet_handles[id(model)]
            assert (sheet.name, sheet.sheet_state) == (model.name, model.state)
            assert sheet.max_row == max((r for r, _ in model.cells), default=0)
            assert sheet.max_column == max((c for _, c in model.cells), default=0)
            assert sheet.merge_cells == model.merges
            assert [(c.row, c.column) for c in sheet.cells] == sorted(model.cells)
            assert repr(sheet) == f"Sheet ({model.name}) cells: {len(model.cells)}"

    @invariant()
    def handles_agree(self):
        # Handles on moved, copied-from or removed cells too: a removed one keeps its last state.
        for cell, record in self.cells:
            kind = record.value[0]
            assert (cell.row, cell.column, cell.letter) == (
                record.row, record.column, reference_letters(record.column) + str(record.row))
            assert (cell.value, cell.data_type) == (text_form(record.value), record.data_type)
            assert (cell.formula, cell.style, cell.hidden_value) == (record.formula, record.style, record.hidden_value)
            assert cell.is_formula == (record.formula is not None and record.data_type == "f")
            assert [cell.is_value_empty, cell.is_value_bool, cell.is_value_numeric, cell.is_value_integer,
                    cell.is_value_datetime] == [kind == k for k in ("empty", "bool", "number", "integer", "datetime")]
        for comment, record in self.comments:
            assert (comment.coordinate, comment.row, comment.column) == (
                (record.row, record.column), record.row, record.column)
            assert (comment.text, comment.author) == (record.text, record.author)


ModelMachine.TestCase.settings = settings(
    max_examples=int(os.environ.get("TABULON_MODEL_EXAMPLES", "80")),
    stateful_step_count=40,
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow],  # the extension may run under a sanitizer
)
TestModelDifferential = ModelMachine.TestCase
