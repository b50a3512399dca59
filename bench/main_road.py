"""The main road of one curve, timed side by side for three implementations.

Per curve: construct it, load its points, set the cursor and interval from the
evaluation objects, take the peak and the maximum, Vt and integral value maps
(66 statements on the demo data). The same road runs

  raw     on a plain sqlite3 cursor, NumPy for the points;
  pandas  as plain Python running each statement through pandas.read_sql;
  pelvaro through the module.

The three run interleaved, round by round, on the same cycles; their results
and statement counts are checked to be equal. Afterwards the per-cycle feature
table of a batch (VelaBatch.geteovalues) is timed over 200 and 1,000 cycles
when the module has it.

    /usr/bin/python3 bench/main_road.py [--rounds 7] [--curves 40] [--db PATH]

PELVARO_BUILD=DIR takes the module from another build folder.
"""
import argparse
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
import pandas as pd

ROOT = Path(__file__).resolve().parents[1]
BUILD = os.environ.get("PELVARO_BUILD") or str(ROOT / "build")   # another build to compare with
sys.path[:0] = [BUILD, str(ROOT / "tools")]
import make_demo_db  # noqa: E402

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


# -- the module -----------------------------------------------------------------------------

def pelvaro_road(orvo):
    def road(cycle_nr):
        c = orvo.curve(ORDER, BATCH, cycle_nr)
        c.getdata()
        c.setcursorbyeo()
        y, x = c.getpeak()
        maps = c.get_eo_max(), c.get_eo_vt(), c.get_eo_integral()
        return summary(c.curve_id, c.record["CycleID"], (c.xrange, c.xunit), (c.yrange, c.yunit),
                       len(c.data), (y, x), (c.x0, c.x1, c.x2), *maps)
    return road


def summary(curve_id, record, xrange, yrange, n, peak, cursor, eo_max, eo_vt, eo_int):
    def plain(v):
        return v if isinstance(v, str) else float(v)
    maps = tuple(tuple(sorted((k, plain(v)) for k, v in m.items())) for m in (eo_max, eo_vt, eo_int))
    return (int(curve_id), int(record), tuple(map(plain, xrange)), tuple(map(plain, yrange)), n,
            tuple(map(float, peak)), tuple(map(float, cursor)), maps)


def counted(con, fn, *args):
    log = []
    con.set_trace_callback(log.append)
    try:
        return fn(*args), len(log)
    finally:
        con.set_trace_callback(None)


def make_db(path):
    print(f"building the benchmark database {path} (1 order, 1 batch, 1,000 cycles, 3,600 points)...",
          flush=True)
    make_demo_db.build(path, orders=1, batches=1, cycles=1000, channels=2,
                       min_points=3600, max_points=3600)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--curves", type=int, default=40, help="curves per implementation and round")
    parser.add_argument("--db", help="benchmark database (made when absent)")
    parser.add_argument("--no-eovalues", action="store_true", help="skip the feature-table timing")
    args = parser.parse_args()

    work = Path(tempfile.mkdtemp(prefix="pelvaro-bench-"))
    db = Path(args.db) if args.db else work / "bench.db"
    if not db.exists():
        make_db(db)
    (work / "home" / "quarnel").mkdir(parents=True)
    (work / "home" / "quarnel" / "quarnel.ini").write_text(f"[DEFAULT]\nhost = sqlite:{db}\n")
    os.environ["HOME"] = str(work / "home")
    import pelvaro

    orvo = pelvaro.Orvo2005(f"sqlite:{db}")
    raw, plain = Raw(db), PandasRoad(db)
    roads = {"raw": (raw.con, raw.road), "pandas": (plain.con, plain.road),
             "pelvaro": (orvo.con, pelvaro_road(orvo))}

    # Equal results and equal statement counts, on a few cycles.
    for cycle_nr in (1, 2, 500, 1000):
        outcomes = {name: counted(con, road, cycle_nr) for name, (con, road) in roads.items()}
        (first, n), *others = outcomes.values()
        for name, (result, count) in outcomes.items():
            if result != first:
                sys.exit(f"cycle {cycle_nr}: {name} gives {result}, raw gives {first}")
            if count != n:
                sys.exit(f"cycle {cycle_nr}: {name} runs {count} statements, raw runs {n}")
    print(f"results and statement counts agree ({n} statements per curve)")

    per_curve = {name: [] for name in roads}
    rng = np.random.default_rng(1)
    for r in range(args.rounds):
        cycles = [int(c) for c in rng.integers(1, 1001, args.curves)]
        order = list(roads)[r % 3:] + list(roads)[:r % 3]
        for name in order:
            road = roads[name][1]
            start = time.perf_counter()
            for cycle_nr in cycles:
                road(cycle_nr)
            per_curve[name].append((time.perf_counter() - start) / len(cycles))

    print(f"\nseconds per curve, median of {args.rounds} rounds of {args.curves} curves (min .. max):")
    med = {}
    for name, times in per_curve.items():
        med[name] = statistics.median(times)
        print(f"  {name:8s} {med[name] * 1e3:8.3f} ms   ({min(times) * 1e3:.3f} .. {max(times) * 1e3:.3f};"
              f" spread {100 * (max(times) - min(times)) / med[name]:.0f} %)")
    print(f"  pelvaro / raw     {med['pelvaro'] / med['raw']:6.2f}  (goal: at most 4)")
    print(f"  pandas / pelvaro  {med['pandas'] / med['pelvaro']:6.2f}  (goal: at least 8)")

    if args.no_eovalues:
        return
    if not hasattr(pelvaro.VelaBatch, "geteovalues"):
        print("\nVelaBatch.geteovalues: not in this build")
        return
    for cycles in (200, 1000):
        path = db if cycles == 1000 else work / f"bench{cycles}.db"
        if not path.exists():
            make_demo_db.build(path, orders=1, batches=1, cycles=cycles, channels=2,
                               min_points=3600, max_points=3600)
        batch = pelvaro.Orvo2005(f"sqlite:{path}").batch(ORDER, BATCH)
        start = time.perf_counter()
        table = batch.geteovalues(1)
        seconds = time.perf_counter() - start
        print(f"\nVelaBatch.geteovalues over {len(table)} cycles: {seconds:.2f} s"
              f" ({seconds / max(len(table), 1) * 1e3:.2f} ms per cycle)")


if __name__ == "__main__":
    main()
