"""Leaks and resource bounds: reference counts and memory come back, hostile patterns and huge
amounts complete. The heavy cases run in a fresh interpreter whose timeout is a hang guard.

TABULON_SANITIZED (set by scripts/sanitize.sh) shrinks the heavy cases and drops the memory
figures, which a sanitizer's redzones and quarantine distort.
"""

import datetime
import gc
import json
import os
import sys
import threading
import weakref

import pytest

from conftest import run_python
from tabulon import Book, Service
from tabulon import readable as r
from tabulon.readable import Finder, create_finder

SANITIZED = bool(os.environ.get("TABULON_SANITIZED"))
needs_plain_memory = pytest.mark.skipif(SANITIZED, reason="the sanitizer holds freed memory in quarantine")


def rss():
    """Resident bytes of this process."""
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def fresh(text):
    """A str object of its own, so that its reference count is this test's alone."""
    return "".join(list(text))


class Obj:
    def __init__(self, **fields):
        self.__dict__.update(fields)


class RaisingStyle:
    row, column, value, formula, data_type = 1, 1, "x", None, "s"

    @property
    def style_id(self):
        raise LookupError("broken property")


class BadStr:
    def __str__(self):
        raise ZeroDivisionError("no text")


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class BadIndex:
    def __index__(self):
        raise ValueError("no index")


class Report(Service):
    def summary_0(self, sheets, /, **kwargs):
        return len(sheets), kwargs


def sentinels():
    """Objects handed to the entry points; their reference counts must come back."""
    s = Obj()
    s.text, s.pattern, s.bad_pattern, s.name = fresh("Total"), fresh("^tot"), fresh("(("), fresh("Data")
    s.list_value, s.big = [1, fresh("a"), None], 2**70
    s.dict_cell = {"row": 1, "column": 1, "value": s.text, "formula": fresh("=A1"), "data_type": "s",
                   "style_id": fresh("bold")}
    s.obj_cell = Obj(row=2, column=1, value=s.list_value, formula=None, data_type="n", style_id=None)
    s.raising, s.bad_str_cell, s.missing = RaisingStyle(), {**s.dict_cell, "value": BadStr()}, {"row": 1}
    s.row_item, s.bad_item = Index(3), BadIndex()
    s.rows, s.bad_rows, s.names = [1, 2, s.row_item], [1, s.bad_item], [s.name, fresh("x")]
    s.conn, s.when = Obj(), datetime.datetime(2024, 1, 2, 3, 4, 5)
    s.aware = datetime.datetime(2024, 1, 2, tzinfo=datetime.timezone.utc)
    s.sheet = {"name": s.name, "sheet_state": fresh("hidden"), "merge_cells": [[1, 2, 3, 4], 5],
               "cells": [s.dict_cell, s.obj_cell]}
    s.finder = Finder([s.sheet])
    s.view = s.finder.sheets[0].cells[0]
    s.cells = [s.dict_cell, s.obj_cell, s.view]
    return s


def module_searches(s):
    c = s.cells
    return [
        lambda: r.find_cell_by_coords(1, 1, c), lambda: r.find_value_by_coords(row=1, col=1, cells=c),
        lambda: r.find_cell_by_regex(s.pattern, c), lambda: r.find_cell_by_str(s.text, c),
        lambda: r.find_cell_by_letter("A1", c), lambda: r.find_cells_by_regex(s.pattern, c),
        lambda: r.find_cells_by_str(s.text, c), lambda: r.find_cells_for_rows_by_regex(s.pattern, 3, c),
        lambda: r.find_cells_for_cols_by_regex(s.pattern, 3, c),
        lambda: r.find_cells_multi_regex(s.pattern, s.pattern, c),
        lambda: r.find_cells_between_regex(s.pattern, ".", c), lambda: r.find_cells_range_rows(0, 9, c),
        lambda: r.find_cells_range_cols(0, 9, c), lambda: r.find_values_by_col_rows(1, s.rows, c),
        lambda: r.find_values_by_row_cols(1, s.rows, c),
    ]


def module_failures(s):
    c = s.cells
    return [
        lambda: r.find_cells_by_regex(s.bad_pattern, c),
        lambda: r.find_cells_between_regex(s.pattern, s.bad_pattern, c),
        lambda: r.find_cells_by_regex(s.pattern, [s.dict_cell, s.raising]),
        lambda: r.find_cells_by_regex(s.pattern, [s.dict_cell, s.bad_str_cell]),
        lambda: r.find_cells_by_str(s.text, [s.obj_cell, s.missing]),
        lambda: r.find_cells_by_str(s.text, [s.dict_cell, {**s.dict_cell, "row": s.big}]),
        lambda: r.find_cells_by_str(s.text, tuple(c)), lambda: r.find_cells_by_str(s.big, c),
        lambda: r.find_values_by_col_rows(1, s.bad_rows, c), lambda: r.find_values_by_col_rows(1, s.text, c),
        lambda: r.find_cell_by_letter(s.text, c), lambda: r.find_cell_by_coords(s.big, 1, c),
        lambda: r.find_cell_by_coords(1, 1, c, extra=s.text), lambda: r.find_cell_by_coords(1, col=1, row=1, cells=c),
    ]


def views_and_finders(s):
    view = s.finder.sheets[0]
    return [
        lambda: Finder([s.sheet, Obj(name=s.name, sheet_state=None, merge_cells=None, cells=[])]),
        lambda: create_finder(sheets=[s.sheet]),
        lambda: (s.finder.find_sheet_by_name(s.name), s.finder.find_sheet_by_regex(s.pattern)),
        lambda: (s.finder.get_sheets_with_names(s.names), s.finder.get_sheets_without_names(s.names)),
        lambda: (s.finder.sheets, repr(s.finder), repr(view), view.cells, view.merge_cells, view.name),
        lambda: (view.get_cells_by_range(start_row=None, end_row=Index(5)), view.find_cells_by_regex(s.pattern)),
        lambda: (view.find_values_by_col_rows(1, s.rows), view.find_cell_by_coords(1, 1)),
        lambda: (view.find_cells_between_regex(s.pattern, s.pattern), view.find_cell_by_str(s.text)),
        lambda: (s.view.value, s.view.formula, s.view.style, s.view.letter, repr(s.view)),
    ]


def view_and_finder_failures(s):
    view = s.finder.sheets[0]
    return [
        lambda: Finder([s.sheet, {**s.sheet, "cells": tuple(s.sheet["cells"])}]),
        lambda: create_finder([s.sheet, s.raising]),
        lambda: Finder([s.sheet, {**s.sheet, "cells": [s.bad_str_cell]}]),
        lambda: s.finder.find_sheet_by_regex(s.bad_pattern), lambda: s.finder.get_sheets_with_names(s.rows),
        lambda: s.finder.get_sheet_index(s.big), lambda: view.get_cells_by_range(s.text),
        lambda: view.find_cells_by_regex(s.bad_pattern), lambda: view.find_values_by_col_rows(1, s.bad_rows),
    ]


def book_work(s):
    book = Book()
    sheet = book.add_sheet(s.name, sheet_state=s.text)
    for row in range(1, 20):
        cell = sheet.cell(row, 2, s.text)
        cell.formula, cell.style, cell.hidden_value = s.text, s.text, s.text
        cell.set_value_datetime(s.when)
        cell.set_value_number(Index(5))
        cell.value = s.text
    sheet.add_comment(1, 1, s.text, s.name)
    sheet.add_merge_cells(1, 2, 1, Index(2))
    sheet.set_height_row(1, 3.5)
    sheet.set_hidden_column(2, True)
    copy = book.copy_sheet(sheet)
    sheet.delete_rows(2, 3)
    copy.delete_cols(1, 1)
    return [
        lambda: (sheet.find_cells_by_regex(s.pattern), sheet.find_cell_by_str(s.text), sheet.cells),
        lambda: (sheet.get_cells_by_range(), sheet.comments, sheet.merge_cells, book.sheets),
        lambda: (book.get_sheet_name(s.name), book.get_sheet_index(0), book.to_json(), book.to_dict()),
    ]


def book_failures(s):
    book = Book()
    sheet = book.add_sheet("x")
    cell = sheet.cell(1, 1)
    return [
        lambda: sheet.cell(1, 1, s.big), lambda: sheet.cell(s.big, 1), lambda: sheet.cell(BadIndex(), 1),
        lambda: cell.set_value_datetime(s.aware), lambda: cell.set_value_integer(s.big),
        lambda: setattr(cell, "value", s.big), lambda: delattr(cell, "value"),
        lambda: sheet.find_cells_by_regex(s.bad_pattern), lambda: sheet.find_cell_by_letter(s.text),
        lambda: book.copy_sheet(s.text), lambda: book.add_sheet(s.big), lambda: Book(s.text),
        lambda: sheet.add_comment(1, 1, s.text, s.big), lambda: sheet.delete_rows(s.big, 1),
        lambda: sheet.set_height_row(1, s.text), lambda: sheet.get_cells_by_range(1, 2, 3, s.big),
        lambda: setattr(sheet, "name", s.big),
    ]


def services(s):
    def cycle():
        report = Report(s.conn)
        report._add_sheet(s.name).cell(1, 1, s.text)
        report._copy_sheet(report._sheets[0])
        report.me = report  # a cycle through the instance dict
        report.conn = [report, s.conn]  # and one through a list
        return report.summary_0(s.cells, key=s.text), report.to_json(), report.to_dict(), repr(report)

    return [cycle, lambda: Service(conn_db=s.conn)._conn_db]


def service_failures(s):
    base = Service(s.conn)
    return [
        lambda: base.summary_0(s.cells, key=s.text), lambda: base._fmt_0(a=s.text),
        lambda: base.summary_0(s.text), lambda: base._fmt_0(s.text), lambda: Service(s.conn, s.text),
        lambda: base._copy_sheet(s.view), lambda: Report(),
    ]


FAMILIES = {
    "module searches": (module_searches, False), "module failures": (module_failures, True),
    "views and finders": (views_and_finders, False), "their failures": (view_and_finder_failures, True),
    "book": (book_work, False), "book failures": (book_failures, True),
    "services": (services, False), "service failures": (service_failures, True),
}


def run_family(s, family, rounds):
    calls, fail = FAMILIES[family]
    for _ in range(rounds):
        for call in calls(s):
            try:
                call()
            except Exception:
                assert fail, call
            else:
                assert not fail, call


@pytest.mark.parametrize("family", FAMILIES)
def test_reference_counts_come_back(family):
    s = sentinels()
    run_family(s, family, 1)  # first-use caches (interned names, UTF-8 forms) settle here
    gc.collect()
    before = {name: sys.getrefcount(value) for name, value in vars(s).items()}
    run_family(s, family, 20)
    gc.collect()
    after = {name: sys.getrefcount(value) for name, value in vars(s).items()}
    assert {n: (before[n], after[n]) for n in before if after[n] != before[n]} == {}


def test_service_cycles_are_collected():
    refs = []
    for _ in range(50):
        conn = Obj()
        report = Report(conn)
        conn.owner, report.me = report, report
        report._add_sheet("S").cell(1, 1, "x")
        refs += [weakref.ref(report), weakref.ref(conn)]
    del conn, report
    gc.collect()
    assert [ref for ref in refs if ref() is not None] == [] and gc.garbage == []


def mixed_round(s, big_cells):
    for family in FAMILIES:
        run_family(s, family, 3)
    # Large records too, so that a lost record or buffer per call adds up to megabytes.
    r.find_cells_by_regex("7$", big_cells)
    finder = create_finder([{"name": "B", "sheet_state": "v", "merge_cells": [], "cells": big_cells}])
    finder.sheets[0].get_cells_by_range()
    with pytest.raises(RuntimeError):
        r.find_cells_by_regex("(", big_cells)
    with pytest.raises(LookupError):
        r.find_cells_by_str("x", big_cells + [RaisingStyle()])
    book = Book()
    sheet = book.add_sheet("S")
    for cell in big_cells[:5000]:
        sheet.cell(cell["row"], cell["column"], cell["value"])
    book.copy_sheet(sheet).delete_rows(10, 20)
    json.loads(book.to_json())


@needs_plain_memory
def test_memory_does_not_keep_growing():
    s = sentinels()
    big_cells = [{"row": i // 100 + 1, "column": i % 100 + 1, "value": f"item {i}", "formula": None,
                  "data_type": "s", "style_id": None} for i in range(50000)]
    figures = []
    for _ in range(8):
        mixed_round(s, big_cells)
        gc.collect()
        figures.append(rss())
    # The first rounds settle the allocators' pools; a leak per call would add megabytes each
    # round after them (a round makes some 25 MB of records and objects).
    assert max(figures[3:]) - max(figures[:3]) < 16 * 2**20, [f // 2**20 for f in figures]


def text_sheet(texts):
    """A sheet dict with one cell per text, down column 1."""
    return {"name": "S", "sheet_state": "v", "merge_cells": [],
            "cells": [{"row": i, "column": 1, "value": t, "formula": None, "data_type": "s",
                       "style_id": None} for i, t in enumerate(texts, 1)]}


@needs_plain_memory
def test_records_of_dropped_views_are_freed_while_a_search_runs():
    # Views are made and dropped while a module search is in flight (here: from a value's
    # __str__ during its intake, as another thread could); their records must go at once,
    # not pile up until no search runs any more.
    sheet = text_sheet(["y" * 2000] * 5000)
    growth = []

    class Churn:
        def __str__(self):
            start = rss()
            for _ in range(12):  # each round's records hold some 10 MB
                views = Finder([sheet]).sheets[0].cells
                del views
            growth.append(rss() - start)
            return "churn"

    found = r.find_cells_by_str("churn", [{"row": 1, "column": 1, "value": Churn(), "formula": None,
                                           "data_type": "s", "style_id": None}])
    assert len(found) == 1
    assert growth[0] < 40 * 2**20, growth[0] // 2**20


@needs_plain_memory
def test_records_of_views_dropped_beside_back_to_back_searches_go_as_each_search_ends():
    # A module search over views keeps the records of views that go while it runs, until it
    # ends. With two threads searching back to back some search is nearly always running;
    # the records must still go as the searches they were handed to end.
    sheet = text_sheet(["y" * 2000] * 5000)
    searched = Finder([text_sheet([f"v{i}" for i in range(50000)])]).sheets[0].cells
    stop = threading.Event()

    def search():
        while not stop.is_set():
            r.find_cells_by_str("absent", searched)

    threads = [threading.Thread(target=search) for _ in range(2)]
    for thread in threads:
        thread.start()
    try:
        start, growth = rss(), 0
        for _ in range(24):  # each round's records hold some 10 MB
            views = Finder([sheet]).sheets[0].cells
            del views
            growth = max(growth, rss() - start)
    finally:
        stop.set()
        for thread in threads:
            thread.join()
    assert growth < 100 * 2**20, growth // 2**20  # kept to the end: some 240 MB


# ----- resource bounds

LONG = "a" * 30000 + "b"  # near the longest text a cell holds


@pytest.mark.parametrize("pattern, control", [
    ("(a+)+$", "aaa"), ("(a|aa)+$", "aaa"), ("(a+)+\\1$", "aa"), ("(?=(a+)+$)", "aaa"),
    ("^(a|a?)+$", "aaa"), ("((a{1,10}){1,10}){1,10}$", "aaa"),
    ("(" * 40 + "a+" + ")+" * 40 + "$", "aaa"),  # nested quantifiers, well inside the compiler's limit
])
def test_patterns_that_exhaust_the_engine_count_as_no_match(pattern, control):
    texts = [LONG, control, LONG, "b", LONG]
    cells = [{"row": i, "column": 1, "value": t, "formula": None, "data_type": "s", "style_id": None}
             for i, t in enumerate(texts, 1)]
    view = Finder([{"name": "S", "sheet_state": "v", "merge_cells": [], "cells": cells}]).sheets[0]
    sheet = Book().add_sheet("S")
    for c in cells:
        sheet.cell(c["row"], 1, c["value"])
    for search in [lambda rx: r.find_cells_by_regex(rx, cells), view.find_cells_by_regex,
                   sheet.find_cells_by_regex, lambda rx: [sheet.find_cell_by_regex(rx)]]:
        assert [c.row for c in search(pattern)] == [2]
    # The two-pattern scan goes on past a candidate that exhausts the engine.
    assert [c.row for c in r.find_cells_multi_regex(pattern, "^b$", cells)] == [2, 4]
    names = Finder([{"name": t, "sheet_state": "v", "merge_cells": [], "cells": []} for t in texts])
    assert names.find_sheet_by_regex(pattern).name == control


@pytest.mark.parametrize("pattern, text", [
    ("^(ab)*END$", "ab" * 500_000 + "END"),
    ("(a|b)*END", "ab" * 500_000 + "END"),
    ("^(?:a|b)+END$", "ab" * 500_000 + "END"),
    ("^(?:ab)*END$", "ab" * 2_500_000 + "END"),
    ("(a|b)*END", "ab" * 2_500_000 + "END"),
])
def test_patterns_linear_in_the_text_match_texts_of_millions_of_characters(pattern, text):
    # The engine's budget grows with the text; a fixed one gave up on these and missed them.
    cells = [{"row": 1, "column": 1, "value": "x", "formula": None, "data_type": "s", "style_id": None},
             {"row": 2, "column": 1, "value": text, "formula": None, "data_type": "s", "style_id": None}]
    sheet = Book().add_sheet("S")
    for c in cells:
        sheet.cell(c["row"], 1, c["value"])
    assert [c.row for c in sheet.find_cells_by_regex(pattern)] == [2]
    assert [c.row for c in r.find_cells_by_regex(pattern, cells)] == [2]


def test_a_hopeless_pattern_still_gives_up_on_a_long_text():
    cells = [{"row": i, "column": 1, "value": t, "formula": None, "data_type": "s", "style_id": None}
             for i, t in enumerate(["a" * 1_000_000 + "b", "aaa", "a" * 200_000 + "b"], 1)]
    assert [c.row for c in r.find_cells_by_regex("(a+)+$", cells)] == [2]
    assert [c.row for c in r.find_cells_by_regex("(a|aa)+$", cells)] == [2]


@pytest.mark.parametrize("pattern", [
    "(" * 300 + ")" * 300,  # nesting past the compiler's limit
    "a{65536}",  # a repetition count past the largest one
    "(?:(?:a{10000}){10000})",  # a compiled pattern past the size limit
    "x" * 1_000_000,
])
def test_patterns_past_the_compilers_limits_raise(pattern):
    cells = [{"row": 1, "column": 1, "value": LONG, "formula": None, "data_type": "s", "style_id": None}]
    for search in [lambda: r.find_cells_by_regex(pattern, cells),
                   lambda: Book().add_sheet("S").find_cell_by_regex(pattern),
                   lambda: Finder([]).find_sheet_by_regex(pattern)]:
        with pytest.raises(RuntimeError):
            search()


@pytest.mark.skipif(SANITIZED, reason="the sanitizer's shadow memory needs far more address space")
@pytest.mark.parametrize("headroom_mib", [2, 8])
def test_searches_run_serially_when_no_worker_thread_can_start(headroom_mib):
    # With almost no address space left, the pool cannot start its threads (pthread_create
    # fails, or the pool's own bookkeeping finds no memory): the work runs on the calling
    # thread instead, to the same results.
    out = run_python(f"""
        import re, resource
        from tabulon import Book, readable as r
        from tabulon.readable import Finder

        def vm():
            with open("/proc/self/status") as status:
                return int(re.search(r"VmSize:\\s+(\\d+) kB", status.read()).group(1)) * 1024

        cells = [dict(row=i, column=1, value=f"item {{i}}", formula=None, data_type="s", style_id=None)
                 for i in range(1, 20001)]
        view = Finder([dict(name="S", sheet_state="v", merge_cells=[], cells=cells)]).sheets[0]
        views = view.cells
        sheet = Book().add_sheet("S")
        for c in cells[:12000]:
            sheet.cell(c["row"], 1, c["value"])
        searches = [lambda: len(r.find_cells_by_regex("7$", views)), lambda: len(view.find_cells_by_regex("7$")),
                    lambda: len(sheet.find_cells_by_regex("7$")), lambda: r.find_cell_by_str("item 19999", views).row]
        r.find_cells_by_regex("7$", views[:100])  # this thread's match state, made before the limit
        resource.setrlimit(resource.RLIMIT_AS, (vm() + ({headroom_mib} << 20), resource.RLIM_INFINITY))
        out = []
        for search in searches:
            try:
                out.append(search())
            except BaseException as e:
                out.append(type(e).__name__)
        print(out)
    """)
    assert out.strip() == "[2000, 2000, 1200, 19999]"


def test_deleting_the_largest_amounts():
    # Every cell behind the band moves, and none is made for the rows in it; the memory
    # figure would be gigabytes for a record or a step per deleted row or column.
    out = run_python("""
        import json, os
        from tabulon import Book
        def rss():
            return int(open("/proc/self/statm").read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
        sheet = Book().add_sheet("S")
        for row, col in [(1, 1), (2, 65535), (3, 2), (4294967295, 1), (4294967295, 65535), (7, 9)]:
            sheet.cell(row, col, f"{row},{col}")
        before = rss()
        sheet.delete_rows(3, 4294967295)  # the band runs past the last row
        sheet.delete_cols(3, 65535)
        rows_gone = sorted((c.row, c.column) for c in sheet.cells)
        sheet.cell(4294967295, 65535, "corner")
        sheet.cell(4000000000, 5, "far")
        sheet.delete_rows(0, 4294967295)
        sheet.delete_cols(0, 65535)
        print(json.dumps([rows_gone, [(c.row, c.column, c.value) for c in sheet.cells], rss() - before]))
    """)
    rows_gone, left, grown = json.loads(out)
    assert rows_gone == [[1, 1]]
    assert left == [[0, 0, "corner"]]  # moved up and left by the whole amounts; "far" was in the band
    if not SANITIZED:
        assert grown < 8 * 2**20


def test_a_million_cells_are_selected_and_written_in_bounded_memory():
    side = 450 if SANITIZED else 1000  # 200,000 cells under the sanitizer, else 1,000,000
    out = run_python(f"""
        import json, os
        from tabulon import Book
        from tabulon.readable import Finder
        def rss():
            return int(open("/proc/self/statm").read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
        side = {side}
        figures, sizes = {{}}, {{}}
        def measure(name, make):
            before = rss()
            result = make()
            figures[name] = rss() - before
            sizes[name] = len(result)
        book = Book()
        sheet = book.add_sheet("Big")
        def build():
            for row in range(1, side + 1):
                for col in range(1, side + 1):
                    sheet.cell(row, col, f"{{row}}-{{col}}")
            return range(sheet.max_row * sheet.max_column)
        measure("build", build)
        measure("range", sheet.get_cells_by_range)
        measure("whole range", lambda: sheet.get_cells_by_range(0, 4294967295, 0, 65535))
        measure("row band", lambda: sheet.find_cells_range_rows(0, 4294967295))
        measure("column band", lambda: sheet.find_cells_range_cols(2, 65535))
        measure("document", book.to_json)
        view = Finder([dict(name="V", sheet_state="v", merge_cells=[],
                            cells=[dict(row=c.row, column=c.column, value=c.value, formula=None,
                                        data_type="s", style_id=None) for c in sheet.cells[::10]])]).sheets[0]
        measure("view range", view.get_cells_by_range)
        print(json.dumps([figures, sizes]))
    """, timeout=600)
    figures, sizes = json.loads(out)
    cells = side * side
    assert sizes == {"build": cells, "range": cells, "whole range": cells, "row band": cells,
                     "column band": cells - side, "document": sizes["document"], "view range": cells // 10}
    assert sizes["document"] > 20 * cells
    if not SANITIZED:
        # Measured at 30 to 90 bytes a cell (building about 90, a selection about 60, the document 55).
        assert {name: grown // cells for name, grown in figures.items() if grown > 300 * cells} == {}
