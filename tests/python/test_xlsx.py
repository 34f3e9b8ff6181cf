"""tabulon.xlsx.write_xlsx: the file read back with openpyxl (formats, fonts, authors and sizes,
which the spreadsheet-program check in test_xlsx_libreoffice.py does not see)."""

import datetime
import io
import json
import os
import random
import re
import zipfile
from xml.etree import ElementTree

import pytest

from conftest import every_kind_book
from tabulon import Book, Service, column_number_to_letter
from tabulon.xlsx import write_xlsx, xlsx_sheet_names

pytest.importorskip("xlsxwriter")
openpyxl = pytest.importorskip("openpyxl")


def small_book():
    book = Book()
    book.add_sheet("S").cell(1, 1, "5")
    return book


def as_service():
    service = Service(None)
    service._add_sheet("S").cell(1, 1, "5")
    return service


SOURCES = {
    "book": small_book,
    "service": as_service,
    "document": lambda: small_book().to_dict(),
    "json text": lambda: small_book().to_json(),
    "json bytes": lambda: small_book().to_json().encode(),
}
TARGETS = {
    "str path": lambda tmp: str(tmp / "out.xlsx"),
    "Path": lambda tmp: tmp / "out.xlsx",
    "file object": lambda tmp: io.BytesIO(),
}


@pytest.mark.parametrize("target", TARGETS)
@pytest.mark.parametrize("source", SOURCES)
def test_every_source_and_target(tmp_path, source, target):
    where = TARGETS[target](tmp_path)
    write_xlsx(SOURCES[source](), where)
    if isinstance(where, io.BytesIO):
        where.seek(0)
    workbook = openpyxl.load_workbook(where)
    assert workbook.sheetnames == ["S"] and workbook["S"]["A1"].value == 5


@pytest.mark.parametrize("source, error", [
    (5, TypeError), ([], TypeError), ({"pages": []}, ValueError), ("[1, 2]", ValueError),
    ("{not json", json.JSONDecodeError),
    ({"sheets": [{"name": "S", "sheet_state": "visible", "merge_cells": [], "comments": [],
                  "row_dimensions": {"default_height": 20.0}, "column_dimensions": {"default_width": 22.5},
                  "cells": [{"row": 1, "column": 1, "value": [1], "data_type": "s"}]}]}, ValueError),
])
def test_bad_source_leaves_no_file(tmp_path, source, error):
    (tmp_path / "out.xlsx").write_bytes(b"kept")
    with pytest.raises(error):
        write_xlsx(source, tmp_path / "out.xlsx")
    assert os.listdir(tmp_path) == ["out.xlsx"] and (tmp_path / "out.xlsx").read_bytes() == b"kept"


@pytest.mark.parametrize("names, expected", [
    (["Data", "data", "DATA"], ["Data", "data (2)", "DATA (3)"]),
    (["a/b:c*d?e[f]g\\h", "tab\there"], ["a_b_c_d_e_f_g_h", "tab_here"]),
    (["", "'quoted'", "'"], ["Sheet", "quoted", "Sheet (2)"]),
    (["x" * 40, "x" * 31], ["x" * 31, "x" * 27 + " (2)"]),
    (["x" * 30 + "'" + "y", "x" * 30 + "'"], ["x" * 30, "x" * 27 + " (2)"]),   # no apostrophe at the end
    (["😀" * 20], ["😀" * 15]),                      # 31 units of UTF-16, no half characters
    (["History", "Sheet 2", "Sheet 2"], ["History (2)", "Sheet 2", "Sheet 2 (2)"]),
    (["Straße", "STRASSE"], ["Straße", "STRASSE (2)"]),
])
def test_sheet_name_rule(names, expected):
    assert xlsx_sheet_names(names) == expected


@pytest.fixture(scope="module")
def written(tmp_path_factory):
    book = every_kind_book()
    path = tmp_path_factory.mktemp("xlsx") / "every.xlsx"
    write_xlsx(book, path)
    return book, openpyxl.load_workbook(path), openpyxl.load_workbook(path, data_only=True), path


def test_every_part_is_well_formed_xml(written):
    # Control characters in texts, formulas, cached values and comments must not reach the XML raw.
    with zipfile.ZipFile(written[3]) as archive:
        for name in archive.namelist():
            if name.endswith((".xml", ".vml", ".rels")):
                ElementTree.fromstring(archive.read(name))


def test_sheets_names_and_states(written):
    book, workbook, _, _ = written
    assert workbook.sheetnames == ["Kinds", "a_b_cxxxxxxxxxxxxxxxxxxxxxxxxxx", "Hidden", "Very",
                                   "kinds (2)", "Sheet 6"]
    assert [ws.sheet_state for ws in workbook] == ["visible", "visible", "hidden", "veryHidden",
                                                   "visible", "hidden"]


def test_numbers_keep_every_digit(tmp_path):
    texts = ["0.30000000000000004", "0.3333333333333333", "5e-324", "1.7976931348623157e+308",
             "-2.2250738585072014e-308", "12345678901234567", "9007199254740993"]
    book = Book()
    sheet = book.add_sheet("S")
    for row, text in enumerate(texts, 1):
        sheet.cell(row, 1, text)
    expected = [cell["value"] for cell in book.to_dict()["sheets"][0]["cells"]]
    write_xlsx(book, tmp_path / "n.xlsx")
    read = [row[0] for row in openpyxl.load_workbook(tmp_path / "n.xlsx").active.values]
    assert [repr(x) for x in read] == [repr(x) for x in expected]


@pytest.mark.parametrize("where, value, number_format", [
    ("A2", "plain", "General"),
    ("A3", "=not a formula", "General"),          # text stays text
    ("A7", 42, "General"),
    ("A9", 310.5, "General"),
    ("A11", 1e16, "General"),
    ("A12", True, "General"),
    ("A14", datetime.datetime(2024, 3, 1, 8, 0), "yyyy-mm-dd hh:mm:ss"),
    ("B3", datetime.datetime(2024, 3, 5, 7, 8, 9, 500000), "yyyy-mm-dd hh:mm:ss.000"),
    ("B4", "1899-12-31T00:00:00", "General"),    # outside the dates both programs agree on
    ("A15", None, "General"),
    ("A16", None, "General"),                    # NaN is null in the document
    ("C3", '=_xlfn.MAXIFS(A7:A9,A7:A9,">0")', "General"),
    ("C6", '=_xlfn.CONCAT("a","b")', "General"),
    ("C7", "=A14", "yyyy-mm-dd hh:mm:ss"),
])
def test_values_and_formats(written, where, value, number_format):
    _, workbook, _, _ = written
    cell = workbook["Kinds"][where]
    assert cell.value == value and type(cell.value) is type(value)
    assert cell.number_format == number_format


def test_formulas_carry_their_cached_values(written):
    _, _, cached, _ = written
    kinds = cached["Kinds"]
    assert [kinds.cell(row, 3).value for row in range(2, 10)] == [
        35, 310.5, "yes", True, "ab", datetime.datetime(2024, 3, 1, 8, 0), 345.5, 0]


def test_styles_sizes_merges_and_comments(written):
    _, workbook, _, _ = written
    kinds, title = workbook["Kinds"], workbook.worksheets[1]
    assert [kinds.cell(1, c).font.b for c in (1, 2, 3)] == [True] * 3 and not kinds["A2"].font.b
    assert kinds["B5"].font.b and (title["A1"].font.b, title["A1"].font.sz) == (True, 14)
    # A width in the file counts the 5 pixels of cell padding too (a digit is 7 pixels wide).
    assert kinds.column_dimensions["B"].width == pytest.approx(30 + 5 / 7, abs=0.01)
    assert kinds.column_dimensions["C"].width == pytest.approx(22.5 + 5 / 7, abs=0.1)   # null: the default
    assert kinds.column_dimensions["E"].hidden and not kinds.column_dimensions["B"].hidden
    # Heights snap to whole pixels, 0.75 points each, as spreadsheet programs show them.
    assert kinds.row_dimensions[2].height == 32.25
    assert kinds.row_dimensions[3].height == 20.25 == kinds.sheet_format.defaultRowHeight  # null: the default
    assert kinds.row_dimensions[4].hidden
    assert sorted(str(r) for r in kinds.merged_cells.ranges) == ["A20:B21", "C23:D24"]
    assert [str(r) for r in title.merged_cells.ranges] == ["A1:C1"]
    comments = {c.coordinate: (c.comment.author, c.comment.text) for row in kinds.iter_rows()
                for c in row if c.comment}
    assert comments == {"B2": ("Finance", "Includes returns"),
                        "A3": ("Ann, Bob", "first\nsecond_x0002_line")}  # openpyxl leaves the escape


def test_out_of_sheet_cells_are_skipped(written):
    _, workbook, _, _ = written
    kinds = workbook["Kinds"]
    found = {c.value for row in kinds.iter_rows() for c in row}
    assert "row zero" not in found and "column zero" not in found


def test_every_sheet_hidden_shows_the_first(tmp_path):
    book = Book()
    book.add_sheet("A", "hidden")
    book.add_sheet("B", "veryHidden")
    write_xlsx(book, tmp_path / "out.xlsx")
    assert [ws.sheet_state for ws in openpyxl.load_workbook(tmp_path / "out.xlsx")] == ["visible", "veryHidden"]


def test_a_merge_of_whole_columns_is_cheap(tmp_path):
    book = Book()
    sheet = book.add_sheet("S")
    sheet.cell(5, 2, "kept")
    sheet.add_merge_cells(1, 1_048_576, 1, 16_384)
    write_xlsx(book, tmp_path / "out.xlsx")
    # Read the part itself: openpyxl would make an object for every covered cell.
    with zipfile.ZipFile(tmp_path / "out.xlsx") as archive:
        part = archive.read("xl/worksheets/sheet1.xml").decode()
    assert '<mergeCell ref="A1:XFD1048576"/>' in part and '<c r="B5"' in part


def test_new_file_gets_the_usual_mode_and_a_replaced_file_keeps_its_own(tmp_path):
    old_mask = os.umask(0o027)
    try:
        write_xlsx(small_book(), tmp_path / "new.xlsx")
    finally:
        os.umask(old_mask)
    assert (tmp_path / "new.xlsx").stat().st_mode & 0o777 == 0o640
    (tmp_path / "new.xlsx").chmod(0o600)
    write_xlsx(small_book(), tmp_path / "new.xlsx")
    assert (tmp_path / "new.xlsx").stat().st_mode & 0o777 == 0o600


def test_overlapping_merges_keep_the_earliest(tmp_path):
    # Small and large ranges (the writer files them differently), given either way round;
    # of two that overlap, the earlier is kept.
    rng = random.Random(7)
    boxes = []
    for _ in range(600):
        top = rng.choice([rng.randint(1, 3000), rng.randint(1, 40)])
        bottom = top + rng.choice([0, 1, 3, 200, 5000])
        left = rng.randint(1, 30)
        right = left + rng.choice([0, 1, 4, 100])
        boxes.append((bottom, top, left, right) if rng.random() < 0.2 else (top, bottom, left, right))
    book = Book()
    sheet = book.add_sheet("S")
    for box in boxes:
        sheet.add_merge_cells(*box)
    write_xlsx(book, tmp_path / "out.xlsx")
    with zipfile.ZipFile(tmp_path / "out.xlsx") as archive:
        part = archive.read("xl/worksheets/sheet1.xml").decode()

    kept = []
    for r0, r1, left, right in boxes:
        top, bottom = sorted((r0, r1))
        if (top, left) != (bottom, right) and not any(
                top <= b and t <= bottom and left <= r and l <= right for t, b, l, r in kept):
            kept.append((top, bottom, left, right))
    letter = column_number_to_letter
    assert re.findall(r'<mergeCell ref="([^"]+)"/>', part) == [
        f"{letter(left)}{top}:{letter(right)}{bottom}" for top, bottom, left, right in kept]
