"""Write a tabulon document (the JSON of ``Book.to_json()``) as an .xlsx file.

    python examples/to_xlsx.py report.json report.xlsx
    python examples/report.py --json - | python examples/to_xlsx.py - report.xlsx

A thin command line over ``tabulon.xlsx.write_xlsx``, whose docstring lists what the file
holds. Needs XlsxWriter: ``pip install 'tabulon[xlsx]'``.
"""

from __future__ import annotations

import sys
from collections.abc import Sequence
from pathlib import Path

from tabulon.xlsx import write_xlsx


def main(argv: Sequence[str]) -> int:
    if len(argv) != 2:
        print("usage: to_xlsx.py DOCUMENT.json|- OUTPUT.xlsx", file=sys.stderr)
        return 2
    source, output = argv
    text = sys.stdin.read() if source == "-" else Path(source).read_text(encoding="utf-8")
    write_xlsx(text, output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
