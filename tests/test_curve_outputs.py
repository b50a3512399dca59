"""Outputs of the navigation base: cycle timing, the information record, the
reference-curve file and the point listing."""
import configparser
import sqlite3

import numpy as np
import pandas as pd
import pytest

import make_demo_db
from dbquery import cycle_key
from knowncurve import CURVE, RECORD, REFERENCE, listing, table

# -- cycle timing ------------------------------------------------------------------------

def cycle_times(path):
    """{(order_nr, batch_nr, cycle_nr): (CycleID, VelaID, Time)} of every cycle."""
    con = sqlite3.connect(path, detect_types=sqlite3.PARSE_DECLTYPES)
    try:
        rows = con.execute("SELECT OrderNr, BatchNr, CycleNr, CycleID, VelaID, Time FROM CycleData"
                           " JOIN Batch USING (BatchID) JOIN ProductionOrder USING (ProductionOrderID)")
        return {(o, b, c): (cid, vela, time) for o, b, c, cid, vela, time in rows}
    finally:
        con.close()


def device_interval(cycles, key, n):
    """The interval worked out in Python: newest n + 1 cycles of the device by key."""
    own_id, vela, _ = cycles[key]
    earlier = sorted(((cid, t) for cid, v, t in cycles.values() if v == vela and cid <= own_id), reverse=True)
    taken = earlier[:n + 1]
    return (taken[0][1] - taken[-1][1]).total_seconds()


@pytest.fixture(scope="module")
def timing_db(tmp_path_factory):
    """One small database for the timing tests, which only read it."""
    return make_demo_db.build(tmp_path_factory.mktemp("timing") / "timing.db", orders=3, batches=2,
                              channels=2, cycles=6, min_points=50, max_points=80)


@pytest.mark.parametrize("key", [("M7-100", "1", 4), ("M7-100", "2", 1), ("M7-101", "1", 1),
                                 ("M7-101", "2", 6), ("M12-200", "2", 3)])
@pytest.mark.parametrize("n", [0, 1, 5])
def test_cycle_interval_counts_the_device_cycles_by_key(timing_db, accessor, key, n):
    c = accessor(timing_db).curve(*key)
    seconds = c.getcycleinterval(n)
    assert isinstance(seconds, float)
    assert seconds == pytest.approx(device_interval(cycle_times(timing_db), key, n), abs=1e-6)
    assert c.getseconds(n) == seconds
    if n == 0:
        assert seconds == 0.0


@pytest.mark.parametrize("key, previous", [
    (("M7-100", "2", 1), ("M7-100", "1", 6)),     # last cycle of the batch before
    (("M7-101", "1", 1), ("M7-100", "2", 6)),     # last cycle of another order on the device
])
def test_previous_cycle_of_the_device_across_batches_and_orders(timing_db, accessor, key, previous):
    cycles = cycle_times(timing_db)
    expected = (cycles[key][2] - cycles[previous][2]).total_seconds()
    c = accessor(timing_db).cycle(*key)
    assert c.getseconds() == c.getcycleinterval() == pytest.approx(expected, abs=1e-6)


def test_cycles_of_other_devices_in_between_are_skipped(timing_db, accessor):
    cycles = cycle_times(timing_db)
    key, previous = ("M7-100", "2", 1), ("M7-100", "1", 6)
    others = [k for k, (cid, vela, _) in cycles.items() if cycles[previous][0] < cid < cycles[key][0]]
    assert others and all(cycles[k][1] != cycles[key][1] for k in others)   # what this data holds
    expected = (cycles[key][2] - cycles[previous][2]).total_seconds()
    assert accessor(timing_db).curve(*key).getcycleinterval(1) == pytest.approx(expected, abs=1e-6)


def test_first_cycles_of_a_device(timing_db, accessor):
    cycles = cycle_times(timing_db)
    orvo = accessor(timing_db)
    first = orvo.curve("M7-100", "1", 1)
    assert [first.getcycleinterval(n) for n in (0, 1, 5)] == [0.0, 0.0, 0.0]
    third = orvo.cycle("M7-100", "1", 3)   # only two earlier cycles: the span back to the oldest
    expected = (cycles["M7-100", "1", 3][2] - cycles["M7-100", "1", 1][2]).total_seconds()
    assert third.getcycleinterval(5) == pytest.approx(expected, abs=1e-6)


def test_earlier_key_with_later_time_gives_a_negative_span(make_db, edit_db, accessor):
    path = make_db()
    with edit_db(path) as con:
        own = con.execute("SELECT Time FROM CycleData WHERE CycleID = ?",
                          (cycle_key(con, "M7-100", 1, 3),)).fetchone()[0]
        con.execute("UPDATE CycleData SET Time = '2030-01-01 00:00:01.500000' WHERE CycleID = ?",
                    (cycle_key(con, "M7-100", 1, 2),))
    c = accessor(path).cycle("M7-100", 1, 3)
    expected = (pd.Timestamp(own) - pd.Timestamp("2030-01-01 00:00:01.5")).total_seconds()
    assert c.getcycleinterval() == pytest.approx(expected, abs=1e-6) and expected < 0


@pytest.mark.parametrize("operation", ["getcycleinterval", "getseconds"])
def test_cycle_timing_needs_a_cycle(orvo, statements, operation):
    batch = orvo.batch("M7-100", "1")
    log = statements(batch)
    with pytest.raises(AttributeError, match="cycle_id"):
        getattr(batch, operation)()
    assert log == []


class _TracingCursor(sqlite3.Cursor):
    def execute(self, sql, *args):
        self.sql = sql
        return super().execute(sql, *args)


class _TracingConnection(sqlite3.Connection):
    """A real sqlite3 connection that keeps every cursor it hands out."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.handed_out = []

    def cursor(self, factory=_TracingCursor):
        cursor = super().cursor(factory)
        self.handed_out.append(cursor)
        return cursor


@pytest.mark.parametrize("n, error", [(1, None), (-1, IndexError)])
def test_cycle_timing_closes_its_own_cursor(timing_db, accessor, n, error):
    orvo = accessor(timing_db)
    orvo.con = sqlite3.connect(f"file:{timing_db}?mode=ro", uri=True, detect_types=sqlite3.PARSE_DECLTYPES,
                               factory=_TracingConnection)
    try:
        c = orvo.cycle("M7-100", "1", 4)
        orvo.con.handed_out.clear()
        if error:
            with pytest.raises(error):
                c.getcycleinterval(n)
        else:
            c.getcycleinterval(n)
        timing = [cur for cur in orvo.con.handed_out if "DESC" in getattr(cur, "sql", "")]
        assert len(timing) == 1 and timing[0] is not orvo.cur
        with pytest.raises(sqlite3.ProgrammingError, match="closed"):
            timing[0].execute("SELECT 1")
    finally:
        orvo.con.close()


# -- information record ----------------------------------------------------------------

def test_information_record(known, known_db, capsys):
    c = known.curve(*CURVE)
    parser = c.get_information()
    assert type(parser) is configparser.ConfigParser
    assert parser.sections() == []
    assert c.info is parser.defaults()
    assert list(c.info) == ["host", "ordernr", "ordername", "productionordercreationtime", "articlenr",
                            "articledescription", "batchcreationtime", "xrangeend", "moldnr",
                            "molddescription", "velaname", "velaserialnr", "description", "rangeymax",
                            "numberofpoints", "ymax", "timeatymax", "channelnr"]
    assert dict(c.info) == {"host": f"sqlite:{known_db}", **RECORD}
    # the reader's own getters interpolate: a lone per-cent sign fails there
    with pytest.raises(configparser.InterpolationSyntaxError):
        parser.get("DEFAULT", "articledescription")
    assert capsys.readouterr() == ("", "")


def test_information_record_from_the_demo_curve(orvo, demo_db):
    c = orvo.curve("M12-200", "2", 12)
    info = c.get_information().defaults()
    assert info["ordernr"] == "M12-200" and info["ordername"] == "2" and info["channelnr"] == "1"
    assert info["numberofpoints"] == str(len(c.getdata()))
    y, x = c.getpeak()
    assert (info["ymax"], info["timeatymax"]) == ("%.2f" % y, "%.2f" % x)
    assert info["rangeymax"] == "%.2f" % c.getyrange()[0]
    assert len(info["batchcreationtime"]) == len(info["productionordercreationtime"]) == 19


def test_information_record_is_replaced_by_each_call(known):
    c = known.curve(*CURVE)
    first = c.get_information()
    second = c.get_information()
    assert first is not second and c.info is second.defaults()
    assert dict(first.defaults()) == dict(second.defaults())
    c.data = pd.DataFrame({"X": [], "Y": []}, dtype=np.float32)   # no peak: the next call fails
    with pytest.raises(ValueError):
        c.get_information()
    assert c.info is second.defaults()


@pytest.mark.parametrize("level, args, missing, lookups", [
    ("order", ("M7-100",), "batch_nr", 0),
    ("batch", ("M7-100", "1"), "getyrange", 5),
    ("cycle", ("M7-100", "1", 2), "getyrange", 5),
])
def test_information_record_needs_a_curve(known, statements, capsys, level, args, missing, lookups):
    obj = getattr(known, level)(*args)
    log = statements(obj)
    with pytest.raises(AttributeError, match=missing):
        obj.get_information()
    assert len(log) == lookups
    assert not hasattr(obj, "info")
    assert capsys.readouterr() == ("", "")


def test_information_record_of_a_curve_without_points(known):
    c = known.curve("M7-100", "1", 3, 1)
    with pytest.raises(ValueError):
        c.get_information()
    assert not hasattr(c, "info")


# -- reference-curve file ------------------------------------------------------------------

def test_reference_text_line_by_line(known):
    c = known.curve(*CURVE)
    text, name = c.get_reference()
    assert text.splitlines() == REFERENCE.splitlines()
    assert text == REFERENCE                       # ends with the line break of the last point
    assert name == "M7-100-1-2"
    assert dict(c.info) == {"host": c.orvo.host, **RECORD}


@pytest.mark.parametrize("job, name", [
    (None, "M7-100-1-2"), ("", "M7-100-1-2"), (0, "M7-100-1-2"), (False, "M7-100-1-2"),
    ("ref", "ref-M7-100-1-2"), (5, "5-M7-100-1-2"),
])
def test_reference_name(known, job, name):
    assert known.curve(*CURVE).get_reference(job=job)[1] == name


def test_save_reference_creates_the_folder_and_overwrites(known, tmp_path):
    c = known.curve(*CURVE)
    folder = tmp_path / "refs" / "2023" / "march"
    assert c.save_reference(str(folder), "ref") is None
    target = folder / "ref-M7-100-1-2.csv"
    assert target.read_bytes() == REFERENCE.encode()
    target.write_text("older and longer text\n" * 100)
    c.save_reference(path=str(folder), job="ref")
    assert target.read_text() == REFERENCE
    assert sorted(p.name for p in folder.iterdir()) == ["ref-M7-100-1-2.csv"]


@pytest.mark.parametrize("path", [None, ""])
def test_save_reference_into_the_working_directory(known, tmp_path, monkeypatch, path):
    work = tmp_path / "work"
    work.mkdir()
    monkeypatch.chdir(work)
    known.curve(*CURVE).save_reference(path)
    assert [p.name for p in work.iterdir()] == ["M7-100-1-2.csv"]
    assert (work / "M7-100-1-2.csv").read_text() == REFERENCE


@pytest.mark.parametrize("make, job, error, shown", [
    (lambda orvo: orvo.curve(*CURVE), "run/a", ValueError, "run/a"),
    (lambda orvo: orvo.curve(*CURVE), "run\0a", ValueError, "run\\x00a"),
    (lambda orvo: orvo.curve("M12/200", "1", 1), None, ValueError, "M12/200"),
    (lambda orvo: orvo.curve("M7-100", "1", 3, 1), None, ValueError, None),   # no points: no peak
], ids=["slash-in-job", "nul-in-job", "slash-in-order", "no-points"])
def test_refused_or_failed_reference_creates_nothing(known_db, edit_db, accessor, tmp_path, monkeypatch,
                                                     make, job, error, shown):
    with edit_db(known_db) as con:
        con.execute("UPDATE ProductionOrder SET OrderNr = 'M12/200' WHERE OrderNr = 'M12-200'")
    monkeypatch.chdir(tmp_path)
    before = sorted(tmp_path.iterdir())
    c = make(accessor(known_db))
    folder = tmp_path / "out" / "refs"
    with pytest.raises(error) as raised:
        c.save_reference(str(folder), job)
    if shown:
        assert shown in str(raised.value)
    with pytest.raises(error):
        c.save_reference(None, job)
    assert sorted(tmp_path.iterdir()) == before


@pytest.mark.parametrize("name", [".", ".."])
def test_dot_names_are_refused(known, tmp_path, name):
    c = known.curve(*CURVE)
    c.get_reference = lambda job=None: (REFERENCE, name)
    folder = tmp_path / "new"
    with pytest.raises(ValueError) as raised:
        c.save_reference(str(folder))
    assert repr(name) in str(raised.value) or name in str(raised.value)
    assert not folder.exists()


# -- point listing ---------------------------------------------------------------------------

SEVEN = [(0.1 * i, 10.0 * i + 0.25) for i in range(7)]
TEN = [(float(i), -float(i) / 3) for i in range(10)]


@pytest.mark.parametrize("pairs, kwargs, expected", [
    (SEVEN, {}, "7\n" + "".join("%.3f\t%.3f\t" % p for p in SEVEN[:5]) + "\n"
     + "".join("%.3f\t%.3f\t" % p for p in SEVEN[5:])),
    (TEN, {}, "10\n" + "".join("%.3f\t%.3f\t" % p for p in TEN[:5]) + "\n"
     + "".join("%.3f\t%.3f\t" % p for p in TEN[5:]) + "\n"),
    ([], {}, "0\n"),
    (SEVEN[:3], {"n": 1}, "3\n0.000\t0.250\t\n0.100\t10.250\t\n0.200\t20.250\t\n"),
    ([(1.23456, -0.0004)], {"precision": 3}, "1\n1.235\t-0.000\t"),
    ([(2.5, 3.5)], {"precision": 0}, "1\n2\t4\t"),
    (TEN, {"n": 4, "precision": 5}, listing(TEN, 4, 5)),
], ids=["seven", "ten", "empty", "one-per-line", "precision-3", "precision-0", "n4-p5"])
def test_printpoints(orvo, capsys, pairs, kwargs, expected):
    assert orvo.order("M7-100").printpoints(table(*pairs), **kwargs) is None
    assert capsys.readouterr().out == expected


def test_printpoints_lists_the_curve_points(known, capsys):
    known.curve(*CURVE).printpoints()
    assert capsys.readouterr().out == "4\n0.500\t-1.250\t1.000\t100.700\t1.500\t0.100\t2.000\t3.000\t"


def test_printpoints_with_zero_per_line(orvo, capsys):
    with pytest.raises(ZeroDivisionError):
        orvo.order("M7-100").printpoints(table(*SEVEN), n=0)
    assert capsys.readouterr().out == "7\n0.000\t0.250\t"


@pytest.mark.parametrize("make, data", [
    (lambda o: o.order("M7-100"), None),
    (lambda o: o.batch("M7-100", "1"), None),
    (lambda o: o.cycle("M7-100", "1", 2), None),
    (lambda o: o.curve("M7-100", "1", 2, 2), pd.DataFrame({"X": [1.0, 2.0]})),
], ids=["order", "batch", "cycle", "no-Y"])
def test_printpoints_without_points_writes_nothing(orvo, capsys, make, data):
    assert make(orvo).printpoints(data) is None
    assert capsys.readouterr() == ("", "")
