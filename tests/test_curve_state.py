"""Curve state of a VelaCurve (points, cursor, intervals, peak), the
evaluation-object results of its cycle, and the accessor's job names, job
paths and evaluation-object cursor."""
import os
import re

import numpy as np
import pandas as pd
import pytest

from dbquery import cycle_key, query


MAXIMUM, VALUE_AT_TIME, INTEGRAL = 12, 1, 18
VT_KEYS = ["Vt", "VtResult", "XatVt"]
MAX_KEYS = ["Ymax", "YmaxResult", "XatYmax", "XReference1", "MaxTa", "MaxTb"]
INTEGRAL_KEYS = ["Integral", "IntegralResult", "IntegralMin", "IntegralMax", "IntegralTa", "IntegralTb"]


# -- helpers -------------------------------------------------------------------------


def stored_points(path, order_nr, batch_nr, cycle_nr, channel_nr):
    (blob,), = query(path, "SELECT CurveDataValues FROM CurveData WHERE CycleID = ? AND ChannelNr = ?",
                     cycle_key(path, order_nr, batch_nr, cycle_nr), channel_nr)
    return np.frombuffer(blob, "<f4").reshape(-1, 2)


def definition(path, batch_id, channel, code, eo_id):
    """X1, X2, Limit1, Limit2 of the first definition row in stored order."""
    return query(path, "SELECT X1, X2, Limit1, Limit2 FROM ProcessDataStatic WHERE BatchID = ?"
                 " AND ChannelNr = ? AND EO_Rtth_Type = ? AND EO_Rtth_Id = ? ORDER BY rowid",
                 batch_id, channel, code, eo_id)[0]


def expected_map(path, cycle_id, channel, code):
    """The value map worked out in Python from the raw rows: first result row in
    stored order whose EOId has a definition of the type."""
    results = query(path, "SELECT ProcessData_EO_ID, BatchID, ChannelNr, EOId, Result, XReference1"
                    " FROM ProcessData_EO WHERE CycleID = ? AND ChannelNr = ? ORDER BY rowid", cycle_id, channel)
    for eo_key, batch_id, channel_nr, eo_id, result, xref in results:
        rows = query(path, "SELECT X1, X2, Limit1, Limit2 FROM ProcessDataStatic WHERE BatchID = ?"
                     " AND ChannelNr = ? AND EO_Rtth_Type = ? AND EO_Rtth_Id = ? ORDER BY rowid",
                     batch_id, channel_nr, code, eo_id)
        if rows:
            x1, x2, limit1, limit2 = rows[0]
            values = [v for v, in query(path, "SELECT Value FROM ProcessValue WHERE ProcessData_EO_ID = ?"
                                        " ORDER BY rowid", eo_key)]
            if code == MAXIMUM:
                return dict(Ymax=values[0], YmaxResult=int(result), XatYmax=values[1] + xref,
                            XReference1=xref, MaxTa=x1, MaxTb=x2)
            if code == VALUE_AT_TIME:
                return dict(Vt=values[0], VtResult=int(result), XatVt=x1)
            return dict(Integral=values[0], IntegralResult=int(result), IntegralMin=limit1,
                        IntegralMax=limit2, IntegralTa=x1, IntegralTb=x2)
    return None


# -- curve points ----------------------------------------------------------------------

def test_getdata_decodes_the_stored_points_once(curve, demo_db, statements):
    log = statements(curve)
    data = curve.getdata()
    assert len(log) == 4
    assert list(data.columns) == ["X", "Y"]
    assert all(data.dtypes == np.float32)
    assert list(data.index) == list(range(len(data)))
    np.testing.assert_array_equal(data[["X", "Y"]].to_numpy(), stored_points(demo_db, "M7-100", 1, 7, 2))
    assert curve.getdata() is data and curve.data is data
    assert len(log) == 4


@pytest.mark.parametrize("own", [None, "not a table"])
def test_getdata_keeps_a_table_the_script_set(curve, statements, own):
    log = statements(curve)
    curve.data = own
    assert curve.getdata() is own
    assert log == []


def test_getdata_failure_leaves_data_absent(small_accessor, edit_db):
    orvo = small_accessor("UPDATE CurveData SET CurveDataValues = x'000000000000'"
                          " WHERE CycleID = :c3 AND ChannelNr = 1")
    c = orvo.curve("M7-100", 1, 3, 1)
    log = []
    c.con.set_trace_callback(log.append)
    for _ in range(2):  # the second call tries the load again
        with pytest.raises(ValueError):
            c.getdata()
        assert not hasattr(c, "data")
    assert len(log) == 8


# -- cursor and intervals -------------------------------------------------------------

@pytest.mark.parametrize("getter, missing", [
    ("getcursorx", "x0"), ("getcursory", "y0"), ("getintervalx", "x1"), ("getintervaly", "y1")])
def test_getters_fail_on_a_fresh_curve(curve, getter, missing):
    with pytest.raises(AttributeError, match=rf"\b{missing}\b"):
        getattr(curve, getter)()


def test_setters_store_values_unchanged(curve):
    marker = object()
    assert curve.setcursorx(1.5) is None
    assert curve.setcursory(y0=marker) is None
    assert curve.setintervalx(5, 1) is None
    assert curve.setintervaly(y2=20, y1=10) is None
    assert curve.getcursorx() == 1.5
    assert curve.getcursory() is marker
    assert curve.getintervalx() == (5, 1)          # start after end is kept as given
    assert curve.getintervaly() == (10, 20)
    curve.setcursorx(-99)                             # outside the x range, replaced
    assert curve.getcursorx() == -99 and curve.x0 == -99


def test_interval_getter_names_the_missing_second_bound(curve):
    curve.x1 = 3.0
    with pytest.raises(AttributeError, match=r"\bx2\b"):
        curve.getintervalx()


# -- evaluation-object cursor on a curve -----------------------------------------------

EO_CURSOR_DB = (
    # Cycle 1 of the batch points its Vt and integral results at definitions of its own ...
    "INSERT INTO ProcessDataStatic(BatchID, ChannelNr, EO_Rtth_Type, EO_Rtth_Id, X1) VALUES (:batch, 1, 1, 5, 1.25)",
    "INSERT INTO ProcessDataStatic(BatchID, ChannelNr, EO_Rtth_Type, EO_Rtth_Id, X1, X2, Limit1, Limit2)"
    " VALUES (:batch, 1, 18, 6, 0.75, 6.5, 1.0, 2.0)",
    "UPDATE ProcessData_EO SET EOId = 5 WHERE CycleID = :c1 AND ChannelNr = 1 AND EOId = 2",
    "UPDATE ProcessData_EO SET EOId = 6 WHERE CycleID = :c1 AND ChannelNr = 1 AND EOId = 3",
    # ... and channel 2 has other windows, so taking the wrong cycle or channel shows.
    "UPDATE ProcessDataStatic SET X1 = X1 + 3, X2 = X2 + 3 WHERE BatchID = :batch AND ChannelNr = 2",
)


@pytest.mark.parametrize("cycle_nr, channel_nr", [(1, 1), (3, 2), (6, None)])
def test_setcursorbyeo_takes_cycle_1_on_the_default_channel(small_accessor, cycle_nr, channel_nr):
    orvo = small_accessor(*EO_CURSOR_DB)
    c = orvo.curve("M7-100", 1, cycle_nr, channel_nr)
    assert c.setcursorbyeo() is None
    assert (c.getcursorx(), *c.getintervalx()) == (1.25, 0.75, 6.5)
    assert not hasattr(c, "y0")


def test_setcursorbyeo_statement_count(curve, demo_db, statements):
    # Vt window: EOId 1 (a maximum) then EOId 2; integral window: EOIds 1, 2, 3.
    log = statements(curve)
    for _ in range(2):  # nothing is kept between calls
        log.clear()
        curve.setcursorbyeo()
        assert len(log) == 31 + 2 + 3
    batch_id = int(curve.batch_id)
    vt_x1 = definition(demo_db, batch_id, 1, VALUE_AT_TIME, 2)[0]
    int_x1, int_x2 = definition(demo_db, batch_id, 1, INTEGRAL, 3)[:2]
    assert (curve.x0, curve.x1, curve.x2) == (vt_x1, int_x1, int_x2)


@pytest.mark.parametrize("eo_id, lookups_of_integral", [(2, 0), (3, 2)], ids=["no-vt", "no-integral"])
def test_setcursorbyeo_without_window_result_changes_nothing(small_accessor, eo_id, lookups_of_integral):
    orvo = small_accessor(f"DELETE FROM ProcessData_EO WHERE CycleID = :c1 AND ChannelNr = 1 AND EOId = {eo_id}")
    c = orvo.curve("M7-100", 1, 3, 2)
    c.setcursorx("x0 before")
    c.setintervalx("x1 before", "x2 before")
    log = []
    c.con.set_trace_callback(log.append)
    with pytest.raises(TypeError):
        c.setcursorbyeo()
    assert (c.x0, c.x1, c.x2) == ("x0 before", "x1 before", "x2 before")
    assert sum("EO_Rtth_Type = 18" in s for s in log) == lookups_of_integral


@pytest.mark.parametrize("times", [lambda: (1.0, 2.0), lambda: (1.0, 2.0, 3.0, 4.0), lambda: 5.0,
                                   lambda: iter([1.0, 2.0, 3.0])], ids=["two", "four", "number", "iterator"])
def test_setcursorbyeo_unpacks_exactly_three_times(orvo, times):
    import pelvaro

    class Own(pelvaro.VelaCurve):
        def getcursorbyeo(self):
            return times()

    c = Own(orvo, "M7-100", "1", 7, 2)
    try:
        t0, t1, t2 = times()
    except (TypeError, ValueError) as failure:
        with pytest.raises(type(failure), match=re.escape(str(failure))):
            c.setcursorbyeo()
        assert not any(hasattr(c, name) for name in ("x0", "x1", "x2"))
    else:
        c.setcursorbyeo()
        assert (c.x0, c.x1, c.x2) == (t0, t1, t2)


def test_setcursorbyeo_failure_on_a_fresh_curve_sets_nothing(small_accessor):
    orvo = small_accessor("DELETE FROM CycleData WHERE CycleID = :c1")
    c = orvo.curve("M7-100", 1, 3, 1)
    with pytest.raises(IndexError):
        c.setcursorbyeo()
    assert not any(hasattr(c, name) for name in ("x0", "x1", "x2"))


# -- peak ----------------------------------------------------------------------------------

def test_getpeak_of_the_stored_points(curve, demo_db):
    points = stored_points(demo_db, "M7-100", 1, 7, 2)
    peak = curve.getpeak()
    assert list(peak.index) == ["Y", "X"]
    y, x = peak                                   # unpacks value first, then time
    i = int(np.argmax(points[:, 1]))
    assert (y, x) == (points[i, 1], points[i, 0])  # a stored point, not interpolated
    assert (peak["Y"], peak["X"]) == (y, x)


@pytest.mark.parametrize("xs, ys, expected", [
    ([0.0, 1.0, 2.0, 3.0], [1.0, 5.0, 5.0, 2.0], (5.0, 1.0)),           # tie: the earlier point
    ([0.0, 1.0, 2.0, 3.0], [np.nan, 3.0, np.nan, 2.5], (3.0, 1.0)),     # missing values skipped
    ([0.5], [-1.25], (-1.25, 0.5)),
], ids=["tie", "missing", "single"])
def test_getpeak_picks_the_first_largest_present_value(curve, xs, ys, expected):
    curve.data = pd.DataFrame({"X": xs, "Y": ys}, dtype=np.float32)
    assert tuple(curve.getpeak()) == expected


def test_getpeak_of_an_empty_table_fails(curve):
    curve.data = pd.DataFrame({"X": [], "Y": []}, dtype=np.float32)
    with pytest.raises(ValueError):
        curve.getpeak()


# -- evaluation-object results ----------------------------------------------------------

def test_processdata_eo_records(curve, demo_db):
    cycle_id = curve.cycle_id
    records = curve.get_processdata_eo()
    columns = [name for _, name, *_ in query(demo_db, "PRAGMA table_info(ProcessData_EO)")]
    rows = query(demo_db, "SELECT * FROM ProcessData_EO WHERE CycleID = ? AND ChannelNr = 2 ORDER BY rowid",
                 int(cycle_id))
    assert len(records) == len(rows) == 3
    for record, row in zip(records, rows):
        assert type(record).__name__ == "ProcessData_EO"
        assert record._fields == tuple(columns)
        assert tuple(record) == pytest.approx(row)
        # integer and real columns share one float array: keys come back as whole floats
        assert all(isinstance(v, float) for v in record)
        assert record.ProcessData_EO_ID == int(record.ProcessData_EO_ID)
        assert record.EOId == record[columns.index("EOId")]
    assert [r.EOId for r in records] == [1.0, 2.0, 3.0]


@pytest.mark.parametrize("getter, code, keys", [
    ("get_eo_max", MAXIMUM, MAX_KEYS), ("get_eo_vt", VALUE_AT_TIME, VT_KEYS),
    ("get_eo_integral", INTEGRAL, INTEGRAL_KEYS)])
def test_value_maps_of_the_demo_results(curve, demo_db, statements, getter, code, keys):
    log = statements(curve)
    value_map = getattr(curve, getter)()
    assert list(value_map) == keys
    expected = expected_map(demo_db, int(curve.cycle_id), 2, code)
    assert value_map == pytest.approx(expected)
    assert type(value_map[keys[1]]) is int
    # keys taken from float fields are bound as integers
    assert not [s for s in log if re.search(r"\d\.0\b", s)]
    # point load, listing, one lookup per record up to the match (EOIds 1, 2, 3), values
    assert len(log) == 4 + 1 + {MAXIMUM: 1, VALUE_AT_TIME: 2, INTEGRAL: 3}[code] + 1
    assert curve.data is curve.getdata()


def test_value_maps_are_new_at_every_call(curve, statements):
    first = curve.get_eo_vt()
    log = statements(curve)
    second = curve.get_eo_vt()
    assert first == second and first is not second
    assert len(log) == 1 + 2 + 1


def test_maximum_map_of_known_values(small_accessor):
    orvo = small_accessor(
        "UPDATE ProcessData_EO SET XReference1 = 1.5 WHERE CycleID = :c3 AND ChannelNr = 1 AND EOId = 1",
        "DELETE FROM ProcessValue WHERE ProcessData_EO_ID IN"
        " (SELECT ProcessData_EO_ID FROM ProcessData_EO WHERE CycleID = :c3 AND ChannelNr = 1 AND EOId = 1)",
        # a third value row is ignored
        "INSERT INTO ProcessValue(ProcessData_EO_ID, Value) SELECT ProcessData_EO_ID, v FROM ProcessData_EO,"
        " (SELECT 812.5 AS v UNION ALL SELECT 0.25 UNION ALL SELECT 99.0)"
        " WHERE CycleID = :c3 AND ChannelNr = 1 AND EOId = 1",
    )
    c = orvo.curve("M7-100", 1, 3, 1)
    x1, x2 = definition(orvo.db_path, orvo.db_keys["batch"], 1, MAXIMUM, 1)[:2]
    value_map = c.get_eo_max()
    assert value_map == {"Ymax": 812.5, "YmaxResult": 1, "XatYmax": 1.75, "XReference1": 1.5,
                         "MaxTa": x1, "MaxTb": x2}
    assert list(value_map) == MAX_KEYS and type(value_map["YmaxResult"]) is int


def test_first_definition_row_supplies_the_window(small_accessor):
    orvo = small_accessor("INSERT INTO ProcessDataStatic"
                          " VALUES (0, :batch, 1, 18, 3, 0.3, 8.0, NULL, NULL, 10.0, 20.0)")
    value_map = orvo.curve("M7-100", 1, 3, 1).get_eo_integral()
    assert {k: value_map[k] for k in INTEGRAL_KEYS[2:]} == {
        "IntegralMin": 10.0, "IntegralMax": 20.0, "IntegralTa": 0.3, "IntegralTb": 8.0}


def test_first_result_with_a_definition_wins(small_accessor):
    # EOId 1 (the maximum result, listed first) now also has a Vt definition.
    orvo = small_accessor("INSERT INTO ProcessDataStatic(BatchID, ChannelNr, EO_Rtth_Type, EO_Rtth_Id, X1)"
                          " VALUES (:batch, 1, 1, 1, 4.5)")
    c = orvo.curve("M7-100", 1, 3, 1)
    c.getdata()
    log = []
    c.con.set_trace_callback(log.append)
    value_map = c.get_eo_vt()
    assert len(log) == 1 + 1 + 1 and "EO_Rtth_Id = 2" not in " ".join(log)
    assert value_map["XatVt"] == 4.5 and value_map["Vt"] == c.get_eo_max()["Ymax"]


def test_cycle_without_results(small_accessor, statements):
    orvo = small_accessor("DELETE FROM ProcessData_EO WHERE CycleID = :c3 AND ChannelNr = 1")
    c = orvo.curve("M7-100", 1, 3, 1)
    log = statements(c)
    assert c.get_processdata_eo() == []
    assert len(log) == 1
    log.clear()
    assert c.get_eo_max() is None
    assert len(log) == 4 + 1             # point load and listing, nothing more
    assert hasattr(c, "data")
    log.clear()
    assert c.get_eo_vt() is None and c.get_eo_integral() is None
    assert len(log) == 2


def test_results_defined_with_other_types_only(small_accessor, statements):
    orvo = small_accessor("DELETE FROM ProcessDataStatic"
                          " WHERE BatchID = :batch AND ChannelNr = 1 AND EO_Rtth_Type = 18")
    c = orvo.curve("M7-100", 1, 3, 1)
    c.getdata()
    log = statements(c)
    assert c.get_eo_integral() is None
    assert len(log) == 1 + 3
    assert c.get_eo_vt() is not None


@pytest.mark.parametrize("sql, getter, error", [
    ("DELETE FROM ProcessValue WHERE ProcessData_EO_ID IN (SELECT ProcessData_EO_ID FROM ProcessData_EO"
     " WHERE CycleID = :c3 AND ChannelNr = 1 AND EOId = 2)", "get_eo_vt", IndexError),
    ("DELETE FROM ProcessValue WHERE ProcessValueID IN (SELECT max(ProcessValueID) FROM ProcessValue"
     " JOIN ProcessData_EO USING (ProcessData_EO_ID) WHERE CycleID = :c3 AND ChannelNr = 1 AND EOId = 1)",
     "get_eo_max", KeyError),
    ("UPDATE ProcessData_EO SET Result = NULL WHERE CycleID = :c3 AND ChannelNr = 1 AND EOId = 3",
     "get_eo_integral", ValueError),
], ids=["no-value-rows", "one-maximum-value-row", "result-missing"])
def test_broken_results_fail(small_accessor, sql, getter, error):
    orvo = small_accessor(sql)
    with pytest.raises(error):
        getattr(orvo.curve("M7-100", 1, 3, 1), getter)()


# -- job names, job paths and the evaluation-object cursor of the accessor ----------------

@pytest.mark.parametrize("args, name", [
    (("M7-100", 2, 5), "M7-100-2-1"),
    (("M7-100", 2, 5, 0), "M7-100-2-1"),
    (("M7-100", "2", 11, 2), "M7-100-2-2"),
    (("M12-200", "1", 1, None), "M12-200-1-1"),
])
def test_getjobname(orvo, args, name):
    assert orvo.getjobname(*args) == name


def test_getjobname_by_keyword_and_of_a_missing_cycle(orvo):
    assert orvo.getjobname(order_nr="M7-100", batch_nr=1, cycle_nr=3, channel_nr=2) == "M7-100-1-2"
    with pytest.raises(IndexError):
        orvo.getjobname("M7-100", 1, 999)       # the cycle must exist though it is not in the name


def test_default_channel_follows_the_channel_list(small_accessor):
    orvo = small_accessor("DELETE FROM ChannelInfo WHERE BatchID = :batch AND ChannelNr = 1",
                          "INSERT INTO ChannelInfo VALUES (:batch, 1, 2000.0, 'bar')",
                          *EO_CURSOR_DB[-1:])
    assert orvo.getjobname("M7-100", 1, 4) == orvo.getjobname("M7-100", 1, 4, 0) == "M7-100-1-2"
    batch_id = orvo.db_keys["batch"]
    vt_x1 = definition(orvo.db_path, batch_id, 2, VALUE_AT_TIME, 2)[0]
    int_x1, int_x2 = definition(orvo.db_path, batch_id, 2, INTEGRAL, 3)[:2]
    assert orvo.getcursorbyeo("M7-100", 1) == (vt_x1, int_x1, int_x2)
    assert vt_x1 != definition(orvo.db_path, batch_id, 1, VALUE_AT_TIME, 2)[0]


def test_getjobpath(orvo, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    assert orvo.getjobpath("run", "M7-100", 1, 3) == os.path.join("out", "run", "M7-100-1-1")
    absolute = str(tmp_path / "jobs")
    assert orvo.getjobpath(absolute, "M7-100", 1, 3, 2) == os.path.join(absolute, "M7-100-1-2")
    orvo.outpath = str(tmp_path / "mine")
    assert orvo.getjobpath("run", "M7-100", 1, 3) == os.path.join(str(tmp_path), "mine", "run", "M7-100-1-1")
    assert list(tmp_path.iterdir()) == []
    with pytest.raises(TypeError):
        orvo.getjobpath(None, "M7-100", 1, 3)


def test_getcursorbyeo(small_accessor):
    orvo = small_accessor(*EO_CURSOR_DB)
    assert orvo.getcursorbyeo("M7-100", 1) == (1.25, 0.75, 6.5)
    assert orvo.getcursorbyeo(order_nr="M7-100", batch_nr="1") == (1.25, 0.75, 6.5)
    assert orvo.cycle("M7-100", 1, 5).getcursorbyeo() == (1.25, 0.75, 6.5)
    # an integer first argument is a cycle key, the second a channel number
    cycle_in_batch, = query(orvo.db_path, "SELECT max(CycleID) FROM CycleData WHERE BatchID = ?",
                            orvo.db_keys["batch"])[0]
    assert orvo.getcursorbyeo(cycle_in_batch, 2) == (1.25, 0.75, 6.5)
    assert orvo.getcursorbyeo("M7-100", 2) != (1.25, 0.75, 6.5)


def test_getcursorbyeo_without_vt_window_stops_before_the_integral(small_accessor, statements):
    orvo = small_accessor("DELETE FROM ProcessDataStatic WHERE BatchID = :batch AND ChannelNr = 1 AND EO_Rtth_Type = 1")
    log = statements(orvo)
    with pytest.raises(TypeError):
        orvo.getcursorbyeo("M7-100", 1)
    assert log and not any("EO_Rtth_Type = 18" in s for s in log)


def test_getcursorbyeo_without_cycle_1(small_accessor):
    orvo = small_accessor("DELETE FROM CycleData WHERE CycleID = :c1")
    with pytest.raises(IndexError):
        orvo.getcursorbyeo("M7-100", 1)
