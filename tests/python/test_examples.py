"""The example scripts run from any folder and write what they say."""

import json
import pathlib
import subprocess
import sys

import pytest

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"

pytest.importorskip("xlsxwriter")
openpyxl = pytest.importorskip("openpyxl")


def run(script, *args, cwd, stdin=None):
    result = subprocess.run([sys.executable, str(EXAMPLES / script), *args], input=stdin,
                            capture_output=True, text=True, timeout=120, cwd=cwd)
    assert result.returncode == 0, result.stderr
    return result.stdout


def test_report_writes_both_files_and_a_summary(tmp_path):
    out = run("report.py", cwd=tmp_path)
    assert "Sales report: 3 sheets" in out and "regions ending in 'th': North, South" in out
    assert "Sheet (" not in out and "Book," not in out  # no internal reprs
    document = json.loads((tmp_path / "out" / "report.json").read_text(encoding="utf-8"))
    workbook = openpyxl.load_workbook(tmp_path / "out" / "report.xlsx")
    assert workbook.sheetnames == [s["name"] for s in document["sheets"]]


def test_to_xlsx_reads_a_file_or_standard_input_from_any_folder(tmp_path):
    document = run("report.py", "--json", "-", cwd=tmp_path)
    (tmp_path / "doc.json").write_text(document, encoding="utf-8")
    run("to_xlsx.py", "doc.json", "a.xlsx", cwd=tmp_path)
    run("to_xlsx.py", "-", "b.xlsx", cwd=tmp_path, stdin=document)
    for name in ("a.xlsx", "b.xlsx"):
        assert openpyxl.load_workbook(tmp_path / name)["Summary"]["B3"].value == "=SUM(Data!B2:B5)"


def test_service_subclass_example_runs(tmp_path):
    assert run("service.py", cwd=tmp_path).split() == ["1", "sheets", "in", "USD", "400.0"]
