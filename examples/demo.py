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
