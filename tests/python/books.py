"""Random books for round-trip properties: every kind of value, reset type codes, formulas,
styles, hidden values, merged ranges, sizes, comments, copies and deletions."""

import datetime
import json

from hypothesis import strategies as st

from tabulon import Book

TYPED_LOOKING = ["5", "-0", "007", "5.0", "1e21", "2147483648", "true", "False", "", "nan", "-inf",
                 "2024-03-01 08:00:00", "0000-01-01 00:00:00", "2024-01-01 23:59:60"]
PLAIN_TEXT = ["x", "Total", " TRUE", "2024-03-01", "2024-03-01T08:00:00", 'a"\\\n\t/é𝄞', "=A1"]

texts = st.sampled_from(TYPED_LOOKING + PLAIN_TEXT) | st.text(max_size=8)
floats = st.floats(allow_nan=True, allow_infinity=True) | st.sampled_from([-0.0, 5.0, 1e16, 1e-7, 0.1])
datetimes = st.datetimes(min_value=datetime.datetime(1, 1, 1), max_value=datetime.datetime(9999, 12, 31),
                         allow_imaginary=False) | st.sampled_from([datetime.datetime(2024, 1, 2, 3, 4, 5, 500000)])
rows = st.integers(0, 6) | st.sampled_from([1048576, 4294967295])
columns = st.integers(0, 6) | st.sampled_from([16384, 65535])



def value_writes(texts, numbers, moments):
    """Writes of one value of every kind, as (how, payload) pairs for apply_cell_write."""
    return st.one_of(
        st.tuples(st.just("text"), texts),
        st.tuples(st.just("set_value_number"), numbers),
        st.tuples(st.just("set_value_integer"), st.integers(-(2**31), 2**31 - 1)),
        st.tuples(st.just("set_value_bool"), st.booleans()),
        st.tuples(st.just("set_value_datetime"), moments),
    )


cell_writes = st.one_of(
    value_writes(texts, floats, datetimes),
    st.tuples(st.sampled_from(["formula", "style", "hidden_value"]), texts),
    st.tuples(st.just("reset"), st.none()),
)
sheet_steps = st.one_of(
    st.tuples(st.just("cell"), st.tuples(rows, columns, cell_writes)),
    st.tuples(st.just("merge"), st.tuples(rows, rows, columns, columns)),
    st.tuples(st.just("comment"), st.tuples(rows, columns, texts, texts)),
    st.tuples(st.sampled_from(["set_height_row", "set_width_column"]), st.tuples(st.integers(0, 9), floats)),
    st.tuples(st.sampled_from(["set_hidden_row", "set_hidden_column"]), st.tuples(st.integers(0, 9), st.booleans())),
    st.tuples(st.sampled_from(["delete_rows", "delete_cols"]), st.tuples(st.integers(0, 7), st.integers(0, 3))),
    st.tuples(st.just("set_sheet_state"), st.sampled_from(["visible", "hidden", "veryHidden", "odd"])),
)


def apply_cell_write(sheet, row, column, write):
    kind, payload = write
    if kind == "text":
        sheet.cell(row, column, payload)
    elif kind == "reset":
        sheet.cell(row, column)
    elif kind.startswith("set_value"):
        getattr(sheet.cell(row, column), kind)(payload)
    else:
        setattr(sheet.cell(row, column), kind, payload)


@st.composite
def books(draw, max_sheets=3, max_steps=25, copies=True):
    book = Book()
    for _ in range(draw(st.integers(0, max_sheets))):
        sheet = book.add_sheet(draw(texts))
        for step, args in draw(st.lists(sheet_steps, max_size=max_steps)):
            if step == "cell":
                apply_cell_write(sheet, *args)
            elif step == "merge":
                sheet.add_merge_cells(*args)
            elif step == "comment":
                sheet.add_comment(*args)
            elif step == "set_sheet_state":
                sheet.set_sheet_state(args)
            else:
                getattr(sheet, step)(*args)
    if copies and book.sheets and draw(st.booleans()):
        book.copy_sheet(book.sheets[draw(st.integers(0, len(book.sheets) - 1))])
    return book


def normalised(document_text):
    """The document text with the members of "rows" and "columns" in number order."""
    def hook(pairs):
        members = dict(pairs)
        for key in ("rows", "columns"):
            if key in members:
                members[key] = dict(sorted(members[key].items(), key=lambda item: int(item[0])))
        return members
    return json.dumps(json.loads(document_text, object_pairs_hook=hook), separators=(",", ":"), ensure_ascii=False)


def cell_fields(cell):
    """What searches see of a cell (Cell or ReadableCell): coordinates, text form, formula, style, code."""
    return (cell.row, cell.column, cell.value, cell.formula, cell.style, cell.data_type)


KIND_FLAGS = ("is_value_empty", "is_value_bool", "is_value_numeric", "is_value_integer", "is_value_datetime",
              "is_formula")


def kinds(cell):
    return tuple(getattr(cell, flag) for flag in KIND_FLAGS)


def sheet_fields(sheet):
    return (sheet.name, sheet.sheet_state, sheet.merge_cells, [cell_fields(c) for c in sheet.cells])


SEARCH_PATTERNS = ["^5$", "^t", "2024", "^$", "x", "e"]


def search_results(sheet):
    """A spread of searches over one sheet (Sheet or ReadableSheet), as plain data."""
    found = {}
    for pattern in SEARCH_PATTERNS:
        found[("regex", pattern)] = [cell_fields(c) for c in sheet.find_cells_by_regex(pattern)]
        first = sheet.find_cell_by_regex(pattern)
        found[("first", pattern)] = first and cell_fields(first)
    for text in {c.value for c in sheet.cells[:5]}:
        found[("str", text)] = [cell_fields(c) for c in sheet.find_cells_by_str(text)]
    found["between"] = [cell_fields(c) for c in sheet.find_cells_between_regex("^5$", "^t")]
    found["rows"] = [cell_fields(c) for c in sheet.find_cells_range_rows(1, 3)]
    found["range"] = [cell_fields(c) for c in sheet.get_cells_by_range(1, 4, 1, 4)]
    found["coords"] = [sheet.find_value_by_coords(r, c) for r in range(4) for c in range(4)]
    return found
