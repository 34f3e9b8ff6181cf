"""write_xlsx checked by a real spreadsheet program: LibreOffice opens the file, recalculates
every formula and saves it as flat OpenDocument, which is read back here. Every value, every
formula result against the cached value, merged ranges, hidden rows, columns and sheets and
comment texts must match the document. (LibreOffice 7.4 does not read comment authors;
test_xlsx.py checks those.)"""

import datetime
import math
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

import pytest

from conftest import every_kind_book
from tabulon._values import parse_datetime
from tabulon.xlsx import xlsx_sheet_names, write_xlsx

pytest.importorskip("xlsxwriter")

SOFFICE = shutil.which("soffice")
if SOFFICE is None:
    if os.environ.get("CI"):
        pytest.fail("LibreOffice (soffice) is missing; scripts/test.sh installs libreoffice-calc-nogui",
                    pytrace=False)
    pytest.skip("LibreOffice (soffice) is not installed", allow_module_level=True)

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "examples"))
import report  # noqa: E402

NS = {
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
}
# Recalculate on load, whatever program wrote the file: without it the check would compare
# the cached values with themselves.
SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
"""
# The XML of the OpenDocument format cannot hold these, so LibreOffice drops them.
NOT_IN_XML = re.compile(r"[\x00-\x08\x0b\x0c\x0e-\x1f]")
# The formula whose cached value every_kind_book makes stale on purpose, and its result.
STALE = ("=2+3", 5.0)


def q(name):
    prefix, local = name.split(":")
    return f"{{{NS[prefix]}}}{local}"


def paragraph_text(element):
    """The text of a text:p, with LibreOffice's encoded spaces, tabs and line breaks."""
    parts = [element.text or ""]
    for child in element:
        if child.tag == q("text:s"):
            parts.append(" " * int(child.get(q("text:c"), "1")))
        elif child.tag == q("text:tab"):
            parts.append("\t")
        elif child.tag == q("text:line-break"):
            parts.append("\n")
        else:
            parts.append(paragraph_text(child))
        parts.append(child.tail or "")
    return "".join(parts)


def cell_content(cell):
    """(value, formula text, comment text) of a table cell, or None when it holds nothing."""
    comment = cell.find("office:annotation", NS)
    comment_text = None if comment is None else "\n".join(
        paragraph_text(p) for p in comment.findall("text:p", NS))
    kind = cell.get(q("office:value-type"))
    if kind in ("float", "percentage", "currency"):
        value = float(cell.get(q("office:value")))
    elif kind == "boolean":
        value = cell.get(q("office:boolean-value")) == "true"
    elif kind == "date":
        value = parse_datetime(cell.get(q("office:date-value")))
    elif kind == "string":
        value = cell.get(q("office:string-value"))
        if value is None:
            value = "\n".join(paragraph_text(p) for p in cell.findall("text:p", NS))
    else:
        value = None
    formula = cell.get(q("table:formula"))
    if value is None and formula is None and comment_text is None:
        return None
    return value, formula, comment_text


def read_flat_ods(path):
    """Every sheet of a flat OpenDocument spreadsheet as a small dict."""
    root = ET.parse(path).getroot()
    hidden_styles = {s.get(q("style:name")) for s in root.iter(q("style:style"))
                     if s.get(q("style:family")) == "table"
                     and any(p.get(q("table:display")) == "false" for p in s.iter(q("style:table-properties")))}
    sheets = {}
    for table in root.iter(q("table:table")):
        sheet = {"hidden": table.get(q("table:style-name")) in hidden_styles, "cells": {}, "merges": set(),
                 "hidden_rows": set(), "hidden_columns": set()}
        column = 1
        for declared in table.iter(q("table:table-column")):
            repeat = int(declared.get(q("table:number-columns-repeated"), "1"))
            if declared.get(q("table:visibility")) == "collapse":
                sheet["hidden_columns"].update(range(column, column + repeat))
            column += repeat
        row = 1
        for row_element in table.iter(q("table:table-row")):
            rows = int(row_element.get(q("table:number-rows-repeated"), "1"))
            if row_element.get(q("table:visibility")) == "collapse":
                sheet["hidden_rows"].update(range(row, row + rows))
            column = 1
            for cell in row_element:
                columns = int(cell.get(q("table:number-columns-repeated"), "1"))
                content = cell_content(cell)  # a covered cell keeps its content too
                span = (int(cell.get(q("table:number-rows-spanned"), "1")),
                        int(cell.get(q("table:number-columns-spanned"), "1")))
                for r in range(row, row + rows) if content is not None or span != (1, 1) else ():
                    for c in range(column, column + columns):
                        if content is not None:
                            sheet["cells"][(r, c)] = content
                        if span != (1, 1):
                            sheet["merges"].add((r, r + span[0] - 1, c, c + span[1] - 1))
                column += columns
            row += rows
        sheets[table.get(q("table:name"))] = sheet
    return sheets


@pytest.fixture(scope="module")
def converted(tmp_path_factory):
    """The every-kind book and the example report, each written and opened by LibreOffice."""
    folder = tmp_path_factory.mktemp("libreoffice")
    profile = folder / "profile"
    (profile / "user").mkdir(parents=True)
    (profile / "user" / "registrymodifications.xcu").write_text(SETTINGS, encoding="utf-8")
    books = {"every": every_kind_book(), "report": report.build()}
    for name, book in books.items():
        write_xlsx(book, folder / f"{name}.xlsx")
    # One program start for both files; the private profile keeps the user's own settings out.
    result = subprocess.run(
        [SOFFICE, f"-env:UserInstallation={profile.as_uri()}", "--headless", "--norestore",
         "--convert-to", "fods", "--outdir", str(folder / "out"), *(str(folder / f"{n}.xlsx") for n in books)],
        capture_output=True, text=True, timeout=600, cwd=folder,
        # The sanitizer stage preloads its runtime for the interpreter; LibreOffice goes without.
        env={k: v for k, v in os.environ.items() if k != "LD_PRELOAD"})
    assert result.returncode == 0, result.stdout + result.stderr
    return {name: (book, read_flat_ods(folder / "out" / f"{name}.fods")) for name, book in books.items()}


def document_value(cell):
    """What the spreadsheet program should show for a document cell."""
    value = cell["value"]
    if isinstance(value, bool) or value is None:
        return value
    if isinstance(value, (int, float)):
        return float(value)
    if (cell["data_type"] == "d" or "formula" in cell) and re.fullmatch(r"\d{4}-\d\d-\d\dT[\d:.]+", value):
        moment = parse_datetime(value)
        if moment >= datetime.datetime(1900, 3, 1):
            return moment
    return NOT_IN_XML.sub("", value)


def same(got, want):
    if isinstance(want, float) and isinstance(got, float):
        return got == want or math.isclose(got, want, rel_tol=1e-15)
    return got == want and type(got) is type(want)


@pytest.mark.parametrize("name", ["every", "report"])
def test_libreoffice_reads_what_was_written(converted, name):
    book, sheets = converted[name]
    document = book.to_dict()
    names = xlsx_sheet_names(s["name"] for s in document["sheets"])
    assert list(sheets) == names
    recalculated = 0
    for data, sheet_name in zip(document["sheets"], names):
        got = sheets[sheet_name]
        assert got["hidden"] == (data["sheet_state"] in ("hidden", "veryHidden")), sheet_name
        expected_cells = {}
        for cell in data["cells"]:
            if 1 <= cell["row"] and 1 <= cell["column"] and document_value(cell) is not None:
                expected_cells[(cell["row"], cell["column"])] = cell
        for (row, column), cell in expected_cells.items():
            assert (row, column) in got["cells"], (sheet_name, row, column)
            value, formula, _ = got["cells"][(row, column)]
            want = document_value(cell)
            if cell.get("formula") == STALE[0]:
                assert value == STALE[1]  # recalculated, not the stale cached value
                recalculated += 1
                continue
            assert same(value, want), (sheet_name, row, column, value, want)
            # LibreOffice keeps a plain boolean as the formula TRUE() or FALSE().
            plain = formula is None or (isinstance(want, bool) and formula == ("of:=TRUE()" if want else "of:=FALSE()"))
            assert plain != ("formula" in cell), (sheet_name, row, column, formula)
        assert {k for k, v in got["cells"].items() if v[0] is not None} <= set(expected_cells), sheet_name
        merges = set()
        for r0, r1, c0, c1 in data["merge_cells"]:
            top, bottom, left, right = min(r0, r1), max(r0, r1), min(c0, c1), max(c0, c1)
            if (top, left) != (bottom, right) and not any(
                    top <= b and t <= bottom and left <= r and l <= right for t, b, l, r in merges):
                merges.add((top, bottom, left, right))
        assert got["merges"] == merges, sheet_name
        rows = data["row_dimensions"].get("rows", {}).values()
        columns = data["column_dimensions"].get("columns", {}).values()
        assert got["hidden_rows"] == {d["row_num"] for d in rows if d["hidden"]}, sheet_name
        assert got["hidden_columns"] == {d["col_num"] for d in columns if d["hidden"]}, sheet_name
        comments = {}
        for comment in data["comments"]:
            comments.setdefault((comment["row"], comment["column"]), []).append(comment["text"])
        assert {k: v[2] for k, v in got["cells"].items() if v[2] is not None} == {
            k: NOT_IN_XML.sub("", "\n".join(texts)) for k, texts in comments.items()}, sheet_name
    assert bool(recalculated) == (name == "every")
