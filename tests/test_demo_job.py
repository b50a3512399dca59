"""The main job end to end: examples/demo.py on a fresh demo database, run as a
script would be, with its own home folder and host configuration.

The job runs once per session (fixture `job`); each test checks one part of its
output or one file it writes, so a new capability of the job gets its own test."""
import re
import subprocess
from pathlib import Path

import numpy as np
import pytest

import make_demo_db
from dbquery import query

ROOT = Path(__file__).resolve().parents[1]
JOB_NAME = "M7-100-1-1"          # order, batch and default channel of the curve the job looks at


class Job:
    def __init__(self, folder, fresh):
        self.folder = folder
        self.db = make_demo_db.build(folder / "demo.db")
        home = folder / "home"
        (home / "quarnel").mkdir(parents=True)
        (home / "quarnel" / "quarnel.ini").write_text(f"[DEFAULT]\nhost = sqlite:{self.db}\n")
        self.out = folder / "out"
        self.run = fresh.run(ROOT / "examples" / "demo.py", self.out, cwd=folder, env=dict(HOME=str(home)),
                             timeout=300)
        self.lines = self.run.stdout.splitlines()

    def line(self, pattern):
        """The match of the one output line that matches pattern from its start."""
        found = [m for m in map(re.compile(pattern).match, self.lines) if m]
        assert len(found) == 1, f"{pattern!r} in:\n{self.run.stdout}"
        return found[0]


@pytest.fixture(scope="module")
def job(tmp_path_factory, fresh):
    return Job(tmp_path_factory.mktemp("demo-job"), fresh)


def test_job_ends_without_errors(job):
    assert job.run.returncode == 0, job.run.stderr
    assert "Traceback" not in job.run.stderr
    assert job.lines[0] == f"database: sqlite:{job.db}"


@pytest.mark.parametrize("pattern", [
    r"production orders: M7-100, M7-101, M12-200$",
    r"orders of machine M7: M7-100, M7-101$",
    r"order M7-100, batch 1: 200 cycles \(1 to 200\), channels \[1, 2\]$",
    r"batch status: created -> started -> finished$",
    r"cycle 101 \((OK|NG), .*\), channel 1: \d+ points over 10 s, peak \d+\.\d bar at \d\.\d{3} s$",
    rf"job {JOB_NAME}: cursor at 2\.4 s, integral window 0\.2 to 7\.3 s$",
    r"  maximum   Ymax ", r"  Vt        Vt ", r"  integral  Integral ",
    r"pelvaro loaded on \d{4}-\d\d-\d\d$",
    r"-- curve analysis --$",
    r"value at the cursor \(2\.4 s\): \d+\.\d bar$",
    r"level line \d+(\.\d+)? bar crossed at \d\.\d{3} s and \d\.\d{3} s, \d\.\d{3} s above it$",
    r"integral from 0\.2 to 7\.3 s: \d+\.\d bar\*s, average \d+\.\d bar$",
    r"feature vector: +Ypeak \d+\.\d, Pchip \d+\.\d, CIntegral \d+\.\d$",
    r"on the evaluated maximum: Ypeak \d+\.\d, Pchip \d+\.\d, CIntegral \d+\.\d$",
    r"evaluation-object limits: 最大值 [\d.]+ to [\d.]+; 垂直阈值 [\d.]+ to [\d.]+; 积分值 [\d.]+ to [\d.]+$",
    r"feature table of batch 1, channel 1: 200 cycles$",
    r"  Ypeak     mean", r"  Pchip     mean", r"  CIntegral mean",
])
def test_output_line(job, pattern):
    job.line(pattern)


def test_measures_are_consistent(job):
    vt = float(job.line(r"value at the cursor \(2\.4 s\): (\S+) bar").group(1))
    feature = job.line(r"feature vector: +Ypeak (\S+), Pchip (\S+), CIntegral (\S+)$")
    integral = job.line(r"integral from 0\.2 to 7\.3 s: (\S+) bar\*s, average (\S+) bar$")
    peak = job.line(r"cycle 101 .* peak (\S+) bar")
    assert float(feature.group(2)) == vt and feature.group(3) == integral.group(1)
    assert feature.group(1) == peak.group(1)
    assert float(integral.group(2)) == pytest.approx(float(integral.group(1)) / 7.1, abs=0.06)
    first, second = (int(job.line(rf"key points at tolerance {t}: (\d+) of \d+ points$").group(1))
                     for t in ("0.5", "0.05"))
    assert 2 <= first < second


def test_cycles_that_are_not_good(job):
    expected = [nr for nr, in query(job.db, "SELECT CycleNr FROM CycleData JOIN Batch USING (BatchID)"
                                            " JOIN ProductionOrder USING (ProductionOrderID)"
                                            " WHERE OrderNr = 'M7-100' AND BatchNr = '1' AND TotalResult != 1"
                                            " ORDER BY CycleNr")]
    listed = job.line(r"cycles not good: (.*)$").group(1)
    assert listed == (", ".join(map(str, expected)) or "none")


def test_reference_curve_file(job):
    path = job.out / f"{JOB_NAME}.csv"
    assert job.line(r"reference curve written: (.*)$").group(1) == str(path)
    lines = path.read_text().splitlines()
    blob, = query(job.db, "SELECT CurveDataValues FROM CurveData JOIN CycleData USING (CycleID) JOIN Batch"
                          " USING (BatchID) WHERE BatchNr = '1' AND ProductionOrderID = 1 AND CycleNr = 101"
                          " AND ChannelNr = 1")[0]
    points = np.frombuffer(blob, "<f4").reshape(-1, 2)
    assert lines[0] == "Quarnel Vela Reference Curve"
    assert f"NumberOfPoints,{len(points)}" in lines[:49]
    assert lines[49:] == [f"{x:.6f},{y:.6f}" for x, y in points.astype(float)]


@pytest.mark.parametrize("pattern, sheet", [
    (r"sheet of monitoring settings \(最大值, 垂直阈值, 积分值\) written: (.*)$", "1"),
    (r"report rows of cycles 1 to 5 written: (.*)$", "1"),
], ids=["settings", "report"])
def test_workbooks(job, pattern, sheet):
    openpyxl = pytest.importorskip("openpyxl")
    path = Path(job.line(pattern).group(1))
    assert path.parent == job.out
    assert sheet in openpyxl.load_workbook(path).sheetnames


def test_cluster_plot(job):
    vote = job.line(r"cluster vote over the 200 cycles of batch 1: (\d+) retained, (\d+) outliers$")
    retained, outliers = int(vote.group(1)), int(vote.group(2))
    assert retained + outliers == 200 and retained > outliers
    title = job.line(r"EO: Ypeak\(\d+ to \d+\);  CP \d+\.\d\d CPK \d+\.\d\d\(Samples 200, OK (\d+) [\d.]+%, "
                     r"NG (\d+) [\d.]+%\)$")
    assert int(title.group(1)) + int(title.group(2)) == 200
    png, pdf = (Path(p) for p in job.line(r"cluster plot written: (\S+), (\S+)$").groups())
    assert png == job.out / f"{JOB_NAME}-cluster.png" and pdf == job.out / f"{JOB_NAME}-cluster.pdf"
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True, check=True).stdout
    assert re.search(r"^Pages: +1$", info, re.M)
    text = " ".join(subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, text=True,
                                   check=True).stdout.split())
    assert " ".join(title.group(0).split()) in text
    assert f"A {retained} " in text and "Time(s)" in text and "Pessure(bar)" in text


def test_curve_pages(job):
    not_good = job.line(r"curve pages \((\d+) not-good cycles of 200, reference cycle 101\):$").group(1)
    expected = {f"NG-{JOB_NAME}.pdf": int(not_good), f"keypoints-{JOB_NAME}.pdf": 5,
                f"tolerances-{JOB_NAME}.pdf": None}
    for name, pages in expected.items():
        listed = job.line(rf"  (\S+/{re.escape(name)}): (\d+) pages$")
        path = job.folder / listed.group(1)           # printed relative to the job's folder
        assert path.resolve() == (job.out / name).resolve()
        info = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True, check=True).stdout
        assert re.search(rf"^Pages: +{listed.group(2)}$", info, re.M)
        assert re.search(r"^Page size: +841\.89 x 595\.276 pts \(A4\)", info, re.M)   # A4 landscape
        if pages is not None:
            assert int(listed.group(2)) == pages
    text = subprocess.run(["pdftotext", str(job.out / f"NG-{JOB_NAME}.pdf"), "-"], capture_output=True,
                          text=True, check=True).stdout
    assert text.count("Production Order: M7-100, Batch: 1") == int(not_good)
    assert "NG" in text and "Pessure(bar)" in text
