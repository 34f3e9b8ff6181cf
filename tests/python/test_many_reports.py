"""examples/many_reports.py on a small local Dask cluster, by default and by scheduler address."""

import importlib.util
import pathlib
import subprocess
import sys

import pytest

distributed = pytest.importorskip("distributed")

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "many_reports.py"


def test_many_reports_on_a_local_cluster_of_worker_processes(tmp_path):
    result = subprocess.run([sys.executable, str(EXAMPLE), "--workers", "2", "--reports", "6", "--rows", "40"],
                            capture_output=True, text=True, timeout=240, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert "6 reports built in workers; the returned books search the same" in result.stdout
    assert "North 1: 166 cells" in result.stdout


def test_many_reports_by_scheduler_address(capsys):
    found = importlib.util.spec_from_file_location("many_reports", EXAMPLE)
    example = importlib.util.module_from_spec(found)
    found.loader.exec_module(example)
    with distributed.LocalCluster(n_workers=1, processes=False, dashboard_address=None) as cluster:
        assert example.main(["--scheduler", cluster.scheduler_address, "--reports", "3", "--rows", "10"]) == 0
    assert capsys.readouterr().out.splitlines()[-1].startswith("3 reports built in workers")
