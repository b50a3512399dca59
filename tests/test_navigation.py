"""The navigation base VelaHub and the navigation objects VelaOrder, VelaBatch, VelaCycle, VelaCurve.

Forwarding to the accessor, steps between levels, the level lookups and listings,
the constructors (attributes in order, statements in order, failures at their step),
calls, firstcycle, lastcycle, firstcurve, setreference, getcycledata and getyrange.
"""
import os
import sqlite3
import types

import numpy as np
import pandas as pd
import pytest

import pelvaro
from dbquery import cycle_key, query, tables

PO, BATCH, CYCLE, CURVE, INFO, JOIN = ("ProductionOrder", "Batch", "CycleData", "CurveData", "ChannelInfo",
                                       "Batch+CycleData")
ORDER_STATEMENTS = [PO]
BATCH_STATEMENTS = [PO, PO, BATCH]
CYCLE_STATEMENTS = [PO, PO, BATCH, PO, BATCH, CYCLE]
CURVE_STATEMENTS = CYCLE_STATEMENTS + [INFO, PO, BATCH, CYCLE, CURVE, JOIN, BATCH, INFO]

ATTRIBUTES = {
    "VelaOrder": ["orvo", "con", "cur", "order_nr", "po_id"],
    "VelaBatch": ["orvo", "con", "cur", "order_nr", "batch_nr", "po_id", "batch_id"],
    "VelaCycle": ["orvo", "con", "cur", "order_nr", "batch_nr", "cycle_nr", "po_id", "batch_id", "cycle_id"],
    "VelaCurve": ["orvo", "con", "cur", "order_nr", "batch_nr", "cycle_nr", "po_id", "batch_id", "cycle_id",
                  "channel_nrs", "channel_first", "channel_nr", "curve_id", "record", "xrange", "xunit",
                  "yrange", "yunit"],
}


def stored_keys(path, order_nr, batch_nr=None, cycle_nr=None, channel_nr=None):
    """(po_id, batch_id, cycle_id, curve_id) of the numbers, as far as given."""
    (po_id,), = query(path, "SELECT ProductionOrderID FROM ProductionOrder WHERE OrderNr = ?", order_nr)
    found = [po_id]
    if batch_nr is not None:
        found += query(path, "SELECT BatchID FROM Batch WHERE ProductionOrderID = ? AND BatchNr = ?",
                       po_id, str(batch_nr))[0]
    if cycle_nr is not None:
        found += query(path, "SELECT CycleID FROM CycleData WHERE BatchID = ? AND CycleNr = ?",
                       found[1], cycle_nr)[0]
    if channel_nr is not None:
        found += query(path, "SELECT CurveDataID FROM CurveData WHERE CycleID = ? AND ChannelNr = ?",
                       found[2], channel_nr)[0]
    return found


class StandInAccessor:
    """Stands in for an accessor: every operation asked of it records its call."""

    def __init__(self):
        self.calls = []
        self.result = object()

    def __getattr__(self, name):
        def operation(*args, **kwargs):
            self.calls.append((name, args, kwargs))
            return self.result
        return operation


@pytest.fixture
def levels(orvo):
    """One object of each level, all of order M7-101, batch 2, cycle 4, channel 2."""
    return {"order": orvo.order("M7-101"), "batch": orvo.batch("M7-101", 2),
            "cycle": orvo.cycle("M7-101", 2, 4), "curve": orvo.curve("M7-101", 2, 4, 2)}


# -- forwarding and steps ------------------------------------------------------------------------


@pytest.mark.parametrize("operation, args, call", [
    ("getpoid", (), ("getpoid", ("O",))),
    ("getbatchid", (), ("getbatchid", ("O", "B"))),
    ("getcycleid", (), ("getcycleid", ("O", "B", "C"))),
    ("getcurveid", (), ("getcurveid", ("O", "B", "C", "H"))),
    ("getcurvedata", (), ("getcurvedata", ("O", "B", "C", "H"))),
    ("order", ("M12-200",), ("order", ("M12-200",))),
    ("batch", (7,), ("batch", ("O", 7))),
    ("cycle", (5,), ("cycle", ("O", "B", 5))),
    ("curve", (), ("curve", ("O", "B", "C", None))),
    ("curve", (0,), ("curve", ("O", "B", "C", 0))),
    ("getjobname", (), ("getjobname", ("O", "B", "C", "H"))),
    ("getjobpath", ("run",), ("getjobpath", ("run", "O", "B", "C", "H"))),
    ("getcursorbyeo", (), ("getcursorbyeo", ("O", "B"))),
])
def test_forwarding_passes_the_objects_numbers(levels, statements, operation, args, call):
    curve = levels["curve"]
    curve.orvo = recorder = StandInAccessor()
    curve.order_nr, curve.batch_nr, curve.cycle_nr, curve.channel_nr = "O", "B", "C", "H"
    log = statements(curve)
    assert getattr(curve, operation)(*args) is recorder.result
    assert recorder.calls == [(*call, {})]
    assert log == []


def test_steps_and_forwarders_take_keywords(levels):
    cycle = levels["cycle"]
    cycle.orvo = recorder = StandInAccessor()
    cycle.curve(channel_nr=3)
    cycle.cycle(cycle_nr=1)
    cycle.batch(batch_nr="1")
    cycle.order(order_nr="M7-100")
    levels["curve"].orvo = recorder
    levels["curve"].getjobpath(job="run")
    assert [c[:2] for c in recorder.calls] == [
        ("curve", ("M7-101", "2", 4, 3)), ("cycle", ("M7-101", "2", 1)), ("batch", ("M7-101", "1")),
        ("order", ("M7-100",)), ("getjobpath", ("run", "M7-101", "2", 4, 2))]


@pytest.mark.parametrize("level, operation, args, missing", [
    ("order", "getbatchid", (), "batch_nr"),
    ("order", "cycle", (1,), "batch_nr"),
    ("order", "getcursorbyeo", (), "batch_nr"),
    ("order", "curve", (), "batch_nr"),
    ("order", "getcurvedata", (), "batch_nr"),
    ("order", "getjobpath", ("run",), "batch_nr"),
    ("order", "getxrange", (), "batch_id"),
    ("order", "getchannelnrs", (), "batch_id"),
    ("order", "getcyclenrs", (), "batch_id"),
    ("order", "getcycleids", (), "batch_id"),
    ("batch", "getcycleid", (), "cycle_nr"),
    ("batch", "curve", (1,), "cycle_nr"),
    ("batch", "getcurveid", (), "cycle_nr"),
    ("batch", "gettotalresult", (), "cycle_nr"),
    ("batch", "getvelaid", (), "cycle_id"),
    ("cycle", "getcurveid", (), "channel_nr"),
    ("cycle", "getcurvedata", (), "channel_nr"),
    ("cycle", "getjobname", (), "channel_nr"),
    ("cycle", "getjobpath", ("run",), "channel_nr"),
    ("bare", "getpoid", (), "orvo"),
    ("bare", "order", ("M7-100",), "orvo"),
    ("bare", "getcursorbyeo", (), "orvo"),
    ("bare", "getxrange", (), "cur"),
    ("bare", "getordernrs", (), "con"),
    ("bare", "getbatchnrs", (), "con"),
])
def test_level_without_attribute_fails_before_any_query(orvo, levels, statements, level, operation, args,
                                                        missing):
    obj = pelvaro.VelaHub() if level == "bare" else levels[level]
    log = statements(orvo)
    with pytest.raises(AttributeError, match=f"'{missing}'"):
        getattr(obj, operation)(*args)
    assert log == []


def test_class_tree():
    assert pelvaro.VelaHub.__bases__ == (object,)
    for name in ("VelaOrder", "VelaBatch", "VelaCycle"):
        assert getattr(pelvaro, name).__bases__ == (pelvaro.VelaHub,)
    assert pelvaro.VelaCurve.__bases__ == (pelvaro.VelaHub, pelvaro.VelaDraw, pelvaro.VelaReport)
    assert vars(pelvaro.VelaHub()) == {}


def test_steps_between_levels(orvo, levels):
    curve = levels["curve"]
    default = curve.curve()
    assert type(default) is pelvaro.VelaCurve and default is not curve
    assert (default.cycle_id, default.channel_nr) == (curve.cycle_id, 1)
    assert curve.curve(0).channel_nr == 1 and curve.curve(2).curve_id == curve.curve_id
    other = curve.cycle(5)
    assert type(other) is pelvaro.VelaCycle and (other.batch_id, other.cycle_nr) == (curve.batch_id, 5)
    batch = levels["order"].batch(1)
    assert type(batch) is pelvaro.VelaBatch and (batch.order_nr, batch.batch_nr) == ("M7-101", "1")
    order = curve.order("M12-200")
    assert type(order) is pelvaro.VelaOrder and order.order_nr == "M12-200"
    assert all(o.orvo is orvo and o.cur is orvo.cur for o in (default, other, batch, order))


def test_job_name_and_path(levels, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    curve = levels["curve"]
    assert curve.getjobname() == "M7-101-2-2"
    assert curve.curve().getjobname() == "M7-101-2-1"
    assert curve.getjobpath("run") == os.path.join("out", "run", "M7-101-2-2")
    assert os.listdir(tmp_path) == []


def test_cursor_by_eo_depends_on_order_and_batch_only(levels, demo_db):
    batch_id = levels["batch"].batch_id
    (t0,), = query(demo_db, "SELECT X1 FROM ProcessDataStatic WHERE BatchID = ? AND ChannelNr = 1 "
                            "AND EO_Rtth_Type = 1", int(batch_id))
    (t1, t2), = query(demo_db, "SELECT X1, X2 FROM ProcessDataStatic WHERE BatchID = ? AND ChannelNr = 1 "
                               "AND EO_Rtth_Type = 18", int(batch_id))
    for level in ("batch", "cycle", "curve"):
        assert levels[level].getcursorbyeo() == (t0, t1, t2)


# -- level lookups and listings --------------------------------------------------------------------

LOOKUPS = [
    # level, operation, statement run directly for the expected value, how the result is taken, table read
    ("batch", "getxrange", "SELECT XRange, XUnit FROM Batch WHERE BatchID = :batch_id", "row", BATCH),
    ("curve", "getxrange", "SELECT XRange, XUnit FROM Batch WHERE BatchID = :batch_id", "row", BATCH),
    ("batch", "getchannelnrs", "SELECT ChannelNr FROM ChannelInfo WHERE BatchID = :batch_id", "column", INFO),
    ("cycle", "gettotalresult", "SELECT TotalResult FROM CycleData WHERE BatchID = :batch_id "
                                "AND CycleNr = :cycle_nr", "scalar", CYCLE),
    ("curve", "gettotalresult", "SELECT TotalResult FROM CycleData WHERE BatchID = :batch_id "
                                "AND CycleNr = :cycle_nr", "scalar", CYCLE),
    ("cycle", "getvelaid", "SELECT VelaID FROM Batch WHERE BatchID = :batch_id", "scalar", JOIN),
    ("order", "getbatchnrs", "SELECT BatchNr FROM Batch WHERE ProductionOrderID = :po_id", "tuple", BATCH),
    ("curve", "getbatchids", "SELECT BatchID FROM Batch WHERE ProductionOrderID = :po_id", "tuple", BATCH),
    ("batch", "getcycleids", "SELECT CycleID FROM CycleData WHERE BatchID = :batch_id", "column", CYCLE),
    ("cycle", "getcyclenrs", "SELECT CycleNr FROM CycleData WHERE BatchID = :batch_id", "column", CYCLE),
    ("order", "getordernrs", "SELECT OrderNr FROM ProductionOrder WHERE OrderNr = :order_nr", "column", PO),
    ("curve", "getpoids", "SELECT ProductionOrderID FROM ProductionOrder WHERE OrderNr = :order_nr",
     "column", PO),
]


@pytest.mark.parametrize("level, operation, sql, taken, table", LOOKUPS)
def test_level_lookups(levels, demo_db, statements, level, operation, sql, taken, table):
    obj = levels[level]
    numbers = {name: getattr(obj, name, None) for name in ("po_id", "batch_id", "cycle_nr", "order_nr")}
    con = sqlite3.connect(demo_db)
    try:
        cursor = con.execute(sql, {k: int(v) if isinstance(v, np.integer) else v for k, v in numbers.items()})
        column = cursor.description[0][0]
        rows = cursor.fetchall()
    finally:
        con.close()
    log = statements(obj)
    result = getattr(obj, operation)()
    assert tables(log) == [table]
    if taken == "row":
        assert type(result) is tuple and result == rows[0]
    elif taken == "scalar":
        assert result == rows[0][0]
    elif taken == "tuple":
        assert type(result) is tuple and result == tuple(r[0] for r in rows) and len(result) > 1
    else:
        assert isinstance(result, pd.Series) and result.name == column
        assert result.tolist() == [r[0] for r in rows] and len(rows) > 0
        assert result.index.tolist() == list(range(len(rows)))


def test_order_patterns_on_the_accessors_connection_in_server_order(make_db, edit_db, accessor):
    path = make_db(orders=5)
    with edit_db(path) as con:
        con.execute("UPDATE ProductionOrder SET OrderNr = 'M7-102' WHERE ProductionOrderID = 1")
        con.execute("INSERT INTO ProductionOrder(ProductionOrderID, OrderNr) VALUES (9, 'M7-101')")
    orvo = accessor(path)
    orvo.con.execute("PRAGMA case_sensitive_like = ON")   # LIKE walks the OrderNr index, in number order
    order = orvo.order("M7-101")
    assert order.getordernrs().tolist() == ["M7-101", "M7-101"]
    assert order.getpoids().tolist() == [2, 9]
    assert order.getordernrs("").tolist() == []
    assert order.getordernrs("M7-%").tolist() == ["M7-101", "M7-101", "M7-102"]     # not by key
    assert order.getpoids(order_nr="M7-%").tolist() == [2, 9, 1]
    assert order.getordernrs("M%-_0_").tolist() == ["M12-200", "M12-201", "M3-300", "M7-101", "M7-101",
                                                     "M7-102"]
    assert order.getordernrs(0).tolist() == []
    assert len(pelvaro.Orvo2005.getordernrs()) == 3      # the class-wide database is another one


def test_empty_listings(small_accessor):
    orvo = small_accessor("DELETE FROM Batch WHERE ProductionOrderID = 3", "DELETE FROM CycleData WHERE BatchID = 2",
                          "DELETE FROM ChannelInfo WHERE BatchID = 2")
    order, batch = orvo.order("M12-200"), orvo.batch("M7-100", "2")
    assert order.getbatchnrs() == () and order.getbatchids() == ()
    for listed, name in ((batch.getcycleids(), "CycleID"), (batch.getcyclenrs(), "CycleNr"),
                         (batch.getchannelnrs(), "ChannelNr")):
        assert isinstance(listed, pd.Series) and listed.name == name and len(listed) == 0


def test_lookups_without_row(levels, statements):
    cycle, batch = levels["cycle"], levels["batch"]
    xrange = batch.getxrange()
    batch.batch_id = 10 ** 6
    with pytest.raises(IndexError, match="batch 1000000"):
        batch.getxrange()
    cycle.cycle_nr = 99
    with pytest.raises(IndexError):
        cycle.gettotalresult()
    cycle.cycle_id = 10 ** 6
    with pytest.raises(IndexError):
        cycle.getvelaid()
    batch.batch_id = cycle.batch_id
    assert batch.getxrange() == xrange                    # the shared cursor stays usable


def test_lookups_query_again_at_every_call(small_db, edit_db, accessor):
    orvo = accessor(small_db)
    curve = orvo.curve("M7-100", "1", 2, 2)
    assert curve.getyrange() == (curve.yrange, curve.yunit) == (1000.0, "bar")
    assert curve.getcyclenrs().tolist() == [1, 2, 3, 4, 5, 6]
    with edit_db(small_db) as con:
        con.execute("UPDATE ChannelInfo SET Range = 250, Unit = 'psi' WHERE BatchID = 1 AND ChannelNr = 2")
        con.execute("INSERT INTO CycleData(BatchID, CycleNr) VALUES (1, 7)")
    assert curve.getyrange() == (250.0, "psi")
    assert (curve.yrange, curve.yunit) == (1000.0, "bar")
    assert curve.getcyclenrs().tolist() == [1, 2, 3, 4, 5, 6, 7]


# -- constructors ----------------------------------------------------------------------------------


@pytest.mark.parametrize("cls, args, read", [
    ("VelaOrder", ("M7-101",), ORDER_STATEMENTS),
    ("VelaBatch", ("M7-101", 2), BATCH_STATEMENTS),
    ("VelaCycle", ("M7-101", 2, 4), CYCLE_STATEMENTS),
    ("VelaCurve", ("M7-101", 2, 4, 2), CURVE_STATEMENTS),
])
def test_constructor_attributes_keys_and_statements(orvo, demo_db, statements, cls, args, read):
    log = statements(orvo)
    obj = getattr(pelvaro, cls)(orvo, *args)
    assert tables(log) == read
    assert list(vars(obj)) == ATTRIBUTES[cls]
    assert obj.orvo is orvo and obj.con is orvo.con and obj.cur is orvo.cur
    assert obj.order_nr is args[0]
    expected = stored_keys(demo_db, *args)
    for name, key in zip(("po_id", "batch_id", "cycle_id", "curve_id"), expected):
        assert getattr(obj, name) == key and isinstance(getattr(obj, name), np.integer)
    if len(args) > 1:
        assert obj.batch_nr == "2"
    if len(args) > 2:
        assert obj.cycle_nr is args[2]


def test_curve_attributes(orvo, demo_db):
    curve = pelvaro.VelaCurve(orvo=orvo, order_nr="M7-101", batch_nr="2", cycle_nr=4, channel_nr=2)
    assert isinstance(curve.channel_nrs, pd.Series) and curve.channel_nrs.tolist() == [1, 2]
    assert (curve.channel_first, curve.channel_nr) == (1, 2)
    (x_range, x_unit), = query(demo_db, "SELECT XRange, XUnit FROM Batch WHERE BatchID = ?", int(curve.batch_id))
    assert (curve.xrange, curve.xunit, curve.yrange, curve.yunit) == (x_range, x_unit, 1000.0, "bar")
    record = curve.record
    columns = [c[1] for table in (BATCH, CYCLE) for c in query(demo_db, f"PRAGMA table_info({table})")]
    assert isinstance(record, pd.Series) and record.index.tolist() == columns
    assert list(record.index).count("BatchID") == 2
    assert (record["CycleID"], record["CycleNr"], record["BatchNr"]) == (curve.cycle_id, 4, "2")


def test_curve_ranges_are_read_on_the_shared_cursor(orvo, statements):
    executed = []

    class Cursor(sqlite3.Cursor):
        def execute(self, sql, *args):
            executed.append(sql)
            return super().execute(sql, *args)
    orvo.cur = orvo.con.cursor(Cursor)
    log = statements(orvo)
    curve = orvo.curve("M7-100", "1", 3)
    assert curve.cur is orvo.cur
    assert tables(executed) == [BATCH, INFO] and "XRange" in executed[0] and "Range" in executed[1]
    assert tables(log) == CURVE_STATEMENTS
    executed.clear()
    assert curve.getxrange() == (10.0, "s") and curve.getyrange() == (2000.0, "bar")
    assert tables(executed) == [BATCH, INFO]


@pytest.mark.parametrize("channel", [None, 0, False])
def test_curve_without_channel_takes_the_default(orvo, statements, channel):
    log = statements(orvo)
    curve = pelvaro.VelaCurve(orvo, "M7-100", "1", 3, channel)
    assert curve.channel_nr == curve.channel_first == 1
    assert tables(log) == CURVE_STATEMENTS


def test_channel_idx_of_the_accessor_picks_the_default(orvo):
    before = orvo.curve("M7-100", "1", 3)
    orvo.channel_idx = 1
    after = orvo.curve("M7-100", "1", 3)
    assert (after.channel_first, after.channel_nr) == (2, 2)
    assert before.channel_nr == 1
    assert orvo.curve("M7-100", "1", 3, 1).channel_first == 2


def test_default_channel_follows_the_server_order_of_the_channel_list(small_accessor):
    orvo = small_accessor("UPDATE ChannelInfo SET ChannelNr = 3 - ChannelNr, Range = 3000 - Range WHERE BatchID = 1")
    cycle = orvo.cycle("M7-100", 1, 2)
    curve = cycle.firstcurve()
    assert curve.channel_nrs.tolist() == [2, 1]
    assert type(curve) is pelvaro.VelaCurve and (curve.cycle_id, curve.channel_nr) == (cycle.cycle_id, 2)
    assert (curve.yrange, curve.yunit) == (1000.0, "bar")


@pytest.mark.parametrize("edit, channel_idx, cls, args, error, ran", [
    (None, 0, "VelaOrder", ("M9-999",), IndexError, 1),
    (None, 0, "VelaBatch", ("M7-100", "9"), IndexError, 3),
    (None, 0, "VelaCycle", ("M7-100", "1", 99), IndexError, 6),
    (None, 0, "VelaCurve", ("M9-999", "1", 1, 1), IndexError, 1),
    (None, 0, "VelaCurve", ("M7-100", "9", 1, 1), IndexError, 3),
    (None, 0, "VelaCurve", ("M7-100", "1", 99, 1), IndexError, 6),
    ("DELETE FROM ChannelInfo WHERE BatchID = 1", 0, "VelaCurve", ("M7-100", "1", 1, 1), IndexError, 7),
    (None, 2, "VelaCurve", ("M7-100", "1", 1, 1), KeyError, 7),
    (None, -1, "VelaCurve", ("M7-100", "1", 1, None), KeyError, 7),
    (None, 0, "VelaCurve", ("M7-100", "1", 1, 3), IndexError, 11),
    ("INSERT INTO CurveData(CycleID, ChannelNr, CurveDataValues) "
     "SELECT CycleID, 3, x'' FROM CycleData WHERE BatchID = 1 AND CycleNr = 1", 0,
     "VelaCurve", ("M7-100", "1", 1, 3), IndexError, 14),
], ids=["order", "batch", "cycle", "curve order", "curve batch", "curve cycle", "no channel list",
        "channel_idx too large", "channel_idx negative", "no curve", "no channel range"])
def test_constructor_fails_at_its_step(small_accessor, statements, edit, channel_idx, cls, args, error, ran):
    orvo = small_accessor(edit) if edit else small_accessor()
    orvo.channel_idx = channel_idx
    log = statements(orvo)
    with pytest.raises(error):
        getattr(pelvaro, cls)(orvo, *args)
    assert len(log) == ran
    assert orvo.order("M7-100").po_id == 1                 # the accessor stays usable


@pytest.mark.parametrize("present, missing", [({"cur": None}, "con"), ({"con": None}, "cur")])
def test_constructor_needs_the_accessors_connection_and_cursor(present, missing):
    obj = pelvaro.VelaOrder.__new__(pelvaro.VelaOrder)
    with pytest.raises(AttributeError, match=missing):
        obj.__init__(types.SimpleNamespace(**present), "M7-100")
    assert vars(obj) == {}


# -- calls and own steps ---------------------------------------------------------------------------


def test_calling_an_object_makes_another_of_its_level(orvo, levels):
    order = levels["order"]("M12-200")
    assert type(order) is pelvaro.VelaOrder and (order.order_nr, order.po_id) == ("M12-200", 3)
    same = levels["order"]("M7-101")
    assert same is not levels["order"] and same.po_id == levels["order"].po_id
    batch = levels["batch"](1)
    assert type(batch) is pelvaro.VelaBatch and (batch.order_nr, batch.batch_nr) == ("M7-101", "1")
    cycle = levels["cycle"](6)
    assert type(cycle) is pelvaro.VelaCycle and (cycle.batch_id, cycle.cycle_nr) == (levels["cycle"].batch_id, 6)
    curve = levels["curve"](None)
    assert type(curve) is pelvaro.VelaCurve and (curve.cycle_id, curve.channel_nr) == (levels["curve"].cycle_id, 1)
    assert levels["curve"](2).curve_id == levels["curve"].curve_id
    with pytest.raises(TypeError):
        levels["curve"]()
    with pytest.raises(TypeError):
        levels["batch"](1, 2)


def test_first_and_last_cycle_in_server_order(small_accessor, statements):
    orvo = small_accessor("DROP INDEX ix_CycleData_Batch",      # cycles then come in stored order
                          "DELETE FROM CycleData WHERE BatchID = 1 AND CycleNr > 3",
                          "UPDATE CycleData SET CycleNr = CASE CycleNr WHEN 1 THEN 5 WHEN 2 THEN 3 ELSE 9 END "
                          "WHERE BatchID = 1",
                          "DELETE FROM CycleData WHERE BatchID = 2 AND CycleNr <> 4",
                          "DELETE FROM CycleData WHERE BatchID = 3")
    batch = orvo.batch("M7-100", 1)
    assert batch.getcyclenrs().tolist() == [5, 3, 9]
    log = statements(orvo)
    first = batch.firstcycle()
    assert tables(log) == [CYCLE] + CYCLE_STATEMENTS
    assert type(first) is pelvaro.VelaCycle and first.cycle_nr == 5
    assert batch.lastcycle().cycle_nr == 9
    single = orvo.batch("M7-100", 2)
    assert single.firstcycle().cycle_nr == single.lastcycle().cycle_nr == 4
    empty = orvo.batch("M7-101", 1)
    for step in (empty.firstcycle, empty.lastcycle):
        with pytest.raises(IndexError):
            step()


@pytest.fixture
def reference_setup(orvo, demo_db):
    curve = orvo.curve("M7-100", "1", 3, 2)
    key = cycle_key(demo_db, "M7-101", "2", 5)
    return curve, key


@pytest.mark.parametrize("shape", ["key", "numbers", "numbers and channel", "key and channel"])
def test_setreference(orvo, reference_setup, statements, shape):
    curve, key = reference_setup
    args = {"key": (key,), "numbers": ("M7-101", "2", 5), "numbers and channel": ("M7-101", "2", 5, 1),
            "key and channel": (key, 1)}[shape]
    log = statements(orvo)
    reference = curve.setreference(*args)
    assert curve.reference is reference
    assert type(reference) is pelvaro.VelaCurve and reference.orvo is orvo
    assert (reference.cycle_id, reference.channel_nr) == (key, 2)
    if shape == "key":
        assert tables(log) == [CYCLE, BATCH, PO] + CYCLE_STATEMENTS + CURVE_STATEMENTS
    replaced = curve.setreference(int(curve.cycle_id))
    assert curve.reference is replaced and replaced is not curve
    assert (replaced.cycle_id, replaced.channel_nr, replaced.curve_id) == (curve.cycle_id, 2, curve.curve_id)


@pytest.mark.parametrize("args, error", [
    (("M7-101",), AttributeError),
    (("M7-101", "2"), AttributeError),
    ((), TypeError),
    ((2.5,), TypeError),
    (("M7-101", "2", 5, 1, 0), TypeError),
])
def test_setreference_failure_keeps_the_reference(reference_setup, args, error):
    curve, key = reference_setup
    with pytest.raises(error):
        curve.setreference(*args)
    assert not hasattr(curve, "reference")
    kept = curve.setreference(key)
    with pytest.raises(error):
        curve.setreference(*args)
    assert curve.reference is kept


def test_getcycledata(orvo, demo_db, statements):
    curve = orvo.curve("M7-101", "2", 4, 2)
    log = statements(orvo)
    table = curve.getcycledata()
    assert tables(log) == [JOIN]
    columns = [c[1] for t in (BATCH, CYCLE) for c in query(demo_db, f"PRAGMA table_info({t})")]
    assert isinstance(table, pd.DataFrame) and list(table.columns) == columns and len(table) == 1
    assert table.iloc[0]["CycleID"] == curve.cycle_id
    assert table.iloc[0].tolist()[:3] == curve.record.tolist()[:3]
    assert curve.getcycledata() is not table and len(log) == 2


def test_getyrange(orvo, statements):
    curve = orvo.curve("M7-101", "2", 4, 2)
    log = statements(orvo)
    assert curve.getyrange() == (1000.0, "bar") and type(curve.getyrange()) is tuple
    assert tables(log) == [INFO, INFO]
    curve.channel_nr = 7
    with pytest.raises(IndexError, match="batch 4, channel 7"):
        curve.getyrange()
    curve.channel_nr = 1
    assert curve.getyrange() == (2000.0, "bar")
