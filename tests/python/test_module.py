"""The module frame: registration order, names, text signatures, docstrings, re-import,
sub-interpreters, exported symbols."""

import importlib.metadata
import inspect
import shutil
import subprocess
import sys
import textwrap

import pytest

import tabulon
from conftest import run_python
from tabulon import _tabulon

NATIVE_ALL = [
    "__version__",
    "Service",
    "Book",
    "Sheet",
    "Cell",
    "Comment",
    "version",
    "column_number_to_letter",
    "get_letter_coordinate",
    "DEFAULT_ROW_HEIGHT",
    "DEFAULT_COLUMN_WIDTH",
    "readable",
]
READABLE_ALL = [
    "Finder", "ReadableSheet", "ReadableCell", "create_finder",
    "find_cell_by_coords", "find_value_by_coords", "find_cell_by_regex", "find_cell_by_str",
    "find_cell_by_letter", "find_cells_by_regex", "find_cells_by_str", "find_cells_for_rows_by_regex",
    "find_cells_for_cols_by_regex", "find_cells_multi_regex", "find_cells_between_regex",
    "find_cells_range_rows", "find_cells_range_cols", "find_values_by_col_rows", "find_values_by_row_cols",
]


def test_version_is_the_installed_distributions():
    installed = importlib.metadata.version("tabulon")
    assert _tabulon.version() == _tabulon.__version__ == tabulon.__version__ == installed


@pytest.mark.parametrize("call", [lambda: _tabulon.version(1), lambda: _tabulon.version(x=1)])
def test_version_takes_no_arguments(call):
    with pytest.raises(TypeError):
        call()


def test_constants_are_floats():
    assert type(_tabulon.DEFAULT_ROW_HEIGHT) is float and _tabulon.DEFAULT_ROW_HEIGHT == 20.0
    assert type(_tabulon.DEFAULT_COLUMN_WIDTH) is float and _tabulon.DEFAULT_COLUMN_WIDTH == 22.5


def test_all_lists_registration_order():
    assert _tabulon.__all__ == NATIVE_ALL
    assert _tabulon.readable.__all__ == READABLE_ALL
    assert tabulon.__all__ == NATIVE_ALL
    assert _tabulon.__doc__ == ""


def test_readable_submodule_lives_in_sys_modules():
    assert _tabulon.readable is sys.modules["tabulon.readable"]
    assert _tabulon.readable.__name__ == "readable"
    assert tabulon.readable is _tabulon.readable


def test_functions_are_builtins_of_their_module():
    for name in ["version", "column_number_to_letter", "get_letter_coordinate"]:
        function = getattr(_tabulon, name)
        assert type(function).__name__ == "builtin_function_or_method"
        assert function.__module__ == _tabulon.__name__ == "tabulon._tabulon"
        assert function.__self__ is _tabulon


@pytest.mark.parametrize(
    "function, signature, doc",
    [
        (
            _tabulon.version,
            "()",
            "Returns the version of the underlying dornik library.\n\nReturns\n-------\n"
            "version : str\n  The version of the underlying dornik library.\n",
        ),
        (_tabulon.column_number_to_letter, "(col)", "Преобразование номера колонки в букву."),
        (
            _tabulon.get_letter_coordinate,
            "(row, col)",
            "Преобразование номера колонки в координату.",
        ),
    ],
)
def test_text_signatures_and_docstrings(function, signature, doc):
    assert function.__text_signature__ == signature
    assert str(inspect.signature(function)) == signature
    assert function.__doc__ == doc


def test_fresh_interpreter_imports():
    out = run_python(
        """
        from tabulon import column_number_to_letter
        import tabulon.readable
        from tabulon.readable import __name__ as name
        print(column_number_to_letter(3), name)
        """
    )
    assert out.split() == ["C", "readable"]


@pytest.mark.parametrize(
    "removed",
    [["tabulon._tabulon"], ["tabulon", "tabulon._tabulon", "tabulon.readable"]],
)
def test_import_after_leaving_sys_modules_gives_the_same_modules(removed):
    out = run_python(
        f"""
        import sys
        import tabulon.readable
        first, first_readable = tabulon._tabulon, tabulon.readable
        for name in {removed!r}:
            del sys.modules[name]
        import tabulon.readable
        from tabulon.readable import Finder
        print(tabulon._tabulon is first, tabulon.readable is first_readable,
              sys.modules["tabulon.readable"] is first_readable, Finder is first_readable.Finder,
              tabulon._tabulon.__all__ == first.__all__)
        """
    )
    assert out.split() == ["True"] * 5


def test_concurrent_first_imports_get_one_module():
    out = run_python(
        """
        import threading, importlib
        seen, barrier = [], threading.Barrier(8)
        def work():
            barrier.wait()
            seen.append(importlib.import_module("tabulon._tabulon"))
        threads = [threading.Thread(target=work) for _ in range(8)]
        for t in threads: t.start()
        for t in threads: t.join()
        print(len(seen), len({id(m) for m in seen}))
        """
    )
    assert out.split() == ["8", "1"]


# Each supported version's own tools. A legacy sub-interpreter shares the main interpreter's
# GIL and takes single-phase modules; an isolated one (3.12 and newer) has its own and refuses
# them, after their entry point has run.
SUB_INTERPRETERS = '''
import atexit, os, sys, tempfile
try:
    import _interpreters as interpreters
except ImportError:
    import _xxsubinterpreters as interpreters

def create(kind):
    if sys.version_info >= (3, 13):
        return interpreters.create(kind)
    if sys.version_info >= (3, 12):
        return interpreters.create(isolated=kind == "isolated")
    return interpreters.create()

IMPORT = """
import sys
for name in ["tabulon", "tabulon._tabulon", "tabulon.readable"]:
    sys.modules.pop(name, None)
try:
    import tabulon
    result = "ok " + tabulon.Book().add_sheet("S").cell(1, 1, "7").value
except ImportError as error:
    result = "ImportError " + str(error)
"""
OUT = tempfile.mktemp()
atexit.register(lambda: os.path.exists(OUT) and os.unlink(OUT))

def import_in(interpreter):
    interpreters.run_string(interpreter, IMPORT + f"open({OUT!r}, 'w').write(result)")
    with open(OUT) as f:
        return f.read()

def import_here():
    space = {}
    exec(IMPORT, space)
    return space["result"]
'''
SUB_INTERPRETER_KINDS = ["legacy"] + (["isolated"] if sys.version_info >= (3, 12) else [])


def run_with_sub_interpreters(steps):
    """Runs the steps in a fresh process; each printed outcome becomes [word, rest]."""
    pytest.importorskip("_interpreters" if sys.version_info >= (3, 13) else "_xxsubinterpreters")
    out = run_python(SUB_INTERPRETERS + textwrap.dedent(steps))
    return [line.split(" ", 1) for line in out.splitlines()]


def test_owner_refuses_other_interpreters_while_it_lives():
    lines = run_with_sub_interpreters(
        """
        print(import_here())
        sub = create("legacy")
        print(import_in(sub))
        interpreters.destroy(sub)
        print(import_here())
        """
    )
    assert [outcome for outcome, _ in lines] == ["ok", "ImportError", "ok"]
    assert "sub-interpreter" in lines[1][1]


@pytest.mark.parametrize("kind", SUB_INTERPRETER_KINDS)
def test_failed_or_ended_imports_leave_no_owner(kind):
    # A legacy sub-interpreter owns the module until it ends; an isolated one refuses the
    # module, so it never owns it. From 3.13 on the interpreter runs the entry point in the
    # main interpreter first, which so owns the module before any sub-interpreter. Either way
    # the main interpreter can import it, and owns it from then on.
    lines = run_with_sub_interpreters(
        f"""
        sub = create({kind!r})
        print(import_in(sub))
        print(import_here())
        interpreters.destroy(sub)
        print(import_here())
        sub = create("legacy")
        print(import_in(sub))
        interpreters.destroy(sub)
        """
    )
    sub_owns_first = kind == "legacy" and sys.version_info < (3, 13)
    assert [outcome for outcome, _ in lines] == (
        ["ok", "ImportError", "ok", "ImportError"] if sub_owns_first else ["ImportError", "ok", "ok", "ImportError"]
    )
    assert lines[2] == ["ok", "7"]
    assert "sub-interpreter" in lines[-1][1]


def test_only_the_entry_point_is_exported():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm is not installed")
    listing = subprocess.run([nm, "-D", "--defined-only", _tabulon.__file__], capture_output=True,
                             text=True, check=True).stdout
    assert [line.split()[-1] for line in listing.splitlines() if line.strip()] == ["PyInit__tabulon"]


def test_class_names_and_modules():
    assert _tabulon.Book.__module__ == "tabulon"
    assert _tabulon.Book.__qualname__ == "Book"
    assert _tabulon.Book.__text_signature__ == "()"
    for cls in (_tabulon.Sheet, _tabulon.Cell, _tabulon.Comment):
        assert cls.__module__ == "tabulon"
        assert cls.__doc__ is None


@pytest.mark.parametrize("name", ["Book", "Sheet", "Cell", "Comment"])
def test_classes_cannot_be_subclassed(name):
    with pytest.raises(TypeError):
        type("Derived", (getattr(_tabulon, name),), {})


@pytest.mark.parametrize("name", ["Sheet", "Cell", "Comment"])
def test_handles_have_no_constructor(name):
    with pytest.raises(TypeError):
        getattr(_tabulon, name)()


def test_book_takes_no_arguments():
    with pytest.raises(TypeError):
        _tabulon.Book(1)
    with pytest.raises(TypeError):
        _tabulon.Book(x=1)


def test_readable_names_signatures_and_modules():
    readable = _tabulon.readable
    for name in ["Finder", "ReadableSheet", "ReadableCell"]:
        assert getattr(readable, name).__module__ == "tabulon.readable"
    assert readable.Finder.__text_signature__ == "(sheets)"
    for name in READABLE_ALL[3:]:
        function = getattr(readable, name)
        assert function.__module__ == "readable" and function.__self__ is readable
        assert function.__doc__ is None
    assert readable.find_cells_between_regex.__text_signature__ == "(before_regex, after_regex, cells)"
    assert readable.create_finder.__text_signature__ == "(sheets)"
    from tabulon.readable import Finder  # noqa: F401  found through sys.modules


@pytest.mark.parametrize("name", ["Finder", "ReadableSheet", "ReadableCell"])
def test_readable_classes_cannot_be_subclassed(name):
    with pytest.raises(TypeError):
        type("Derived", (getattr(_tabulon.readable, name),), {})


@pytest.mark.parametrize("name", ["ReadableSheet", "ReadableCell"])
def test_readable_views_have_no_constructor(name):
    with pytest.raises(TypeError):
        getattr(_tabulon.readable, name)()
