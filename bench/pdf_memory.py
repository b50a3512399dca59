"""Memory per PDF curve file: how much a process grows for each one-page file
written with `pdf_draw` and `save_pdf`, beside plain matplotlib PdfPages files
of the same page.

    /usr/bin/python3 bench/pdf_memory.py [--files 3000] [--warmup 300] [--trace]

Builds a small demo database in a temporary folder; then one run starts two
child processes of the same kind side by side, one for each way of writing:

  module  draws the page of one curve with `pdf_draw` into a file of its own
          (a job name per file) and closes it with `save_pdf`;
  plain   draws the same page with pyplot's own calls (the artists of a page
          the module composed once, replayed: texts, lines, peak, legend) and
          writes it with matplotlib's PdfPages: savefig, close, then clf.

Each child first writes WARMUP files (matplotlib's text-size cache holds a
few thousand entries and fills over the first pages), then FILES files, and
reads after gc.collect() before and after: the resident size
(/proc/self/statm), the heap in use that the C library reports (mallinfo2),
and the memory blocks Python has allocated (sys.getallocatedblocks). Printed
per file for both; then the share of the heap that matplotlib's PDF backend
keeps in its cached font (the glyphs of every file's Type 3 fonts, loaded
into it and never cleared: freed at the end by clearing that font), and what
the module keeps between files: writers alive, finalizers registered,
entries of hub_pdfs and hub_counts. With --trace each child also lists the
source lines whose Python memory grew most (tracemalloc; slow).

PELVARO_BUILD=DIR takes the module from another build folder.
"""
import argparse
import ctypes
import gc
import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = os.environ.get("PELVARO_BUILD") or str(ROOT / "build")
sys.path[:0] = [BUILD, str(ROOT / "tools")]
os.environ.setdefault("MPLBACKEND", "Agg")

PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


def heap_in_use():
    """Bytes of the C library's heap in use (small blocks and mapped ones)."""
    libc = ctypes.CDLL("libc.so.6")
    libc.mallinfo2.restype = MallInfo2
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


def reading():
    gc.collect()
    with open("/proc/self/statm") as statm:
        resident = int(statm.read().split()[1]) * PAGE_SIZE
    return {"rss": resident, "heap": heap_in_use(), "blocks": sys.getallocatedblocks()}


# -- the child: one way of writing ---------------------------------------------------------------

def open_curve(folder):
    """The module, imported after HOME points at the database, and the curve of the pages."""
    os.environ["HOME"] = str(folder)
    import warnings
    warnings.filterwarnings("ignore", message="Glyph 9")  # the tab of the page title
    import pelvaro

    orvo = pelvaro.Orvo2005()
    batch = orvo(orvo.getordernrs().iloc[0], "1")
    curve = batch.cycle(int(batch.getcyclenrs()[0])).curve(1)
    pelvaro.VelaDraw.figsize()
    return pelvaro, curve


def replayed_page(curve):
    """A function that draws the curve's page with pyplot's own calls: the
    artists of one page the module composed, read once."""
    import matplotlib.pyplot as plt
    from matplotlib.collections import PathCollection
    from matplotlib.lines import Line2D
    from matplotlib.text import Text

    curve.draw_all()
    ax = plt.gca()
    limits = [*ax.get_xlim(), *ax.get_ylim()]
    labels = ax.get_xlabel(), ax.get_ylabel(), ax.get_title()
    texts, lines, points = [], [], []
    for child in ax.get_children():
        if isinstance(child, Text) and child.get_text() and child is not ax.title:
            texts.append((*child.get_position(), child.get_text()))
        elif isinstance(child, Line2D):
            lines.append((child.get_xdata(), child.get_ydata(),
                          dict(color=child.get_color(), linestyle=child.get_linestyle(),
                               linewidth=child.get_linewidth(), label=child.get_label())))
        elif isinstance(child, PathCollection):
            points.append((child.get_offsets(), child.get_facecolor()))
    plt.clf()
    as_written = {"parse_math": False}

    def draw():
        plt.axis(limits)
        plt.xlabel(labels[0], **as_written)
        plt.ylabel(labels[1], **as_written)
        plt.title(labels[2], **as_written)
        ax = plt.gca()
        for x, y, text in texts:
            ax.text(x, y, text, **as_written)
        for offsets, colour in points:
            ax.scatter(offsets[:, 0], offsets[:, 1], color=colour)
        for x, y, style in lines:
            ax.plot(x, y, **style)
        plt.legend(loc=1, prop={"size": 8})
    return draw


def worker(args):
    folder = Path(args.folder)
    pelvaro, curve = open_curve(folder)
    import matplotlib.pyplot as plt
    from matplotlib.backends.backend_pdf import PdfPages

    out = folder / f"out-{args.worker}"
    out.mkdir()
    if args.worker == "module":
        def write(i):
            curve.pdf_draw(str(out), f"f{i}")
            pelvaro.VelaDraw.save_pdf()
            for file in out.iterdir():
                file.unlink()
    else:
        draw = replayed_page(curve)

        def write(i):
            draw()
            pages = PdfPages(str(out / "plain.pdf"))
            pages.savefig()
            pages.close()
            plt.clf()

    for i in range(args.warmup):
        write(i)
    if args.trace:
        import tracemalloc
        tracemalloc.start(8)
        before_trace = tracemalloc.take_snapshot()
    before = reading()
    for i in range(args.files):
        write(args.warmup + i)
    after = reading()
    result = {key: (after[key] - before[key]) / args.files for key in before}

    # What matplotlib's PDF backend keeps in the font it loads the glyphs of
    # each file's Type 3 fonts into (get_font(path, hinting_factor=1), never
    # cleared), over every file of the run: measured by clearing it, after
    # the readings above.
    from matplotlib import font_manager
    heap = heap_in_use()
    font_manager.get_font(font_manager.findfont(font_manager.FontProperties()), hinting_factor=1).clear()
    result["glyphs"] = (heap - heap_in_use()) / (args.warmup + args.files)

    import weakref
    from matplotlib.backends.backend_pdf import PdfFile
    result["writers"] = sum(isinstance(o, (PdfPages, PdfFile)) for o in gc.get_objects())  # the module's too
    result["finalizers"] = len(weakref.finalize._registry)
    result["hub_pdfs"] = len(pelvaro.VelaDraw.hub_pdfs)
    result["hub_counts"] = len(pelvaro.VelaDraw.hub_counts)
    if args.trace:
        grown = tracemalloc.take_snapshot().compare_to(before_trace, "lineno")
        result["trace"] = [f"{s.size_diff / args.files:8.0f} B/file  {s.traceback}" for s in grown[:12]]
    print(json.dumps(result), flush=True)


# -- the parent ----------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=3000, help="files measured in each child")
    parser.add_argument("--warmup", type=int, default=300, help="files written before the first reading")
    parser.add_argument("--trace", action="store_true", help="list where Python memory grew (tracemalloc)")
    parser.add_argument("--worker", choices=("module", "plain"), help=argparse.SUPPRESS)
    parser.add_argument("--folder", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        return worker(args)

    import make_demo_db
    folder = Path(tempfile.mkdtemp(prefix="pelvaro-bench-"))
    try:
        db = make_demo_db.build(folder / "bench.db", orders=1, batches=1, channels=1, cycles=4,
                                min_points=200, max_points=400)
        (folder / "quarnel").mkdir()
        (folder / "quarnel" / "quarnel.ini").write_text(f"[DEFAULT]\nhost = sqlite:{db}\n")
        print(f"{args.files} one-page PDF files in each of two child processes, after {args.warmup} "
              "files written first; growth per file:")
        common = [f"--files={args.files}", f"--warmup={args.warmup}", f"--folder={folder}"]
        if args.trace:
            common.append("--trace")
        children = {kind: subprocess.Popen([sys.executable, __file__, f"--worker={kind}", *common],
                                           stdout=subprocess.PIPE, text=True)
                    for kind in ("module", "plain")}
        results = {}
        for kind, child in children.items():
            output, _ = child.communicate()
            if child.returncode != 0:
                sys.exit(f"the {kind} child failed (exit status {child.returncode})")
            results[kind] = json.loads(output.splitlines()[-1])
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    print(f"  {'':28} {'resident':>10} {'C heap':>10} {'Python blocks':>14}")
    for kind, label in (("module", "pdf_draw + save_pdf"), ("plain", "plain matplotlib PdfPages")):
        r = results[kind]
        print(f"  {label:28} {r['rss'] / 1024:7.1f} kB {r['heap'] / 1024:7.1f} kB {r['blocks']:14.2f}")
    print("  of which glyphs kept by matplotlib's PDF backend in its cached font (freed by clearing it, "
          "per file of the whole run):")
    print(f"    pdf_draw + save_pdf {results['module']['glyphs'] / 1024:.1f} kB, "
          f"plain matplotlib PdfPages {results['plain']['glyphs'] / 1024:.1f} kB")
    m = results["module"]
    print(f"  kept by the module after its run: {m['writers']} writers alive, {m['finalizers']} finalizers "
          f"registered, {m['hub_pdfs']} open files in hub_pdfs, {m['hub_counts']} page counters in hub_counts")
    for kind in ("module", "plain") if args.trace else ():
        print(f"\n  {kind}: lines whose Python memory grew most")
        for line in results[kind]["trace"]:
            print("   ", line)


if __name__ == "__main__":
    main()
