"""The demo database generator: tables, determinism and consistency of the data."""
import itertools
import sqlite3
from datetime import datetime

import numpy as np
import pytest

from dbquery import query

COLUMNS = {
    "ProductionOrder": "ProductionOrderID INTEGER, OrderNr TEXT, ArticleID INTEGER, GenerationTime TIMESTAMP",
    "Batch": "BatchID INTEGER, ProductionOrderID INTEGER, BatchNr TEXT, XRange REAL, XUnit TEXT, "
             "VelaID INTEGER, MoldID INTEGER, GenerationTime TIMESTAMP",
    "CycleData": "CycleID INTEGER, BatchID INTEGER, CycleNr INTEGER, Time TIMESTAMP, TotalResult INTEGER, "
                 "GoodParts INTEGER, BadParts INTEGER",
    "CurveData": "CurveDataID INTEGER, CycleID INTEGER, ChannelNr INTEGER, CurveDataValues BLOB",
    "ChannelInfo": "BatchID INTEGER, ChannelNr INTEGER, Range REAL, Unit TEXT",
    "BatchStatusHistory": "BatchStatusHistoryID INTEGER, BatchID INTEGER, Status TEXT, ChangeTime TIMESTAMP",
    "Article": "ArticleID INTEGER, ArticleNr TEXT, Description TEXT",
    "Mold": "MoldID INTEGER, MoldNr TEXT, Description TEXT",
    "Vela": "VelaID INTEGER, DeviceName TEXT, SerialNr TEXT",
    "ProcessDataStatic": "ProcessDataStaticID INTEGER, BatchID INTEGER, ChannelNr INTEGER, EO_Rtth_Type INTEGER, "
                         "EO_Rtth_Id INTEGER, X1 REAL, X2 REAL, Y1 REAL, Y2 REAL, Limit1 REAL, Limit2 REAL",
    "ProcessData_EO": "ProcessData_EO_ID INTEGER, CycleID INTEGER, BatchID INTEGER, ChannelNr INTEGER, "
                      "EOId INTEGER, Result INTEGER, XReference1 REAL",
    "ProcessValue": "ProcessValueID INTEGER, ProcessData_EO_ID INTEGER, Value REAL",
}


def decode_points(blob):
    return np.frombuffer(blob, "<f4").reshape(-1, 2).astype(float).T


def test_tables_and_columns(demo_db):
    tables = {name for name, in query(demo_db, "SELECT name FROM sqlite_master WHERE type = 'table'")}
    assert tables == set(COLUMNS)
    for table, columns in COLUMNS.items():
        info = query(demo_db, f"PRAGMA table_info({table})")
        assert ", ".join(f"{name} {kind}" for _, name, kind, *_ in info) == columns


def test_duplicates_stay_insertable(make_db, edit_db):
    path = make_db()
    with edit_db(path) as con:
        con.execute("INSERT INTO CycleData(BatchID, CycleNr) SELECT BatchID, CycleNr FROM CycleData LIMIT 1")
        con.execute("INSERT INTO ProductionOrder(OrderNr) VALUES ('M7-100')")
    assert query(path, "SELECT count(*) FROM ProductionOrder WHERE OrderNr = 'M7-100'") == [(2,)]


def test_same_seed_same_content(make_db):
    def dump(path):
        con = sqlite3.connect(path)
        try:
            return list(con.iterdump())
        finally:
            con.close()
    first = dump(make_db(seed=3))
    assert dump(make_db(seed=3)) == first
    assert dump(make_db(seed=4)) != first


@pytest.mark.parametrize("orders, expected", [
    (1, ["M7-100"]),
    (3, ["M7-100", "M7-101", "M12-200"]),
    (5, ["M7-100", "M7-101", "M12-200", "M12-201", "M3-300"]),
])
def test_orders_and_devices(make_db, orders, expected):
    path = make_db(orders=orders, batches=3)
    assert [nr for nr, in query(path, "SELECT OrderNr FROM ProductionOrder ORDER BY ProductionOrderID")] == expected
    batches = query(path, """SELECT OrderNr, group_concat(BatchNr), DeviceName FROM Batch
                            JOIN ProductionOrder USING (ProductionOrderID) JOIN Vela USING (VelaID)
                            GROUP BY ProductionOrderID ORDER BY ProductionOrderID""")
    assert [(nr, "1,2,3", "Vela-" + nr.split("-")[0]) for nr in expected] == batches


def test_cycle_times_per_device(demo_db):
    cycles = query(demo_db, """SELECT VelaID, BatchID, CycleID, CycleNr, Time, Batch.GenerationTime
                              FROM CycleData JOIN Batch USING (BatchID) ORDER BY VelaID, CycleID""",
                   detect_types=sqlite3.PARSE_DECLTYPES)
    assert all(isinstance(c[4], datetime) and isinstance(c[5], datetime) for c in cycles)
    assert {c[4].microsecond == 0 for c in cycles} == {True, False}
    for _, device in itertools.groupby(cycles, key=lambda c: c[0]):
        device = list(device)
        assert all(a[4] < b[4] for a, b in zip(device, device[1:]))
        batch_runs = [batch for batch, _ in itertools.groupby(device, key=lambda c: c[1])]
        assert len(batch_runs) == len(set(batch_runs))   # batches of a device do not overlap
        assert all(c[5] < c[4] for c in device)


def test_curves(demo_db):
    curves = query(demo_db, """SELECT CycleID, ChannelNr, CurveDataValues, XRange FROM CurveData
                              JOIN CycleData USING (CycleID) JOIN Batch USING (BatchID)
                              ORDER BY CycleID, ChannelNr""")
    assert len(curves) == 2 * len(query(demo_db, "SELECT CycleID FROM CycleData"))
    for cycle, channels in itertools.groupby(curves, key=lambda c: c[0]):
        peaks = []
        for _, channel, blob, x_range in channels:
            assert len(blob) % 8 == 0
            x, y = decode_points(blob)
            assert 200 <= len(x) <= 400
            assert x[0] == 0 and x[-1] == pytest.approx(x_range) and np.all(np.diff(x) > 0)
            assert y[0] == 0 and 300 <= y.max() <= 1000
            peaks.append(y.max())
        assert peaks[0] > peaks[1]


def test_results_agree_with_curves_and_limits(make_db):
    path = make_db(cycles=40)
    evaluated = query(path, """
        SELECT e.ProcessData_EO_ID, e.CycleID, e.Result, e.XReference1, s.EO_Rtth_Type,
               s.X1, s.X2, s.Y1, s.Y2, s.Limit1, s.Limit2, c.CurveDataValues
        FROM ProcessData_EO e
        JOIN CurveData c ON c.CycleID = e.CycleID AND c.ChannelNr = e.ChannelNr
        LEFT JOIN ProcessDataStatic s
            ON s.BatchID = e.BatchID AND s.ChannelNr = e.ChannelNr AND s.EO_Rtth_Id = e.EOId
        ORDER BY e.ProcessData_EO_ID""")
    values = {}
    for eo, value in query(path, "SELECT ProcessData_EO_ID, Value FROM ProcessValue ORDER BY ProcessValueID"):
        values.setdefault(eo, []).append(value)
    assert len(evaluated) == 40 * 6 * 2 * 3
    assert {e[4] for e in evaluated} == {12, 1, 18}   # every result has its definition
    cycle_ok = {}
    for eo, cycle, result, xref, kind, x1, x2, y1, y2, lim1, lim2, blob in evaluated:
        x, y = decode_points(blob)
        if kind == 12:
            expected = [y.max(), x[y.argmax()] - xref]
            within = x1 <= expected[1] <= x2 and y1 <= expected[0] <= y2
        elif kind == 1:
            expected = [np.interp(x1, x, y)]
            within = y1 <= expected[0] <= y2
        else:
            # integral of the polyline, cut at X1 and X2
            xs = np.concatenate([[x1], x[(x1 < x) & (x < x2)], [x2]])
            expected = [np.trapz(np.interp(xs, x, y), xs)]
            within = lim1 <= expected[0] <= lim2
        assert values[eo] == pytest.approx(expected, rel=1e-3)
        assert result == within
        cycle_ok[cycle] = cycle_ok.get(cycle, True) and bool(result)

    cycles = query(path, "SELECT BatchID, CycleID, TotalResult, GoodParts, BadParts FROM CycleData "
                         "ORDER BY BatchID, CycleNr")
    assert {c[1]: bool(c[2]) for c in cycles} == cycle_ok
    assert 0 < sum(not ok for ok in cycle_ok.values()) < 0.1 * len(cycles)
    for _, batch in itertools.groupby(cycles, key=lambda c: c[0]):
        batch = list(batch)
        good = np.array([c[2] for c in batch])
        assert [c[3:] for c in batch] == list(zip(np.cumsum(good), np.cumsum(1 - good)))
