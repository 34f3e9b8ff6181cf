"""Threads and fork: results equal a single-threaded run, and nothing hangs.

The inputs are large enough (past 8192 candidates) that searches run on the worker pool.
Timeouts here are hang guards only; nothing is timed.
"""

import json
import os
import random
import signal
import sys
import threading
import time
import traceback
import types

import pytest

from conftest import coords, run_python
from tabulon import Book
from tabulon import readable as r
from tabulon.readable import Finder, create_finder

pytestmark = [
    pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork"),
    # Python 3.12 warns about fork() in a process with threads; forking while other threads
    # work is what these tests are for.
    pytest.mark.filterwarnings("ignore:This process .* fork:DeprecationWarning"),
]

HANG_GUARD = 60  # seconds; generous, for the sanitizer build on a busy machine


def cell(row, column, value):
    return {"row": row, "column": column, "value": value, "formula": None, "data_type": "s", "style_id": None}


def grid(rows, cols, seed=None):
    """rows x cols cell dicts with a few repeated texts; shuffled when a seed is given."""
    cells = [cell(r_, c_, "Total" if (r_ * c_) % 97 == 0 else f"item {r_}-{c_}")
             for r_ in range(1, rows + 1) for c_ in range(1, cols + 1)]
    if seed is not None:
        random.Random(seed).shuffle(cells)
    return cells


def sheet_dict(cells, name="S"):
    return {"name": name, "sheet_state": "visible", "merge_cells": [], "cells": cells}


def wait_child(pid, limit=HANG_GUARD):
    """The child's exit code; kills it and fails the test when it outlives the guard."""
    deadline = time.monotonic() + limit
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            pytest.fail(f"forked child {pid} hung")
        time.sleep(0.002)


def fork_and_check(work):
    """Runs work() in a forked child, which exits 0 when it returns True; returns the code."""
    pid = os.fork()
    if pid == 0:
        code = 2
        try:
            code = 0 if work() else 1
        except BaseException:
            traceback.print_exc()
        finally:
            os._exit(code)
    return wait_child(pid)


def fork_beside(searcher, searching, stop, times, check):
    """Runs searcher() in a thread and forks `times` times, each just after it set `searching`;
    check() gives what each child runs. The children's exit codes."""
    thread = threading.Thread(target=searcher)
    thread.start()
    codes = []
    try:
        for _ in range(times):
            searching.wait()
            searching.clear()
            codes.append(fork_and_check(check()))
    finally:
        stop.set()
        thread.join()
    return codes


@pytest.mark.skipif(bool(os.environ.get("TABULON_SANITIZED")),
                    reason="the sanitizer's allocator does not take its locks around fork(): a child "
                           "forked while another thread allocates can hang in malloc itself")
def test_fork_while_another_thread_searches():
    cells = grid(300, 300, seed=5)
    expected = coords(Finder([sheet_dict(cells)]).sheets[0].find_cells_by_regex("7$"))
    current, searching, stop = [None], threading.Event(), threading.Event()

    def searcher():
        # Fresh finders over unordered cells, searched with new patterns: the child is forked
        # just as this thread lets the GIL go to sort, compile or match.
        for k in range(10**9):
            if stop.is_set():
                return
            finder = (Finder if k % 2 else create_finder)([sheet_dict(cells)])
            current[0] = finder
            searching.set()
            finder.sheets[0].find_cells_by_regex(f"7$|^x{k}$")
            r.find_cells_by_regex(f"^y{k}|Total", cells)

    def check():
        finder = current[0]
        return lambda: (coords(finder.sheets[0].find_cells_by_regex("7$")) == expected
                        and coords(r.find_cells_by_regex("7$", finder.sheets[0].cells)) == expected)

    assert fork_beside(searcher, searching, stop, 8, check) == [0] * 8


@pytest.mark.skipif(bool(os.environ.get("TABULON_SANITIZED")),
                    reason="the sanitizer's allocator does not take its locks around fork(), and "
                           "holds freed memory in quarantine")
def test_child_forked_while_another_thread_searches_views_frees_dropped_views_records():
    # The parent's searches over views are not in the child: records of views dropped there
    # must go at once, not wait for searches that will never end in it.
    searched = Finder([sheet_dict([cell(1 + i // 100, 1 + i % 100, f"v{i}") for i in range(200000)])]
                      ).sheets[0].cells
    big = sheet_dict([cell(i, 1, "y" * 2000) for i in range(1, 5001)])
    searching, stop = threading.Event(), threading.Event()

    def searcher():
        while not stop.is_set():
            searching.set()
            r.find_cells_by_str("absent", searched)

    def churn_stays_small():
        def rss():
            with open("/proc/self/statm") as statm:
                return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
        start = rss()
        for _ in range(12):  # each round's records hold some 10 MB
            views = Finder([big]).sheets[0].cells
            del views
        return rss() - start < 40 * 2**20

    assert fork_beside(searcher, searching, stop, 4, lambda: churn_stays_small) == [0] * 4


def test_fork_from_intake_then_views_replaced_while_searched():
    # The fork happens inside a module search (a value's __str__ during intake); in the child,
    # one thread keeps replacing the views of a list with fresh ones while another searches
    # the list. Every search must still read live records only.
    out = run_python("""
        import os, sys, threading
        from tabulon import readable as r
        from tabulon.readable import Finder

        children = []

        class Forks:
            def __str__(self):
                pid = os.fork()
                if pid:
                    children.append(pid)
                return "fork"

        r.find_cells_by_str("fork", [dict(row=1, column=1, value=Forks(), formula=None,
                                          data_type="s", style_id=None)])
        if children:
            print(os.waitstatus_to_exitcode(os.waitpid(children[0], 0)[1]))
            sys.exit(0)

        N = 20000
        def views(tag, n, text):
            cells = [dict(row=i, column=1, value=f"{tag} {i} {text}", formula=None, data_type="s",
                          style_id=None) for i in range(1, n + 1)]
            # The finder goes at once: the views are their records' only holders.
            return Finder([dict(name="S", sheet_state="v", merge_cells=[], cells=cells)]).sheets[0].cells

        listed, stop, bad = views(0, N, "x" * 40), threading.Event(), []
        def replace():
            k, filler = 0, None
            while not stop.is_set():
                k += 1
                at = k * 997 % (N - 200)
                listed[at:at + 200] = views(k, 200, "x" * 40)
                # New records of the same sizes, which would take the place of any freed early.
                filler = views(k, 200, "z" * 40)
        def search():
            for _ in range(200):
                hits = r.find_cells_by_regex("^[0-9]+ [0-9]+ x{40}$", listed)
                if len(hits) != N:
                    bad.append(len(hits))
            stop.set()
        threads = [threading.Thread(target=replace), threading.Thread(target=search)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        os._exit(1 if bad else 0)
    """, timeout=HANG_GUARD)
    assert out.split() == ["0"]


# ----- threads


class Obj:
    def __init__(self, fields):
        self.__dict__.update(fields)


@pytest.fixture(scope="module")
def inputs():
    """Cell dicts, the same cells as objects and as views, and a finder of three sheets."""
    cells = grid(150, 100)
    finder = Finder([sheet_dict(grid(150, 100, seed=9), "A"), sheet_dict(grid(20, 10), "B"),
                     sheet_dict(grid(150, 100, seed=4), "C")])
    return cells, [Obj(c) for c in cells], finder.sheets[2].cells, finder


def readable_work(cells, objects, views, finder):
    """Every kind of read-only search, as plain data."""
    sheet = finder.sheets[0]
    return [
        coords(r.find_cells_by_regex("7$|^total$", cells)),
        coords(r.find_cells_by_str("Total", objects)),
        coords(r.find_cells_range_cols(3, 5, views)),
        r.find_cell_by_regex("^item 99-", cells).letter,
        r.find_values_by_col_rows(7, range(1, 200, 3), cells),
        coords(r.find_cells_between_regex("^item 40-1$", "^item 60-1$", views)),
        coords(sheet.find_cells_by_regex("-1?9$")),
        coords(sheet.get_cells_by_range(10, 90, 5, 50)),
        coords(sheet.find_cells_for_cols_by_regex("total", 60)),
        sheet.find_cell_by_str("item 77-7").letter,
        sheet.find_value_by_coords(33, 33),
        sorted(sheet.find_values_by_row_cols(12, range(1, 101))),  # their order is left open
        coords(sheet.find_cells_multi_regex("^item 1-1$", "^item 150-100$")),
        [s.name for s in finder.get_sheets_with_names(["A", "C"])],
        finder.find_sheet_by_regex("^B").max_row,
        len(finder.find_sheet_by_name("C").cells),
    ]


def build_book(seed):
    """A book built and rebuilt through every writer, and its document."""
    rng = random.Random(seed)
    book = Book()
    sheet = book.add_sheet("Build")
    for i in range(1500):
        c = sheet.cell(rng.randint(1, 200), rng.randint(1, 30), f"v{i}")
        if i % 5 == 0:
            c.formula = "=A1"
        if i % 7 == 0:
            c.style = "bold"
        if i % 11 == 0:
            c.set_value_number(i / 3)
    sheet.add_merge_cells(1, 2, 1, 3)
    sheet.add_comment(5, 5, "note", "me")
    sheet.set_height_row(7, 30.0)
    sheet.set_hidden_column(4, True)
    copy = book.copy_sheet(sheet)
    sheet.delete_rows(50, 20)
    copy.delete_cols(3, 2)
    sheet.delete_rows(150, 4294967295)
    return book.to_json(), book.to_dict()["sheets"][1]["cells"][:20]


SHARED_ROWS = 150


def write_shared(book, t, check_documents=False):
    """Thread t's part of the shared book: its own rows, written through several handles."""
    sheet = book.get_sheet_name("Shared")
    found = []
    for i in range(SHARED_ROWS):
        row = 1000 * (t + 1) + i
        handles = [sheet.cell(row, col, f"t{t}-{i}-{col}") for col in range(1, 5)]
        handles[0].style = f"s{t}"
        handles[1].formula = f"=A{row}"
        book.sheets[0].cell(row, 5).set_value_integer(i)
        found.append(coords(sheet.find_cells_by_str(f"t{t}-{i}-3")))
        if check_documents and i % 30 == 0:
            found.append(len(sheet.find_cells_by_regex("^base 1-")))
            for c in json.loads(book.to_json())["sheets"][0]["cells"]:
                # Column 5 is written in two calls (create, then set), and another thread's
                # document may come between them.
                half_written = c["value"] is None and c["column"] == 5 and c["row"] >= 1000
                assert half_written or c["value"] == shared_value(c["row"], c["column"]), c
    return found


def shared_value(row, col):
    if row < 1000:
        return f"base {row}-{col}"
    t, i = divmod(row, 1000)
    return i if col == 5 else f"t{t - 1}-{i}-{col}"


def shared_book():
    book = Book()
    sheet = book.add_sheet("Shared")
    for row in range(1, 101):  # enough cells that the sheet's searches use the pool
        for col in range(1, 101):
            sheet.cell(row, col, f"base {row}-{col}")
    return book


def run_threads(targets, limit=HANG_GUARD):
    """Runs each target in its own thread with forced switches; their results in order."""
    results, errors = [None] * len(targets), []

    def run(k, target):
        try:
            results[k] = target()
        except BaseException as e:  # reported by the test, not lost in the thread
            errors.append(e)

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    try:
        threads = [threading.Thread(target=run, args=(k, t), daemon=True) for k, t in enumerate(targets)]
        for thread in threads:
            thread.start()
        deadline = time.monotonic() + limit
        for thread in threads:
            thread.join(max(0.0, deadline - time.monotonic()))
        assert not any(thread.is_alive() for thread in threads), "a thread hung"
    finally:
        sys.setswitchinterval(interval)
    if errors:
        raise errors[0]
    return results


def test_threads_agree_with_one_thread(inputs):
    readers, builders, writers = 3, 2, 3
    expected_reads = readable_work(*inputs)
    expected_books = [build_book(seed) for seed in range(builders)]
    alone = shared_book()
    expected_writes = [write_shared(alone, t) for t in range(writers)]

    shared = shared_book()
    results = run_threads(
        [lambda: [readable_work(*inputs) for _ in range(3)]] * readers
        + [lambda seed=seed: build_book(seed) for seed in range(builders)]
        + [lambda t=t: write_shared(shared, t, check_documents=True) for t in range(writers)])

    assert results[:readers] == [[expected_reads] * 3] * readers
    assert results[readers:readers + builders] == expected_books
    found = results[readers + builders:]
    assert [[f for f in per_thread if isinstance(f, list)] for per_thread in found] == expected_writes
    assert all(f == 100 for per_thread in found for f in per_thread if isinstance(f, int))
    assert shared.to_json() == alone.to_json()


# ----- fork


@pytest.mark.parametrize("count, tail", [
    (12000, []),
    (40000, []),  # read by the pool
    (12000, [cell(1, 1, "plain dict")]),  # views, then a dict: the flat intake
    (12000, [types.SimpleNamespace(**cell(1, 1, "object"))]),  # then an object: the general one
])
def test_views_dropped_while_a_module_search_runs_keep_their_records_until_it_ends(count, tail):
    # A module search holds no reference on the ReadableCell views it was given: views that
    # die while it runs without the GIL (here: another thread replaces the list's contents)
    # must leave their records readable until the search is over.
    def fresh_views(tag):
        finder = Finder([sheet_dict([cell(1 + i // 100, 1 + i % 100, f"{tag} {i}") for i in range(count)])])
        return finder.sheets[0].cells + tail  # the list alone keeps the views and records now

    views = fresh_views("item")
    deadline = time.monotonic() + 1.5

    def search():
        searches = 0
        while time.monotonic() < deadline:
            hits = r.find_cells_by_regex(" 1[0-9]$", views)
            # One list's views, whole: the contents at the call, read without a thread switch.
            tags = {h.value.split()[0] for h in hits}
            assert sorted(h.value.split()[1] for h in hits) == [str(i) for i in range(10, 20)]
            assert len(tags) == 1, tags
            searches += 1
        return searches

    def replace():
        rounds = 0
        while time.monotonic() < deadline:
            views[:] = fresh_views("item" if rounds % 2 else "other")
            rounds += 1
        return rounds

    searches_a, searches_b, rounds = run_threads([search, search, replace])
    assert searches_a and searches_b and rounds


@pytest.mark.parametrize("tail", [[], [cell(1, 1, "plain dict")]])
def test_views_dropped_during_a_long_search_keep_their_records(tail):
    # The search takes long on every cell (the engine's step budget), and the views' last
    # references go while it runs; the memory of their records is then offered to new
    # records. Read after being freed, a record would show another text, and fewer hits.
    slow = "x" * 24

    def fresh_views(tag):
        finder = Finder([sheet_dict([cell(1 + i, 1, f"{tag} {i} {slow}") for i in range(300)])])
        return finder.sheets[0].cells + tail

    views = fresh_views("item")
    started = threading.Event()

    def search():
        started.set()
        return r.find_cells_by_regex("^item 29[0-9] |(x+x+)+y", views)  # the last cells match

    def replace():
        started.wait()
        time.sleep(0.05)  # the search is under way, without the GIL
        views[:] = []
        return [fresh_views("other") for _ in range(10)]

    hits, _ = run_threads([search, replace])
    assert sorted(h.value.split()[1] for h in hits) == [str(i) for i in range(290, 300)]


def test_child_of_a_pool_owner_gets_the_parents_results(inputs):
    # The parent's pool has run (the inputs are past the serial thresholds); the child and
    # its own child run the same searches serially and build the same book.
    expected = readable_work(*inputs), build_book(7)

    def same_as_parent():
        return (readable_work(*inputs), build_book(7)) == expected

    assert fork_and_check(lambda: same_as_parent() and fork_and_check(same_as_parent) == 0) == 0


def test_fork_before_any_parallel_work():
    # A child forked before the pool has run may own a pool of its own; so may the parent.
    out = run_python("""
        import os, time
        from tabulon import readable as r
        cells = [{"row": i, "column": 1, "value": f"item {i}", "formula": None, "data_type": "s",
                  "style_id": None} for i in range(1, 40001)]
        expected = [i for i in range(1, 40001) if str(i).endswith("7")]
        search = lambda: [c.row for c in r.find_cells_by_regex("7$", cells)]
        pid = os.fork()
        if pid == 0:
            os._exit(0 if search() == expected else 1)
        ok = search() == expected
        deadline = time.monotonic() + 60
        while not (done := os.waitpid(pid, os.WNOHANG))[0]:
            if time.monotonic() > deadline:
                os.kill(pid, 9)
                raise SystemExit("the child hung")
            time.sleep(0.01)
        print(ok, os.waitstatus_to_exitcode(done[1]))
    """, timeout=120)
    assert out.split() == ["True", "0"]


# ----- records through copies, deletions and old handles


class Record:
    def __init__(self, value):
        self.value = value


def follow_model(seed, steps=1500):
    """Random writes, handle writes, sheet copies and deletions, checked against a model in
    which copies share records and a deletion re-keys a record only its own sheet holds."""
    rng = random.Random(seed)
    book = Book()
    sheets, model, handles = {}, {}, []  # model: sheet name -> {(row, col): Record}

    def add(name, sheet, cells):
        sheets[name], model[name] = sheet, cells

    add("S", book.add_sheet("S"), {})
    for step in range(steps):
        name = rng.choice(sorted(sheets))
        sheet, cells = sheets[name], model[name]
        op = rng.random()
        if op < 0.45:
            at, value = (rng.randint(0, 12), rng.randint(0, 6)), f"v{step}"
            handle = sheet.cell(*at, value)
            cells.setdefault(at, Record(value)).value = value
            handles.append((handle, cells[at], at))
        elif op < 0.6 and handles:
            handle, record, _ = rng.choice(handles)
            handle.value = record.value = f"w{step}"
        elif op < 0.68 and len(sheets) < 5:
            copy = book.copy_sheet(sheet)
            add(copy.name, copy, dict(cells))
        elif op < 0.9:
            rows, idx, amount = rng.random() < 0.5, rng.randint(0, 12), rng.randint(0, 4)
            (sheet.delete_rows if rows else sheet.delete_cols)(idx, amount)
            if amount == 0:
                continue
            kept = {}
            for (row, col), record in cells.items():
                key = row if rows else col
                if key < idx:
                    kept[row, col] = record
                elif key >= idx + amount:
                    moved = (row - amount, col) if rows else (row, col - amount)
                    shared = any(record is other for n, c in model.items() if n != name for other in c.values())
                    kept[moved] = Record(record.value) if shared else record
                    if not shared:
                        for k, (handle, r_, _) in enumerate(handles):
                            if r_ is record:
                                handles[k] = (handle, record, moved)
            model[name] = kept
        else:
            handles += [(c, cells[c.row, c.column], (c.row, c.column)) for c in sheet.cells[:3]]
        if step % 100 == 0 or step == steps - 1:
            for n, s in sheets.items():
                assert {(c.row, c.column): c.value for c in s.cells} == {k: v.value for k, v in model[n].items()}
            assert [(h.row, h.column, h.value) for h, _, _ in handles] == [(*at, r_.value) for _, r_, at in handles]
            document = json.loads(book.to_json())
            assert [{(c["row"], c["column"]) for c in s["cells"]} for s in document["sheets"]] == [
                set(model[s.name]) for s in book.sheets]
    return len(handles)


def test_records_follow_the_model_through_copies_and_deletions():
    assert all(follow_model(seed) > 0 for seed in range(30))


def test_books_of_their_own_in_threads_follow_the_model():
    # Each thread checks its own books against the model as it goes.
    results = run_threads([lambda k=k: [follow_model(seed) for seed in range(k, 20, 4)] for k in range(4)])
    assert [len(per_thread) for per_thread in results] == [5] * 4
