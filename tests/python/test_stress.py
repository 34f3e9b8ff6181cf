"""Threads and fork: results equal a single-threaded run, and nothing hangs.

The inputs are large enough (past 8192 candidates) that searches run on the worker pool.
Timeouts here are hang guards only; nothing is timed.
"""

import os
import random
import signal
import sys
import threading
import time
import traceback

import pytest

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


def coords(cells):
    return [(c.row, c.column) for c in cells]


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

    thread = threading.Thread(target=searcher)
    thread.start()
    codes = []
    try:
        for _ in range(8):
            searching.wait()
            searching.clear()
            finder = current[0]
            codes.append(fork_and_check(
                lambda: coords(finder.sheets[0].find_cells_by_regex("7$")) == expected
                and coords(r.find_cells_by_regex("7$", finder.sheets[0].cells)) == expected))
    finally:
        stop.set()
        thread.join()
    assert codes == [0] * 8
