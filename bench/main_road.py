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

    /usr/bin/python3 bench/main_road.py [--rounds 7] [--curves 40] [--db PATH] [--base DIR]

PELVARO_BUILD=DIR takes the module from another build folder. With --base DIR
(or PELVARO_BASE=DIR) the run is paired: this build and the one in DIR each run
the raw and module roads in a child process of their own, on the same cycles,
the build going first alternating from round to round; prints pelvaro/raw for
each build and the module's time in the base build over this one. The pandas
road and the feature-table timing are left out of a paired run.
"""
import argparse
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[1]
BUILD = os.environ.get("PELVARO_BUILD") or str(ROOT / "build")   # another build to compare with
sys.path[:0] = [BUILD, str(ROOT / "tools")]
import make_demo_db  # noqa: E402
import paired  # noqa: E402
from raw_roads import BATCH, ORDER, PandasRoad, Raw, summary  # noqa: E402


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


def open_roads(work, db, names):
    """The roads of `names` on the database; the module imported after HOME points at it."""
    (work / "home" / "quarnel").mkdir(parents=True)
    (work / "home" / "quarnel" / "quarnel.ini").write_text(f"[DEFAULT]\nhost = sqlite:{db}\n")
    os.environ["HOME"] = str(work / "home")
    import pelvaro

    orvo = pelvaro.Orvo2005(f"sqlite:{db}")
    raw, plain = Raw(db), PandasRoad(db)
    roads = {"raw": (raw.con, raw.road), "pandas": (plain.con, plain.road),
             "pelvaro": (orvo.con, pelvaro_road(orvo))}
    return pelvaro, {name: roads[name] for name in names}


def check(roads, cycles=(1, 2, 500, 1000)):
    """Equal results and equal statement counts, on a few cycles: the results and the count."""
    results = []
    for cycle_nr in cycles:
        outcomes = {name: counted(con, road, cycle_nr) for name, (con, road) in roads.items()}
        (first, n), *others = outcomes.values()
        for name, (result, count) in outcomes.items():
            if result != first:
                sys.exit(f"cycle {cycle_nr}: {name} gives {result}, raw gives {first}")
            if count != n:
                sys.exit(f"cycle {cycle_nr}: {name} runs {count} statements, raw runs {n}")
        results.append(first)
    return results, n


def run_round(roads, r, cycles):
    """Seconds per curve of every road over `cycles`, the road going first turning with r."""
    names = list(roads)
    seconds = {}
    for name in names[r % len(names):] + names[:r % len(names)]:
        road = roads[name][1]
        start = time.perf_counter()
        for cycle_nr in cycles:
            road(cycle_nr)
        seconds[name] = (time.perf_counter() - start) / len(cycles)
    return seconds


def round_cycles(rounds, curves):
    rng = np.random.default_rng(1)
    return [[int(c) for c in rng.integers(1, 1001, curves)] for _ in range(rounds)]


def worker(args):
    """One build's side of a paired run: raw and module roads only."""
    _, roads = open_roads(Path(tempfile.mkdtemp(prefix="pelvaro-bench-")), Path(args.db), ("raw", "pelvaro"))

    def handle(request):
        if request == "check":
            results, n = check(roads)
            return {"results": repr(results), "statements": n}
        return run_round(roads, request["round"], request["cycles"])
    paired.serve(handle)


def paired_run(args, db):
    """This build against the base build: raw and module roads in each, rounds alternating."""
    print(f"paired run, {args.rounds} rounds of {args.curves} curves, builds in child processes:")
    script_args = ["--db", str(db), "--curves", str(args.curves)]
    workers = paired.start(Path(__file__), script_args, BUILD, args.base)
    try:
        checks = [w.ask("check") for w in workers]
        if checks[0] != checks[1]:
            sys.exit(f"the builds differ:\n  this: {checks[0]}\n  base: {checks[1]}")
        print(f"results and statement counts agree, within and across the builds"
              f" ({checks[0]['statements']} statements per curve)")
        cycles = round_cycles(args.rounds, args.curves)
        answers = paired.rounds(workers, args.rounds, lambda r: {"round": r, "cycles": cycles[r]})
    finally:
        for w in workers:
            w.close()
    times = {(label, name): [a[name] for a in answers[label]] for label in answers for name in ("raw", "pelvaro")}
    print(f"\nseconds per curve, median of {args.rounds} rounds (min .. max; spread):")
    for (label, name), values in times.items():
        print(paired.line(f"{label} {name}", values))
    for label in answers:
        print(paired.ratio_line(f"{label}: pelvaro / raw", times[label, "pelvaro"], times[label, "raw"]))
    print(paired.ratio_line("pelvaro base / this", times["base", "pelvaro"], times["this", "pelvaro"],
                            "  (this build's speed-up)"))
    print(paired.ratio_line("raw base / this", times["base", "raw"], times["this", "raw"],
                            "  (the same code: the pairing's noise)"))
    relative = {label: [p / r for p, r in zip(times[label, "pelvaro"], times[label, "raw"])] for label in answers}
    print(paired.ratio_line("(pelvaro/raw) base / this", relative["base"], relative["this"],
                            "  (the speed-up measured against each process's own raw road)"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--curves", type=int, default=40, help="curves per implementation and round")
    parser.add_argument("--db", help="benchmark database (made when absent)")
    parser.add_argument("--no-eovalues", action="store_true", help="skip the feature-table timing")
    parser.add_argument("--base", default=os.environ.get("PELVARO_BASE"), metavar="DIR",
                        help="build folder to pair this build with (default: $PELVARO_BASE)")
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        return worker(args)

    work = Path(tempfile.mkdtemp(prefix="pelvaro-bench-"))
    db = Path(args.db) if args.db else work / "bench.db"
    if not db.exists():
        make_db(db)
    if args.base:
        return paired_run(args, db)
    pelvaro, roads = open_roads(work, db, ("raw", "pandas", "pelvaro"))

    n = check(roads)[1]
    print(f"results and statement counts agree ({n} statements per curve)")

    per_curve = {name: [] for name in roads}
    for r, cycles in enumerate(round_cycles(args.rounds, args.curves)):
        for name, seconds in run_round(roads, r, cycles).items():
            per_curve[name].append(seconds)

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
