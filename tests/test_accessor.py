"""The production database accessor Orvo2005.

Construction, factories and call dispatch, the key-to-object operations, the
number-to-key chain with its statement counts and parameter rules, the order
listings, the batch status, the curve point decoder and the configuration readers.
"""
import configparser
import math
import sqlite3
import struct

import numpy as np
import pandas as pd
import pytest

import pelvaro
from dbquery import cycle_key, query, tables
from make_demo_db import encode_points

PO, BATCH, CYCLE, CURVE, STATUS = "ProductionOrder", "Batch", "CycleData", "CurveData", "BatchStatusHistory"
CHAIN = [PO, BATCH, CYCLE, CURVE]


# -- construction -------------------------------------------------------------------


@pytest.mark.parametrize("host", [None, ""])
def test_constructor_without_host_reads_host_configuration(demo_db, host):
    orvo = pelvaro.Orvo2005(host)
    assert list(vars(orvo)) == ["host", "con", "cur", "channel_idx"]
    assert orvo.host == f"sqlite:{demo_db}"
    assert isinstance(orvo.con, sqlite3.Connection)
    assert orvo.cur.connection is orvo.con
    assert orvo.channel_idx == 0
    other = pelvaro.Orvo2005()
    assert orvo.con is not other.con and orvo.con is not pelvaro.Orvo2005.con
    assert orvo.cur is not pelvaro.Orvo2005.cur


def test_constructor_with_host_does_not_read_configuration(small_db, host_ini):
    host_ini.write_text("[DEFAULT]\nhost = a\nhost = b\n")   # a duplicate key: unreadable
    orvo = pelvaro.Orvo2005(host=f"sqlite:{small_db}")
    assert orvo.host == f"sqlite:{small_db}"
    assert orvo.getpoid("M12-200") == 3
    with pytest.raises(configparser.Error):
        pelvaro.Orvo2005()


def test_constructor_uses_accessors_own_host_lookup(small_db):
    class Elsewhere(pelvaro.Orvo2005):
        def gethostbyconfig(self, configfile="quarnel.ini"):
            return f"sqlite:{small_db}"
    assert Elsewhere().host == f"sqlite:{small_db}"
    assert Elsewhere("").host == f"sqlite:{small_db}"


def test_constructor_connects_through_module_function_and_runs_no_query(small_db, monkeypatch):
    opened, log = [], []

    def connect(host):
        con = sqlite3.connect(host.split(":", 1)[1])
        con.set_trace_callback(log.append)
        opened.append((host, con))
        return con
    monkeypatch.setattr(pelvaro, "connect", connect)
    orvo = pelvaro.Orvo2005(f"sqlite:{small_db}")
    assert opened == [(f"sqlite:{small_db}", orvo.con)]
    assert orvo.cur.connection is orvo.con
    assert log == []


def test_host_that_is_not_text_fails_in_connect():
    with pytest.raises(TypeError):
        pelvaro.Orvo2005(5)


def test_channel_idx_is_copied_from_the_class(monkeypatch):
    before = pelvaro.Orvo2005()
    monkeypatch.setattr(pelvaro.Orvo2005, "channel_idx", 1)
    assert pelvaro.Orvo2005().channel_idx == 1
    assert before.channel_idx == 0

    class Second(pelvaro.Orvo2005):
        channel_idx = 3
    assert Second().channel_idx == 3


def test_class_values():
    assert pelvaro.Orvo2005.__bases__ == (object,)
    assert pelvaro.Orvo2005.outpath == "out"
    assert pelvaro.Orvo2005.channel_idx == 0
    assert pelvaro.Orvo2005.host == pelvaro.gethostbyconfig()
    assert pelvaro.Orvo2005.cur.connection is pelvaro.Orvo2005.con


# -- factories and call dispatch ---------------------------------------------------------


@pytest.mark.parametrize("factory, cls, args", [
    ("order", "VelaOrder", ("M7-100",)),
    ("batch", "VelaBatch", ("M7-100", 2)),
    ("cycle", "VelaCycle", ("M7-100", 1, 3.0)),
    ("curve", "VelaCurve", ("M7-100", 1, 3, 0)),
])
def test_factories_pass_arguments_unchanged_to_the_module_class(orvo, statements, monkeypatch,
                                                                factory, cls, args):
    made = []
    monkeypatch.setattr(pelvaro, cls, lambda *a, **k: made.append((a, k)) or "object")
    log = statements(orvo)
    assert getattr(orvo, factory)(*args) == "object"
    assert made == [((orvo, *args), {})]
    assert [type(a) for a in made[0][0][1:]] == [type(a) for a in args]
    assert log == []


def test_curve_factory_defaults_to_no_channel(orvo, monkeypatch):
    made = []
    monkeypatch.setattr(pelvaro, "VelaCurve", lambda *a: made.append(a))
    orvo.curve(order_nr="M7-100", batch_nr="1", cycle_nr=3)
    assert made == [(orvo, "M7-100", "1", 3, None)]


def test_factories_make_objects_of_their_level(orvo):
    order, batch = orvo.order("M7-101"), orvo.batch("M7-101", 2)
    cycle, curve = orvo.cycle("M7-101", "2", 4), orvo.curve("M7-101", "2", 4, 2)
    assert [type(o).__name__ for o in (order, batch, cycle, curve)] == [
        "VelaOrder", "VelaBatch", "VelaCycle", "VelaCurve"]
    assert all(o.orvo is orvo and o.con is orvo.con and o.cur is orvo.cur for o in (order, batch, cycle, curve))
    assert list(vars(orvo)) == ["host", "con", "cur", "channel_idx"]     # the accessor keeps nothing
    assert (batch.batch_nr, cycle.cycle_nr, curve.channel_nr) == ("2", 4, 2)


class Text(str):
    pass


class Key(int):
    pass


class Made:
    """What the recording accessor hands out: it records a curve asked of it."""

    def __init__(self, orvo, name, args):
        self.orvo, self.name, self.args = orvo, name, args

    def curve(self, *args):
        self.orvo.calls.append(("curve of " + self.name, args))
        return "curve", self.args, args


def _recording(name):
    def operation(self, *args):
        self.calls.append((name, args))
        return Made(self, name, args)
    return operation


class Recording(pelvaro.Orvo2005):
    """Accessor whose dispatch targets only record their calls."""
    getcyclebyid, order, batch, cycle, curve = (_recording(n) for n in
                                               ("getcyclebyid", "order", "batch", "cycle", "curve"))

    def __init__(self, host=None):
        super().__init__(host)
        self.calls = []


@pytest.mark.parametrize("args, calls", [
    ((), []),
    ((None,), []),
    ((5.0,), []),
    ((np.int64(5),), []),
    ((b"M7-100",), []),
    (("M7-100", "1", 3, 1, "x"), []),
    ((5,), [("getcyclebyid", (5,))]),
    ((True,), [("getcyclebyid", (True,))]),
    ((Key(7),), [("getcyclebyid", (Key(7),))]),
    (("M7-100",), [("order", ("M7-100",))]),
    ((np.str_("M7-101"),), [("order", (np.str_("M7-101"),))]),
    ((Text("M12-200"),), [("order", (Text("M12-200"),))]),
    ((5, 2), [("getcyclebyid", (5,)), ("curve of getcyclebyid", (2,))]),
    ((False, None), [("getcyclebyid", (False,)), ("curve of getcyclebyid", (None,))]),
    (("M7-100", 2), [("batch", ("M7-100", 2))]),
    ((np.int64(5), 2), [("batch", (np.int64(5), 2))]),
    ((5.0, "1"), [("batch", (5.0, "1"))]),
    ((None, None), [("batch", (None, None))]),
    ((5, "x", None), [("cycle", (5, "x", None))]),
    (("M7-100", 1, 3), [("cycle", ("M7-100", 1, 3))]),
    ((5, 1, 3, None), [("curve", (5, 1, 3, None))]),
])
def test_call_dispatch(args, calls):
    orvo = Recording()
    result = orvo(*args)
    assert orvo.calls == calls
    assert [[type(a) for a in c[1]] for c in orvo.calls] == [[type(a) for a in c[1]] for c in calls]
    if not calls:
        assert result is orvo
    elif len(args) == 2 and isinstance(args[0], int):
        assert result == ("curve", (args[0],), (args[1],))
    else:
        assert isinstance(result, Made) and result.args == args


def test_call_with_integer_and_channel_calls_the_accessor_itself():
    class Calls(Recording):
        def __call__(self, *args):
            self.calls.append(("call", args))
            return super().__call__(*args)
    orvo = Calls()
    orvo(5, 2)
    assert orvo.calls == [("call", (5, 2)), ("call", (5,)), ("getcyclebyid", (5,)),
                          ("curve of getcyclebyid", (2,))]


@pytest.mark.parametrize("args", [(), (None,), (2.0,), (np.int64(1),), ("M7-100", "1", 3, 1, 2)])
def test_call_that_returns_the_accessor_runs_no_query(orvo, statements, args):
    log = statements(orvo)
    assert orvo(*args) is orvo
    assert log == []


@pytest.mark.parametrize("args, kwargs", [((), {"order_nr": "M7-100"}), (("M7-100",), {"batch_nr": "1"}),
                                          ((1,), {"channel_nr": 1})])
def test_call_refuses_keyword_arguments(orvo, statements, args, kwargs):
    log = statements(orvo)
    with pytest.raises(TypeError):
        orvo(*args, **kwargs)
    assert log == []


def test_call_builds_objects_from_the_database(orvo, demo_db):
    key = cycle_key(demo_db, "M7-101", "2", 5)
    first = orvo(True)
    assert type(first).__name__ == "VelaCycle" and first.cycle_id == 1

    curve = orvo(key, 2)
    assert type(curve).__name__ == "VelaCurve"
    assert (curve.order_nr, curve.batch_nr, curve.cycle_nr, curve.channel_nr, curve.cycle_id) == (
        "M7-101", "2", 5, 2, key)
    for no_channel in (0, None):
        assert orvo(key, no_channel).channel_nr == curve.channel_first == 1

    assert orvo("M7-101", "2", 5, None).channel_nr == 1
    assert orvo("M12-200").order_nr == "M12-200"
    batch = orvo("M12-200", 2)
    assert type(batch).__name__ == "VelaBatch" and batch.batch_nr == "2"


def test_call_with_unknown_cycle_key_fails_in_the_cycle_lookup(orvo, statements):
    log = statements(orvo)
    with pytest.raises(IndexError):
        orvo(10 ** 6, 1)
    assert tables(log) == [CYCLE]


def test_test_makes_a_new_accessor_and_batch_test_1(small_db, edit_db, host_ini, monkeypatch):
    with edit_db(small_db) as con:
        con.execute("UPDATE ProductionOrder SET OrderNr = 'test' WHERE ProductionOrderID = 2")
    host_ini.write_text(f"[DEFAULT]\nhost = sqlite:{small_db}\n")

    class Sub(pelvaro.Orvo2005):
        pass
    for through in (pelvaro.Orvo2005, Sub, Sub(pelvaro.Orvo2005.host)):
        accessor, batch = through.test()
        assert type(accessor) is (through if isinstance(through, type) else type(through))
        assert accessor is not through and accessor.host == f"sqlite:{small_db}"
        assert accessor.con is not getattr(through, "con", None)
        assert type(batch).__name__ == "VelaBatch" and batch.orvo is accessor
        assert (batch.order_nr, batch.batch_nr, batch.po_id) == ("test", "1", 2)


def test_test_without_order_test_fails_with_index_error():
    with pytest.raises(IndexError):
        pelvaro.Orvo2005.test()


# -- key-to-object operations ------------------------------------------------------------


@pytest.mark.parametrize("operation, level, own", [
    ("getcyclebyid", "VelaCycle", [CYCLE, BATCH, PO]),
    ("getbatchbyid", "VelaBatch", [BATCH, PO]),
    ("getorderbyid", "VelaOrder", [PO]),
])
def test_key_to_object(orvo, demo_db, statements, operation, level, own):
    cycle_id = cycle_key(demo_db, "M7-101", "2", 7)
    (batch_id, po_id), = query(demo_db, "SELECT BatchID, ProductionOrderID FROM CycleData "
                                        "JOIN Batch USING (BatchID) WHERE CycleID = ?", cycle_id)
    key = {"getcyclebyid": cycle_id, "getbatchbyid": batch_id, "getorderbyid": po_id}[operation]
    log = statements(orvo)
    made = getattr(orvo, operation)(key)
    assert type(made).__name__ == level and made.orvo is orvo
    constructor = {"VelaCycle": [PO, PO, BATCH, PO, BATCH, CYCLE], "VelaBatch": [PO, PO, BATCH],
                   "VelaOrder": [PO]}[level]
    assert tables(log) == own + constructor
    assert made.order_nr == "M7-101" and made.po_id == po_id
    if level != "VelaOrder":
        assert made.batch_nr == "2" and made.batch_id == batch_id
    if level == "VelaCycle":
        assert made.cycle_nr == 7 and isinstance(made.cycle_nr, np.integer)
        assert made.cycle_id == cycle_id
        again = orvo(cycle_id)
        assert again is not made and (again.order_nr, again.batch_nr, again.cycle_nr, again.cycle_id) == (
            made.order_nr, made.batch_nr, made.cycle_nr, made.cycle_id)


@pytest.mark.parametrize("operation", ["getcyclebyid", "getbatchbyid", "getorderbyid"])
@pytest.mark.parametrize("key, error, ran", [(10 ** 6, IndexError, 1), ("1", TypeError, 0),
                                             (None, TypeError, 0)])
def test_key_to_object_failures(orvo, statements, operation, key, error, ran):
    log = statements(orvo)
    with pytest.raises(error):
        getattr(orvo, operation)(key)
    assert len(log) == ran


@pytest.mark.parametrize("key", [3.0, 3.9, np.int64(3), np.float64(3.2)])
def test_key_as_other_number_loses_its_fraction(orvo, demo_db, key):
    (cycle_nr, batch_id), = query(demo_db, "SELECT CycleNr, BatchID FROM CycleData WHERE CycleID = 3")
    cycle = orvo.getcyclebyid(cycle_id=key)
    assert (cycle.cycle_id, cycle.cycle_nr, cycle.batch_id) == (3, cycle_nr, batch_id)
    assert orvo.getbatchbyid(batch_id=key).batch_id == 3
    assert orvo.getorderbyid(po_id=key).po_id == 3


def test_cycle_whose_batch_row_is_absent_fails_at_the_batch_row(small_accessor, statements):
    orvo = small_accessor("DELETE FROM Batch WHERE BatchID = 2")
    (key,), = query(orvo.db_path, "SELECT min(CycleID) FROM CycleData WHERE BatchID = 2")
    log = statements(orvo)
    with pytest.raises(IndexError):
        orvo.getcyclebyid(key)
    assert tables(log) == [CYCLE, BATCH]


def test_key_to_object_resolves_keys_again_from_the_numbers(small_accessor):
    orvo = small_accessor("INSERT INTO ProductionOrder(ProductionOrderID, OrderNr) VALUES (40, 'M7-100')",
                          "INSERT INTO ProductionOrder(ProductionOrderID, OrderNr) VALUES (41, NULL)",
                          "INSERT INTO Batch(BatchID, ProductionOrderID, BatchNr) VALUES (50, 41, '1')")
    assert orvo.getorderbyid(40).po_id == 1            # the first order of that number
    assert orvo.getorderbyid(41) is orvo                # no order number: the call's "anything else"
    rec = Recording(f"sqlite:{orvo.db_path}")
    rec.getbatchbyid(50)
    assert rec.calls == [("batch", (None, "1"))]


# -- number-to-key chain ---------------------------------------------------------------------


@pytest.mark.parametrize("operation, args, read", [
    ("getpoid", ("M12-200",), CHAIN[:1]),
    ("getbatchid", ("M12-200", "2"), CHAIN[:2]),
    ("getcycleid", ("M12-200", "2", 4), CHAIN[:3]),
    ("getcurveid", ("M12-200", "2", 4, 2), CHAIN),
    ("getcurvedata", ("M12-200", "2", 4, 2), CHAIN),
    ("getcurvedatavalues", ("M12-200", "2", 4, 2), CHAIN),
    ("getbatchstatus", ("M12-200", "2"), [PO, BATCH, STATUS]),
])
def test_chain_statements_and_keys(orvo, demo_db, statements, operation, args, read):
    (po_id, batch_id, cycle_id, curve_id, blob), = query(demo_db, """
        SELECT ProductionOrderID, BatchID, CycleID, CurveDataID, CurveDataValues
        FROM ProductionOrder JOIN Batch USING (ProductionOrderID) JOIN CycleData USING (BatchID)
        JOIN CurveData USING (CycleID) WHERE OrderNr = 'M12-200' AND BatchNr = '2' AND CycleNr = 4
        AND ChannelNr = 2""")
    log = statements(orvo)
    result = getattr(orvo, operation)(*args)
    assert tables(log) == read
    expected = {"getpoid": po_id, "getbatchid": batch_id, "getcycleid": cycle_id,
                "getcurveid": curve_id}.get(operation)
    if expected is not None:
        assert result == expected and isinstance(result, np.integer)
    elif operation == "getcurvedatavalues":
        assert result == blob
    elif operation == "getcurvedata":
        assert result.to_numpy().tobytes() == blob
    else:
        assert result["BatchID"].tolist() == [batch_id] * 3


def test_chain_accepts_keyword_arguments(orvo):
    assert orvo.getcurveid(order_nr="M7-100", batch_nr="1", cycle_nr=1, channel_nr=1) == \
        orvo.getcurveid("M7-100", "1", 1, 1)
    assert orvo.getbatchstatus(order_nr="M7-100", batch_nr="1").shape[0] == 3


DEPTH = {"getpoid": 1, "getbatchid": 2, "getbatchstatus": 2, "getcycleid": 3, "getcurveid": 4,
         "getcurvedata": 4, "getcurvedatavalues": 4}
MISSING = [
    (("M9-999", "1", 1, 1), 1),
    (("M7-100' OR '1'='1", "1", 1, 1), 1),        # compared literally: simply not found
    (("M7-100", "9", 1, 1), 2),
    (("M7-100", "1", 99, 1), 3),
    (("M7-100", "1", 1, 7), 4),
]


@pytest.mark.parametrize("operation, numbers, ran", [
    (operation, numbers[:depth], ran) for operation, depth in DEPTH.items()
    for numbers, ran in MISSING if ran <= depth])
def test_missing_number_fails_at_its_level(orvo, statements, operation, numbers, ran):
    log = statements(orvo)
    with pytest.raises(IndexError):
        getattr(orvo, operation)(*numbers)
    assert len(log) == ran


@pytest.mark.parametrize("batch_nr, cycle_nr, channel_nr, cycle", [
    (1, 2, 1, 2),
    (np.int64(1), 2.0, 1.0, 2),
    ("1", 2.9, True, 2),            # integer part of the number; a boolean is 0 or 1
    ("1", np.int64(3), np.float32(1.5), 3),
])
def test_parameters_integer_part_and_text_form(orvo, demo_db, batch_nr, cycle_nr, channel_nr, cycle):
    expected = orvo.getcurveid("M7-100", "1", cycle, 1)
    assert orvo.getcurveid("M7-100", batch_nr, cycle_nr, channel_nr) == expected
    assert orvo.getcycleid("M7-100", batch_nr, cycle_nr) == cycle_key(demo_db, "M7-100", "1", cycle)


def test_batch_number_is_compared_as_its_text_form(orvo, statements):
    log = statements(orvo)
    with pytest.raises(IndexError):          # the text "1.0" names no batch
        orvo.getbatchid("M7-100", 1.0)
    assert len(log) == 2


@pytest.mark.parametrize("operation, args, ran", [
    ("getcycleid", ("M7-100", "1", "2"), 2),
    ("getcycleid", ("M7-100", "1", None), 2),
    ("getcurveid", ("M7-100", "1", 2, "1"), 3),
    ("getcurvedata", ("M7-100", "1", 2, None), 3),
    ("getcurvedatavalues", ("M7-100", "1", "2", 1), 2),
    ("getbatchstatusbyid", ("1",), 0),
    ("getbatchstatusbyid", (None,), 0),
])
def test_text_or_none_as_integer_parameter_fails_before_its_statement(orvo, statements, operation, args, ran):
    log = statements(orvo)
    with pytest.raises(TypeError):
        getattr(orvo, operation)(*args)
    assert len(log) == ran


def test_first_row_wins_on_duplicate_numbers(small_db, edit_db, accessor):
    (cycle_id,), = query(small_db, "SELECT CycleID FROM CycleData WHERE BatchID = 1 AND CycleNr = 2")
    with edit_db(small_db) as con:
        con.execute("INSERT INTO Batch(BatchID, ProductionOrderID, BatchNr) VALUES (90, 1, '1')")
        con.execute("INSERT INTO CurveData(CurveDataID, CycleID, ChannelNr, CurveDataValues) VALUES (900, ?, 1, ?)",
                    (cycle_id, struct.pack("<ff", 1.0, 2.0)))
    first_batch = query(small_db, "SELECT BatchID FROM Batch WHERE ProductionOrderID = 1 AND BatchNr = '1'")
    first_curve = query(small_db, f"SELECT CurveDataID, CurveDataValues FROM CurveData WHERE CycleID = {cycle_id} "
                               "AND ChannelNr = 1")
    assert len(first_batch) == len(first_curve) == 2
    orvo = accessor(small_db)
    assert orvo.getbatchid("M7-100", "1") == first_batch[0][0]
    assert orvo.getcurveid("M7-100", "1", 2, 1) == first_curve[0][0]
    assert orvo.getcurvedatavalues("M7-100", "1", 2, 1) == first_curve[0][1]


def test_missing_column_fails_with_key_error(small_accessor):
    orvo = small_accessor("ALTER TABLE ProductionOrder RENAME COLUMN ProductionOrderID TO OrderKey")
    with pytest.raises(KeyError):
        orvo.getpoid("M7-100")


# -- order listings -----------------------------------------------------------------------------


@pytest.mark.parametrize("operation, args, expected", [
    ("getordernrs", (), ["M7-100", "M7-101", "M12-200"]),
    ("getordernrs", (None,), ["M7-100", "M7-101", "M12-200"]),
    ("getordernrs", ("",), []),
    ("getordernrs", ("M_-10%",), ["M7-100", "M7-101"]),
    ("getordernrs", ("%-2%",), ["M12-200"]),
    ("getordernrs", ("M7-100'%",), []),
    ("getordernrsbymachine", ("M7",), ["M7-100", "M7-101"]),
    ("getordernrsbymachine", ("M12",), ["M12-200"]),
    ("getordernrsbymachine", ("M1",), []),
    ("getordernrsbymachine", (7,), []),
])
def test_order_listings_on_the_class_wide_connection(make_db, accessor, operation, args, expected):
    elsewhere = accessor(make_db(orders=5))           # another database: its orders are not listed
    for through in (pelvaro.Orvo2005, elsewhere):
        listed = getattr(through, operation)(*args)
        assert isinstance(listed, pd.Series) and listed.name == "OrderNr"
        assert listed.tolist() == expected
        assert listed.index.tolist() == list(range(len(expected)))
    keyword = {"getordernrs": "order_nr", "getordernrsbymachine": "machine"}[operation]
    if args:
        assert getattr(pelvaro.Orvo2005, operation)(**{keyword: args[0]}).tolist() == expected


def test_order_listings_ascending_key_and_one_statement(small_db, edit_db, monkeypatch):
    with edit_db(small_db) as con:
        con.execute("UPDATE ProductionOrder SET OrderNr = '7-2' WHERE ProductionOrderID = 1")
        con.execute("UPDATE ProductionOrder SET OrderNr = '7-1' WHERE ProductionOrderID = 2")
        con.execute("INSERT INTO ProductionOrder(ProductionOrderID, OrderNr) VALUES (0, '17-0')")
    con = sqlite3.connect(small_db)
    con.execute("PRAGMA case_sensitive_like = ON")    # lets LIKE walk the OrderNr index, in number order
    log = []
    con.set_trace_callback(log.append)
    monkeypatch.setattr(pelvaro.Orvo2005, "con", con)
    try:
        assert pelvaro.Orvo2005.getordernrsbymachine(7).tolist() == ["7-2", "7-1"]
        assert pelvaro.Orvo2005.getordernrs().tolist() == ["17-0", "7-2", "7-1", "M12-200"]
        assert pelvaro.Orvo2005.getordernrs("%7-%").tolist() == ["17-0", "7-2", "7-1"]
        assert tables(log) == [PO] * 3
    finally:
        con.close()


# -- batch status ----------------------------------------------------------------------------------


def test_batch_status(small_accessor, statements):
    orvo = small_accessor("DELETE FROM BatchStatusHistory WHERE BatchID = 2")
    columns = [c[1] for c in query(orvo.db_path, f"PRAGMA table_info({STATUS})")]
    status = orvo.getbatchstatus("M7-100", 1)
    assert list(status.columns) == columns
    assert status["Status"].tolist() == ["created", "started", "finished"]
    assert status.index.tolist() == [0, 1, 2]
    assert (status["BatchID"] == 1).all()
    log = statements(orvo)
    empty = orvo.getbatchstatusbyid(batch_id=2.0)
    assert list(empty.columns) == columns and len(empty) == 0
    assert tables(log) == [STATUS]


# -- curve point decoder --------------------------------------------------------------------------

NAN_PAYLOAD = struct.pack("<I", 0x7FC00123)


@pytest.mark.parametrize("blob, xs", ids=["empty", "one point", "two points", "x not increasing",
                                           "special values"], argvalues=[
    (b"", []),
    (struct.pack("<ff", 0.5, 120.25), [0.5]),
    (struct.pack("<4f", 0.1, 10.0, 0.2, 20.0), [np.float32(0.1), np.float32(0.2)]),
    (encode_points([3.0, 1.0, 2.0, 2.0], [1.0, 2.0, 3.0, 4.0]), [3.0, 1.0, 2.0, 2.0]),
    (struct.pack("<6f", math.nan, math.inf, -0.0, -math.inf, 1e-45, 3.4e38) + NAN_PAYLOAD + NAN_PAYLOAD, None),
])
def test_decoder_round_trip(small_db, edit_db, accessor, statements, blob, xs):
    (cycle_id,), = query(small_db, "SELECT CycleID FROM CycleData WHERE BatchID = 1 AND CycleNr = 1")
    with edit_db(small_db) as con:
        con.execute("INSERT INTO CurveData(CycleID, ChannelNr, CurveDataValues) VALUES (?, 9, ?)", (cycle_id, blob))
    orvo = accessor(small_db)
    log = statements(orvo)
    data = orvo.getcurvedata("M7-100", "1", 1, 9)
    assert tables(log) == CHAIN
    assert isinstance(data, pd.DataFrame) and list(data.columns) == ["X", "Y"]
    assert list(data.dtypes) == [np.float32, np.float32]
    assert data.index.tolist() == list(range(len(blob) // 8))
    assert data.to_numpy().tobytes() == blob          # bit for bit, X then Y of each point
    if xs is not None:
        assert data["X"].tolist() == xs
    assert orvo.getcurvedatavalues("M7-100", "1", 1, 9) == blob


@pytest.mark.parametrize("blob, error", [(b"\0" * 10, ValueError), (b"\0" * 12, ValueError),
                                         (None, TypeError)], ids=["10 bytes", "12 bytes", "null"])
def test_decoder_rejects_values_that_are_no_points(small_db, edit_db, accessor, blob, error):
    (cycle_id,), = query(small_db, "SELECT CycleID FROM CycleData WHERE BatchID = 1 AND CycleNr = 1")
    with edit_db(small_db) as con:
        con.execute("INSERT INTO CurveData(CycleID, ChannelNr, CurveDataValues) VALUES (?, 9, ?)", (cycle_id, blob))
    orvo = accessor(small_db)
    with pytest.raises(error):
        orvo.getcurvedata("M7-100", "1", 1, 9)
    assert orvo.getcurvedatavalues("M7-100", "1", 1, 9) == blob


def test_decoded_demo_curve_matches_its_stored_value(orvo):
    values = orvo.getcurvedatavalues("M7-101", "1", 2, 2)
    data = orvo.getcurvedata("M7-101", 1, 2, 2)
    assert isinstance(values, bytes) and len(values) == 8 * len(data) > 0
    stored = np.frombuffer(values, "<f4").reshape(-1, 2)
    assert np.array_equal(data.to_numpy(), stored)


# -- configuration readers ----------------------------------------------------------------------------


def test_gethostbyconfig_method_twin(demo_db, accessor, quarnel_dir, tmp_path):
    orvo = accessor(demo_db)
    (quarnel_dir / "quarnel.ini").write_text("[DEFAULT]\nHost = 10.0.0.5\nuser = sa\n")
    (quarnel_dir / "other.ini").write_text("[DEFAULT]\nhost = other-host ; kept\n[x]\nhost = not-this\n")
    (quarnel_dir / "sub").mkdir()
    (quarnel_dir / "sub" / "deep.ini").write_text("[DEFAULT]\nhost = %deep\n")
    (tmp_path / "abs.ini").write_text("[DEFAULT]\nhost = absolute\n")
    (quarnel_dir / "nohost.ini").write_text("[DEFAULT]\nuser = x\n")
    cases = {None: "10.0.0.5", "other.ini": "other-host ; kept", "sub/deep.ini": "%deep",
             str(tmp_path / "abs.ini"): "absolute", "missing.ini": None, "nohost.ini": None}
    builtin = pelvaro.gethostbyconfig("missing.ini")
    assert isinstance(builtin, str) and builtin
    for configfile, expected in cases.items():
        args = () if configfile is None else (configfile,)
        assert orvo.gethostbyconfig(*args) == pelvaro.gethostbyconfig(*args) == (expected or builtin)
    assert orvo.gethostbyconfig(configfile="other.ini") == "other-host ; kept"


def test_getconfig(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    empty = pelvaro.Orvo2005.getconfig()
    assert isinstance(empty, configparser.ConfigParser)
    assert empty.sections() == [] and dict(empty.defaults()) == {}

    (tmp_path / "a").mkdir()
    (tmp_path / "a" / "quarnel.ini").write_text("[DEFAULT]\nOrder_Nr = M7-100\n[job]\nx = 1\n")
    monkeypatch.chdir(tmp_path / "a")
    parser = pelvaro.Orvo2005.getconfig()
    assert parser.defaults()["order_nr"] == "M7-100" and parser["job"]["x"] == "1"
    monkeypatch.chdir(tmp_path)
    assert pelvaro.Orvo2005().getconfig(configfile="a/quarnel.ini").sections() == ["job"]
    assert pelvaro.Orvo2005.getconfig().sections() == []


@pytest.mark.parametrize("text, machine", [
    ("order_nr = M7-100\nbatch_nr = 1\n", "M7"),
    ("ORDER_NR = M12-200\nBatch_Nr = 2\n", "M12"),
    ("order_nr = 4711\nbatch_nr = 1\n", "4711"),
    ("order_nr = -100\nbatch_nr = 1\n", ""),
    ("order_nr = A-B-C\nbatch_nr = 1\n", "A"),
    ("order_nr = M3-300\nbatch_nr = 1\nmachine = M9\n", "M3"),
])
def test_getconfigdefaults(tmp_path, orvo, text, machine):
    path = tmp_path / "job.ini"
    path.write_text("[DEFAULT]\n" + text + "[run]\nx = 1\n")
    for through in (pelvaro.Orvo2005, orvo):
        parser, defaults = through.getconfigdefaults(str(path))
        assert isinstance(parser, configparser.ConfigParser)
        assert defaults["machine"] == machine
        assert defaults is parser.defaults()
        assert parser["run"]["machine"] == machine


@pytest.mark.parametrize("text, missing", [
    (None, "order_nr"),
    ("batch_nr = 1\n", "order_nr"),
    ("order_nr = M7-100\n", "batch_nr"),
])
def test_getconfigdefaults_missing_key(tmp_path, monkeypatch, text, missing):
    made = []

    class Parser(configparser.ConfigParser):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, **kwargs)
            made.append(self)
    monkeypatch.setattr(configparser, "ConfigParser", Parser)
    monkeypatch.chdir(tmp_path)
    if text is not None:
        (tmp_path / "quarnel.ini").write_text("[DEFAULT]\n" + text)
    with pytest.raises(KeyError) as caught:
        pelvaro.Orvo2005.getconfigdefaults()
    assert caught.value.args == (missing,)
    assert len(made) == 1 and "machine" not in made[0].defaults()


def test_malformed_ini_fails_in_every_reader(demo_db, accessor, quarnel_dir, tmp_path):
    orvo = accessor(demo_db)
    bad = "[DEFAULT]\norder_nr = M7-100\nbatch_nr = 1\norder_nr = M7-101\n"
    (quarnel_dir / "bad.ini").write_text(bad)
    (tmp_path / "bad.ini").write_text(bad)
    for read in (lambda: orvo.gethostbyconfig("bad.ini"), lambda: pelvaro.Orvo2005.getconfig(str(tmp_path / "bad.ini")),
                 lambda: pelvaro.Orvo2005.getconfigdefaults(str(tmp_path / "bad.ini"))):
        with pytest.raises(configparser.Error):
            read()
