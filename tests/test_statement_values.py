"""Values read from statements are exactly what pandas.read_sql would give.

The module reads statement results without building a table for every
statement. These tests run each kind of read (one value, a column, a tuple of
a column, the cycle record, the evaluation-result records, a value map) on a
connection that hands out chosen values in one column, then run the statement
that the operation ran through read_sql on the same connection, apply the same
extraction and compare values and types. The connection is either a sqlite3
connection (the embedded database) or a plain DB-API connection that delivers
what pymssql delivers (Decimal, dates, times, UUIDs, ...).
"""
import datetime as dt
import math
import sqlite3
import uuid
import warnings
from collections import namedtuple
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest
from dbquery import query

pelvaro = pytest.importorskip("pelvaro")

KINDS = {
    "small ints": [1, 2],
    "large ints": [2 ** 62, -2 ** 63],
    "beyond 64 bits": [2 ** 64 + 1, 5],
    "unsigned 64 bits": [2 ** 63, 1],
    "reals": [1.5, -0.25],
    "nan": [float("nan"), 1.0],
    "int and null": [7, None],
    "null and int": [None, 7],
    "null alone": [None],
    "nulls": [None, None],
    "real and null": [2.5, None],
    "int and real": [3, 0.5],
    "texts": ["M7-100", "x"],
    "digit and date texts": ["1", "2020-01-02"],
    "empty and special texts": ["", "NaT", "today"],
    "text and null": ["a", None],
    "text and int": ["a", 1],
    "text and real": ["a", 1.5],
    "bytes": [b"\x00\x01\x02", b""],
    "number bytes": [b"12", b"1.5"],
    "bytes and null": [b"ab", None],
    "bytearray": [bytearray(b"ab")],
    "date-times": [dt.datetime(2023, 3, 6, 6, 0, 0, 1), dt.datetime(2024, 1, 1)],
    "date-time and null": [dt.datetime(2023, 3, 6), None],
    "null and date-time": [None, dt.datetime(2023, 3, 6)],
    "date-time and text": [dt.datetime(2023, 3, 6), "x"],
    "date-time and int": [dt.datetime(2023, 3, 6), 1],
    "date-time out of range": [dt.datetime(1500, 1, 1)],
    "zoned date-time": [dt.datetime(2023, 3, 6, tzinfo=dt.timezone(dt.timedelta(hours=1)))],
    "booleans": [True, False],
    "boolean and null": [True, None],
    "boolean and int": [True, 2],
    "boolean and text": [False, "a"],
    "decimals": [Decimal("1.25"), Decimal("-3")],
    "decimal and null": [Decimal("1.25"), None],
    "decimal and int": [Decimal("1.25"), 4],
    "decimal and text": [Decimal("1.25"), "x"],
    "day": [dt.date(2023, 3, 6)],
    "time of day": [dt.time(6, 30)],
    "uuid": [uuid.UUID(int=1)],
}


def injected(description, rows, inject):
    """`rows` with the injected column's values replaced: one row per value."""
    if not inject or not rows:
        return rows
    names = [d[0] for d in description]
    (name, values), = inject.items()
    if name not in names:
        return rows
    at = names.index(name)
    out = []
    for i, value in enumerate(values):
        row = list(rows[i % len(rows)])
        row[at] = value
        out.append(tuple(row))
    return out


class SqliteInjecting(sqlite3.Connection):
    """The embedded database's connection, recording statements and injecting values."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.log, self.inject = [], {}

    def cursor(self, factory=None):
        return super().cursor(factory or SqliteInjectingCursor)


class SqliteInjectingCursor(sqlite3.Cursor):
    def execute(self, sql, params=()):
        self.connection.log.append((sql, params))
        return super().execute(sql, params)

    def fetchall(self):
        return injected(self.description, super().fetchall(), self.connection.inject)


class DbApi:
    """A DB-API connection in the manner of pymssql (%s markers, TOP), over SQLite."""

    def __init__(self, path):
        self.sqlite = sqlite3.connect(f"file:{path}?mode=ro", uri=True, detect_types=sqlite3.PARSE_DECLTYPES)
        self.log, self.inject, self.fail, self.rollbacks = [], {}, None, 0

    def cursor(self):
        return DbApiCursor(self)

    def rollback(self):
        self.rollbacks += 1


class DbApiCursor:
    def __init__(self, con):
        self.con, self.description, self._rows = con, None, []

    def execute(self, sql, params=None):
        self.con.log.append((sql, params))
        if self.con.fail:
            raise self.con.fail
        params = list(params or ())
        if "TOP (%s) " in sql:
            sql = sql.replace("TOP (%s) ", "") + " LIMIT ?"
            params = params[1:] + params[:1]
        cur = self.con.sqlite.execute(sql.replace("%s", "?"), params)
        self.description = cur.description
        self._rows = injected(cur.description, cur.fetchall(), self.con.inject)

    def fetchall(self):
        rows, self._rows = self._rows, []
        return rows

    def close(self):
        pass


@pytest.fixture(params=["sqlite3", "DB-API"])
def connect(request, make_db):
    path = make_db()

    def make():
        if request.param == "sqlite3":
            return sqlite3.connect(f"file:{path}?mode=ro", uri=True, factory=SqliteInjecting,
                                   detect_types=sqlite3.PARSE_DECLTYPES)
        return DbApi(path)
    return path, make


def read_sql(con, sql, params):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)   # pandas' note on other DB-API connections
        return pd.read_sql(sql, con, params=params)


class Raised:
    """An operation's error, for comparing with the error of the same steps on the table."""

    def __init__(self, error):
        self.type, self.text = type(error), str(error)

    def __eq__(self, other):
        return (self.type, self.text) == (other.type, other.text)

    def __repr__(self):
        return f"{self.type.__name__}({self.text!r})"


def outcome(fn, *args):
    try:
        return fn(*args)
    except Exception as error:  # noqa: BLE001 - compared with the other path's
        return Raised(error)


def same(a, b):
    """Equal values of equal types, NaN equal to NaN, element types of series and tables included."""
    if isinstance(a, pd.DataFrame) and isinstance(b, pd.DataFrame):
        pd.testing.assert_frame_equal(a, b, check_exact=True)
        return all(same(a.iloc[:, i], b.iloc[:, i]) for i in range(a.shape[1]))
    if hasattr(a, "_fields") and hasattr(b, "_fields"):     # each call makes its own record type
        return a._fields == b._fields and type(a).__name__ == type(b).__name__ and \
            all(same(x, y) for x, y in zip(a, b))
    if type(a) is not type(b):
        return False
    if isinstance(a, pd.Series):
        pd.testing.assert_series_equal(a, b, check_exact=True)
        return a.dtype == b.dtype and a.index.dtype == b.index.dtype and all(
            same(x, y) for x, y in zip(a.array, b.array))
    if isinstance(a, (tuple, list)):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if a is pd.NaT or b is pd.NaT:
        return a is b
    if isinstance(a, (float, np.floating)) and math.isnan(a):
        return math.isnan(b)
    return bool(a == b)


def records(table):
    record = namedtuple("ProcessData_EO", list(table.columns))
    return [record(*values) for values in table.values]


def curve_of(orvo):
    return orvo.curve("M7-100", "1", 1, 1)


class Capturing(pelvaro.Orvo2005):
    """An accessor whose call hands back the numbers it is given instead of an object."""

    def __call__(self, *numbers):
        return numbers


def capturing(orvo):
    return Capturing(orvo.host)


def information(key):
    return lambda curve: curve.get_information().defaults()[key]


def record_line(format):
    """A value as the information record writes it and the INI reader reads it back."""
    return lambda value: (format % (value,)).strip()


# (name, object to ask, operation, injected column, statement pattern, extraction of the table)
SITES = [
    ("getpoid", lambda o: o, lambda x: x.getpoid("M7-100"), "ProductionOrderID",
     "FROM ProductionOrder WHERE OrderNr =", lambda t: t["ProductionOrderID"].iloc[0]),
    ("getbatchid", lambda o: o, lambda x: x.getbatchid("M7-100", 1), "BatchID",
     "FROM Batch WHERE ProductionOrderID", lambda t: t["BatchID"].iloc[0]),
    ("getcycleid", lambda o: o, lambda x: x.getcycleid("M7-100", "1", 2), "CycleID",
     "FROM CycleData WHERE BatchID", lambda t: t["CycleID"].iloc[0]),
    ("getcurveid", lambda o: o, lambda x: x.getcurveid("M7-100", "1", 2, 1), "CurveDataID",
     "FROM CurveData", lambda t: t["CurveDataID"].iloc[0]),
    ("getcurvedatavalues", lambda o: o, lambda x: x.getcurvedatavalues("M7-100", "1", 2, 1), "CurveDataValues",
     "FROM CurveData", lambda t: t["CurveDataValues"].iloc[0]),
    ("gettotalresult", lambda o: o.cycle("M7-100", "1", 2), lambda x: x.gettotalresult(), "TotalResult",
     "FROM CycleData WHERE BatchID", lambda t: t["TotalResult"].iloc[0]),
    ("getvelaid", lambda o: o.cycle("M7-100", "1", 2), lambda x: x.getvelaid(), "VelaID",
     "SELECT Batch.VelaID", lambda t: t["VelaID"].iloc[0]),
    ("getchannelnrs", lambda o: o.batch("M7-100", "1"), lambda x: x.getchannelnrs(), "ChannelNr",
     "FROM ChannelInfo", lambda t: t["ChannelNr"]),
    ("getordernrs", lambda o: o.order("M7-100"), lambda x: x.getordernrs("M%"), "OrderNr",
     "OrderNr LIKE", lambda t: t["OrderNr"]),
    ("Orvo2005.getordernrs", lambda o: type("Accessor", (pelvaro.Orvo2005,), {}), lambda x: x.getordernrs(),
     "OrderNr", "FROM ProductionOrder ORDER BY", lambda t: t["OrderNr"]),
    ("getbatchids", lambda o: o.order("M7-100"), lambda x: x.getbatchids(), "BatchID",
     "FROM Batch WHERE ProductionOrderID", lambda t: tuple(t["BatchID"])),
    ("getcyclenrs", lambda o: o.batch("M7-100", "1"), lambda x: x.getcyclenrs(), "CycleNr",
     "FROM CycleData WHERE BatchID", lambda t: t["CycleNr"]),
    ("record", lambda o: o, lambda x: curve_of(x).record, "GoodParts",
     "SELECT * FROM Batch JOIN", lambda t: t.iloc[0]),
    ("get_processdata_eo", curve_of, lambda x: x.get_processdata_eo(), "XReference1",
     "FROM ProcessData_EO", records),
    ("get_eo_vt XatVt", curve_of, lambda x: x.get_eo_vt()["XatVt"], "X1",
     "FROM ProcessDataStatic", lambda t: t["X1"].iloc[0]),
    ("get_eo_vt Vt", curve_of, lambda x: x.get_eo_vt()["Vt"], "Value",
     "FROM ProcessValue", lambda t: t["Value"].loc[0]),
    ("getpoids", lambda o: o.order("M7-100"), lambda x: x.getpoids("M%"), "ProductionOrderID",
     "OrderNr LIKE", lambda t: t["ProductionOrderID"]),
    ("getbatchnrs", lambda o: o.order("M7-100"), lambda x: x.getbatchnrs(), "BatchNr",
     "FROM Batch WHERE ProductionOrderID", lambda t: tuple(t["BatchNr"])),
    ("getcycleids", lambda o: o.batch("M7-100", "1"), lambda x: x.getcycleids(), "CycleID",
     "FROM CycleData WHERE BatchID", lambda t: t["CycleID"]),
    ("getcyclebyid", capturing, lambda x: x.getcyclebyid(2)[2], "CycleNr",
     "FROM CycleData WHERE CycleID", lambda t: t["CycleNr"].iloc[0]),
    ("getbatchbyid", capturing, lambda x: x.getbatchbyid(1)[1], "BatchNr",
     "FROM Batch WHERE BatchID", lambda t: t["BatchNr"].iloc[0]),
    ("getorderbyid", capturing, lambda x: x.getorderbyid(1)[0], "OrderNr",
     "FROM ProductionOrder WHERE ProductionOrderID", lambda t: t["OrderNr"].iloc[0]),
    ("information order time", curve_of, information("productionordercreationtime"), "GenerationTime",
     "FROM ProductionOrder WHERE ProductionOrderID", lambda t: str(t["GenerationTime"].iloc[0])[:19].strip()),
    ("information article", curve_of, information("articlenr"), "ArticleNr",
     "FROM Article", lambda t: record_line("%s")(t["ArticleNr"].iloc[0])),
    ("information x range", curve_of, information("xrangeend"), "XRange",
     "FROM Batch WHERE BatchID", lambda t: record_line("%.2f")(t["XRange"].iloc[0])),
    ("information mold", curve_of, information("molddescription"), "Description",
     "FROM Mold", lambda t: record_line("%s")(t["Description"].iloc[0])),
    ("information device", curve_of, information("velaserialnr"), "SerialNr",
     "FROM Vela", lambda t: record_line("%s")(t["SerialNr"].iloc[0])),
    ("getbatchstatus", lambda o: o, lambda x: x.getbatchstatus("M7-100", "1"), "ChangeTime",
     "FROM BatchStatusHistory", lambda t: t),
    ("getprocessdatastaticid", curve_of, lambda x: x.getprocessdatastaticid(2, 1), "X1",
     "FROM ProcessDataStatic", lambda t: t),
]


@pytest.mark.parametrize("site", SITES, ids=[s[0] for s in SITES])
def test_values_as_read_sql_gives_them(connect, accessor, site):
    _, target, operation, column, pattern, extract = site
    path, make = connect
    orvo = accessor(path)
    orvo.con = con = make()
    obj = target(orvo)
    if obj is not orvo:
        obj.con = con
    different = []
    for kind, values in KINDS.items():
        con.inject = {column: values}
        del con.log[:]
        got = outcome(operation, obj)
        sql, params = [entry for entry in con.log if pattern in entry[0]][-1]
        expected = outcome(extract, read_sql(con, sql, params))
        try:
            equal = same(got, expected)
        except AssertionError:
            equal = False
        if not equal:
            different.append(f"{kind}: {got!r} ({type(got).__name__}) != {expected!r} ({type(expected).__name__})")
    con.inject = {}
    assert not different, "\n".join(different)


@pytest.mark.parametrize("rename, operation, column", [
    ("ProductionOrder RENAME COLUMN ProductionOrderID TO OrderKey", lambda o: o.getpoid("M7-100"),
     "ProductionOrderID"),
    ("ProcessValue RENAME COLUMN Value TO Reading", lambda o: o.curve("M7-100", "1", 1, 1).get_eo_vt(), "Value"),
    ("CycleData RENAME COLUMN CycleNr TO Number", lambda o: o.batch("M7-100", "1").getcyclenrs(), "CycleNr"),
], ids=["lookup", "value by label", "column"])
def test_missing_column_is_a_key_error_naming_it(make_db, edit_db, accessor, rename, operation, column):
    path = make_db()
    with edit_db(path) as con:
        con.execute(f"ALTER TABLE {rename}")
    with pytest.raises(KeyError) as missing:
        operation(accessor(path))
    assert missing.value.args == (column,)


def test_lookup_without_row_is_an_index_error_naming_what_was_looked_for(orvo):
    with pytest.raises(IndexError, match="^order 'no such order' not found$"):
        orvo.getpoid("no such order")


def test_failing_statement_on_the_server_is_the_clients_error(make_db, accessor):
    orvo = accessor(make_db())
    orvo.con = con = DbApi(make_db())
    con.fail = RuntimeError("server went away")
    with pytest.raises(RuntimeError) as failed:
        orvo.getpoid("M7-100")
    assert failed.value is con.fail and con.rollbacks == 0
    assert isinstance(con.log[-1][1], tuple)                # pymssql takes a tuple only


def test_failing_statement_on_the_embedded_database_is_the_database_error_of_read_sql(make_db, edit_db, accessor):
    path = make_db()
    with edit_db(path) as con:
        con.execute("DROP TABLE ProductionOrder")
    orvo = accessor(path)
    with pytest.raises(pd.io.sql.DatabaseError) as fast:
        orvo.getpoid("M7-100")
    sql = "SELECT * FROM ProductionOrder WHERE OrderNr = ?1"
    with pytest.raises(pd.io.sql.DatabaseError) as slow:
        pd.read_sql(sql, orvo.con, params=["M7-100"])
    assert str(fast.value) == str(slow.value) == f"Execution failed on sql '{sql}': no such table: ProductionOrder"
    assert isinstance(fast.value.__cause__, sqlite3.OperationalError)


# -- the curve points -----------------------------------------------------------------------------

@pytest.mark.parametrize("stored, kind", [("12345", "int"), ("1.5", "float"), ("'abcdefgh'", "str"),
                                          ("NULL", "NoneType")])
def test_stored_points_that_are_no_bytes_fail_naming_the_column(make_db, edit_db, accessor, stored, kind):
    path = make_db()
    with edit_db(path) as con:
        con.execute(f"UPDATE CurveData SET CurveDataValues = {stored} WHERE CurveDataID = 1")
    orvo = accessor(path)
    (cycle_id, channel), = query(path, "SELECT CycleID, ChannelNr FROM CurveData WHERE CurveDataID = 1")
    cycle = orvo(cycle_id)
    with pytest.raises(TypeError, match=f"CurveDataValues.*'{kind}'"):
        orvo.getcurvedata(cycle.order_nr, cycle.batch_nr, cycle.cycle_nr, channel)


def test_points_are_the_stored_floats_in_a_table_of_their_own(orvo):
    blob = orvo.getcurvedatavalues("M7-100", "1", 3, 1)
    data = orvo.getcurvedata("M7-100", "1", 3, 1)
    expected = pd.DataFrame(np.frombuffer(blob, dtype=np.float32).reshape(-1, 2), columns=["X", "Y"])
    pd.testing.assert_frame_equal(data, expected, check_exact=True)
    assert data.values.tobytes() == blob and data.values.flags.writeable
    data.iloc[0, 0] = -1.0                                   # the caller's own copy
    assert orvo.getcurvedatavalues("M7-100", "1", 3, 1) == blob


@pytest.mark.parametrize("points", [[(0.0, 1.0), (1.0, 3.0), (2.0, 3.0)], [(0.0, float("nan")), (1.0, 2.0)],
                                    [(0.0, -np.inf), (1.0, -np.inf)]], ids=["first maximum", "nan", "minus inf"])
def test_peak_of_a_stored_curve_is_the_one_pandas_finds(orvo, points):
    curve = orvo.curve("M7-100", "1", 2, 1)
    curve.data = pd.DataFrame(np.array(points, dtype=np.float32), columns=["X", "Y"])
    data = curve.data
    row = data.loc[data["Y"].idxmax()]
    expected = pd.Series([row["Y"], row["X"]], index=["Y", "X"])
    peak = curve.getpeak()
    pd.testing.assert_series_equal(peak, expected, check_exact=True)
    assert [type(v) for v in peak] == [type(v) for v in expected]


# -- rows that are not there ---------------------------------------------------------------------

def test_missing_channel_range_is_an_index_error_inside_map(make_db, edit_db, accessor, statements):
    path = make_db()
    with edit_db(path) as con:
        con.execute("DELETE FROM ChannelInfo WHERE BatchID = 1 AND ChannelNr = 2")
    orvo = accessor(path)
    log = statements(orvo)
    with pytest.raises(IndexError, match=r"batch 1, channel 2"):
        list(map(lambda ch: orvo("M7-100", "1", 1, ch), [1, 2, 1]))
    assert len(log) == 28                                  # the second curve failed at its 14th statement
    assert orvo.cur.execute("SELECT 1").fetchone() == (1,)   # the shared cursor stays usable
    assert orvo("M7-100", "1", 1, 1).yrange == 2000.0
