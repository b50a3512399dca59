"""Timing of the DBSCAN vote and the cluster plot on synthetic per-cycle feature tables.

For 1,000 and 10,000 cycles it times

  sklearn          the three DBSCAN fits alone (scikit-learn, one search, three planes): the floor;
  cluster_dbscan3  the vote returning the label vector;
  dbscan3          the vote returning the retained rows;
  draw_dbscan3     vote and cluster plot into a fresh figure (the figure is not rendered);
  draw_dbscan3+png the same, then the figure written as a PNG.

The tables hold a normal population (cycle interval about 30 s, features spread
as a drifting process gives them), a few slow cycles and a few cycles with
outlying features, so every part of the plot is drawn.

    MPLBACKEND=Agg /usr/bin/python3 bench/cluster.py [--rounds 5]
"""
import argparse
import atexit
import io
import os
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
import pandas as pd

ROOT = Path(__file__).resolve().parents[1]
sys.path[:0] = [str(ROOT / "build")]

# The module opens a connection when it loads; clustering reads no database, so
# an empty embedded one in a scratch home serves.
_WORK = Path(tempfile.mkdtemp(prefix="pelvaro-bench-"))
atexit.register(shutil.rmtree, _WORK, ignore_errors=True)
(_WORK / "quarnel").mkdir()
(_WORK / "empty.db").touch()
(_WORK / "quarnel" / "quarnel.ini").write_text(f"[DEFAULT]\nhost = sqlite:{_WORK / 'empty.db'}\n")
os.environ["HOME"] = str(_WORK)

import matplotlib  # noqa: E402

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from sklearn.cluster import DBSCAN  # noqa: E402

import pelvaro  # noqa: E402

FEATURES = ["Ypeak", "Pchip", "CIntegral"]


def feature_table(n, seed=0):
    rng = np.random.default_rng(seed)
    df = pd.DataFrame({
        "CycleID": np.arange(n) + 1000,
        "CycleNr": np.arange(n) + 1,
        "Result": np.ones(n, dtype=int),
        "Seconds": rng.normal(30, 5, n),
        "Ypeak": rng.normal(900, 100, n),
        "Pchip": rng.normal(500, 100, n),
        "CIntegral": rng.normal(300, 80, n),
    })
    slow = rng.choice(n, n // 100, replace=False)
    df.loc[slow, "Seconds"] = rng.uniform(100, 900, len(slow))
    odd = rng.choice(n, n // 100, replace=False)
    df.loc[odd, "Ypeak"] += rng.choice([-1, 1], len(odd)) * rng.uniform(400, 800, len(odd))
    return df


def sklearn_only(df):
    search = DBSCAN(eps=60, min_samples=30, metric="euclidean")
    for f in FEATURES:
        search.fit_predict(np.array(df[["Seconds", f]]))


def draw(df, eo, png=False):
    plt.figure()
    pelvaro.draw_dbscan3(df, eo=eo)
    if png:
        plt.savefig(io.BytesIO(), format="png")
    plt.close("all")


def timed(run, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times), min(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    print(f"{'rows':>6}  {'operation':<17} {'median':>9} {'best':>9}")
    for n in (1000, 10000):
        df = feature_table(n)
        eo = pelvaro.EO()(df["Ypeak"].to_numpy())
        kept = len(pelvaro.dbscan3(df))
        runs = {
            "sklearn": lambda: sklearn_only(df),
            "cluster_dbscan3": lambda: pelvaro.cluster_dbscan3(df, "Ypeak"),
            "dbscan3": lambda: pelvaro.dbscan3(df),
            "draw_dbscan3": lambda: draw(df, eo),
            "draw_dbscan3+png": lambda: draw(df, eo, png=True),
        }
        for name, run in runs.items():
            median, best = timed(run, args.rounds)
            print(f"{n:>6}  {name:<17} {median * 1000:>7.1f}ms {best * 1000:>7.1f}ms")
        print(f"{n:>6}  retained {kept}, outliers {n - kept}")


if __name__ == "__main__":
    main()
