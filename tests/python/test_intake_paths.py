"""Plain dicts of built-in values are taken in by a fast path of their own; everything else
(dict subclasses, objects, other value types) by the general one. Both must give the same
records, the same hits in the same order and the same errors, whatever the list holds."""

import datetime

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from tabulon import readable as r

FIELDS = ("row", "column", "value", "formula", "data_type", "style_id")


class SubDict(dict):
    """Taken in by the general path, with the same item semantics as a dict."""


class Obj:
    def __init__(self, fields):
        self.__dict__.update(fields)


class IntSub(int):
    pass


edge_ints = st.sampled_from([0, 1, -1, 2**31 - 1, 2**31, -(2**31), -(2**31) - 1, 2**32 + 5, 65536, 70000,
                             2**63 - 1, -(2**63), 2**63, 2**70])
numbers = st.one_of(
    st.integers(-(10**12), 10**12), edge_ints,
    st.floats(allow_nan=True, allow_infinity=True),
    st.sampled_from([0.5, -0.0, 1e16, 1e21, 123.0, 7.9, 70000.0, 1e-7, 2.5e-300]),
)
texts = st.one_of(
    st.text(max_size=12),
    st.sampled_from(["TRUE", "false", "ſtrue", " 7", "+7", "7.0", "12", "-3", "1e5", "nan", "inf", "",
                     "2024-01-02 03:04:05", "2024-02-30 00:00:00", "item 12", " item 12\u00a0", "\u2003x\t",
                     "ITEM 120", "é", "日本", "a\u0301"]),
)
datetimes = st.datetimes(min_value=datetime.datetime(1, 1, 1), max_value=datetime.datetime(9999, 12, 31))
scalars = st.one_of(st.none(), st.booleans(), numbers, texts, datetimes)
values = st.one_of(scalars, st.lists(scalars, max_size=3), st.builds(IntSub, st.integers(0, 99)))
data_types = st.one_of(st.sampled_from(["s", "n", "b", "d", "f", "x", ""]), st.integers(0, 3), st.none())
optional_texts = st.one_of(st.none(), texts, st.integers(0, 9))


@st.composite
def cell_fields(draw):
    fields = {"row": draw(st.one_of(st.integers(0, 6), numbers, texts, st.booleans())),
              "column": draw(st.one_of(st.integers(0, 4), numbers, texts)),
              "value": draw(values), "formula": draw(optional_texts), "data_type": draw(data_types),
              "style_id": draw(optional_texts)}
    # Rarely: a missing field, an extra key, a key that is no str.
    shape = draw(st.sampled_from(["plain"] * 12 + ["missing", "extra", "odd key", "reordered"]))
    if shape == "missing":
        del fields[draw(st.sampled_from(FIELDS))]
    elif shape == "extra":
        fields["extra"] = draw(scalars)
    elif shape == "odd key":
        fields[7] = "seven"
    elif shape == "reordered":
        fields = dict(reversed(list(fields.items())))
    return fields


PATTERNS = ["item 12", "^1", "2$", "^$", "[0-9]+\\.5", "true|false", "(?-i)TRUE", "(?<=item )1", "é|日",
            "\\s", "^\\S+$", "0{2,}", "x(?!y)", "-", ":", "e\\+?", "("]


def seen(call):
    """What a search gives: each hit's fields, or the error's type and text."""
    try:
        found = call()
    except Exception as e:  # noqa: BLE001 - the error itself is compared
        return ("error", type(e), str(e))
    if found is None or isinstance(found, r.ReadableCell):
        found = [found]
    return [c if isinstance(c, str) or c is None
            else (c.row, c.column, c.value, c.formula, c.data_type, c.style) for c in found]


def searches(cells, pattern, needle):
    return {
        "regex": seen(lambda: r.find_cells_by_regex(pattern, cells)),
        "first regex": seen(lambda: r.find_cell_by_regex(pattern, cells)),
        "str": seen(lambda: r.find_cells_by_str(needle, cells)),
        "rows": seen(lambda: r.find_cells_range_rows(0, 3, cells)),
        "values": seen(lambda: r.find_values_by_col_rows(1, [0, 1, 2, 3], cells)),
        "sections": seen(lambda: r.find_cells_between_regex(pattern, "2", cells)),
    }


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(st.lists(cell_fields(), max_size=12), st.sampled_from(PATTERNS), texts, st.data())
def test_plain_dicts_and_the_general_path_agree(cells, pattern, needle, data):
    general = searches([SubDict(c) for c in cells], pattern, needle)
    assert searches(cells, pattern, needle) == general
    # Objects and subclasses anywhere in the list: the dicts before them take the fast path.
    mixed = [SubDict(c) if data.draw(st.booleans()) else dict(c) for c in cells]
    assert searches(mixed, pattern, needle) == general
    if all(isinstance(k, str) for c in cells for k in c) and all(set(FIELDS) <= set(c) for c in cells):
        # Read by attribute instead (a missing one raises AttributeError there).
        assert searches([Obj(c) for c in cells], pattern, needle) == general


@settings(max_examples=15, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(st.lists(cell_fields(), min_size=1, max_size=6), st.sampled_from(PATTERNS), texts, st.data())
def test_long_lists_agree(cells, pattern, needle, data):
    # Long enough for the pool to take the list in many stretches at once.
    cells = cells * (40_000 // len(cells))
    general = searches([SubDict(c) for c in cells], pattern, needle)
    assert searches(cells, pattern, needle) == general
    # Views first, and one element for the general path anywhere: the stretches past it are
    # dropped, whichever finished first.
    views = r.find_cells_by_regex("", [cell(0, "v"), cell(1, 2.5)])
    at = data.draw(st.integers(0, len(cells) - 1))
    mixed = views + cells[:at] + [SubDict(cells[at])] + cells[at + 1:]
    assert searches(mixed, pattern, needle) == searches(views + [SubDict(c) for c in cells], pattern, needle)


def cell(row, value, **extra):
    return {"row": row, "column": 1, "value": value, "formula": None, "data_type": "n", "style_id": None,
            **extra}


def test_hits_outlive_the_call_and_misses_are_not_kept():
    cells = [cell(i, f"item {i}") for i in range(20_000)] + [cell(0, "x", style_id="st")]
    hits = r.find_cells_by_regex("^item 1999", cells)
    del cells
    assert [(h.row, h.value) for h in hits] == [(1999, "item 1999")] + [(i, f"item {i}") for i in range(19990, 20000)]
    again = r.find_cells_by_regex("^x$", [cell(0, "x", style_id="st")])
    assert [(h.value, h.style, h.data_type) for h in again] == [("x", "st", "n")]


@pytest.mark.parametrize("bad, error", [
    ({"row": 1, "column": 1, "value": "\ud800", "formula": None, "data_type": "s", "style_id": None},
     UnicodeEncodeError),
    ({"row": 2**64, "column": 1, "value": 1, "formula": None, "data_type": "s", "style_id": None}, OverflowError),
    ({"row": 1, "column": 1, "value": 1, "formula": None, "data_type": "s"}, KeyError),
])
def test_a_bad_element_after_many_good_ones_raises_its_own_error(bad, error):
    cells = [cell(i, i) for i in range(50_000)] + [bad] + [cell(1, 1)]
    with pytest.raises(error):
        r.find_cells_by_regex("(", cells)
