"""Time per PDF curve page for a batch of 200 cycles, and the share of it spent
in matplotlib.

    /usr/bin/python3 bench/pdf_pages.py [--cycles N] [--points MIN MAX] [--base DIR [--rounds 5]]

Builds a demo database in a temporary folder, writes one page per cycle of one
batch with `pdf_draw` into one PDF file and closes it with `save_pdf`. Every
matplotlib entry point the pages use is timed (outermost call only), so the
rest is the module's own work: database lookups, tables and the page logic.

PELVARO_BUILD=DIR takes the module from another build folder. With --base DIR
(or PELVARO_BASE=DIR) the run is paired instead: this build and the one in DIR
each write the whole file ROUNDS times in a child process of their own, on the
same database, the build going first alternating from round to round, nothing
instrumented. Prints the time per page of each build (median, range, spread),
base over this, and whether the two builds' first files have the same
contents: every stream of the file, decompressed, byte for byte.
"""
import argparse
import functools
import os
import re
import shutil
import sys
import tempfile
import time
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = os.environ.get("PELVARO_BUILD") or str(ROOT / "build")   # another build to compare with
sys.path[:0] = [BUILD, str(ROOT / "tools")]
os.environ.setdefault("MPLBACKEND", "Agg")

import make_demo_db  # noqa: E402
import paired  # noqa: E402


class Clock:
    """Wall time inside the wrapped calls, nested calls counted once."""

    def __init__(self):
        self.seconds, self.depth = 0.0, 0

    def wrap(self, fn):
        @functools.wraps(fn)
        def timed(*args, **kwargs):
            if self.depth:
                return fn(*args, **kwargs)
            self.depth += 1
            start = time.perf_counter()
            try:
                return fn(*args, **kwargs)
            finally:
                self.seconds += time.perf_counter() - start
                self.depth -= 1
        return timed


def instrument(pelvaro, clock):
    import matplotlib.axes
    import matplotlib.pyplot as plt
    from matplotlib.backends.backend_pdf import PdfPages

    for name in ("axis", "xlabel", "ylabel", "title", "text", "scatter", "plot", "legend", "gca", "clf"):
        setattr(plt, name, clock.wrap(getattr(plt, name)))
    for name in ("add_line", "text", "annotate"):
        setattr(matplotlib.axes.Axes, name, clock.wrap(getattr(matplotlib.axes.Axes, name)))
    PdfPages.savefig = clock.wrap(PdfPages.savefig)
    PdfPages.close = clock.wrap(PdfPages.close)
    pelvaro.Line2D = clock.wrap(pelvaro.Line2D)
    pelvaro.PdfPages = clock.wrap(pelvaro.PdfPages)


def open_module(folder, db):
    """The module, imported after HOME points at the database."""
    (folder / "quarnel").mkdir()
    (folder / "quarnel" / "quarnel.ini").write_text(f"[DEFAULT]\nhost = sqlite:{db}\n")
    os.environ["HOME"] = str(folder)

    import warnings
    warnings.filterwarnings("ignore", message="Glyph 9")  # the tab of the page title
    import pelvaro

    missing = [name for name in ("getvt", "getkeypoints") if not hasattr(pelvaro.VelaCurve, name)]
    if missing:
        sys.exit(f"the curve lacks {', '.join(missing)}: build the curve measures first")
    return pelvaro


def batch_curves(pelvaro):
    orvo = pelvaro.Orvo2005()
    order_nr = orvo.getordernrs().iloc[0]
    batch = orvo(order_nr, "1")
    return [batch.cycle(int(n)).curve(1) for n in batch.getcyclenrs()]


# -- paired runs of two builds ----------------------------------------------------------------

def worker(args):
    """One build's side of a paired run: the whole file once per request."""
    folder = Path(tempfile.mkdtemp(prefix="pelvaro-bench-"))
    pelvaro = open_module(folder, Path(args.db))
    pelvaro.VelaDraw.figsize()

    def handle(request):
        curves = batch_curves(pelvaro)             # made outside the clock, as in a single run
        out = folder / f"pdf-{request['round']}"
        start = time.perf_counter()
        for curve in curves:
            curve.pdf_draw(str(out))
        pelvaro.VelaDraw.save_pdf()
        seconds = time.perf_counter() - start
        file = next(out.iterdir())
        return {"seconds": seconds, "pages": len(curves), "file": str(file), "bytes": file.stat().st_size}
    paired.serve(handle)


def streams(path):
    """Every stream of a PDF file, decompressed where it is deflated."""
    found = re.findall(rb"stream\r?\n(.*?)\r?\nendstream", Path(path).read_bytes(), re.S)
    out = []
    for data in found:
        try:
            out.append(zlib.decompress(data))
        except zlib.error:
            out.append(data)
    return out


def paired_run(args, folder, db):
    print(f"paired run, {args.rounds} rounds of {args.cycles} pages ({args.points[0]} to {args.points[1]}"
          " points a curve), builds in child processes:")
    workers = paired.start(Path(__file__), ["--db", str(db)], BUILD, args.base)
    try:
        answers = paired.rounds(workers, args.rounds, lambda r: {"round": r})
    finally:
        for w in workers:
            w.close()
    per_page = {label: [a["seconds"] / a["pages"] for a in answers[label]] for label in answers}
    print(f"\nseconds per page, median of {args.rounds} rounds (min .. max; spread):")
    for label, values in per_page.items():
        print(paired.line(label, values, digits=1))
    print(paired.ratio_line("base / this", per_page["base"], per_page["this"], "  (this build's speed-up)"))
    this, base = (streams(answers[label][0]["file"]) for label in ("this", "base"))
    differ = sum(a != b for a, b in zip(this, base)) + abs(len(this) - len(base))
    print(f"  contents of the first files: {len(this)} and {len(base)} streams,"
          f" {'identical' if not differ else f'{differ} differ'}"
          f" ({answers['this'][0]['bytes'] / 1e6:.1f} and {answers['base'][0]['bytes'] / 1e6:.1f} MB)")
    for label in answers:
        for a in answers[label]:
            shutil.rmtree(Path(a["file"]).parents[1], ignore_errors=True)
    shutil.rmtree(folder)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cycles", type=int, default=200)
    parser.add_argument("--points", type=int, nargs=2, default=(1000, 4000), metavar=("MIN", "MAX"))
    parser.add_argument("--base", default=os.environ.get("PELVARO_BASE"), metavar="DIR",
                        help="build folder to pair this build with (default: $PELVARO_BASE)")
    parser.add_argument("--rounds", type=int, default=5, help="rounds of a paired run")
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--db", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        return worker(args)

    folder = Path(tempfile.mkdtemp(prefix="pelvaro-bench-"))
    db = make_demo_db.build(folder / "bench.db", orders=1, batches=1, channels=2, cycles=args.cycles,
                            min_points=args.points[0], max_points=args.points[1])
    if args.base:
        return paired_run(args, folder, db)
    pelvaro = open_module(folder, db)
    curves = batch_curves(pelvaro)

    clock = Clock()
    instrument(pelvaro, clock)
    pelvaro.VelaDraw.figsize()
    out = folder / "pdf"
    start = time.perf_counter()
    for curve in curves:
        curve.pdf_draw(str(out))
    pelvaro.VelaDraw.save_pdf()
    total = time.perf_counter() - start

    pages = len(curves)
    own = total - clock.seconds
    print(f"{pages} pages ({args.points[0]} to {args.points[1]} points a curve) in {total:.2f} s")
    print(f"  per page:     {1000 * total / pages:7.1f} ms")
    print(f"  matplotlib:   {1000 * clock.seconds / pages:7.1f} ms  ({100 * clock.seconds / total:.1f} %)")
    print(f"  module's own: {1000 * own / pages:7.1f} ms  ({100 * own / total:.1f} %)")
    file = next(out.iterdir())
    print(f"  file: {file.name}, {file.stat().st_size / 1e6:.1f} MB")
    shutil.rmtree(folder)


if __name__ == "__main__":
    main()
