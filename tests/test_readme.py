"""The README runs as written: its Python examples, in order, in one child
process on a fresh demo database with the demo's configuration; and
tools/python.sh, which the README tells engineers to run their scripts with.

Fences tagged `python` run; every other fence is tagged with what it shows
(`sh`, `ini`) and a fence after `<!-- not run -->` is skipped, so no example is
left out by accident."""
import json
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

import make_demo_db
from dbquery import query

ROOT = Path(__file__).resolve().parents[1]
README = ROOT / "README.md"
FENCE = re.compile(r"^(?P<indent> *)```(?P<tag>\S*)\n(?P<body>.*?)^(?P=indent)```$", re.M | re.S)
NOT_RUN = "<!-- not run -->"
JOB = "M7-100-1-1"

# Runs the blocks in one namespace; each compiled under README.md with its own
# line numbers, so a traceback points at the README line.
DRIVER = """
import json, sys
namespace = {"__name__": "__main__"}
for line, source in json.load(open(sys.argv[1])):
    exec(compile("\\n" * (line - 1) + source, "README.md", "exec"), namespace)
"""


def fences(text):
    """(tag, first line of the body, body, skipped) of every fenced block."""
    for m in FENCE.finditer(text):
        before = text[:m.start()].rstrip().splitlines()
        skipped = bool(before) and before[-1].strip() == NOT_RUN
        body = "\n".join(line[len(m["indent"]):] for line in m["body"].splitlines())
        yield m["tag"], text.count("\n", 0, m.start("body")) + 1, body, skipped


def python_blocks():
    return [(line, body) for tag, line, body, skipped in fences(README.read_text()) if tag == "python" and not skipped]


def demo_home(folder):
    """A fresh demo database and a home whose quarnel.ini names it: (the database, the home)."""
    db = make_demo_db.build(folder / "demo.db")
    home = folder / "home"
    (home / "quarnel").mkdir(parents=True)
    (home / "quarnel" / "quarnel.ini").write_text(f"[DEFAULT]\nhost = sqlite:{db}\n")
    return db, home


def test_every_fence_says_what_it_holds():
    tags = [(line, tag) for tag, line, _, _ in fences(README.read_text())]
    assert tags and all(tag in {"python", "sh", "ini"} for _, tag in tags), tags
    assert len(python_blocks()) >= 5


@pytest.fixture(scope="module")
def run(tmp_path_factory, fresh):
    folder = tmp_path_factory.mktemp("readme")
    db, home = demo_home(folder)
    work = folder / "work"
    work.mkdir()
    (folder / "blocks.json").write_text(json.dumps(python_blocks()))
    done = fresh.run(DRIVER, folder / "blocks.json", cwd=work, env=dict(HOME=str(home)), timeout=600)
    done.db, done.out = db, work / "out"
    return done


def test_python_examples_run_in_order(run):
    assert run.returncode == 0, run.stderr
    assert "Traceback" not in run.stderr


@pytest.mark.parametrize("line", [
    "['M7-100', 'M7-101', 'M12-200']", "('1', '2')", "[1, 2]", "200 1 200", "301",
])
def test_outputs_the_readme_states(run, line):
    assert line in run.stdout.splitlines()


def pages(path):
    info = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"^Pages: +(\d+)$", info, re.M).group(1))


def test_files_the_examples_write(run):
    openpyxl = pytest.importorskip("openpyxl")
    not_good, = query(run.db, "SELECT COUNT(*) FROM CycleData JOIN Batch USING (BatchID) JOIN ProductionOrder"
                              " USING (ProductionOrderID) WHERE OrderNr = 'M7-100' AND BatchNr = '1'"
                              " AND TotalResult = 0")[0]
    assert (run.out / f"{JOB}.csv").read_text().startswith("Quarnel Vela Reference Curve")
    assert openpyxl.load_workbook(run.out / f"run-{JOB}.xlsx").sheetnames == ["1"]
    assert openpyxl.load_workbook(run.out / "settings.xlsx").sheetnames == ["1"]
    assert pages(run.out / f"run-{JOB}.pdf") == 1 + 3
    assert pages(run.out / f"ref-{JOB}.pdf") == 1
    assert not_good > 0 and pages(run.out / f"NG-{JOB}.pdf") == not_good
    assert (run.out / "cluster.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_python_sh_runs_a_script_on_the_demo_database(tmp_path, build):
    # A copy of the tools in a root of its own, whose build/ holds the built
    # modules, so the script's demo folder is made there.
    root = tmp_path / "root"
    (root / "tools").mkdir(parents=True)
    for name in ("python.sh", "make_demo_db.py"):
        shutil.copy2(ROOT / "tools" / name, root / "tools" / name)
    (root / "build").mkdir()
    for module in build.glob("*.so"):
        (root / "build" / module.name).symlink_to(module)
    work = tmp_path / "work"
    work.mkdir()
    (work / "script.py").write_text(
        "import json, os, sys, pelvaro\n"
        "print(json.dumps([sys.argv[1:], os.getcwd(), pelvaro.Orvo2005.host,\n"
        "                  list(pelvaro.Orvo2005.getordernrs())]))\n")
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "MPLBACKEND")}
    done = subprocess.run([str(root / "tools" / "python.sh"), "script.py", "a b", "c"], cwd=work, env=env,
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    argv, cwd, host, orders = json.loads(done.stdout)
    assert argv == ["a b", "c"] and cwd == str(work)
    assert host == f"sqlite:{root / 'build' / 'demo' / 'demo.db'}"
    assert orders == ["M7-100", "M7-101", "M12-200"]
    assert os.access(ROOT / "tools" / "python.sh", os.X_OK)
