"""The per-cycle feature table written lean, as the limit for the module's
VelaBatch.geteovalues: a raw sqlite3 cursor, NumPy and SciPy's PCHIP.

It runs the statements the module runs, in the same order and as many per
cycle (the duplicate number-to-key lookups included), fetches every row as the
module does, and builds the PCHIP interpolant as often: once for the integral,
once for the value at the cursor time. Only what the table needs is taken
from the rows. Used by bench/feature_table.py; not a benchmark itself.
"""
import sqlite3

import numpy as np
import pandas as pd
from scipy import interpolate

COLUMNS = ["CycleID", "CycleNr", "Result", "Seconds", "Ypeak", "Pchip", "CIntegral"]
VT, INTEGRAL = 1, 18          # evaluation-object kinds of the cursor time and the interval

SQL = dict(
    order="SELECT * FROM ProductionOrder WHERE OrderNr = ?",
    batch="SELECT * FROM Batch WHERE ProductionOrderID = ? AND BatchNr = ?",
    cycles="SELECT * FROM CycleData WHERE BatchID = ?",
    cycle="SELECT * FROM CycleData WHERE BatchID = ? AND CycleNr = ?",
    channels="SELECT ChannelNr FROM ChannelInfo WHERE BatchID = ?",
    curve="SELECT * FROM CurveData WHERE CycleID = ? AND ChannelNr = ?",
    record="SELECT * FROM Batch JOIN CycleData ON CycleData.BatchID = Batch.BatchID WHERE CycleData.CycleID = ?",
    xrange="SELECT XRange, XUnit FROM Batch WHERE BatchID = ?",
    yrange="SELECT [Range], [Unit] FROM ChannelInfo WHERE BatchID = ? AND ChannelNr = ?",
    device="SELECT Batch.VelaID FROM Batch JOIN CycleData ON CycleData.BatchID = Batch.BatchID"
           " WHERE CycleData.CycleID = ?",
    times="SELECT CycleData.[Time] FROM Batch JOIN CycleData ON CycleData.BatchID = Batch.BatchID"
          " WHERE Batch.VelaID = ? AND CycleData.CycleID <= ? ORDER BY CycleData.CycleID DESC LIMIT ?",
    results="SELECT * FROM ProcessData_EO WHERE CycleID = ? AND ChannelNr = ?",
    definition="SELECT * FROM ProcessDataStatic WHERE BatchID = ? AND ChannelNr = ? AND EO_Rtth_Type = ?"
               " AND EO_Rtth_Id = ?",
    values="SELECT * FROM ProcessValue WHERE ProcessData_EO_ID = ?",
)


def connect(db):
    """A read-only connection as the module opens one; rows by column name."""
    con = sqlite3.connect(f"file:{db}?mode=ro", uri=True, detect_types=sqlite3.PARSE_DECLTYPES)
    con.row_factory = sqlite3.Row
    return con


class LeanBatch:
    def __init__(self, con, order_nr, batch_nr):
        self.con, self.order_nr, self.batch_nr = con, order_nr, batch_nr
        self.batch_id = self.batch_key()       # as the batch object finds it, before the table

    def rows(self, name, *params):
        return self.con.execute(SQL[name], params).fetchall()

    # the number-to-key chain: 1, 2, 3 and 4 statements
    def order_key(self):
        return self.rows("order", self.order_nr)[0]["ProductionOrderID"]

    def batch_key(self):
        return self.rows("batch", self.order_key(), self.batch_nr)[0]["BatchID"]

    def cycle_key(self, cycle_nr):
        return self.rows("cycle", self.batch_key(), cycle_nr)[0]["CycleID"]

    def curve_row(self, cycle_nr, channel_nr):
        return self.rows("curve", self.cycle_key(cycle_nr), channel_nr)[0]

    def cycle(self, cycle_nr):
        """The 6 lookups of a cycle object; its key."""
        self.order_key()
        self.batch_key()
        return self.cycle_key(cycle_nr)

    def curve(self, cycle_nr, channel_nr=None):
        """The 14 lookups of a curve object; its cycle key, channel and record."""
        self.order_key()
        batch_id = self.batch_key()
        cycle_id = self.cycle_key(cycle_nr)
        channels = [row["ChannelNr"] for row in self.rows("channels", batch_id)]
        channel_nr = channels[0] if channel_nr is None else channel_nr
        self.curve_row(cycle_nr, channel_nr)
        record = self.rows("record", cycle_id)[0]
        self.rows("xrange", batch_id)
        self.rows("yrange", batch_id, channel_nr)
        return cycle_id, channel_nr, record

    def points(self, cycle_nr, channel_nr):
        blob = self.curve_row(cycle_nr, channel_nr)["CurveDataValues"]
        return np.frombuffer(blob, dtype="<f4").reshape(-1, 2)

    def first_defined(self, cycle_id, channel_nr, kind):
        """The definition and values of the first result of that kind."""
        for result in self.rows("results", cycle_id, channel_nr):
            found = self.rows("definition", result["BatchID"], result["ChannelNr"], kind, result["EOId"])
            if found:
                return found[0], self.rows("values", result["ProcessData_EO_ID"])
        raise LookupError(f"no evaluation object of kind {kind} in cycle {cycle_id}")

    def cursor_by_eo(self):
        """Cursor time and interval from the evaluation objects of cycle 1."""
        self.order_key()
        self.batch_key()
        self.cycle(1)
        cycle_id, channel_nr, _ = self.curve(1)
        self.points(1, channel_nr)
        vt, _ = self.first_defined(cycle_id, channel_nr, VT)
        integral, _ = self.first_defined(cycle_id, channel_nr, INTEGRAL)
        return vt["X1"], integral["X1"], integral["X2"]

    def seconds(self, cycle_id):
        device = self.rows("device", cycle_id)[0]["VelaID"]
        times = self.rows("times", device, cycle_id, 2)
        return (times[0]["Time"] - times[-1]["Time"]).total_seconds()

    def table(self, channel_nr, t=None):
        out = []
        for cycle in self.rows("cycles", self.batch_id):
            cycle_nr = cycle["CycleNr"]
            self.cycle(cycle_nr)
            cycle_id, channel_nr, record = self.curve(cycle_nr, channel_nr)
            t0, t1, t2 = self.cursor_by_eo() if t is None else t
            seconds = self.seconds(cycle_id)
            points = self.points(cycle_nr, channel_nr)
            x, y = points[:, 0], points[:, 1]
            peak = y[np.nanargmax(y)]
            integral = interpolate.pchip(x, y).integrate(t1, t2)
            value = np.ravel(interpolate.pchip(x, y)(t0))[0]
            out.append((cycle_id, cycle_nr, record["TotalResult"], seconds, peak, value, integral))
        return pd.DataFrame(np.array(out, dtype=np.float64).reshape(-1, len(COLUMNS)), columns=COLUMNS)
