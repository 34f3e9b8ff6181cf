"""Run by scripts/test.sh with the interpreter of a fresh virtual environment that holds only
the repaired wheel: a search works, the type stubs are there, and PCRE2 and oneTBB are loaded
from the wheel's own copies (tabulon.libs), not from the system."""

import importlib.resources
import pathlib
import re

import tabulon
from tabulon.readable import find_cells_by_regex

cells = [{"row": r, "column": 1, "value": f"item {r}", "formula": None, "data_type": "s", "style_id": None}
         for r in range(1, 5001)]
assert [c.row for c in find_cells_by_regex("^item 49+$", cells)] == [49, 499, 4999]
sheet = tabulon.Book().add_sheet("S")
sheet.cell(2, 3, "total")
assert sheet.find_cell_by_regex("TOTAL").letter == "C2"

shipped = {p.name for p in importlib.resources.files("tabulon").iterdir()}
assert {"py.typed", "__init__.pyi", "_tabulon.pyi", "readable.pyi", "xlsx.py"} <= shipped, shipped

package = pathlib.Path(tabulon.__file__).resolve().parent
own_copies = package.parent / "tabulon.libs"
mapped = {line.split()[-1] for line in pathlib.Path("/proc/self/maps").read_text().splitlines()
          if line.count(" ") >= 5 and "/" in line}
for library in ("libpcre2-8", "libtbb"):
    paths = {p for p in mapped if re.search(rf"/{library}[-.]", p)}
    assert paths, f"{library} is not loaded"
    assert all(pathlib.Path(p).parent == own_copies for p in paths), f"{library} loaded from {paths}"
print(f"wheel: a search runs; PCRE2 and oneTBB come from {own_copies}")
