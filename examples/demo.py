"""A first look at the monitoring data, as a process engineer would take it.

    /usr/bin/python3 examples/demo.py [OUTPUT_FOLDER]

Lists the production orders, walks from an order to one cavity-pressure curve,
reads the evaluation objects of the batch and writes the curve as a reference
curve for the monitoring system; then works out control limits, CP and CPK of
the batch's good cycles, writes the sheet of monitoring settings of the curve's
windows and a report workbook with one row per cycle of a short run; then
draws curve pages into PDF curve files: the batch's not-good cycles, five pages
with key points and a reference curve, and the key-point pages of one curve;
last, splits the batch's cycles into the normal population and outliers and
draws them as a cluster plot (PNG and PDF).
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

# -- measures of the curve, evaluation-object limits, key points, feature table ---------------

print("\n-- curve analysis --")
t0 = curve.getcursorx()
vt = curve.getvt()
print(f"value at the cursor ({vt['x']:g} s): {vt['Vt']:.1f} {curve.yunit}")
level = curve.geteoht(4)                     # the level line of the demo batches is number 4
first, second = curve.getintervalbyht(level)
print(f"level line {level:g} {curve.yunit} crossed at {first:.3f} s and {second:.3f} s, "
      f"{curve.getht0(level):.3f} s above it")
integral, average = curve.getintegral(), curve.getaverage()
print(f"integral from {integral['x1']:g} to {integral['x2']:g} s: {integral['Integral']:.1f} {curve.yunit}*s, "
      f"average {average['Average']:.1f} {curve.yunit}")
print("feature vector:           " + ", ".join(f"{k} {v:.1f}" for k, v in curve.getfeature().items()))
print("on the evaluated maximum: " + ", ".join(f"{k} {v:.1f}" for k, v in curve.getfeature1().items()))
eos, names = curve.geteos()
print("evaluation-object limits: " + "; ".join(f"{name} {lo:g} to {hi:g}" for name, (lo, hi) in zip(names, eos)))
for tolerance in (0.5, 0.05):
    print(f"key points at tolerance {tolerance:g}: {len(curve.getkeypoints(tolerance))} of {len(data)} points")

table = batch.geteovalues(curve.channel_nr, (t0, *curve.getintervalx()))
print(f"\nfeature table of batch {batch.batch_nr}, channel {curve.channel_nr}: {len(table)} cycles")
features = table.columns[4:]
for name in features:
    print(f"  {name:9} mean {table[name].mean():9.2f}  std {table[name].std(ddof=0):7.2f}")
bad = table.loc[table["Result"] != 1, "CycleNr"].astype(int).tolist()
print(f"cycles not good: {', '.join(map(str, bad)) or 'none'}")

# -- capability, monitoring settings and report rows ------------------------------------
import os  # noqa: E402

from pelvaro import EO, VelaReport, eowrite  # noqa: E402

# The feature table above: every cycle measured at the evaluation-object times.
good = table[table["Result"] == 1]
print(f"\ncapability over the {len(good)} good cycles of batch {batch.batch_nr}, channel {curve.channel_nr}:")
for feature in ("Ypeak", "Pchip", "CIntegral"):
    eo = EO()(good[feature])
    print(f"  {feature:9} limits {eo.ya} to {eo.yb}, CP {eo.getcp():.2f}, CPK {eo.getcpk():.2f}")

eos, names = curve.geteos()
settings = os.path.join(out, f"{curve.getjobname()}-settings.xlsx")
eowrite(settings, batch.batch_nr, eos, names, channel_nr=curve.channel_nr)
print(f"sheet of monitoring settings ({', '.join(names)}) written: {settings}")

run = list(cycles.iloc[:5])
for cycle_nr in run:
    reported = batch.cycle(cycle_nr).curve(curve.channel_nr)
    reported.setcursorbyeo()
    reported.report(out, "report")
VelaReport.save_xlsx()
print(f"report rows of cycles {run[0]} to {run[-1]} written: "
      f"{os.path.join(out, 'report-' + curve.getjobname() + '.xlsx')}")

# -- curve pages ------------------------------------------------------------------
# The pages name the font of the monitoring workstations; where it is missing,
# Debian's WenQuanYi Micro Hei stands in, without matplotlib's font warnings.
import logging  # noqa: E402
import warnings  # noqa: E402

import matplotlib  # noqa: E402

logging.getLogger("matplotlib.font_manager").setLevel(logging.ERROR)
warnings.filterwarnings("ignore", message="Glyph 9")  # the tab in the page titles
pelvaro.mpl_font()
matplotlib.rcParams["font.sans-serif"].append("WenQuanYi Micro Hei")
pelvaro.VelaDraw.figsize()

curves = [batch.cycle(int(n)).curve(curve.channel_nr) for n in cycles]
bad = [c for c in curves if c.record["TotalResult"] == 0]
for c in curves:
    c.pdf_drawng(out, "NG")
reference = next(c for c in curves[len(curves) // 2:] if c.record["TotalResult"] == 1)
for c in curves[:5]:
    c.pdf_draw(out, "keypoints", ref=int(reference.cycle_id), keypoint=True)
curve.pdf_keypoints(out, "tolerances")

written = {path: writer.get_pagecount() for path, writer in pelvaro.VelaCurve.hub_pdfs.items()}
pelvaro.VelaCurve.save()
print(f"\ncurve pages ({len(bad)} not-good cycles of {len(curves)}, reference cycle {reference.cycle_nr}):")
for path, count in written.items():
    print(f"  {os.path.relpath(path)}: {count} pages")

# -- normal population and outliers -------------------------------------------------------
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.backends.backend_pdf import PdfPages  # noqa: E402

from pelvaro import cluster_dbscan3, draw_cluster, mpl_figsize  # noqa: E402

# Each feature paired with the cycle interval is a plane; a cycle is normal only
# when DBSCAN puts it in cluster 0 of every plane. The plot takes its limits,
# CP and CPK from the normal population.
labels = cluster_dbscan3(table, "Ypeak")
retained = int((labels == 0).sum())
print(f"\ncluster vote over the {len(table)} cycles of batch {batch.batch_nr}: "
      f"{retained} retained, {len(table) - retained} outliers")
mpl_figsize()
plt.figure()
draw_cluster(table, labels, "Ypeak")
print(plt.gca().get_title())
cluster = os.path.join(out, f"{curve.getjobname()}-cluster")
plt.savefig(cluster + ".png")
with PdfPages(cluster + ".pdf") as pdf:
    pdf.savefig()
plt.close()
print(f"cluster plot written: {cluster}.png, {cluster}.pdf")
