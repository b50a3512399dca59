"""The main road of one curve without the module: on a raw sqlite3 cursor with
NumPy (the limit), and as plain Python running each statement through
pandas.read_sql. Used by bench/main_road.py; not a benchmark itself.
"""
import numpy as np
import pandas as pd

ORDER, BATCH = "M7-100", "1"
VT, MAXIMUM, INTEGRAL = 1, 12, 18

SQL = dict(
    order="SELECT * FROM ProductionOrder WHERE OrderNr = ?",
    batch="SELECT * FROM Batch WHERE ProductionOrderID = ? AND BatchNr = ?",
    cycle="SELECT * FROM CycleData WHERE BatchID = ? AND CycleNr = ?",
    curve="SELECT * FROM CurveData WHERE CycleID = ? AND ChannelNr = ?",
    channels="SELECT ChannelNr FROM ChannelInfo WHERE BatchID = ?",
    record="SELECT * FROM Batch JOIN CycleData ON CycleData.BatchID = Batch.BatchID WHERE CycleData.CycleID = ?",
    xrange="SELECT XRange, XUnit FROM Batch WHERE BatchID = ?",
    yrange="SELECT [Range], [Unit] FROM ChannelInfo WHERE BatchID = ? AND ChannelNr = ?",
    results="SELECT * FROM ProcessData_EO WHERE CycleID = ? AND ChannelNr = ?",
    definition="SELECT * FROM ProcessDataStatic WHERE BatchID = ? AND ChannelNr = ? AND EO_Rtth_Type = ?"
               " AND EO_Rtth_Id = ?",
    values="SELECT * FROM ProcessValue WHERE ProcessData_EO_ID = ?",
)


# -- raw sqlite3 cursor and NumPy -------------------------------------------------------

class Raw:
    def __init__(self, path):
        import sqlite3
        self.con = sqlite3.connect(f"file:{path}?mode=ro", uri=True,
                                   detect_types=sqlite3.PARSE_DECLTYPES)
        self.cur = self.con.cursor()

    def one(self, name, *params):
        cur = self.con.execute(SQL[name], params)
        names = [d[0] for d in cur.description]
        row = cur.fetchone()
        cur.fetchall()
        return dict(zip(names, row))

    def all(self, name, *params):
        cur = self.con.execute(SQL[name], params)
        names = [d[0] for d in cur.description]
        return [dict(zip(names, row)) for row in cur.fetchall()]

    # the number-to-key chain: 1, 2 and 3 statements
    def po_id(self):
        return self.one("order", ORDER)["ProductionOrderID"]

    def batch_id(self):
        return self.one("batch", int(self.po_id()), BATCH)["BatchID"]

    def cycle_id(self, cycle_nr):
        return self.one("cycle", int(self.batch_id()), cycle_nr)["CycleID"]

    def curve_row(self, cycle_nr, channel_nr):
        return self.one("curve", int(self.cycle_id(cycle_nr)), int(channel_nr))

    def curve(self, cycle_nr):
        """The 14 lookups of a curve's construction, on the default channel."""
        c = {"po_id": self.po_id(), "batch_id": self.batch_id(), "cycle_id": self.cycle_id(cycle_nr)}
        channels = [r["ChannelNr"] for r in self.all("channels", int(c["batch_id"]))]
        c["channel_nr"] = channels[0]
        c["curve_id"] = self.curve_row(cycle_nr, c["channel_nr"])["CurveDataID"]
        c["record"] = self.one("record", int(c["cycle_id"]))["CycleID"]
        c["xrange"] = self.cur.execute(SQL["xrange"], (int(c["batch_id"]),)).fetchone()
        c["yrange"] = self.cur.execute(SQL["yrange"], (int(c["batch_id"]), int(c["channel_nr"]))).fetchone()
        c["cycle_nr"] = cycle_nr
        return c

    def points(self, c):
        blob = self.curve_row(c["cycle_nr"], c["channel_nr"])["CurveDataValues"]
        return np.frombuffer(blob, dtype=np.float32).reshape(-1, 2).copy()

    def first_defined(self, c, code):
        for record in self.all("results", int(c["cycle_id"]), int(c["channel_nr"])):
            definitions = self.all("definition", int(record["BatchID"]), int(record["ChannelNr"]), code,
                                   int(record["EOId"]))
            if definitions:
                values = [r["Value"] for r in self.all("values", int(record["ProcessData_EO_ID"]))]
                return record, definitions[0], values
        return None

    def eo_max(self, c):
        record, d, v = self.first_defined(c, MAXIMUM)
        return dict(Ymax=v[0], YmaxResult=int(record["Result"]), XatYmax=v[1] + record["XReference1"],
                    XReference1=record["XReference1"], MaxTa=d["X1"], MaxTb=d["X2"])

    def eo_vt(self, c):
        record, d, v = self.first_defined(c, VT)
        return dict(Vt=v[0], VtResult=int(record["Result"]), XatVt=d["X1"])

    def eo_integral(self, c):
        record, d, v = self.first_defined(c, INTEGRAL)
        return dict(Integral=v[0], IntegralResult=int(record["Result"]), IntegralMin=d["Limit1"],
                    IntegralMax=d["Limit2"], IntegralTa=d["X1"], IntegralTb=d["X2"])

    def road(self, cycle_nr):
        c = self.curve(cycle_nr)
        data = self.points(c)
        # the cursor: batch (3), its cycle 1 (6), that cycle's curve (14), its points, two maps
        self.po_id(), self.batch_id()
        self.po_id(), self.batch_id(), self.cycle_id(1)
        first = self.curve(1)
        self.points(first)
        vt, integral = self.eo_vt(first), self.eo_integral(first)
        cursor = (vt["XatVt"], integral["IntegralTa"], integral["IntegralTb"])
        i = int(np.argmax(data[:, 1]))
        peak = (data[i, 1], data[i, 0])
        return summary(c["curve_id"], c["record"], c["xrange"], c["yrange"], len(data), peak, cursor,
                       self.eo_max(c), self.eo_vt(c), self.eo_integral(c))


# -- plain Python on pandas.read_sql ---------------------------------------------------------

class PandasRoad(Raw):
    """As Raw, but every statement but the two cursor rows goes through read_sql."""

    def one(self, name, *params):
        table = pd.read_sql(SQL[name], self.con, params=list(params))
        return {k: table[k].iloc[0] for k in table.columns.unique()}

    def all(self, name, *params):
        table = pd.read_sql(SQL[name], self.con, params=list(params))
        return [rec._asdict() for rec in table.itertuples(index=False)]

    def points(self, c):
        blob = self.curve_row(c["cycle_nr"], c["channel_nr"])["CurveDataValues"]
        return pd.DataFrame(np.frombuffer(blob, dtype=np.float32).reshape(-1, 2), columns=["X", "Y"]).values


def summary(curve_id, record, xrange, yrange, n, peak, cursor, eo_max, eo_vt, eo_int):
    def plain(v):
        return v if isinstance(v, str) else float(v)
    maps = tuple(tuple(sorted((k, plain(v)) for k, v in m.items())) for m in (eo_max, eo_vt, eo_int))
    return (int(curve_id), int(record), tuple(map(plain, xrange)), tuple(map(plain, yrange)), n,
            tuple(map(float, peak)), tuple(map(float, cursor)), maps)
