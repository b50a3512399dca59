"""The per-cycle feature table of a batch (VelaBatch.geteovalues)."""
import warnings
from datetime import datetime

import numpy as np
import pandas as pd
import pytest
from scipy import interpolate

from dbquery import query, tables

COLUMNS = ["CycleID", "CycleNr", "Result", "Seconds", "Ypeak", "Pchip", "CIntegral"]
T = (2.0, 1.0, 3.0)
PER_CYCLE = 26                                   # 6 cycle, 14 curve, 2 interval, 4 points
CYCLE_STEPS = (["ProductionOrder", "ProductionOrder", "Batch", "ProductionOrder", "Batch", "CycleData"]
               + ["ProductionOrder", "ProductionOrder", "Batch", "ProductionOrder", "Batch", "CycleData",
                  "ChannelInfo", "ProductionOrder", "Batch", "CycleData", "CurveData", "Batch+CycleData",
                  "Batch", "ChannelInfo"]
               + ["Batch+CycleData", "Batch+CycleData"]
               + ["ProductionOrder", "Batch", "CycleData", "CurveData"])


def expected_table(path, order_nr, batch_nr, channel_nr, t):
    """The table worked out from the raw rows: server order of the cycles, the
    device's previous cycle by key, SciPy on the stored points."""
    batch_id, = query(path, "SELECT BatchID FROM Batch JOIN ProductionOrder USING (ProductionOrderID)"
                      " WHERE OrderNr = ? AND BatchNr = ?", order_nr, batch_nr)[0]
    vela_id, = query(path, "SELECT VelaID FROM Batch WHERE BatchID = ?", batch_id)[0]
    times = dict(query(path, "SELECT CycleID, Time FROM CycleData JOIN Batch USING (BatchID) WHERE VelaID = ?",
                       vela_id))
    rows = []
    for cycle_id, cycle_nr, result in query(path, "SELECT CycleID, CycleNr, TotalResult FROM CycleData"
                                            " WHERE BatchID = ?", batch_id):
        earlier = [k for k in times if k < cycle_id]
        seconds = ((datetime.fromisoformat(times[cycle_id]) - datetime.fromisoformat(times[max(earlier)]))
                   .total_seconds() if earlier else 0.0)
        blob, = query(path, "SELECT CurveDataValues FROM CurveData WHERE CycleID = ? AND ChannelNr = ?",
                      cycle_id, channel_nr)[0]
        xy = np.frombuffer(blob, "<f4").reshape(-1, 2)
        p = interpolate.pchip(xy[:, 0], xy[:, 1])
        rows.append([cycle_id, cycle_nr, result, seconds, xy[:, 1].max(), p(t[0]), p.integrate(t[1], t[2])])
    return pd.DataFrame(rows, columns=COLUMNS, dtype=float)


def appended_table(batch, channel_nr, t, fields):
    """The table built one appended row at a time from the module's own curves."""
    table = pd.DataFrame(columns=["CycleID", "CycleNr", "Result", "Seconds"] + fields)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", FutureWarning)
        for nr in batch.getcyclenrs():
            c = batch.cycle(nr).curve(channel_nr)
            c.setcursorx(t[0])
            c.setintervalx(t[1], t[2])
            seconds, feature = c.getseconds(), c.getfeature()
            values = [c.cycle_id, int(nr), int(c.record.TotalResult), seconds] + [float(feature[f]) for f in fields]
            table = table.append(pd.Series(values, index=table.columns), ignore_index=True)
    return table


@pytest.fixture
def batch(orvo):
    return orvo.batch("M7-100", "1")


@pytest.fixture
def small_batch(small_db, accessor):
    """Batch 1 of order M7-100 of a new small demo database."""
    return accessor(small_db).batch("M7-100", "1")


def test_table_of_the_demo_batch(batch, demo_db):
    table = batch.geteovalues(2, T)
    assert list(table.columns) == COLUMNS and list(table.dtypes) == [np.float64] * 7
    pd.testing.assert_frame_equal(table, expected_table(demo_db, "M7-100", "1", 2, T), check_exact=False,
                                  rtol=1e-12)
    assert table["Seconds"].iloc[0] == 0.0                    # the device's first cycle
    assert (table["Seconds"].iloc[1:] > 0).all()


@pytest.mark.parametrize("fields", [["Ypeak", "Pchip", "CIntegral"], ["CIntegral", "Ypeak"], []])
def test_same_table_as_appending_row_by_row(small_batch, fields):
    given = list(fields)
    table = small_batch.geteovalues(1, T, fields)
    pd.testing.assert_frame_equal(table, appended_table(small_batch, 1, T, fields))
    assert list(table.columns) == ["CycleID", "CycleNr", "Result", "Seconds"] + given and fields == given


def test_default_fields_are_one_list_left_unchanged(small_batch):
    first = small_batch.geteovalues(1, T)
    first.columns.values[0] = "changed"
    assert list(small_batch.geteovalues(1, T).columns) == COLUMNS
    assert list(small_batch.geteovalues(channel_nr=1, t=T).columns) == COLUMNS


def test_rows_follow_the_server_order_and_results(make_db, edit_db, accessor):
    path = make_db()
    with edit_db(path) as con:
        con.execute("DROP INDEX ix_CycleData_Batch")            # cycles now come in key order ...
        batch_id, = con.execute("SELECT BatchID FROM Batch WHERE BatchNr = '1' AND ProductionOrderID = 1").fetchone()
        con.execute("UPDATE CycleData SET CycleNr = 7 - CycleNr WHERE BatchID = ?", (batch_id,))  # ... numbers fall
        con.execute("UPDATE CycleData SET TotalResult = CycleNr % 2 WHERE BatchID = ?", (batch_id,))
    table = accessor(path).batch("M7-100", "1").geteovalues(0, T)
    assert list(table["CycleNr"]) == [6, 5, 4, 3, 2, 1]
    assert list(table["Result"]) == [0, 1, 0, 1, 0, 1]
    assert list(table["CycleID"]) == sorted(table["CycleID"])
    pd.testing.assert_frame_equal(table, expected_table(path, "M7-100", "1", 1, T), check_exact=False,
                                  rtol=1e-12)


def test_statements_per_cycle_with_times_given(small_batch, statements):
    log = statements(small_batch)
    small_batch.geteovalues(1, T)
    assert len(log) == 1 + 6 * PER_CYCLE
    assert tables(log) == ["CycleData"] + CYCLE_STEPS * 6
    assert not any("ProcessData" in s for s in log)             # no evaluation-object result is read


def test_times_from_the_evaluation_objects(make_db, edit_db, accessor, statements):
    path = make_db()
    with edit_db(path) as con:   # channel 2 has other windows, so taking the wrong channel shows
        con.execute("UPDATE ProcessDataStatic SET X1 = X1 + 3, X2 = X2 + 3 WHERE ChannelNr = 2")
    batch = accessor(path).batch("M7-100", "1")
    log = statements(batch)
    table = batch.geteovalues(2)
    # The cursor is looked up again for every cycle: 31 statements and one definition
    # lookup per result row walked (two for the Vt window, three for the integral).
    assert len(log) == 1 + 6 * (PER_CYCLE + 31 + 2 + 3)
    window = ("SELECT X1, X2 FROM ProcessDataStatic WHERE BatchID = ? AND ChannelNr = 1 AND EO_Rtth_Type = ?")
    (t0, _), = query(path, window, int(batch.batch_id), 1)
    (t1, t2), = query(path, window, int(batch.batch_id), 18)
    pd.testing.assert_frame_equal(table, expected_table(path, "M7-100", "1", 2, (t0, t1, t2)),
                                  check_exact=False, rtol=1e-12)


def test_batch_without_cycles(make_db, edit_db, accessor, statements):
    path = make_db()
    with edit_db(path) as con:
        con.execute("DELETE FROM CycleData WHERE BatchID = 1")
    batch = accessor(path).batch("M7-100", "1")
    log = statements(batch)
    table = batch.geteovalues(1, fields=["Pchip"])
    assert list(table.columns) == ["CycleID", "CycleNr", "Result", "Seconds", "Pchip"] and len(table) == 0
    assert len(log) == 1


@pytest.mark.parametrize("args, error, ran", [
    ((1, T, ("Ypeak",)), TypeError, 0),                         # fields must be a list
    ((1, T, "Ypeak"), TypeError, 0),
    ((1, T, ["Ypeak", "Vt"]), TypeError, 1 + PER_CYCLE),        # unknown label, in the first cycle
    ((1, (1.0, 2.0)), ValueError, 1 + 20),                       # after the cycle and the curve are made
    ((1, (1.0, 2.0, 3.0, 4.0)), ValueError, 1 + 20),
    ((1, 5.0), TypeError, 1 + 20),
    ((1, ()), ValueError, 1 + 20),
], ids=["tuple-fields", "text-fields", "unknown-label", "two-times", "four-times", "one-number", "empty-t"])
def test_errors(small_batch, statements, args, error, ran):
    log = statements(small_batch)
    with pytest.raises(error) as failure:
        small_batch.geteovalues(*args)
    assert len(log) == ran
    if "unpack" in str(failure.value):
        with pytest.raises(error, match=str(failure.value).replace("(", r"\(").replace(")", r"\)")):
            a, b, c = args[1]                                     # the interpreter's own message


def test_channel_without_curves_fails(small_batch):
    with pytest.raises(IndexError):
        small_batch.geteovalues(9, T)
