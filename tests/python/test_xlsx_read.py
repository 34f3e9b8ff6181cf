"""read_xlsx: files written by write_xlsx search like their books; hand-made parts read as the format says."""

import datetime
import io
import re
import zipfile

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from books import search_results, sheet_fields, value_writes
from tabulon import Book, readable

pytest.importorskip("xlsxwriter")
from tabulon.xlsx import read_xlsx, write_xlsx  # noqa: E402

# What an .xlsx written by write_xlsx carries back exactly (see the README's list).
texts = st.text(st.characters(blacklist_categories=["Cs"]), min_size=1, max_size=6).filter(
    lambda t: Book().add_sheet("t").cell(1, 1, t).data_type == "s")  # text that stays text
numbers = st.floats(allow_nan=False, allow_infinity=False)
moments = st.datetimes(min_value=datetime.datetime(1900, 3, 1), max_value=datetime.datetime(9999, 12, 31)).map(
    lambda m: m.replace(microsecond=m.microsecond // 1000 * 1000))
# In a formula's cached text the writer leaves a carriage return as it is (it reads back as a
# line feed) and U+FFFE and U+FFFF too (the file does not open).
UNWRITABLE_CACHED_TEXT = re.compile("[\r\ufffe\uffff]")
values = value_writes(texts, numbers, moments) | st.tuples(st.just("empty"), st.none())
formulas = st.sampled_from([None, None, "=SUM(A1:B2)", '=MAXIFS(A1:A3,B1:B3,">1")', '=A1&"_x"', "=NOW()"])
cells = st.tuples(st.integers(1, 8), st.integers(1, 5), values, formulas, st.sampled_from([None, "bold", "title"]))
ranges = st.tuples(st.integers(1, 8), st.integers(0, 2), st.integers(1, 5), st.integers(0, 2))


@st.composite
def xlsx_books(draw):
    book = Book()
    for index in range(draw(st.integers(1, 3))):
        state = "visible" if index == 0 else draw(st.sampled_from(["visible", "hidden", "veryHidden"]))
        sheet = book.add_sheet(f"Sheet{index}", state)
        for row, column, (kind, payload), formula, style in draw(st.lists(cells, max_size=20)):
            cell = sheet.cell(row, column)
            if kind == "text":
                cell.value = payload
            elif kind == "empty":
                cell.value = ""
                style = style or "bold"  # an empty cell is in the file only when it has a style
            else:
                getattr(cell, kind)(payload)
            if formula and not (kind == "text" and UNWRITABLE_CACHED_TEXT.search(payload)):
                cell.formula = formula
            if style:
                cell.style = style
            cell.hidden_value = "not in the file, and not searched"
        kept = []
        for top, height, left, width in draw(st.lists(ranges, max_size=3)):
            box = (top, top + height, left, left + width)
            if (height or width) and all(box[1] < k[0] or k[1] < box[0] or box[3] < k[2] or k[3] < box[2]
                                         for k in kept):
                kept.append(box)
                sheet.add_merge_cells(*box)
    return book


@settings(max_examples=60, deadline=None)
@given(xlsx_books())
def test_a_written_book_reads_back_to_the_same_search_results(book):
    target = io.BytesIO()
    write_xlsx(book, target)
    finder = readable.Finder(read_xlsx(io.BytesIO(target.getvalue())))
    assert [sheet_fields(s) for s in finder.sheets] == [sheet_fields(s) for s in book.sheets]
    assert [search_results(s) for s in finder.sheets] == [search_results(s) for s in book.sheets]


MAIN = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
RELS = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'


def hand_made(sheet_xml, workbook_pr="", styles=None, strings=None):
    """A minimal .xlsx with one sheet (and a chart sheet entry that has no part)."""
    parts = {
        "xl/workbook.xml": f'<workbook {MAIN} {RELS}>{workbook_pr}<sheets>'
                           '<sheet name="Data" sheetId="1" r:id="rId1"/>'
                           '<sheet name="Gone" sheetId="2" state="hidden" r:id="rId9"/></sheets></workbook>',
        "xl/_rels/workbook.xml.rels": '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
                                      'relationships"><Relationship Id="rId1" Target="worksheets/one.xml"/>'
                                      '</Relationships>',
        "xl/worksheets/one.xml": f"<worksheet {MAIN}><sheetData>{sheet_xml}</sheetData></worksheet>",
    }
    if styles:
        parts["xl/styles.xml"] = f"<styleSheet {MAIN}>{styles}</styleSheet>"
    if strings:
        parts["xl/sharedStrings.xml"] = f"<sst {MAIN}>{strings}</sst>"
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, text in parts.items():
            archive.writestr(name, text)
    buffer.seek(0)
    return buffer


def values(sheets):
    return [(c["row"], c["column"], c["value"], c["formula"], c["data_type"]) for c in sheets[0]["cells"]]


def test_hand_made_parts():
    sheet = ('<row r="2"><c r="A2"><f t="shared" si="0" ref="A2:B3">B1+$C$1*SUM(A1:A2)&amp;"A1"</f><v>3</v></c>'
             '<c r="B3"><f t="shared" si="0"/><v>4</v></c></row>'
             '<row r="4"><c t="inlineStr"><is><r><t>in</t></r><r><t>line_x000A_</t></r></is></c>'
             '<c t="e"><v>#N/A</v></c><c t="d"><v>2024-03-01T08:00:00</v></c><c t="s"><v>0</v></c>'
             '<c><v>1.5E+3</v></c><c t="b"><v>0</v></c><c t="str"><f>_xlfn.CONCAT("a")</f><v>a</v></c></row>')
    sheets = read_xlsx(hand_made(sheet, strings="<si><t>shared</t></si>"))
    assert [s["name"] for s in sheets] == ["Data"]  # no part, no sheet
    assert values(sheets) == [
        (2, 1, "3", '=B1+$C$1*SUM(A1:A2)&"A1"', "f"),
        (3, 2, "4", '=C2+$C$1*SUM(B2:B3)&"A1"', "f"),  # the shared formula moved one down, one right
        (4, 1, "inline\n", None, "s"),
        (4, 2, "#N/A", None, "s"),
        (4, 3, "2024-03-01 08:00:00", None, "d"),
        (4, 4, "shared", None, "s"),
        (4, 5, "1500.0", None, "n"),
        (4, 6, "false", None, "b"),
        (4, 7, "a", '=CONCAT("a")', "f"),
    ]


@pytest.mark.parametrize("workbook_pr, number_format, serial, expected", [
    ("", '<numFmts><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/></numFmts>', "45352", "2024-03-01 00:00:00"),
    ('<workbookPr date1904="1"/>', '<numFmts><numFmt numFmtId="164" formatCode="d/m/yy h:mm"/></numFmts>',
     "43890.5", "2024-03-01 12:00:00"),
    ("", "", "45352.25", "2024-03-01 06:00:00"),  # built-in 22: "m/d/yy h:mm"
    ("", '<numFmts><numFmt numFmtId="164" formatCode="&quot;day&quot; 0.00"/></numFmts>', "45352", "45352"),
    ("", '<numFmts><numFmt numFmtId="164" formatCode="[Red]0.0"/></numFmts>', "2.5", "2.5"),
])
def test_dates_follow_the_number_format_and_the_date_system(workbook_pr, number_format, serial, expected):
    format_id = "164" if number_format else "22"
    styles = (f'{number_format}<fonts><font/><font><b/><sz val="14"/></font></fonts>'
              f'<cellXfs><xf numFmtId="0" fontId="0"/><xf numFmtId="{format_id}" fontId="1"/></cellXfs>')
    sheets = read_xlsx(hand_made(f'<row r="1"><c r="A1" s="1"><v>{serial}</v></c><c r="B1" s="1"/></row>',
                                 workbook_pr, styles))
    cell, blank = sheets[0]["cells"]
    assert (cell["value"], cell["style_id"]) == (expected, "title")
    assert (blank["value"], blank["style_id"]) == (None, "title")  # a styled blank is a cell


def test_not_an_xlsx_file(tmp_path):
    (tmp_path / "x.xlsx").write_text("plain text")
    with pytest.raises(zipfile.BadZipFile):
        read_xlsx(tmp_path / "x.xlsx")
