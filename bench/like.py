"""Cost of LIKE on the embedded database: a pattern of many '%' runs against a
60-character order number that it does not match.

    /usr/bin/python3 bench/like.py [--k 4 6 8] [--repeat 3]

Builds a small demo database in a temporary folder, stores the order number
'a' * 60 and times Orvo2005.getordernrs('%a' * k + '%b') for each k.

PELVARO_BUILD=DIR takes the module from another build folder.
"""
import argparse
import os
import sqlite3
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = os.environ.get("PELVARO_BUILD") or str(ROOT / "build")   # another build to compare with
sys.path[:0] = [BUILD, str(ROOT / "tools")]

import make_demo_db  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--k", type=int, nargs="+", default=[4, 6, 8, 16])
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        db = make_demo_db.build(Path(folder) / "like.db", orders=3, batches=1, channels=1, cycles=1,
                                min_points=10, max_points=20)
        con = sqlite3.connect(db)
        with con:
            con.execute("INSERT INTO ProductionOrder(OrderNr, ArticleID) VALUES (?, 1)", ("a" * 60,))
        con.close()
        (Path(folder) / "quarnel").mkdir()
        (Path(folder) / "quarnel" / "quarnel.ini").write_text(f"[DEFAULT]\nhost = sqlite:{db}\n")
        os.environ["HOME"] = folder
        import pelvaro
        for k in args.k:
            pattern = "%a" * k + "%b"
            best = float("inf")
            for _ in range(args.repeat):
                start = time.perf_counter()
                found = pelvaro.Orvo2005.getordernrs(pattern)
                best = min(best, time.perf_counter() - start)
            print(f"k={k:2d} pattern={pattern!r:40} rows={len(found)} best of {args.repeat}: {best * 1000:10.3f} ms")


if __name__ == "__main__":
    main()
