"""Ctrl-C in long calls: SIGINT stops them soon, with the handler's exception and nothing
changed; a handler that does not raise lets the call finish with its usual result.

A SIGINT is made pending in two ways: by another thread's os.kill, which can only run while
the call has let the GIL go, or just before the call starts, through C-level calls that give
the interpreter no chance to handle it first (each waits for the call's own check). The
bounds on time are generous hang guards next to the calls' full lengths.
"""

import _thread
import functools
import operator
import os
import signal
import subprocess
import threading
import time

import pytest

from tabulon import Book
from tabulon import readable as r
from tabulon.readable import Finder

pytestmark = pytest.mark.skipif(threading.current_thread() is not threading.main_thread(),
                                reason="signal handlers run in the main thread")

HOPELESS = "a" * 30 + "b"  # (a+)+$ gives up on it after its whole budget, some milliseconds
BOUND = 3.0  # seconds; each call below runs for ten seconds or more uninterrupted


def cell(row, value, column=1):
    return {"row": row, "column": column, "value": value, "formula": None, "data_type": "s", "style_id": None}


def pending_then(call):
    """Calls call(), a C-level callable (a Python function would run the handler on entry),
    with a SIGINT already pending; returns the exception it raised, if any, the seconds it
    took, and whether what was to follow it ran."""
    after = [1]
    steps = [_thread.interrupt_main, call, after.clear]
    started = time.monotonic()
    try:
        list(map(operator.methodcaller("__call__"), steps))
    except BaseException as e:  # noqa: B902 - KeyboardInterrupt is the point
        return type(e), time.monotonic() - started, not after
    return None, time.monotonic() - started, not after


@pytest.fixture(scope="module")
def hopeless_sheet():
    sheet = Book().add_sheet("S")
    for row in range(1, 3001):
        sheet.cell(row, 1, HOPELESS)
    return sheet


@pytest.fixture(scope="module")
def big_book():
    book = Book()
    sheet = book.add_sheet("Big")
    for row in range(1, 800_001):
        sheet.cell(row, 1, "text")
    return book


def test_sigint_pending_at_the_start_stops_calls_that_keep_the_gil(hopeless_sheet, big_book):
    # Raised by the call itself: what would follow it never runs.
    for call in [functools.partial(hopeless_sheet.find_cells_by_regex, "(a+)+$"),
                 functools.partial(hopeless_sheet.find_cell_by_regex, "(a+)+$"),
                 big_book.to_json, big_book.to_dict]:
        error, seconds, after_ran = pending_then(call)
        assert (error, after_ran) == (KeyboardInterrupt, False)
        assert seconds < BOUND
    assert big_book.sheets[0].max_row == 800_000
    assert hopeless_sheet.find_value_by_coords(3000, 1) == HOPELESS


def test_sigint_pending_at_the_start_stops_intake():
    cells = [cell(i, f"v{i}") for i in range(1, 300_001)]
    sheets = [{"name": f"S{k}", "sheet_state": "v", "merge_cells": [], "cells": cells[:30_000]} for k in range(10)]
    for call in [functools.partial(r.find_cells_by_str, "zzz", cells), functools.partial(Finder, sheets),
                 functools.partial(r.create_finder, sheets)]:
        error, _, after_ran = pending_then(call)
        assert (error, after_ran) == (KeyboardInterrupt, False)


def interrupt_after(delay):
    def fire():
        time.sleep(delay)
        os.kill(os.getpid(), signal.SIGINT)

    thread = threading.Thread(target=fire)
    thread.start()
    return thread


@pytest.fixture(scope="module")
def hopeless_cells():
    return [cell(i, HOPELESS) for i in range(1, 20_001)]  # minutes of matching, on the pool


@pytest.mark.parametrize("search", ["module", "view", "bounded", "multi"])
def test_sigint_from_another_thread_stops_searches_without_the_gil(search, hopeless_cells):
    view = Finder([{"name": "S", "sheet_state": "v", "merge_cells": [], "cells": hopeless_cells}]).sheets[0]
    calls = {
        "module": lambda: r.find_cells_by_regex("(a+)+$", hopeless_cells),
        "view": lambda: view.find_cell_by_regex("(a+)+$"),
        "bounded": lambda: view.find_cells_for_cols_by_regex("(a+)+$", 10**6),
        "multi": lambda: r.find_cells_multi_regex("(a+)+$", "x", hopeless_cells),
    }
    thread = interrupt_after(0.3)
    started = time.monotonic()
    with pytest.raises(KeyboardInterrupt):
        calls[search]()
    assert time.monotonic() - started < 0.3 + BOUND
    thread.join()


class Raised(Exception):
    pass


def test_the_handler_decides(hopeless_sheet):
    calls = []

    def records(signum, frame):
        calls.append(signum)

    def raises(signum, frame):
        raise Raised

    small = Book().add_sheet("S")
    for row in range(1, 40_001):
        small.cell(row, 1, f"v{row}")
    expected = small.find_cells_by_regex("7$")
    previous = signal.signal(signal.SIGINT, records)
    try:
        # A handler that returns: it runs once, and the call finishes with its usual result.
        error, _, after_ran = pending_then(functools.partial(small.find_cells_by_regex, "7$"))
        assert (error, after_ran, calls) == (None, True, [signal.SIGINT])
        assert [c.row for c in small.find_cells_by_regex("7$")] == [c.row for c in expected]
        signal.signal(signal.SIGINT, raises)
        error, _, after_ran = pending_then(functools.partial(hopeless_sheet.find_cells_by_regex, "(a+)+$"))
        assert (error, after_ran) == (Raised, False)
    finally:
        signal.signal(signal.SIGINT, previous)


def test_a_handler_that_returns_during_a_search_over_dicts_leaves_its_result():
    # Another process sends the SIGINT, so that it may arrive while intake holds the GIL;
    # wherever it lands (intake, search), the call finishes with its usual result.
    cells = [cell(i, f"v{i} é" if i % 7 == 0 else f"v{i}") for i in range(400_000)]
    expected = [c.row for c in r.find_cells_by_regex("9$", cells)]
    calls = []
    previous = signal.signal(signal.SIGINT, lambda signum, frame: calls.append(signum))
    try:
        for delay in (0.01, 0.03, 0.06):
            sender = subprocess.Popen(["sh", "-c", f"sleep {delay}; kill -INT {os.getpid()}"])
            found = [c.row for c in r.find_cells_by_regex("9$", cells)]
            sender.wait()
            assert found == expected
        time.sleep(0.05)  # the last handler runs at the latest here
        assert calls == [signal.SIGINT] * 3
    finally:
        signal.signal(signal.SIGINT, previous)
