"""Random calls into every entry point of the Python API, with odd arguments and odd intake
objects. A call either works or raises an exception its entry point documents (or one the
test's own objects raise, unchanged); a call that fails leaves the documents as they were,
and every document stays valid JSON."""

import datetime
import decimal
import inspect
import json
import reprlib
import sys
import types

from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import tabulon
from tabulon import Book, Service, readable


class Boom(Exception):
    """Raised by the test's own objects; it has to come through unchanged."""


class Odd:
    pass


class RaisingAttributes:
    def __getattribute__(self, name):
        raise Boom(name)


class Index:
    def __init__(self, result):
        self.result = result

    def __index__(self):
        if self.result is Boom:
            raise Boom("__index__")
        return self.result


class Floaty:
    def __init__(self, result):
        self.result = result

    def __float__(self):
        if self.result is Boom:
            raise Boom("__float__")
        return self.result


class BadStr:
    def __str__(self):
        raise Boom("__str__")


class StrSub(str):
    pass


class IntSub(int):
    pass


class ListSub(list):
    pass


class RaisingDict(dict):
    def __getitem__(self, key):
        raise Boom(key)


class Fields:
    """A cell or sheet as an object: the fields are attributes."""

    def __init__(self, fields):
        self.__dict__.update(fields)


class Deep(list):
    """Nested past the recursion limit; a short repr keeps failure reports readable."""

    def __repr__(self):
        return "Deep()"


class ClearsItsList:
    """Sits in a list and empties it as soon as it is converted to an int."""

    def __init__(self, owner):
        self.owner = owner

    def __index__(self):
        self.owner.clear()
        return 1


def clearing_list(items):
    owner = list(items)
    owner.insert(len(owner) // 2, ClearsItsList(owner))
    return owner


def self_containing():
    items = [1]
    items.append(items)
    return items


def deep():
    items = Deep()
    inner = items
    for _ in range(sys.getrecursionlimit() + 50):
        inner.append([])
        inner = inner[0]
    return items


TRICKY_TEXTS = [
    "", "\x00", "a\x00b", "\ud800", "x\udfff", "ß1", "ﬃ7", "$B$7", "b3:C9", "A4294967296", " TRUE", "false",
    "007", "2147483648", "nan", "-inf", "1e400", "2024-03-01 08:00:00", "é\u2603😀", "(", "[", "(?i)^t", "(a+)+$",
    "\\", "\\p{L}", "a{2,}", "\"quoted\"\n",
]
texts = st.one_of(st.text(max_size=10), st.sampled_from(TRICKY_TEXTS), st.builds(StrSub, st.text(max_size=4)))
ints = st.one_of(st.integers(-2, 8), st.integers(),
                 st.sampled_from([2**15, 2**16, 2**31 - 1, 2**31, 2**32 - 1, 2**32, 2**63, -(2**63) - 1, 2**200]))
floats = st.floats()
aware = datetime.timezone(datetime.timedelta(hours=2))
datetimes = st.one_of(st.datetimes(), st.datetimes(timezones=st.just(aware)))
scalars = st.one_of(
    st.none(), st.booleans(), ints, floats, texts, st.binary(max_size=4), datetimes,
    st.builds(decimal.Decimal, st.integers()), st.just(1 + 2j), st.builds(Odd), st.builds(RaisingAttributes),
    st.builds(Index, st.one_of(ints, st.just(Boom), st.just(1.5))),
    st.builds(Floaty, st.one_of(floats, st.just(Boom), st.just("x"))), st.builds(BadStr),
    st.builds(IntSub, st.integers()), st.builds(self_containing), st.builds(deep),
)
odd = st.recursive(
    scalars,
    lambda inner: st.one_of(st.lists(inner, max_size=3), st.tuples(inner, inner),
                            st.builds(ListSub, st.lists(inner, max_size=2)),
                            st.dictionaries(st.text(max_size=3), inner, max_size=2)),
    max_leaves=5,
)

CELL_FIELDS = ("row", "column", "value", "formula", "data_type", "style_id")
SHEET_FIELDS = ("name", "sheet_state", "merge_cells", "cells")


@st.composite
def record(draw, fields, plausible):
    """Mostly a dict or an object with the fields; now and then one missing, one odd, an extra
    one, or no record at all."""
    # Hypothesis favours 0 and the bounds, so the rare cases sit in the middle of a range.
    values = {field: draw(plausible[field]) for field in fields}
    if draw(st.integers(0, 9)) == 5:
        del values[draw(st.sampled_from(fields))]
    if draw(st.integers(0, 4)) == 2:
        values[draw(st.sampled_from(fields))] = draw(odd)
    if draw(st.booleans()):
        values[draw(st.text(max_size=4))] = draw(odd)
    shape = draw(st.integers(0, 9))
    if shape < 5:
        return values
    if shape < 8:
        return Fields(values)
    return RaisingDict(values) if shape == 8 else draw(odd)


small = st.one_of(st.integers(0, 8), st.sampled_from([65535, 2**32 - 1]))
plausible_cell = {
    "row": ints, "column": ints, "value": st.one_of(texts, ints, floats, st.none(), st.booleans()),
    "formula": st.one_of(st.none(), texts), "data_type": st.sampled_from(["s", "n", "b", "d", "f", "x"]),
    "style_id": st.one_of(st.none(), texts),
}
cell_lists = st.lists(record(CELL_FIELDS, plausible_cell), max_size=4)
plausible_sheet = {
    "name": texts, "sheet_state": texts, "merge_cells": st.lists(st.lists(ints, max_size=5), max_size=2),
    "cells": cell_lists,
}
sheet_lists = st.lists(record(SHEET_FIELDS, plausible_sheet), max_size=3)

INT_PARAMS = {"row", "col", "idx", "amount", "start_row", "end_row", "start_col", "end_col", "row_num",
              "col_num", "col_stop", "row_stop"}
VALUES = {"set_value_number": st.one_of(floats, ints), "set_value_integer": ints, "set_value_bool": st.booleans(),
          "set_value_datetime": datetimes, "cell": st.one_of(texts, st.none())}


def plausible_argument(function, name, world):
    """An argument of the right type for the parameter, mostly within range."""
    if name in INT_PARAMS:
        return small
    if name in {"rows", "cols"}:
        return st.one_of(st.lists(small, max_size=3), st.builds(clearing_list, st.lists(small, min_size=1, max_size=3)))
    if name == "name_list":
        return st.lists(texts, max_size=3)
    if name == "cells":
        return st.one_of(cell_lists, st.just([world.view_cell]))
    if name in {"sheets", "conn_db"}:
        return sheet_lists
    if name == "val":
        return st.one_of(floats, st.booleans())
    if name == "sheet":
        return st.sampled_from([world.book.sheets[0], world.service._sheets[0]])
    return VALUES.get(function, texts) if name == "value" else texts


class World:
    """A book, a service and the read-only views, each with a little content; the handles
    stay targets even after their cell is deleted from the sheet."""

    def __init__(self):
        self.book = Book()
        sheet = self.book.add_sheet("Data")
        cell = sheet.cell(1, 1, "Total")
        sheet.cell(2, 2, "42").formula = "=A1"
        sheet.cell(3, 1, "2024-03-01 08:00:00").style = "bold"
        sheet.add_comment(1, 1, "note", "qa")
        sheet.add_merge_cells(1, 1, 1, 2)
        self.service = Service(None)
        self.service._add_sheet("S").cell(1, 1, "x")
        cells = [{"row": 1, "column": 1, "value": "Total", "formula": None, "data_type": "s", "style_id": None}]
        finder = readable.Finder([{"name": "R", "sheet_state": "visible", "merge_cells": [], "cells": cells}])
        self.view_cell = finder.sheets[0].cells[0]
        self.targets = {"module": tabulon._tabulon, "readable": readable, "Book": self.book, "Sheet": sheet,
                        "Cell": cell, "Comment": sheet.comments[0], "Service": self.service, "Finder": finder,
                        "ReadableSheet": finder.sheets[0], "ReadableCell": self.view_cell}

    def documents(self):
        return self.book.to_json(), self.service.to_json()


def entry_points():
    """(owner, name, how, parameters) for every function, method, property and constructor."""
    found = []
    for owner, target in World().targets.items():
        for name in dir(target):
            if name.startswith("__"):
                continue
            attr = inspect.getattr_static(target, name)
            if isinstance(attr, types.GetSetDescriptorType):
                found.append((owner, name, "property", ()))
            elif isinstance(attr, type):  # constructors; the handle classes have none
                try:
                    parameters = tuple(inspect.signature(attr).parameters.values())
                except ValueError:
                    parameters = ()
                found.append((owner, name, "new", parameters))
            elif callable(attr):
                found.append((owner, name, "call", tuple(inspect.signature(getattr(target, name)).parameters.values())))
    return found


ENTRY_POINTS = entry_points()
REGEX_SEARCHES = {"find_cell_by_regex", "find_cells_by_regex", "find_cells_for_rows_by_regex",
                  "find_cells_for_cols_by_regex", "find_cells_multi_regex", "find_cells_between_regex",
                  "find_sheet_by_regex"}


def documented_errors(name, how, parameters):
    errors = [TypeError, OverflowError, UnicodeEncodeError, Boom]
    if how in ("set", "delete"):
        errors.append(AttributeError)  # deleting, or writing a read-only attribute
    if name in REGEX_SEARCHES:
        errors.append(RuntimeError)  # a pattern that does not compile
    if name in ("find_cell_by_letter", "set_value_datetime"):
        errors.append(ValueError)  # a reference that does not parse; an unrepresentable date-time
    if name in ("summary_0", "_fmt_0"):
        errors.append(NotImplementedError)
    if name != "summary_0" and {p.name for p in parameters} & {"cells", "sheets"}:
        errors += [AttributeError, KeyError, RecursionError]  # intake of objects / dicts / nesting
    return tuple(errors)


@st.composite
def calls(draw, world):
    """One entry point with its arguments: the right ones but for at most one odd value,
    and now and then one too many, one missing or an unknown keyword."""
    owner, name, how, parameters = draw(st.sampled_from(ENTRY_POINTS))
    target = world.targets[owner]
    if how == "property":
        how = draw(st.sampled_from(["get", "get", "set", "set", "delete"]))
    errors = documented_errors(name, how, parameters)
    # The parameter given an odd value, if any.
    odd_one = draw(st.integers(0, max(len(parameters), 1) - 1)) if draw(st.integers(0, 2)) == 1 else -1
    if how == "set":
        value = draw(odd if odd_one == 0 else plausible_argument(name, "value", world))
        return owner, name, how, target, [value], {}, errors
    args, kwargs = [], {}
    for i, p in enumerate(parameters):
        if p.kind == p.VAR_KEYWORD:
            kwargs.update(draw(st.dictionaries(st.text(min_size=1, max_size=3), odd, max_size=2)))
            continue
        if p.default is not p.empty and i != odd_one and draw(st.booleans()):
            continue  # an optional one left out: the ones after it go by keyword
        value = draw(odd if i == odd_one else plausible_argument(name, p.name, world))
        if p.kind == p.POSITIONAL_ONLY or (len(args) == i and draw(st.booleans())):
            args.append(value)
        else:
            kwargs[p.name] = value
    mistake = draw(st.integers(0, 19))
    if mistake == 7:
        args.append(draw(odd))
    elif mistake == 11 and args:
        args.pop()
    elif mistake == 13:
        kwargs[draw(st.text(min_size=1, max_size=4))] = draw(odd)
    return owner, name, how, target, args, kwargs, errors


def invoke(how, target, name, args, kwargs):
    if how == "get":
        return getattr(target, name)
    if how == "set":
        return setattr(target, name, args[0])
    if how == "delete":
        return delattr(target, name)
    return getattr(target, name)(*args, **kwargs)


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])
@given(st.data())
def test_random_calls_raise_only_documented_errors_and_change_nothing_when_they_fail(data):
    world = World()
    for _ in range(data.draw(st.integers(1, 8))):
        owner, name, how, target, args, kwargs, errors = data.draw(calls(world))
        before = world.documents()
        label = f"{owner}.{name} ({how}) with {reprlib.repr(args)} {reprlib.repr(kwargs)}"
        try:
            invoke(how, target, name, args, kwargs)
        except errors:
            assert world.documents() == before, f"{label} failed but changed the document"
        except BaseException as error:
            raise AssertionError(f"{label} raised the undocumented {type(error).__name__}: {error}") from error
        for document in world.documents():
            json.loads(document)
