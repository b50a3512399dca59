"""A first look at the monitoring data, as a process engineer would take it.

    /usr/bin/python3 examples/demo.py [OUTPUT_FOLDER]

Lists the production orders, walks from an order to one cavity-pressure curve,
reads the evaluation objects of the batch and writes the curve as a reference
curve for the monitoring system.
"""
import sys

import pelvaro
from pelvaro import Orvo2005

out = sys.argv[1] if len(sys.argv) > 1 else "out"

print(f"database: {Orvo2005.host}")
orders = Orvo2005.getordernrs()
print(f"production orders: {', '.join(orders)}")
machine = orders.iloc[0].split("-")[0]
print(f"orders of machine {machine}: {', '.join(Orvo2005.getordernrsbymachine(machine))}")

orvo = Orvo2005()
order = orvo(orders.iloc[0])
batch = order.batch(order.getbatchnrs()[0])
cycles = batch.getcyclenrs()
print(f"\norder {batch.order_nr}, batch {batch.batch_nr}: {len(cycles)} cycles "
      f"({cycles.iloc[0]} to {cycles.iloc[-1]}), channels {list(batch.getchannelnrs())}")
status = orvo.getbatchstatus(batch.order_nr, batch.batch_nr)
print(f"batch status: {' -> '.join(status['Status'])}")

cycle = batch.cycle(cycles.iloc[len(cycles) // 2])
curve = cycle.firstcurve()
data = curve.getdata()
peak, at = curve.getpeak()
result = "OK" if curve.record["TotalResult"] == 1 else "NG"
print(f"\ncycle {curve.cycle_nr} ({result}, {curve.record['Time']}), channel {curve.channel_nr}: "
      f"{len(data)} points over {curve.xrange:g} {curve.xunit}, "
      f"peak {peak:.1f} {curve.yunit} at {at:.3f} {curve.xunit}")
print(f"cycle time {curve.getseconds():.1f} s, last five cycles {curve.getseconds(5):.1f} s")
print("points around the peak (time, pressure):")
top = data["Y"].idxmax()
curve.printpoints(data.iloc[top - 4:top + 6], n=5, precision=3)

curve.setcursorbyeo()
x1, x2 = curve.getintervalx()
print(f"\njob {curve.getjobname()}: cursor at {curve.getcursorx()} s, integral window {x1} to {x2} s")
for name, values in (("maximum", curve.get_eo_max()), ("Vt", curve.get_eo_vt()),
                     ("integral", curve.get_eo_integral())):
    print(f"  {name:9} " + ", ".join(f"{k} {v:.6g}" for k, v in values.items()))

curve.save_reference(out)
print(f"\nreference curve written: {out}/{curve.get_reference()[1]}.csv")
print(f"pelvaro loaded on {pelvaro.today}")

# -- curve pages ------------------------------------------------------------------
# The pages name the font of the monitoring workstations; where it is missing,
# Debian's WenQuanYi Micro Hei stands in, without matplotlib's font warnings.
import logging
import os
import warnings

import matplotlib

logging.getLogger("matplotlib.font_manager").setLevel(logging.ERROR)
warnings.filterwarnings("ignore", message="Glyph 9")  # the tab in the page titles
pelvaro.mpl_font()
matplotlib.rcParams["font.sans-serif"].append("WenQuanYi Micro Hei")
pelvaro.VelaDraw.figsize()

curves = [batch.cycle(int(n)).curve(curve.channel_nr) for n in cycles]
bad = [c for c in curves if c.record["TotalResult"] == 0]
for c in curves:
    c.pdf_drawng(out, "NG")
good = next(c for c in curves[len(curves) // 2:] if c.record["TotalResult"] == 1)
for c in curves[:5]:
    c.pdf_draw(out, "keypoints", ref=int(good.cycle_id), keypoint=True)
curve.pdf_keypoints(out, "tolerances")

written = {path: writer.get_pagecount() for path, writer in pelvaro.VelaCurve.hub_pdfs.items()}
pelvaro.VelaCurve.save()
print(f"\ncurve pages ({len(bad)} not-good cycles of {len(curves)}, reference cycle {good.cycle_nr}):")
for path, count in written.items():
    print(f"  {os.path.relpath(path)}: {count} pages")
