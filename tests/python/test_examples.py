"""The examples run and report what they built."""

import importlib.util
import pathlib
import subprocess
import sys
import tempfile

import pytest

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


def test_report_example_runs():
    result = subprocess.run([sys.executable, str(EXAMPLES / "report.py")], capture_output=True, text=True,
                            timeout=120, cwd=tempfile.gettempdir())
    assert result.returncode == 0, result.stderr
    assert "Book, sheets: 3" in result.stdout and "document:" in result.stdout


def test_many_reports_on_a_local_cluster_of_worker_processes():
    pytest.importorskip("distributed")
    result = subprocess.run([sys.executable, str(EXAMPLES / "many_reports.py"), "--workers", "2", "--reports", "6",
                             "--rows", "40"], capture_output=True, text=True, timeout=240, cwd=tempfile.gettempdir())
    assert result.returncode == 0, result.stderr
    assert "6 reports built in workers; the returned books search the same" in result.stdout
    assert "North 1: 166 cells" in result.stdout


def test_many_reports_by_scheduler_address(capsys):
    distributed = pytest.importorskip("distributed")
    spec = importlib.util.spec_from_file_location("many_reports", EXAMPLES / "many_reports.py")
    example = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(example)
    with distributed.LocalCluster(n_workers=1, processes=False, dashboard_address=None) as cluster:
        assert example.main(["--scheduler", cluster.scheduler_address, "--reports", "3", "--rows", "10"]) == 0
    assert capsys.readouterr().out.splitlines()[-1].startswith("3 reports built in workers")
