"""Write a demo process-monitoring database (SQLite, same tables as the SQL Server one).

The content is injection-moulding data as a monitoring system records it:
production orders of a few machines, batches, cycles with cavity-pressure
curves per channel, evaluation objects per batch and channel, and the
per-cycle results with their process values. Everything follows from the
seed: the same options give the same table contents.

    /usr/bin/python3 tools/make_demo_db.py OUT.db [--seed N] [--cycles N] ...
"""
import argparse
import os
import sqlite3
from datetime import datetime, timedelta

import numpy as np

SCHEMA = """
CREATE TABLE ProductionOrder(ProductionOrderID INTEGER PRIMARY KEY, OrderNr TEXT,
    ArticleID INTEGER, GenerationTime TIMESTAMP);
CREATE TABLE Batch(BatchID INTEGER PRIMARY KEY, ProductionOrderID INTEGER, BatchNr TEXT,
    XRange REAL, XUnit TEXT, VelaID INTEGER, MoldID INTEGER, GenerationTime TIMESTAMP);
CREATE TABLE CycleData(CycleID INTEGER PRIMARY KEY, BatchID INTEGER, CycleNr INTEGER,
    Time TIMESTAMP, TotalResult INTEGER, GoodParts INTEGER, BadParts INTEGER);
CREATE TABLE CurveData(CurveDataID INTEGER PRIMARY KEY, CycleID INTEGER, ChannelNr INTEGER,
    CurveDataValues BLOB);
CREATE TABLE ChannelInfo(BatchID INTEGER, ChannelNr INTEGER, Range REAL, Unit TEXT);
CREATE TABLE BatchStatusHistory(BatchStatusHistoryID INTEGER PRIMARY KEY, BatchID INTEGER,
    Status TEXT, ChangeTime TIMESTAMP);
CREATE TABLE Article(ArticleID INTEGER PRIMARY KEY, ArticleNr TEXT, Description TEXT);
CREATE TABLE Mold(MoldID INTEGER PRIMARY KEY, MoldNr TEXT, Description TEXT);
CREATE TABLE Vela(VelaID INTEGER PRIMARY KEY, DeviceName TEXT, SerialNr TEXT);
CREATE TABLE ProcessDataStatic(ProcessDataStaticID INTEGER PRIMARY KEY, BatchID INTEGER,
    ChannelNr INTEGER, EO_Rtth_Type INTEGER, EO_Rtth_Id INTEGER,
    X1 REAL, X2 REAL, Y1 REAL, Y2 REAL, Limit1 REAL, Limit2 REAL);
CREATE TABLE ProcessData_EO(ProcessData_EO_ID INTEGER PRIMARY KEY, CycleID INTEGER,
    BatchID INTEGER, ChannelNr INTEGER, EOId INTEGER, Result INTEGER, XReference1 REAL);
CREATE TABLE ProcessValue(ProcessValueID INTEGER PRIMARY KEY, ProcessData_EO_ID INTEGER,
    Value REAL);

CREATE INDEX ix_ProductionOrder_OrderNr ON ProductionOrder(OrderNr);
CREATE INDEX ix_Batch_Order ON Batch(ProductionOrderID, BatchNr);
CREATE INDEX ix_CycleData_Batch ON CycleData(BatchID, CycleNr);
CREATE INDEX ix_CurveData_Cycle ON CurveData(CycleID, ChannelNr);
CREATE INDEX ix_ChannelInfo_Batch ON ChannelInfo(BatchID);
CREATE INDEX ix_ProcessDataStatic_Batch ON ProcessDataStatic(BatchID, ChannelNr);
CREATE INDEX ix_ProcessData_EO_Cycle ON ProcessData_EO(CycleID, ChannelNr);
CREATE INDEX ix_ProcessValue_EO ON ProcessValue(ProcessData_EO_ID);
"""

# Evaluation objects: (EO_Rtth_Type, EO_Rtth_Id). The first three are evaluated
# on every cycle; the level line is only drawn.
MAXIMUM, VALUE_AT_TIME, INTEGRAL, LEVEL = (12, 1), (1, 2), (18, 3), (1002, 4)

MACHINES = (7, 12, 3, 9, 15, 4, 11, 5, 14, 2)
PARTS = ("Housing cover PA6 GF30", "Connector shell PBT", "Closure cap PP",
         "Lens holder PC", "Clip POM", "Fan wheel PA66")
X_RANGE = 10.0          # seconds recorded per cycle
NOMINAL_START = 0.45    # typical injection start, s
TOLERANCE = 0.15        # evaluation windows allow +-15 % around nominal
OUTLIER_RATE = 0.03


def ts(dt):
    """Text form of a date-time as sqlite3's 'timestamp' converter reads it."""
    text = dt.strftime("%Y-%m-%d %H:%M:%S")
    return f"{text}.{dt.microsecond:06d}" if dt.microsecond else text


def create_schema(con):
    con.executescript(SCHEMA)


def encode_points(x, y):
    """Curve blob: X,Y pairs of little-endian float32."""
    return np.column_stack([x, y]).astype("<f4").tobytes()


def machine_of(group):
    return MACHINES[group] if group < len(MACHINES) else 10 + group


def order_nr(index):
    """Two orders per machine: M7-100, M7-101, M12-200, M12-201, M3-300, ..."""
    group = index // 2
    return f"M{machine_of(group)}-{100 * (group + 1) + index % 2}"


def pressure(t, start, fill, hold, end, peak, level):
    """Cavity pressure at times t (row) for cycles given as column vectors.

    Zero before the injection start, an S-shaped rise while the cavity fills
    and the melt is compressed, a rounded peak, a slowly sinking holding
    plateau and, once the gate freezes, a smooth decay to zero.
    """
    s = t - start
    plateau = level * peak * (1 - 0.15 * np.clip((s - fill) / (hold - fill), 0, 1))
    rise = peak * np.sin(np.pi / 2 * np.clip(s / fill, 0, 1)) ** 2
    holding = plateau + (peak - plateau) * np.exp(-np.clip(s - fill, 0, None) / 0.3)
    decay = plateau * 0.5 * (1 + np.cos(np.pi * np.clip((s - hold) / (end - hold), 0, 1)))
    return np.select([s < 0, s < fill, s < hold, s < end], [0.0, rise, holding, decay], 0.0)


def sample(x, y, t):
    """Linear interpolation of the rows of y (on the grid x) at time t."""
    i = int(np.clip(np.searchsorted(x, t) - 1, 0, len(x) - 2))
    w = (t - x[i]) / (x[i + 1] - x[i])
    return y[:, i] * (1 - w) + y[:, i + 1] * w


def integral(x, y, x1, x2):
    """Trapezoid integral of the rows of y over [x1, x2]."""
    inside = (x > x1) & (x < x2)
    xs = np.concatenate([[x1], x[inside], [x2]])
    ys = np.column_stack([sample(x, y, x1), y[:, inside], sample(x, y, x2)])
    return np.trapz(ys, xs, axis=1)


def _batch_plan(rng, orders, batches, cycles):
    """Master data, batch status history and the cycle times of every batch.

    Orders of one machine run one after another on its device; devices run
    in parallel, each starting some time after the shift begins.
    """
    rows = {name: [] for name in ("ProductionOrder", "Article", "Mold", "Vela", "Batch",
                                  "BatchStatusHistory")}
    plan = []   # (BatchID, cycle date-times)
    shift = datetime(2023, 3, 6, 6, 0, 0)
    free = {}   # VelaID -> when the device is free again
    for index in range(orders):
        group = index // 2
        machine, vela_id, order_id = machine_of(group), group + 1, index + 1
        if vela_id not in free:
            rows["Vela"].append((vela_id, f"Vela-M{machine}", f"SN-{2019 + group % 4}-{machine:04d}"))
            free[vela_id] = shift + timedelta(minutes=int(rng.integers(0, 120)))
        part = PARTS[index % len(PARTS)]
        rows["Article"].append((order_id, f"A-{4711 + index}", part))
        rows["Mold"].append((order_id, f"W-{31 + 7 * index:03d}", f"{part}, hot runner mold"))
        ordered = free[vela_id] - timedelta(minutes=int(rng.integers(5, 30)))
        rows["ProductionOrder"].append((order_id, order_nr(index), order_id, ts(ordered)))
        for nr in range(1, batches + 1):
            batch_id = len(rows["Batch"]) + 1
            generated = free[vela_id]
            first = generated + timedelta(seconds=int(rng.integers(120, 600)))
            seconds = np.cumsum(rng.integers(30, 61, cycles)) - 30
            micro = np.where(rng.random(cycles) < 0.3, rng.integers(1, 1_000_000, cycles), 0)
            times = [first + timedelta(seconds=int(s), microseconds=int(us))
                     for s, us in zip(seconds, micro)]
            rows["Batch"].append((batch_id, order_id, str(nr), X_RANGE, "s", vela_id, order_id,
                                  ts(generated)))
            rows["BatchStatusHistory"] += [
                (batch_id, "created", ts(generated)),
                (batch_id, "started", ts(first - timedelta(seconds=30))),
                (batch_id, "finished", ts(times[-1] + timedelta(seconds=90)))]
            plan.append((batch_id, times))
            free[vela_id] = times[-1] + timedelta(minutes=int(rng.integers(20, 90)))
    return rows, plan


def _windows(x, fill, hold, end, peak, level):
    """Evaluation objects of one channel around its nominal curve.

    Returns {(EO_Rtth_Type, EO_Rtth_Id): (X1, X2, Y1, Y2, Limit1, Limit2)}.
    """
    nominal = pressure(x, NOMINAL_START, fill, hold, end, peak, level)[None, :]
    lo, hi = 1 - TOLERANCE, 1 + TOLERANCE
    peak_time = NOMINAL_START + fill
    vt_time = round(NOMINAL_START + (fill + hold) / 2, 2)
    vt_value = sample(x, nominal, vt_time)[0]
    int_x1, int_x2 = 0.2, round(NOMINAL_START + end + 0.5, 1)
    area = integral(x, nominal, int_x1, int_x2)[0]
    return {
        MAXIMUM: (round(peak_time - 0.35, 2), round(peak_time + 0.35, 2),
                  round(lo * peak, 1), round(hi * peak, 1), None, None),
        VALUE_AT_TIME: (vt_time, None, round(lo * vt_value, 1), round(hi * vt_value, 1), None, None),
        INTEGRAL: (int_x1, int_x2, None, None, round(lo * area, 1), round(hi * area, 1)),
        LEVEL: (None, None, round(0.1 * peak, 1), None, None, None),
    }


def _evaluate(x, y, windows, xref):
    """[(EOId, results, process values)] of the cycles (rows of y) of one channel."""
    mx1, mx2, my1, my2, _, _ = windows[MAXIMUM]
    vx, _, vy1, vy2, _, _ = windows[VALUE_AT_TIME]
    ix1, ix2, _, _, lim1, lim2 = windows[INTEGRAL]
    peak, peak_time = y.max(axis=1), x[y.argmax(axis=1)] - xref
    value, area = sample(x, y, vx), integral(x, y, ix1, ix2)
    return [
        (MAXIMUM[1], (mx1 <= peak_time) & (peak_time <= mx2) & (my1 <= peak) & (peak <= my2),
         [peak, peak_time]),
        (VALUE_AT_TIME[1], (vy1 <= value) & (value <= vy2), [value]),
        (INTEGRAL[1], (lim1 <= area) & (area <= lim2), [area]),
    ]


def build(path, *, seed=7, orders=3, batches=2, cycles=200, channels=2,
          min_points=1000, max_points=4000):
    """Write a new demo database at path (replacing a file there); return the path."""
    path = str(path)
    rng = np.random.default_rng(seed)
    tables, plan = _batch_plan(rng, orders, batches, cycles)

    # Cycle IDs grow with time, as the identity column of the live database does.
    cycle_keys = sorted((time, batch_id, nr) for batch_id, times in plan
                        for nr, time in enumerate(times, 1))
    cycle_id = {(batch_id, nr): i for i, (_, batch_id, nr) in enumerate(cycle_keys, 1)}

    curves, results, static, channel_info, good_cycle = [], [], [], [], {}
    for batch_id, _ in plan:
        n = int(rng.integers(min_points, max_points + 1))
        x = np.linspace(0.0, X_RANGE, n).astype("<f4")
        x64 = x.astype(float)
        ids = [cycle_id[batch_id, nr] for nr in range(1, cycles + 1)]

        # Machine settings of the batch, the scatter from shot to shot and a few
        # short or over-packed shots.
        fill, hold, end = rng.uniform(0.5, 0.8), rng.uniform(2.8, 3.6), rng.uniform(6.0, 7.2)
        level, peak1 = rng.uniform(0.55, 0.7), rng.uniform(600, 720)
        start = rng.uniform(0.3, 0.6, (cycles, 1))
        shot = rng.uniform(0.98, 1.02, (cycles, 1))
        outlier = rng.random((cycles, 1)) < OUTLIER_RATE
        shot *= np.where(outlier, np.where(rng.random((cycles, 1)) < 0.5, 0.75, 1.25), 1.0)
        timing = dict(fill=fill * rng.uniform(0.97, 1.03, (cycles, 1)),
                      hold=hold + rng.uniform(-0.05, 0.05, (cycles, 1)),
                      end=end + rng.uniform(-0.05, 0.05, (cycles, 1)))
        ok = np.ones(cycles, bool)

        for channel in range(1, channels + 1):
            # Sensors farther from the gate see less pressure.
            peak = peak1 * (1.0 if channel == 1 else rng.uniform(0.72, 0.9))
            y = pressure(x64, start, **timing, peak=peak * shot, level=level)
            y = (y * (1 + 0.004 * rng.standard_normal(y.shape))).astype("<f4")
            curves += [(c, channel, encode_points(x, row)) for c, row in zip(ids, y)]

            windows = _windows(x64, fill, hold, end, peak, level)
            static += [(batch_id, channel, *eo, *limits) for eo, limits in windows.items()]
            channel_info.append((batch_id, channel, 2000.0 if channel == 1 else 1000.0, "bar"))

            xref = np.round(rng.uniform(0.0, 0.05, cycles), 3)
            for eo_id, passed, values in _evaluate(x64, y.astype(float), windows, xref):
                ok &= passed
                results += [(c, batch_id, channel, eo_id, int(passed[i]), float(xref[i]),
                             [float(v[i]) for v in values]) for i, c in enumerate(ids)]
        good_cycle.update({(batch_id, nr): bool(g) for nr, g in enumerate(ok, 1)})

    cycles_rows, counts = [], {}
    for i, (time, batch_id, nr) in enumerate(cycle_keys, 1):
        good = good_cycle[batch_id, nr]
        good_parts, bad_parts = counts.get(batch_id, (0, 0))
        counts[batch_id] = good_parts, bad_parts = good_parts + good, bad_parts + (not good)
        cycles_rows.append((i, batch_id, nr, ts(time), int(good), good_parts, bad_parts))

    curves.sort(key=lambda r: r[:2])
    results.sort(key=lambda r: (r[0], r[2], r[3]))
    values = [(eo_row, v) for eo_row, r in enumerate(results, 1) for v in r[-1]]
    numbered = dict(BatchStatusHistory=tables["BatchStatusHistory"], CurveData=curves,
                    ProcessDataStatic=static, ProcessData_EO=[r[:-1] for r in results],
                    ProcessValue=values)
    tables.update({name: [(i, *r) for i, r in enumerate(rows, 1)] for name, rows in numbered.items()})
    tables.update(CycleData=cycles_rows, ChannelInfo=channel_info)

    if os.path.exists(path):
        os.remove(path)
    con = sqlite3.connect(path)
    try:
        con.execute("PRAGMA synchronous = OFF")
        create_schema(con)
        with con:
            for table, rows in tables.items():
                marks = ", ".join("?" * len(rows[0]))
                con.executemany(f"INSERT INTO {table} VALUES ({marks})", rows)
    finally:
        con.close()
    return path


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", help="database file to write (replaced if it exists)")
    for option, default in (("seed", 7), ("orders", 3), ("batches", 2), ("cycles", 200),
                            ("channels", 2), ("min-points", 1000), ("max-points", 4000)):
        parser.add_argument(f"--{option}", type=int, default=default)
    args = vars(parser.parse_args(argv))
    print(build(args.pop("out"), **args))


if __name__ == "__main__":
    main()
