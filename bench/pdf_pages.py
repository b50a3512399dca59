"""Time per PDF curve page for a batch of 200 cycles, and the share of it spent
in matplotlib.

    /usr/bin/python3 bench/pdf_pages.py [--cycles N] [--points MIN MAX]

Builds a demo database in a temporary folder, writes one page per cycle of one
batch with `pdf_draw` into one PDF file and closes it with `save_pdf`. Every
matplotlib entry point the pages use is timed (outermost call only), so the
rest is the module's own work: database lookups, tables and the page logic.
"""
import argparse
import functools
import os
import shutil
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path[:0] = [str(ROOT / "build"), str(ROOT / "tools")]
os.environ.setdefault("MPLBACKEND", "Agg")

import make_demo_db  # noqa: E402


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cycles", type=int, default=200)
    parser.add_argument("--points", type=int, nargs=2, default=(1000, 4000), metavar=("MIN", "MAX"))
    args = parser.parse_args()

    folder = Path(tempfile.mkdtemp(prefix="pelvaro-bench-"))
    db = make_demo_db.build(folder / "bench.db", orders=1, batches=1, channels=2, cycles=args.cycles,
                            min_points=args.points[0], max_points=args.points[1])
    (folder / "quarnel").mkdir()
    (folder / "quarnel" / "quarnel.ini").write_text(f"[DEFAULT]\nhost = sqlite:{db}\n")
    os.environ["HOME"] = str(folder)

    import warnings
    warnings.filterwarnings("ignore", message="Glyph 9")  # the tab of the page title
    import pelvaro

    orvo = pelvaro.Orvo2005()
    order_nr = orvo.getordernrs().iloc[0]
    batch = orvo(order_nr, "1")
    curves = [batch.cycle(int(n)).curve(1) for n in batch.getcyclenrs()]
    missing = [name for name in ("getvt", "getkeypoints") if not hasattr(pelvaro.VelaCurve, name)]
    if missing:
        sys.exit(f"the curve lacks {', '.join(missing)}: build the curve measures first")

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
