"""Test harness: finds the built module, sets up a demo database and a fake home,
and holds the fixtures that more than one test module uses, among them the build
folder and the runs of code in a fresh interpreter.

All of this happens at import time, before any test module imports pelvaro,
because importing pelvaro reads its connection settings from
~/quarnel/quarnel.ini. The suite needs the built modules (tools/test.sh builds
them first): many test modules import pelvaro or exceltools themselves. Only
the tests of the demo data generator (tests/test_demo_db.py) run without them.
"""
import atexit
import collections
import contextlib
import itertools
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import types
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
BUILD = Path(os.environ.get("PELVARO_BUILD") or ROOT / "build").resolve()
sys.path[:0] = [str(BUILD), str(ROOT / "tools")]
os.environ.setdefault("MPLBACKEND", "Agg")

import make_demo_db  # noqa: E402  (found through the path set above)
from dbquery import batch_key, cycle_key  # noqa: E402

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
def pelvaro():
    """The module under test."""
    import pelvaro
    return pelvaro


# -- the build folder and fresh interpreters ---------------------------------------------------


@pytest.fixture(scope="session")
def build():
    """The folder of the built modules (pelvaro, exceltools)."""
    return BUILD


class FreshInterpreter:
    """Runs code in a new interpreter, the one running the tests, started with the built modules
    first on PYTHONPATH and MPLBACKEND=Agg on top of the environment as it stands at the call
    (the fake home among it) and what the caller adds in `env`. A PYTHONPATH in `env` goes in
    front of the build folder; `helpers` adds the tests folder after it, for code that imports
    the helper modules. The code is a text run with -c, or the Path of a script; `prefix` is a
    command that the interpreter's command line is appended to."""

    def __init__(self, build, tests):
        self.build, self.tests = build, tests

    def command(self, code, *args, prefix=()):
        program = [str(code)] if isinstance(code, Path) else ["-c", code]
        return [*map(str, prefix), sys.executable, *program, *map(str, args)]

    def environment(self, env=None, helpers=False):
        added = dict(env or {})
        path = [added.pop("PYTHONPATH", None), str(self.build), str(self.tests) if helpers else None,
                os.environ.get("PYTHONPATH")]
        return {**os.environ, **added, "PYTHONPATH": os.pathsep.join(p for p in path if p), "MPLBACKEND": "Agg"}

    def run(self, code, *args, env=None, timeout=300, prefix=(), cwd=None, helpers=False, **options):
        """The finished run (subprocess.CompletedProcess), its output captured as text unless
        `options` (passed on to subprocess.run) say otherwise; TimeoutExpired after `timeout` seconds."""
        return subprocess.run(self.command(code, *args, prefix=prefix), env=self.environment(env, helpers),
                              cwd=cwd, timeout=timeout, **{"capture_output": True, "text": True, **options})

    def start(self, code, *args, env=None, prefix=(), cwd=None, helpers=False, **options):
        """The started run (subprocess.Popen), for runs side by side; its standard output and error
        are pipes of text unless `options` (passed on to subprocess.Popen) say otherwise."""
        options = {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE, "text": True, **options}
        return subprocess.Popen(self.command(code, *args, prefix=prefix), env=self.environment(env, helpers),
                                cwd=cwd, **options)


@pytest.fixture(scope="session")
def fresh(build):
    """Runs code in a fresh interpreter: fresh.run(code, *args, ...) -> CompletedProcess,
    fresh.start(code, *args, ...) -> Popen (see FreshInterpreter)."""
    return FreshInterpreter(build, Path(__file__).resolve().parent)


# -- databases and accessors ----------------------------------------------------------------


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
def small_db(make_db):
    """Path of a new small demo database (3 orders x 2 batches x 6 cycles x 2 channels)."""
    return make_db()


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
def small_accessor(make_db, edit_db, accessor):
    """small_accessor(*sql) -> accessor on a new small demo database after running the
    statements in sql; a statement may use :batch (the key of batch 1 of order M7-100),
    :c1 and :c3 (the keys of its cycles 1 and 3). The accessor carries the path of its
    database in db_path and those keys in db_keys."""
    def make(*sql):
        path = make_db()
        with edit_db(path) as con:
            keys = dict(batch=batch_key(con, "M7-100", 1), c1=cycle_key(con, "M7-100", 1, 1),
                        c3=cycle_key(con, "M7-100", 1, 3))
            for statement in sql:
                con.execute(statement, {k: v for k, v in keys.items() if f":{k}" in statement})
        orvo = accessor(path)
        orvo.db_path, orvo.db_keys = path, keys
        return orvo
    return make


@pytest.fixture
def known_db(make_db, edit_db):
    """Path of a new small demo database whose curve knowncurve.CURVE and its master rows
    hold the known values of knowncurve."""
    from knowncurve import plant
    path = make_db()
    with edit_db(path) as con:
        plant(con)
    return path


@pytest.fixture
def known(known_db, accessor):
    """The accessor on known_db."""
    return accessor(known_db)


@pytest.fixture
def curve(orvo):
    """A curve of the demo database that is neither cycle 1 nor the default channel."""
    return orvo.curve("M7-100", "1", 7, 2)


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


# -- home folder ----------------------------------------------------------------------------


@pytest.fixture
def quarnel_dir(tmp_path, monkeypatch):
    """The quarnel folder of a fresh fake home, empty: HOME points at that home for the test."""
    folder = tmp_path / "home" / "quarnel"
    folder.mkdir(parents=True)
    monkeypatch.setenv("HOME", str(folder.parent))
    return folder


@pytest.fixture
def host_ini(quarnel_dir):
    """Path of the host configuration file of the fake home (not yet written)."""
    return quarnel_dir / "quarnel.ini"


# -- library calls -----------------------------------------------------------------------------


@pytest.fixture
def library_calls(pelvaro, monkeypatch):
    """library_calls(name, function) -> the (args, kwargs) of every call of `function` of the
    library the module binds as `name`; for the test that name holds only a recording
    wrapper of the function."""
    def spy(name, function):
        calls, real = [], getattr(getattr(pelvaro, name), function)

        def record(*args, **kwargs):
            calls.append((args, kwargs))
            return real(*args, **kwargs)
        monkeypatch.setattr(pelvaro, name, types.SimpleNamespace(**{function: record}))
        return calls
    return spy


# -- pages and figures -------------------------------------------------------------------------


@pytest.fixture
def pages(pelvaro):
    """The pelvaro module with a clean page state: an empty PDF registry before
    the test, every writer closed and the figures gone after it."""
    import matplotlib.pyplot as plt

    pelvaro.VelaDraw.save_pdf()
    plt.close("all")
    yield pelvaro
    registry = pelvaro.VelaDraw.hub_pdfs
    for writer in registry.values():
        with contextlib.suppress(Exception):
            writer.close()
    registry.clear()
    plt.close("all")


@pytest.fixture
def figure(pages):
    """The current figure, new and empty."""
    import matplotlib.pyplot as plt
    return plt.figure()


@pytest.fixture
def ax():
    """The axes of a new figure, the only one open; all figures closed afterwards."""
    import matplotlib.pyplot as plt
    plt.close("all")
    plt.figure()
    yield plt.gca()
    plt.close("all")


@pytest.fixture
def fresh_counts(pages, monkeypatch):
    """Page counters as in a new process."""
    counts = collections.defaultdict(itertools.count)
    monkeypatch.setattr(pages.VelaDraw, "hub_counts", counts)
    return counts


# -- LibreOffice -------------------------------------------------------------------------------

# What LibreOffice recalculates in its one run of the session: write(path) -> locales, filled by
# recalculated_by_libreoffice while the test modules are imported.
_FOR_LIBREOFFICE = {}

# A profile that recalculates every formula on loading, under the locale given.
_LIBREOFFICE_PROFILE = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema"
 xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse">
<value>0</value></prop></item>
<item oor:path="/org.openoffice.Setup/L10N"><prop oor:name="ooSetupSystemLocale" oor:op="fuse">
<value>{locale}</value></prop></item>
</oor:items>
"""


def recalculated_by_libreoffice(*locales):
    """Decorator for write(path), a function that writes one workbook: the fixture `libreoffice`
    has LibreOffice open that workbook under each of `locales` ("en-US" unless given),
    recalculate it and save it again."""
    def register(write):
        _FOR_LIBREOFFICE[write] = locales or ("en-US",)
        return write
    return register


def _tail(output, lines=15):
    """The last lines of what a program wrote, for a message."""
    return "\n".join(output.decode(errors="replace").splitlines()[-lines:]) or "(nothing)"


@pytest.fixture(scope="session")
def libreoffice(tmp_path_factory):
    """libreoffice[write] -> (written, {locale: recalculated}) for every function registered with
    recalculated_by_libreoffice: the workbook it wrote, and the copies LibreOffice saved after
    recalculating it under each of its locales. One LibreOffice process per locale for the whole
    session, all of them at once, each with a profile of its own. A run that fails is started
    once more, with a new profile and output folder; a second failure fails the fixture with the
    exit status and the last lines of what LibreOffice wrote."""
    soffice = shutil.which("soffice")
    if soffice is None:
        pytest.skip("LibreOffice (libreoffice-calc-nogui) is not installed")
    folder = tmp_path_factory.mktemp("libreoffice")
    written, per_locale = {}, collections.defaultdict(list)
    for write, locales in _FOR_LIBREOFFICE.items():
        path = written[write] = folder / f"{write.__module__}-{write.__name__}.xlsx"
        write(path)
        for locale in locales:
            per_locale[locale].append(path)

    def start(locale, attempt):
        """The output folder and the started run of one attempt at `locale`, from a new profile."""
        run_folder = folder / f"{locale}-{attempt}"
        (run_folder / "profile" / "user").mkdir(parents=True)
        (run_folder / "profile" / "user" / "registrymodifications.xcu").write_text(
            _LIBREOFFICE_PROFILE.format(locale=locale))
        command = [soffice, f"-env:UserInstallation={(run_folder / 'profile').as_uri()}", "--headless",
                   "--norestore", "--convert-to", "xlsx", "--outdir", str(run_folder / "out"),
                   *map(str, per_locale[locale])]
        return run_folder / "out", subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def finish(run):
        out, err = run.communicate(timeout=300)
        return run.returncode, out, err

    runs = {locale: start(locale, 1) for locale in per_locale}
    try:
        for locale in per_locale:
            first, _, _ = finish(runs[locale][1])
            if first == 0:
                continue
            runs[locale] = start(locale, 2)
            status, out, err = finish(runs[locale][1])
            if status != 0:
                pytest.fail(f"LibreOffice ({locale}) failed twice, with exit status {first}, then {status}\n"
                            f"--- its error output, last lines:\n{_tail(err)}\n"
                            f"--- its standard output, last lines:\n{_tail(out)}", pytrace=False)
    finally:
        for _, run in runs.values():
            if run.poll() is None:
                run.kill()
                run.wait()
    return {write: (written[write], {locale: runs[locale][0] / written[write].name for locale in locales})
            for write, locales in _FOR_LIBREOFFICE.items()}


# -- evaluation objects and feature tables -----------------------------------------------------


@pytest.fixture
def EO(pelvaro):
    """The evaluation-object class."""
    return pelvaro.EO


@pytest.fixture
def mixed():
    """The feature table of featuretables.mixed_table (two groups, known noise rows)."""
    from featuretables import mixed_table
    return mixed_table()


@pytest.fixture
def dbscan_searches(pelvaro, monkeypatch):
    """The DBSCAN searches the module makes in the test: its DBSCAN is replaced by one that
    records every search made (its arguments in `kwargs`) and every plane it is fitted on
    (`planes`)."""
    import numpy as np
    from sklearn.cluster import DBSCAN
    made = []

    class Recorder(DBSCAN):
        def __init__(self, **kwargs):
            super().__init__(**kwargs)
            self.kwargs = kwargs
            self.planes = []
            made.append(self)

        def fit_predict(self, X, y=None, sample_weight=None):
            self.planes.append(np.array(X, copy=True))
            return super().fit_predict(X)

    monkeypatch.setattr(pelvaro, "DBSCAN", Recorder)
    return made
