import subprocess
import sys
import tempfile
import textwrap

import pytest

from tabulon import Book


@pytest.fixture
def sheet():
    return Book().add_sheet("Data")


def coords(cells):
    return [(c.row, c.column) for c in cells]


def run_python(code, timeout=60):
    """Runs code in a fresh interpreter and returns its stdout; the timeout is a hang guard."""
    # Run outside the checkout so that its tabulon/ source folder does not shadow the
    # installed package.
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True, text=True, timeout=timeout, cwd=tempfile.gettempdir(),
    )
    assert result.returncode == 0, result.stderr
    return result.stdout


def reference_letters(n):
    """Column letters: bijective base 26, written independently of the extension."""
    letters = ""
    while n:
        n, rem = divmod(n - 1, 26)
        letters = chr(ord("A") + rem) + letters
    return letters
