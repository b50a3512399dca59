"""Per-cycle feature table of a large batch on the embedded database.

    /usr/bin/python3 bench/feature_table.py [--cycles 1000] [--points 2000] [--db PATH]

Builds (or reuses) a database of one order with one batch of CYCLES cycles on two
channels, POINTS points per curve, with tools/make_demo_db.py, then builds the
batch's feature table of channel 1 with given times and with the times of the
evaluation objects. Prints cycles per second and statements per cycle, then,
from one profiled run with given times, how the time divides between the
database (SQLite and its client), pandas, SciPy, NumPy and the module's own code.
Run by hand after a build (tools/setup.sh); it is not part of the tests.
"""
import argparse
import cProfile
import os
import pstats
import sqlite3
import sys
import tempfile
import time
from collections import defaultdict
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path[:0] = [str(ROOT / "build"), str(ROOT / "tools")]

import make_demo_db  # noqa: E402

TIMES = (2.4, 0.2, 7.3)    # cursor time and x interval, inside every demo curve


# -- a connection whose statement work shows up in the profile ----------------------------
#
# Statements that the module runs on a cursor from C++ would otherwise be counted
# as the module's own time: the profiler only sees calls made from Python code.

class TimedCursor(sqlite3.Cursor):
    def execute(self, *args):
        return super().execute(*args)

    def fetchall(self):
        return super().fetchall()

    def __next__(self):
        return super().__next__()


class TimedConnection(sqlite3.Connection):
    def cursor(self, factory=TimedCursor):
        return super().cursor(factory)


def timed_accessor(pelvaro, host):
    plain = sqlite3.connect

    def connect(*args, **kwargs):
        return plain(*args, factory=TimedConnection, **kwargs)
    sqlite3.connect = connect
    try:
        return pelvaro.Orvo2005(host)
    finally:
        sqlite3.connect = plain


# -- where the profiled time went -------------------------------------------------------------

def own_category(func):
    path, _, name = func
    text = f"{path} {name}"
    if "sqlite3" in text or name in ("execute", "fetchall", "__next__", "cursor") and path == __file__:
        return "database (SQLite and its client)"
    if "pelvaro." in name:
        return "pelvaro (the module's own code)"
    for library in ("pandas", "scipy", "numpy"):
        if f"/{library}/" in path or f"{library}." in name or f"'{library}." in name:
            return {"pandas": "pandas", "scipy": "SciPy", "numpy": "NumPy"}[library]
    if path == "~":
        return None                      # an interpreter built-in: counted for its caller
    return "interpreter and standard library"


def split(stats):
    shares = defaultdict(float)
    for func, (_, _, tottime, _, callers) in stats.stats.items():
        category = own_category(func)
        if category is not None:
            shares[category] += tottime
            continue
        spent = sum(c[2] for c in callers.values()) or 1.0
        for caller, (_, _, caller_time, _) in callers.items():
            share = tottime * caller_time / spent
            shares[own_category(caller) or "interpreter and standard library"] += share
        if not callers:
            shares["interpreter and standard library"] += tottime
    return shares


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cycles", type=int, default=1000)
    parser.add_argument("--points", type=int, default=2000)
    parser.add_argument("--db", help="database file (built when absent)")
    args = parser.parse_args()

    db = Path(args.db or ROOT / "build" / "bench" / f"feature_table-{args.cycles}-{args.points}.db").resolve()
    if not db.exists():
        db.parent.mkdir(parents=True, exist_ok=True)
        started = time.perf_counter()
        make_demo_db.build(db, orders=1, batches=1, cycles=args.cycles, channels=2,
                           min_points=args.points, max_points=args.points)
        print(f"database written in {time.perf_counter() - started:.1f} s: {db}")

    home = Path(tempfile.mkdtemp(prefix="pelvaro-bench-"))
    (home / "quarnel").mkdir()
    (home / "quarnel" / "quarnel.ini").write_text(f"[DEFAULT]\nhost = sqlite:{db}\n")
    os.environ["HOME"] = str(home)
    import pelvaro
    host = f"sqlite:{db}"
    order_nr = pelvaro.Orvo2005.getordernrs().iloc[0]

    print(f"\nfeature table of {args.cycles} cycles, {args.points} points per curve")
    walls = {}
    for label, t in (("times given", TIMES), ("evaluation-object times", None)):
        batch = pelvaro.Orvo2005(host).batch(order_nr, "1")
        count = [0]
        batch.con.set_trace_callback(lambda _: count.__setitem__(0, count[0] + 1))
        started = time.perf_counter()
        table = batch.geteovalues(1, t)
        seconds = time.perf_counter() - started
        assert len(table) == args.cycles
        walls[label] = seconds
        print(f"  {label:24} {seconds:7.2f} s  {args.cycles / seconds:7.1f} cycles/s  "
              f"{(count[0] - 1) / args.cycles:5.1f} statements per cycle (+1 for the cycle list)")

    batch = timed_accessor(pelvaro, host).batch(order_nr, "1")
    profile = cProfile.Profile()
    profile.enable()
    batch.geteovalues(1, TIMES)
    profile.disable()
    shares = split(pstats.Stats(profile))
    total = sum(shares.values())
    print(f"\ntime split, times given (profiled run, {total:.2f} s under the profiler):")
    for category, spent in sorted(shares.items(), key=lambda kv: -kv[1]):
        print(f"  {category:36} {100 * spent / total:5.1f} %")
    own = shares["pelvaro (the module's own code)"]
    print(f"the module's own code took {own:.3f} s, {100 * own / walls['times given']:.1f} % of the run without"
          " the profiler (the profiler slows the libraries' Python code, not the module's)")


if __name__ == "__main__":
    main()
