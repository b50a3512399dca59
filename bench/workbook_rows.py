"""Cost of recording rows in the workbook writer: ROWS rows for one workbook
in an existing folder; each row empty (the cost of finding the row's
workbook) or of four values (a number, a text, a date-time and a float).
Prints the recording time and the time per row; with --save, the workbook is
saved once after the rows and the save's time and the sum of both follow.

    /usr/bin/python3 bench/workbook_rows.py [--rows 1048575] [--spelling relative] [--values empty] [--save]

--spelling picks how the path is written: relative (out/r.xlsx), absolute, or
linked (through a link to the folder). PELVARO_BUILD=DIR takes exceltools from
another build folder, to compare two builds as whole processes.
"""
import argparse
import datetime
import os
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, os.environ.get("PELVARO_BUILD") or str(ROOT / "build"))

import exceltools  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=1048575)
    parser.add_argument("--spelling", choices=["relative", "absolute", "linked"], default="relative")
    parser.add_argument("--values", choices=["empty", "four"], default="empty")
    parser.add_argument("--save", action="store_true")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as top:
        os.chdir(top)
        os.mkdir("out")
        os.symlink("out", "link")
        path = {"relative": "out/r.xlsx", "absolute": f"{top}/out/r.xlsx", "linked": "link/r.xlsx"}[args.spelling]
        writer = exceltools.excelwrite()
        columns = ["n", "text", "when", "value"] if args.values == "four" else []
        moment = datetime.datetime(2026, 12, 15, 8, 30)
        values = (lambda i: [i, "cycle", moment, 0.5 * i]) if args.values == "four" else (lambda i: [])
        start = time.perf_counter()
        for i in range(args.rows):
            writer(path, "s", values(i), columns)
        seconds = time.perf_counter() - start
        if args.save:
            writer.save(1)
            saved = time.perf_counter() - start - seconds
    print(f"{args.rows} {args.values} rows ({args.spelling}): {seconds:.2f} s, "
          f"{1e6 * seconds / args.rows:.2f} us a row", end="")
    print(f"; save {saved:.2f} s, both {seconds + saved:.2f} s" if args.save else "")


if __name__ == "__main__":
    main()
