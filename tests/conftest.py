"""Test harness: finds the built module, sets up a demo database and a fake home.

All of this happens at import time, before any test imports pelvaro, because
pelvaro reads its connection settings from ~/quarnel/quarnel.ini. Tests that
need pelvaro get it through the fixtures below, so the tests of the demo data
generator also run before the module is built.
"""
import atexit
import contextlib
import itertools
import os
import shutil
import sqlite3
import sys
import tempfile
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
BUILD = Path(os.environ.get("PELVARO_BUILD") or ROOT / "build")
sys.path[:0] = [str(BUILD), str(ROOT / "tools")]
os.environ.setdefault("MPLBACKEND", "Agg")

import make_demo_db  # noqa: E402  (found through the path set above)

_SESSION_DIR = Path(tempfile.mkdtemp(prefix="pelvaro-tests-"))
atexit.register(shutil.rmtree, _SESSION_DIR, ignore_errors=True)

DEMO_DB = make_demo_db.build(_SESSION_DIR / "demo.db", orders=3, batches=2, channels=2,
                             cycles=12, min_points=200, max_points=400)

_HOME = _SESSION_DIR / "home"
(_HOME / "quarnel").mkdir(parents=True)
(_HOME / "quarnel" / "quarnel.ini").write_text(f"[DEFAULT]\nhost = sqlite:{DEMO_DB}\n")
os.environ["HOME"] = str(_HOME)

SMALL_DB = dict(orders=3, batches=2, channels=2, cycles=6, min_points=50, max_points=80)


@pytest.fixture(scope="session")
def demo_db():
    """Path of the demo database that the default configuration points to."""
    return DEMO_DB


@pytest.fixture
def make_db(tmp_path):
    """make_db(**options) -> path of a new small demo database (options as make_demo_db.build)."""
    numbers = itertools.count(1)

    def make(**options):
        return make_demo_db.build(tmp_path / f"demo{next(numbers)}.db", **{**SMALL_DB, **options})
    return make


@contextlib.contextmanager
def _edit(path):
    con = sqlite3.connect(path)
    try:
        with con:
            yield con
    finally:
        con.close()


@pytest.fixture
def edit_db():
    """`with edit_db(path) as con:` changes a database; committed and closed on exit."""
    return _edit


@pytest.fixture
def orvo():
    """Accessor on the demo database, configured through ~/quarnel/quarnel.ini."""
    import pelvaro
    return pelvaro.Orvo2005()


@pytest.fixture
def accessor():
    """accessor(path) -> accessor on the SQLite database at path."""
    import pelvaro
    return lambda path: pelvaro.Orvo2005(f"sqlite:{path}")


@pytest.fixture
def statements():
    """statements(obj) -> list that collects every SQL statement run on obj.con from now on."""
    traced = []

    def record(obj):
        log = []
        obj.con.set_trace_callback(log.append)
        traced.append(obj.con)
        return log
    yield record
    for con in traced:
        with contextlib.suppress(sqlite3.ProgrammingError):  # the test may have closed it
            con.set_trace_callback(None)
