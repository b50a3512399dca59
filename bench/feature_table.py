"""Per-cycle feature table of a large batch on the embedded database.

    /usr/bin/python3 bench/feature_table.py [--cycles 1000] [--points 2000] [--db PATH] [--rounds 5]

Builds (or reuses) a database of one order with one batch of CYCLES cycles on two
channels, POINTS points per curve, with tools/make_demo_db.py, then builds the
batch's feature table of channel 1 with given times and with the times of the
evaluation objects. Prints cycles per second and statements per cycle.

Then the same tables from the lean implementation (bench/lean_table.py: a raw
sqlite3 cursor, NumPy and SciPy's PCHIP, built as often as the module builds
it): its statements, traced on both connections, must be the module's, one for
one and in order, and its tables equal the module's to the last bit. Module and
lean run interleaved for ROUNDS rounds, the one going first alternating; prints
the medians, their spread and module/lean.

Last, from one profiled run with given times, how the time divides between the
database (SQLite and its client), pandas, SciPy, NumPy and the module's own code.

The module's own share is measured with `perf` when it is installed: the table
is built once more in a child process under `perf record`, and every sample is
charged to the innermost frame that decides whose work it is (the module's
shared object, the interpreter running Python code of a library, or a library's
compiled code). cProfile cannot measure it: it charges its own bookkeeping for
every Python function the module calls to the module, and it does not see
library functions the module calls from C++ (cursor methods, NumPy's C API).
Run by hand after a build (tools/setup.sh); it is not part of the tests.
PELVARO_BUILD=DIR takes the module from another build folder.
"""
import argparse
import cProfile
import os
import pstats
import re
import shutil
import subprocess
import sqlite3
import sys
import tempfile
import time
from collections import defaultdict
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[1]
BUILD = os.environ.get("PELVARO_BUILD") or str(ROOT / "build")   # another build to compare with
sys.path[:0] = [BUILD, str(ROOT / "tools")]

import make_demo_db  # noqa: E402
import lean_table  # noqa: E402
import paired  # noqa: E402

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


# -- the module's own share, sampled with perf ------------------------------------------------

LIBRARY_OBJECTS = (("_multiarray_umath", "NumPy"), ("/numpy/", "NumPy"), ("/pandas/", "pandas"),
                   ("/scipy/", "SciPy"), ("sqlite3", "database (SQLite and its client)"))


def sample_category(frames):
    """Whose work a sample is: its innermost frame that is the module, Python
    code (always a library's here) or a library's compiled code. Frames of the
    interpreter's C API, the C library and the kernel belong to their caller."""
    for symbol, dso in frames:
        if "/pelvaro." in dso:
            return "pelvaro (the module's own code)"
        if symbol.startswith("_PyEval_EvalFrameDefault"):
            return "Python code of pandas, SciPy and NumPy"
        for key, name in LIBRARY_OBJECTS:
            if key in dso:
                return name
    return None


def perf_split(args, db):
    """Shares of the samples taken while the child built the table, or None
    when perf cannot record here."""
    work = Path(tempfile.mkdtemp(prefix="pelvaro-perf-"))
    data, window = work / "perf.data", work / "window"
    record = ["perf", "record", "-q", "-F", "1999", "-k", "CLOCK_MONOTONIC", "--call-graph", "dwarf,32768",
              "-o", str(data), "--", sys.executable, __file__, "--cycles", str(args.cycles),
              "--points", str(args.points), "--db", str(db), "--sampled-run", str(window)]
    if subprocess.run(record, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        return None
    start, stop = map(float, window.read_text().split())
    script = subprocess.run(["perf", "script", "-i", str(data), "-F", "time,ip,sym,dso"],
                            capture_output=True, text=True).stdout
    shares = defaultdict(int)
    for block in script.split("\n\n"):
        lines = block.strip().splitlines()
        if not lines or not start <= float(lines[0].strip().rstrip(":")) <= stop:
            continue
        frames = [(m.group(1), m.group(2)) for m in
                  (re.match(r"\s*\S+ (.*) \((.*)\)$", line) for line in lines[1:]) if m]
        shares[sample_category(frames) or "interpreter and standard library"] += 1
    shutil.rmtree(work, ignore_errors=True)
    return shares


def sampled_run(pelvaro, host, order_nr, window):
    batch = pelvaro.Orvo2005(host).batch(order_nr, "1")
    start = time.monotonic()
    batch.geteovalues(1, TIMES)
    stop = time.monotonic()
    Path(window).write_text(f"{start} {stop}\n")


# -- the lean implementation beside the module ------------------------------------------------

MODES = (("times given", TIMES), ("evaluation-object times", None))


def check_lean(db, order_nr, label, t, statements, table):
    """The lean table of one mode: the module's statements and its table, to the bit."""
    con = lean_table.connect(db)
    batch = lean_table.LeanBatch(con, order_nr, "1")
    lean_statements = []
    con.set_trace_callback(lean_statements.append)
    lean = batch.table(1, t)
    con.close()
    for i, (a, b) in enumerate(zip(statements, lean_statements)):
        if a != b:
            sys.exit(f"{label}: statement {i} differs:\n  module: {a}\n  lean:   {b}")
    if len(statements) != len(lean_statements):
        sys.exit(f"{label}: the module runs {len(statements)} statements, the lean one {len(lean_statements)}")
    same = (list(table.columns) == list(lean.columns) and list(table.dtypes) == list(lean.dtypes)
            and table.index.equals(lean.index) and table.to_numpy().tobytes() == lean.to_numpy().tobytes())
    if not same:
        a, b, detail = table.to_numpy(), lean.to_numpy(), ""
        if a.shape == b.shape and a.dtype == b.dtype == np.float64:
            for i, j in np.argwhere(a.view(np.int64) != b.view(np.int64))[:1]:
                detail = f" first at row {i}, {table.columns[j]}: {a[i, j]!r} against {b[i, j]!r}"
        sys.exit(f"{label}: the lean table differs from the module's:{detail}\n{table.compare(lean)}")
    print(f"  {label:24} lean: the same {len(statements)} statements in the same order, table equal to the bit")


def timed(make, run):
    subject = make()              # connection and batch made (and dropped) outside the clock
    start = time.perf_counter()
    run(subject)
    return time.perf_counter() - start


def lean_rounds(pelvaro, host, db, order_nr, count):
    def module_table(t):
        return lambda: timed(lambda: pelvaro.Orvo2005(host).batch(order_nr, "1"), lambda b: b.geteovalues(1, t))

    def lean(t):
        return lambda: timed(lambda: lean_table.LeanBatch(lean_table.connect(db), order_nr, "1"),
                             lambda b: b.table(1, t))

    seconds = {(label, who): [] for label, _ in MODES for who in ("pelvaro", "lean")}
    for r in range(count):
        for label, t in MODES:
            runs = [("pelvaro", module_table(t)), ("lean", lean(t))]
            for who, run in runs[r % 2:] + runs[:r % 2]:
                seconds[label, who].append(run())
    print(f"\nmodule and lean, seconds per table, median of {count} interleaved rounds (min .. max; spread):")
    for label, _ in MODES:
        print(f"  {label}")
        for who in ("pelvaro", "lean"):
            print(paired.line(who, seconds[label, who], scale=1, unit="s"))
        print(paired.ratio_line("pelvaro / lean", seconds[label, "pelvaro"], seconds[label, "lean"]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cycles", type=int, default=1000)
    parser.add_argument("--points", type=int, default=2000)
    parser.add_argument("--db", help="database file (built when absent)")
    parser.add_argument("--rounds", type=int, default=5, help="interleaved rounds of module and lean (0: none)")
    parser.add_argument("--sampled-run", metavar="FILE", help=argparse.SUPPRESS)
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
    if args.sampled_run:
        sampled_run(pelvaro, host, order_nr, args.sampled_run)
        return

    print(f"\nfeature table of {args.cycles} cycles, {args.points} points per curve")
    walls, traced = {}, {}
    for label, t in MODES:
        batch = pelvaro.Orvo2005(host).batch(order_nr, "1")
        statements = []
        batch.con.set_trace_callback(statements.append)
        started = time.perf_counter()
        table = batch.geteovalues(1, t)
        seconds = time.perf_counter() - started
        batch.con.set_trace_callback(None)
        assert len(table) == args.cycles
        walls[label], traced[label] = seconds, (statements, table)
        print(f"  {label:24} {seconds:7.2f} s  {args.cycles / seconds:7.1f} cycles/s  "
              f"{(len(statements) - 1) / args.cycles:5.1f} statements per cycle (+1 for the cycle list)")
    for label, t in MODES:
        check_lean(db, order_nr, label, t, *traced[label])
    del traced
    if args.rounds:
        lean_rounds(pelvaro, host, db, order_nr, args.rounds)

    batch = timed_accessor(pelvaro, host).batch(order_nr, "1")
    profile = cProfile.Profile()
    profile.enable()
    batch.geteovalues(1, TIMES)
    profile.disable()
    shares = split(pstats.Stats(profile))
    total = sum(shares.values())
    print(f"\ntime split, times given (cProfile, {total:.2f} s under the profiler; it overstates"
          " the module's share, see above):")
    for category, spent in sorted(shares.items(), key=lambda kv: -kv[1]):
        print(f"  {category:36} {100 * spent / total:5.1f} %")

    samples = perf_split(args, db) if shutil.which("perf") else None
    if not samples:
        print("\nperf is not available here: the module's own share is not measured")
        return
    count = sum(samples.values())
    print(f"\ntime split, times given (perf, {count} samples of a run without a profiler):")
    for category, n in sorted(samples.items(), key=lambda kv: -kv[1]):
        print(f"  {category:40} {100 * n / count:5.1f} %")
    own = samples["pelvaro (the module's own code)"] / count
    print(f"the module's own code took {100 * own:.1f} % of the run, about {own * walls['times given']:.3f} s")

if __name__ == "__main__":
    main()
