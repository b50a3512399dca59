"""The module frame: load sequence and module state, host configuration and the
database connection, plotting presets, and the workbook writer `exceltools`.

Loads that must start from a fresh interpreter (import failures, the colour cycle
right after loading, the number of connections) run in subprocesses, all started
together by the `loads` fixture; every other test works on the imported module.
"""
import collections
import configparser
import datetime
import itertools
import json
import os
import shutil
import sqlite3
import sys

import matplotlib
import pytest

A4 = (11.692913385826772, 8.267716535433072)  # 297 mm by 210 mm in inches
DEFAULT_HOST = "127.0.0.1"
CMAP24 = ["#0080FF", "#FF0000", "#FF00FF", "#00FF00", "#9E009E", "#FF4D00", "#606000", "#00FFFF",
          "#3CB371", "#FA8072", "#6495ED", "#FF9E00", "#191970", "#006400", "#550304", "#5C5E94",
          "#0055A0", "#C80004", "#5E00DA", "#00C800", "#530056", "#C88300", "#BDBE00", "#00A7A7"]

# Class values, then members, of each class in the order the load makes them.
CLASS_NAMES = {
    "EO": "TOLERANCE SIGMA MA __init__ __call__ getlimit getcpk getcp getabstolerance getcenter getcl "
          "abstolerance center getk",
    "Orvo2005": "outpath host con cur channel_idx getordernrs getordernrsbymachine __init__ __call__ test "
                "gethostbyconfig getconfig getconfigdefaults order batch cycle curve getjobname getjobpath "
                "getcursorbyeo getpoid getbatchid getcycleid getcurveid getcurvedata getcurvedatavalues "
                "getcyclebyid getbatchbyid getorderbyid getbatchstatus getbatchstatusbyid",
    "VelaHub": "savepath getpoid getbatchid getcycleid getcurveid getcurvedata order batch cycle curve "
               "getjobname getjobpath getcursorbyeo getxrange getchannelnrs gettotalresult printpoints getvelaid "
               "getcycleinterval getseconds getordernrs getpoids getbatchnrs getbatchids getcycleids getcyclenrs "
               "get_information get_reference save_reference",
    "VelaDraw": "hub_pdfs hub_counts save_pdf figsize show draw_curvedata draw_annotate draw_reference draw_eomax "
                "draw_eoht draw_eovt draw_eointegral get_eoprocessdata draw_eointegral2 draw_all getpath "
                "getfilename getpdfhandle pdf_draw pdf_drawng",
    "VelaReport": "hub_fields hub_report get_processdata_eo get_eo_integral get_eo_max get_eo_vt report save_xlsx",
    "VelaOrder": "__init__ __call__",
    "VelaBatch": "__init__ __call__ firstcycle lastcycle geteovalues",
    "VelaCycle": "__init__ __call__ firstcurve",
    "VelaCurve": "save __init__ __call__ setreference setcursorbyeo setintervalx setintervaly setcursorx setcursory "
                 "getcursorx getcursory getintervalx getintervaly getyrange getdata getkeypoints fit fitbyht "
                 "getroots getrootsbyht getyvalue getxvalue getintegral getaverage getvt getht getht1 getht2 getht0 "
                 "getintervalbyht setintervalbyht getpeak getpeak1 getfeature getfeature1 getfeature_entry "
                 "getcycledata draw_keypoints pdf_keypoints getprocessdatastaticid geteomax geteovt geteointegral "
                 "geteoht geteos",
}
BASES = {"EO": (), "Orvo2005": (), "VelaHub": (), "VelaDraw": (), "VelaReport": (),
         "VelaOrder": ("VelaHub",), "VelaBatch": ("VelaHub",), "VelaCycle": ("VelaHub",),
         "VelaCurve": ("VelaHub", "VelaDraw", "VelaReport")}
# Classes whose every member is already there.
COMPLETE = {"EO", "Orvo2005", "VelaHub", "VelaReport", "VelaDraw", "VelaOrder", "VelaBatch", "VelaCycle", "VelaCurve"}
BOOKKEEPING = {"__module__", "__qualname__", "__doc__", "__dict__", "__weakref__"}


# -- loading in a fresh interpreter ---------------------------------------------------

# Runs in the subprocess: spies on every way to a database and on the reading of
# the host configuration, imports pelvaro, and prints what it saw as JSON.
PROBE = r'''
import configparser, datetime, importlib, json, os, sqlite3, sys
import matplotlib, pymssql

seen = {"sqlite": [], "mssql": [], "ini": [], "error": None}
opened, raised, traced = [], [], []

_sqlite_connect = sqlite3.connect
def sqlite_spy(*args, **kwargs):
    con = _sqlite_connect(*args, **kwargs)
    con.set_trace_callback(traced.append)
    seen["sqlite"].append(str(args[0]))
    opened.append(con)
    return con
sqlite3.connect = sqlite_spy

def mssql_spy(*args, **kwargs):
    seen["mssql"].append([list(args), kwargs])
    raised.append(pymssql.OperationalError("cannot reach %s" % args[0]))
    raise raised[-1]
pymssql.connect = mssql_spy

_read = configparser.ConfigParser.read
def read_spy(self, filenames, *args, **kwargs):
    if "quarnel" in str(filenames):
        seen["ini"].append(str(filenames))
    return _read(self, filenames, *args, **kwargs)
configparser.ConfigParser.read = read_spy

cwd = os.getcwd()
try:
    import pelvaro
except Exception as exc:
    cause = exc.__cause__
    seen["error"] = [type(exc).__name__, str(exc), bool(raised) and exc is raised[-1],
                     cause and [type(cause).__name__, str(cause)]]
seen["statements"] = list(traced)
seen["loaded"] = "pelvaro" in sys.modules
seen["cycle"] = matplotlib.rcParams["axes.prop_cycle"].by_key()["color"]
seen["default_cycle"] = matplotlib.rcParamsDefault["axes.prop_cycle"].by_key()["color"]

def alive(con):
    try:
        return con.execute("SELECT 1").fetchone() == (1,)
    except sqlite3.ProgrammingError:
        return False
seen["alive"] = [alive(con) for con in opened]

if seen["loaded"]:
    import matplotlib.colors as mc
    import matplotlib.pyplot as plt
    first = pelvaro.Orvo2005.con
    import pelvaro
    seen["same"] = importlib.import_module("pelvaro") is pelvaro and pelvaro.Orvo2005.con is first
    seen["connections"] = len(seen["sqlite"]) + len(seen["mssql"])
    seen["today"] = [type(pelvaro.today).__name__, str(pelvaro.today), str(datetime.date.today())]
    seen["cwd"], seen["savepath"] = cwd, pelvaro.VelaHub.savepath
    seen["files"] = sorted(os.listdir(cwd))
    os.chdir(os.path.dirname(cwd))
    seen["savepath_after_chdir"] = pelvaro.VelaHub.savepath
    ax = plt.figure().add_subplot()
    seen["lines"] = [mc.to_hex(ax.plot([0, 1])[0].get_color()).upper() for _ in range(25)]
    seen["C"] = [mc.to_hex("C0").upper(), mc.to_hex("C1").upper()]
print(json.dumps(seen))
'''

BROKEN_INI = "host = db.invalid\n[DEFAULT]\n"
REMOTE_INI = "[DEFAULT]\nhost = db.invalid\nuser = operator\npassword = Pa55word\n"
# name: (host configuration or None for no file, fake exceltools source or None for the real one)
SCENARIOS = {
    "ok": ("sqlite", None),
    "exceltools_raises": (REMOTE_INI, "raise ImportError('workbook writer missing')\n"),
    "exceltools_without_writer": (REMOTE_INI, "VERSION = 1\n"),
    "writer_fails": ("sqlite", "class excelwrite:\n    def __init__(self):\n        raise RuntimeError('writer refused')\n"),
    "broken_ini": (BROKEN_INI, None),
    "no_config": (None, None),
    "login": (REMOTE_INI, None),
}


@pytest.fixture(scope="module")
def loads(fresh, demo_db, tmp_path_factory):
    """name -> what the probe saw when importing pelvaro in that scenario (all run in parallel)."""
    procs = {}
    for name, (ini, fake) in SCENARIOS.items():
        base = tmp_path_factory.mktemp(name)
        home, cwd = base / "home", base / "work" / "cwd"
        home.mkdir()
        cwd.mkdir(parents=True)
        if ini is not None:
            (home / "quarnel").mkdir()
            (home / "quarnel" / "quarnel.ini").write_text(f"[DEFAULT]\nhost = sqlite:{demo_db}\n"
                                                          if ini == "sqlite" else ini)
        env = dict(HOME=str(home), MPLCONFIGDIR=matplotlib.get_cachedir())
        if fake is not None:   # found before the built one
            (base / "fake").mkdir()
            (base / "fake" / "exceltools.py").write_text(fake)
            env["PYTHONPATH"] = str(base / "fake")
        procs[name] = fresh.start(PROBE, cwd=cwd, env=env)
    results = {}
    for name, proc in procs.items():
        out, err = proc.communicate(timeout=120)
        assert proc.returncode == 0, f"{name}: {err}"
        assert len(out.splitlines()) == 1, f"{name}: the load wrote to standard output: {out!r}"
        results[name] = json.loads(out)
    return results


def test_fresh_load_opens_one_connection_and_runs_nothing_else(loads):
    seen = loads["ok"]
    assert seen["error"] is None and seen["loaded"]
    assert len(seen["sqlite"]) == 1 and seen["mssql"] == []
    assert seen["connections"] == 1 and seen["same"], "importing again opened another connection"
    assert seen["statements"] == [], "the load ran a query"
    assert seen["files"] == [], "the load wrote into the working directory"
    assert seen["ini"], "the host configuration was not read"


def test_fresh_load_fixes_date_and_working_directory(loads):
    seen = loads["ok"]
    kind, today, now = seen["today"]
    assert kind == "date" and today == now
    assert seen["savepath"] == seen["cwd"]
    assert seen["savepath_after_chdir"] == seen["cwd"]


def test_fresh_load_sets_colour_cycle(loads):
    seen = loads["ok"]
    assert seen["cycle"] == CMAP24
    assert seen["lines"][:2] == ["#0080FF", "#FF0000"]
    assert seen["lines"][:24] == CMAP24 and seen["lines"][24] == "#0080FF"
    assert seen["C"] == ["#0080FF", "#FF0000"]


@pytest.mark.parametrize("scenario, message", [
    ("exceltools_raises", "workbook writer missing"),
    ("exceltools_without_writer", "excelwrite"),
])
def test_missing_workbook_writer_fails_before_configuration(loads, scenario, message):
    seen = loads[scenario]
    assert not seen["loaded"]
    assert seen["ini"] == [] and seen["sqlite"] == [] and seen["mssql"] == []
    assert seen["cycle"] == seen["default_cycle"], "plotting settings changed"
    assert seen["error"][0] == "ImportError" and message in seen["error"][1], seen["error"]


def test_broken_host_configuration_fails_load(loads):
    seen = loads["broken_ini"]
    assert not seen["loaded"]
    assert seen["sqlite"] == [] and seen["mssql"] == []
    assert seen["cycle"] == CMAP24
    assert seen["error"][0] == "MissingSectionHeaderError", seen["error"]


@pytest.mark.parametrize("scenario, args", [
    ("no_config", [DEFAULT_HOST + "\\Orvo2005", "sa", "", "VelaServices"]),
    ("login", ["db.invalid\\Orvo2005", "operator", "Pa55word", "VelaServices"]),
])
def test_unreachable_server_fails_load_with_client_error(loads, scenario, args):
    seen = loads[scenario]
    assert seen["mssql"] == [[args, {}]]
    assert not seen["loaded"]
    assert seen["cycle"] == CMAP24
    assert "Pa55word" not in json.dumps(seen["error"])
    name, _, unchanged, _ = seen["error"]
    assert name == "OperationalError" and unchanged, f"the client's error was replaced: {seen['error']}"


def test_failing_workbook_writer_leaves_connection_open(loads):
    seen = loads["writer_fails"]
    assert not seen["loaded"]
    assert seen["alive"] == [True]
    assert seen["error"][:2] == ["RuntimeError", "writer refused"], seen["error"]


# -- module state -----------------------------------------------------------------------

def test_module_values(pelvaro):
    assert [(type(getattr(pelvaro, n)), getattr(pelvaro, n)) for n in ("EPS", "MIN_SAMPLES", "MAX_SECONDS")] == \
        [(int, 60), (int, 30), (int, 600)]
    assert type(pelvaro._fields) is list and pelvaro._fields == ["Seconds", "Ypeak", "Pchip", "CIntegral"]
    assert pelvaro.font_chinese == "Microsoft YaHei"
    assert type(pelvaro.cmap24) is tuple and list(pelvaro.cmap24) == CMAP24
    assert type(pelvaro.today) is datetime.date
    assert pelvaro.today in (datetime.date.today(), datetime.date.today() - datetime.timedelta(days=1))


def test_reference_template_is_trimmed(pelvaro):
    lines = pelvaro.reference_s.split("\n")
    assert len(lines) == 49
    assert lines[0] == "Quarnel Vela Reference Curve" and lines[-1] == "s,bar"
    assert pelvaro.reference_s == pelvaro.reference_s.strip()


def test_imported_names_and_load_order(pelvaro):
    import contextlib, io
    import cycler, matplotlib.pyplot, numpy, pandas, pymssql, scipy.interpolate, xlsxwriter
    import exceltools, skimage.measure, sklearn.cluster
    from matplotlib.backends.backend_pdf import PdfPages
    from matplotlib.lines import Line2D
    imported = {
        "os": os, "sys": sys, "io": io, "datetime": datetime, "xlsxwriter": xlsxwriter,
        "contextlib": contextlib,
        "contextmanager": contextlib.contextmanager, "configparser": configparser, "pymssql": pymssql,
        "np": numpy, "pd": pandas, "mpl": matplotlib, "plt": matplotlib.pyplot, "count": itertools.count,
        "cycler": cycler.cycler, "namedtuple": collections.namedtuple, "defaultdict": collections.defaultdict,
        "interpolate": scipy.interpolate, "Line2D": Line2D, "PdfPages": PdfPages, "measure": skimage.measure,
        "DBSCAN": sklearn.cluster.DBSCAN, "excelwrite": exceltools.excelwrite,
    }
    assert [n for n, obj in imported.items() if getattr(pelvaro, n, None) is not obj] == []
    steps = list(imported) + ["EO", "today", "writeheader", "writerow", "eowrite", "EPS", "MIN_SAMPLES",
                              "MAX_SECONDS", "_fields", "draw_line", "dbscan3", "dbscan_core", "draw_dbscan3",
                              "cluster_dbscan3", "draw_cluster", "font_chinese",
                              "mpl_font", "cmap24", "reference_s", "mpl_figsize", "connect", "gethostbyconfig",
                              "Orvo2005", "VelaHub", "VelaDraw", "VelaReport", "VelaOrder", "VelaBatch",
                              "VelaCycle", "VelaCurve"]
    assert [n for n in vars(pelvaro) if n in steps] == steps


def test_wildcard_import_leaves_out_underscore_names(pelvaro):
    namespace = {}
    exec("from pelvaro import *", namespace)
    del namespace["__builtins__"]
    assert "_fields" not in namespace
    assert set(namespace) == {n for n in vars(pelvaro) if not n.startswith("_")}
    assert namespace["Orvo2005"] is pelvaro.Orvo2005 and namespace["EPS"] == 60


def test_class_tree(pelvaro):
    for name, bases in BASES.items():
        cls = getattr(pelvaro, name)
        assert type(cls) is type and cls.__module__ == "pelvaro", name
        assert cls.__bases__ == (tuple(getattr(pelvaro, b) for b in bases) or (object,)), name
    p = pelvaro
    assert p.VelaCurve.__mro__ == (p.VelaCurve, p.VelaHub, p.VelaDraw, p.VelaReport, object)
    for base in (p.VelaHub, p.VelaDraw, p.VelaReport):
        assert "__init__" not in vars(base)
        assert type(base()) is base
    own = [{n for n in vars(c) if not n.startswith("__")} for c in (p.VelaCurve, p.VelaHub, p.VelaDraw, p.VelaReport)]
    assert [sorted(a & b) for a, b in itertools.combinations(own, 2)] == [[]] * 6, "a member is defined twice"


@pytest.mark.parametrize("name", list(CLASS_NAMES))
def test_class_members_in_definition_order(pelvaro, name):
    documented = CLASS_NAMES[name].split()
    present = [n for n in vars(getattr(pelvaro, name)) if n not in BOOKKEEPING]
    assert present == [n for n in documented if n in present]
    if name in COMPLETE:
        assert present == documented


def test_member_kinds(pelvaro):
    members = vars(pelvaro.Orvo2005)
    assert {n: type(members[n]) for n in ("getordernrs", "getordernrsbymachine", "test", "getconfig",
                                           "getconfigdefaults")} == {
        "getordernrs": classmethod, "getordernrsbymachine": classmethod, "test": classmethod,
        "getconfig": staticmethod, "getconfigdefaults": staticmethod}


def test_class_values(pelvaro, demo_db):
    p = pelvaro
    assert (type(p.EO.TOLERANCE), p.EO.TOLERANCE, type(p.EO.SIGMA), p.EO.SIGMA, type(p.EO.MA), p.EO.MA) == \
        (float, 0.1, int, 3, int, 0)
    assert (p.Orvo2005.outpath, p.Orvo2005.channel_idx) == ("out", 0)
    assert p.Orvo2005.host == f"sqlite:{demo_db}"
    assert isinstance(p.Orvo2005.con, sqlite3.Connection) and p.Orvo2005.cur.connection is p.Orvo2005.con
    assert isinstance(p.VelaHub.savepath, str) and os.path.isabs(p.VelaHub.savepath)
    assert type(p.VelaDraw.hub_pdfs) is dict
    assert p.VelaReport.hub_fields == ["CycleID", "OrderNr", "BatchNr", "CycleNr", "Time", "GoodParts",
                                       "BadParts", "TotalResult"]
    assert type(p.VelaReport.hub_report) is p.excelwrite


def test_page_counters_start_at_zero(pelvaro):
    counts = pelvaro.VelaDraw.hub_counts
    assert type(counts) is collections.defaultdict and counts.default_factory is itertools.count
    key = "frame-test-word"
    try:
        assert [next(counts[key]) for _ in range(3)] == [0, 1, 2]
        assert key in pelvaro.VelaCurve.hub_counts
    finally:
        counts.pop(key, None)


def test_class_values_are_shared_not_copied(pelvaro):
    p = pelvaro
    for sub, base, name in [(p.VelaCurve, p.VelaDraw, "hub_pdfs"), (p.VelaCurve, p.VelaDraw, "hub_counts"),
                            (p.VelaCurve, p.VelaReport, "hub_fields"), (p.VelaCurve, p.VelaReport, "hub_report"),
                            (p.VelaCurve, p.VelaHub, "savepath"), (p.VelaOrder, p.VelaHub, "savepath"),
                            (p.VelaBatch, p.VelaHub, "savepath"), (p.VelaCycle, p.VelaHub, "savepath")]:
        assert name not in vars(sub) and getattr(sub, name) is getattr(base, name), (sub, name)


# -- host configuration ----------------------------------------------------------------

@pytest.fixture(params=["home", "absolute"])
def read_host(request, tmp_path, host_ini, pelvaro):
    """read_host(content) writes the host configuration (text, bytes or None for no file), returns the lookup."""
    if request.param == "home":
        path, args = host_ini, ()
    else:  # the file beside HOME must not be read
        host_ini.write_text("[DEFAULT]\nhost = wrong-file\n")
        path = tmp_path / "elsewhere" / "hosts.ini"
        path.parent.mkdir()
        args = (str(path),)

    def read(content):
        if isinstance(content, bytes):
            path.write_bytes(content)
        elif content is not None:
            path.write_text(content)
        return pelvaro.gethostbyconfig(*args)
    return read


@pytest.mark.parametrize("content, host", [
    (None, DEFAULT_HOST),
    ("", DEFAULT_HOST),
    ("[DEFAULT]\nhost = db1\n", "db1"),
    ("# remark\n; remark\n[DEFAULT]\n# host = no\nhost: 10.0.0.7\n", "10.0.0.7"),
    ("[DEFAULT]\nuser = operator\n", DEFAULT_HOST),
    ("[server]\nhost = db1\n", DEFAULT_HOST),
    ("[default]\nhost = db1\n", DEFAULT_HOST),
    ("[DEFAULT]\nHOST = db1\n", "db1"),
    ("[DEFAULT]\nHoSt = db1\n", "db1"),
    ("[DEFAULT]\nhost =    db1   \n", "db1"),
    ("[DEFAULT]\nhost =\n", ""),
    ("[DEFAULT]\nhost = db%1%(user)s\n", "db%1%(user)s"),
    ("[DEFAULT]\nhost = db1 ; old server\n", "db1 ; old server"),
    ("[DEFAULT]\nhost = db1\n[server]\nhost = db2\n", "db1"),
    ("[server]\nport = 1\n[DEFAULT]\nhost = db2\n", "db2"),
], ids=repr)
def test_host_lookup(read_host, content, host):
    assert read_host(content) == host


@pytest.mark.parametrize("content, error", [
    ("host = db1\n[DEFAULT]\n", configparser.MissingSectionHeaderError),
    ("[DEFAULT]\nhost = db1\nhost = db2\n", configparser.DuplicateOptionError),
    ("[DEFAULT]\nhost = db1\n[s]\na = 1\n[s]\nb = 2\n", configparser.DuplicateSectionError),
    ("[DEFAULT]\nhost = db1\nno separator here\n", configparser.ParsingError),
    (b"[DEFAULT]\nhost = db\xff\n", UnicodeDecodeError),
    ("[DEFAULT]\nhost = db1\n  db2\n", ValueError),  # a host name stands on one line
], ids=repr)
def test_host_lookup_rejects_malformed_file(read_host, content, error):
    if error is UnicodeDecodeError:
        import locale
        if locale.getpreferredencoding(False).lower().replace("-", "") != "utf8":
            pytest.skip("the default text encoding decodes every byte")
    with pytest.raises(error):
        read_host(content)


def test_host_lookup_reads_file_again_and_skips_folders(pelvaro, quarnel_dir):
    config = quarnel_dir / "site" / "hosts.ini"
    config.parent.mkdir()
    config.write_text("[DEFAULT]\nhost = first\n")
    assert pelvaro.gethostbyconfig(configfile="site/hosts.ini") == "first"
    config.write_text("[DEFAULT]\nhost = second\n")
    assert pelvaro.gethostbyconfig("site/hosts.ini") == "second"
    (quarnel_dir / "quarnel.ini").mkdir()
    assert pelvaro.gethostbyconfig() == DEFAULT_HOST


# -- connections ------------------------------------------------------------------------------

@pytest.fixture
def mssql(monkeypatch):
    """Calls of pymssql.connect (nothing is contacted); each returns the next of mssql.returned."""
    import pymssql
    calls = type("Calls", (list,), {"returned": []})()

    def connect(*args, **kwargs):
        calls.append((args, kwargs))
        calls.returned.append(object())
        return calls.returned[-1]
    monkeypatch.setattr(pymssql, "connect", connect)
    return calls


@pytest.mark.parametrize("content, user, password", [
    (None, "sa", ""),
    ("[DEFAULT]\nhost = db1\n", "sa", ""),
    ("[DEFAULT]\nhost = db1\nuser = operator\npassword = Pa55;word\n", "operator", "Pa55;word"),
    ("[DEFAULT]\nUser = operator\nPASSWORD = 50%(x)s\n", "operator", "50%(x)s"),
    ("[login]\nuser = operator\npassword = secret\n", "sa", ""),
], ids=["no file", "no login", "login", "keys in capitals", "named section"])
def test_connect_passes_login_settings(pelvaro, mssql, host_ini, content, user, password):
    if content is not None:
        host_ini.write_text(content)
    con = pelvaro.connect("db.example")
    assert mssql == [(("db.example\\Orvo2005", user, password, "VelaServices"), {})]
    assert con is mssql.returned[0], "the client's connection was not returned unchanged"


def test_connect_server_text(pelvaro, mssql, host_ini):
    pelvaro.connect(host="")
    pelvaro.connect("10.1.2.3")
    assert [args[0] for args, _ in mssql] == ["\\Orvo2005", "10.1.2.3\\Orvo2005"]


def test_connect_keeps_password_out_of_errors_and_output(pelvaro, host_ini, monkeypatch, capfd):
    import pymssql
    host_ini.write_text("[DEFAULT]\nuser = operator\npassword = Pa55word\n")
    refused = pymssql.OperationalError(18456, b"Login failed for user 'operator'")
    monkeypatch.setattr(pymssql, "connect", lambda *args: (_ for _ in ()).throw(refused))
    with pytest.raises(pymssql.OperationalError) as failure:
        pelvaro.connect("db.example")
    assert failure.value is refused
    assert "Pa55word" not in str(failure.value) + repr(failure.value)
    out, err = capfd.readouterr()
    assert "Pa55word" not in out + err


@pytest.mark.parametrize("host", [None, 5, b"db1"], ids=repr)
def test_connect_rejects_host_that_is_no_text(pelvaro, mssql, monkeypatch, host):
    opened = []
    monkeypatch.setattr(sqlite3, "connect", lambda *a, **k: opened.append(a))
    with pytest.raises(TypeError):
        pelvaro.connect(host)
    assert mssql == [] and opened == []


@pytest.fixture
def db_copy(demo_db, tmp_path):
    """A copy of the demo database under a name that needs quoting in a URI."""
    path = tmp_path / "a b#c?%20.db"
    shutil.copy(demo_db, path)
    return path


def test_connect_sqlite_is_read_only_with_datetimes(pelvaro, db_copy):
    con = pelvaro.connect(f"sqlite:{db_copy}")
    try:
        assert isinstance(con, sqlite3.Connection)
        time, = con.execute("SELECT Time FROM CycleData ORDER BY CycleID").fetchone()
        created, = con.execute("SELECT GenerationTime FROM ProductionOrder").fetchone()
        assert type(time) is datetime.datetime and type(created) is datetime.datetime
        for statement in ("DELETE FROM CycleData", "CREATE TABLE t(x)"):
            with pytest.raises(sqlite3.OperationalError):
                con.execute(statement)
        assert con.execute("SELECT COUNT(*) FROM CycleData").fetchone()[0] > 0
    finally:
        con.close()


def test_connect_sqlite_relative_path_and_new_connection_per_call(pelvaro, db_copy, monkeypatch):
    monkeypatch.chdir(db_copy.parent)
    first, second = pelvaro.connect("sqlite:" + db_copy.name), pelvaro.connect(f"sqlite:{db_copy}")
    try:
        assert first is not second
        assert first.execute("SELECT COUNT(*) FROM Batch").fetchone() == \
            second.execute("SELECT COUNT(*) FROM Batch").fetchone()
    finally:
        first.close()
        second.close()


def test_connect_sqlite_missing_file(pelvaro, tmp_path):
    missing = tmp_path / "missing.db"
    with pytest.raises(sqlite3.OperationalError):
        pelvaro.connect(f"sqlite:{missing}")
    assert list(tmp_path.iterdir()) == []


# -- plotting presets ---------------------------------------------------------------------

@pytest.fixture
def rc():
    with matplotlib.rc_context():
        yield matplotlib.rcParams


def test_mpl_font(pelvaro, rc, monkeypatch):
    assert pelvaro.mpl_font() is None
    assert rc["font.sans-serif"] == ["Microsoft YaHei"] and rc["axes.unicode_minus"] is False
    rc["axes.unicode_minus"] = True
    pelvaro.mpl_font("DejaVu Sans")
    assert rc["font.sans-serif"] == ["DejaVu Sans"] and rc["axes.unicode_minus"] is False
    pelvaro.mpl_font(font="Noto Sans CJK SC")
    assert rc["font.sans-serif"] == ["Noto Sans CJK SC"]
    monkeypatch.setattr(pelvaro, "font_chinese", "SimHei")
    pelvaro.mpl_font()
    assert rc["font.sans-serif"] == ["Microsoft YaHei"]


@pytest.mark.parametrize("args, kwargs, size", [
    ((), {}, A4),
    ((10,), {}, (10, A4[1])),
    ((), {"height": 5}, (A4[0], 5)),
    ((8.5, 6), {}, (8.5, 6)),
])
def test_mpl_figsize(pelvaro, rc, args, kwargs, size):
    assert pelvaro.mpl_figsize(*args, **kwargs) is None
    assert tuple(rc["figure.figsize"]) == size
    import matplotlib.pyplot as plt
    figure = plt.figure()
    try:
        assert tuple(figure.get_size_inches()) == pytest.approx(size)
    finally:
        plt.close(figure)


# -- the workbook writer ------------------------------------------------------------------------

def test_excelwrite_writes_recorded_rows_as_workbooks(tmp_path):
    import exceltools
    import openpyxl
    writer = exceltools.excelwrite()
    columns = ["CycleID", "OrderNr", "Time", "Ypeak"]
    first, second = tmp_path / "job-A-1-7-1.xlsx", tmp_path / "job-B-2-1-2.xlsx"
    when = datetime.datetime(2021, 3, 4, 5, 6, 7)
    rows = [(str(first), "7", [11, "A-1", when, 512.5]),
            (str(first), "8", [12, "A-1", when, 498.25]),
            (str(first), "7", [13, "A-1", when + datetime.timedelta(seconds=30), 505.0]),
            (str(second), "1", [21, "B-2", when, 1.5])]
    for book, sheet, values in rows:
        assert writer(book, sheet, values, columns) is None
    assert list(tmp_path.iterdir()) == [], "rows were written before save"
    writer.save(1)

    def content(path):
        book = openpyxl.load_workbook(path)
        return {ws.title: [list(r) for r in ws.iter_rows(values_only=True)] for ws in book.worksheets}
    assert content(first) == {"7": [columns, [11, "A-1", when, 512.5],
                                    [13, "A-1", when + datetime.timedelta(seconds=30), 505.0]],
                              "8": [columns, [12, "A-1", when, 498.25]]}
    assert content(second) == {"1": [columns, [21, "B-2", when, 1.5]]}


def test_excelwrite_without_rows_writes_nothing(tmp_path, monkeypatch):
    import exceltools
    monkeypatch.chdir(tmp_path)
    exceltools.excelwrite().save(1)
    assert list(tmp_path.iterdir()) == []
