"""The purpose-built curve of a small database (fixtures `known_db` and `known` in
conftest.py): its numbers, points, record and reference-curve file, the edits that
plant it, and the point listing as Python's own formatting writes it."""
import numpy as np
import pandas as pd

from dbquery import cycle_key
from make_demo_db import encode_points

# The purpose-built curve: M7-100, batch 1, cycle 2, channel 2 of a small database.
CURVE = ("M7-100", "1", 2, 2)
POINTS = [(0.5, -1.25), (1.0, 100.7), (1.5, 0.1), (2.0, 3.0)]

RECORD = {
    "ordernr": "M7-100",
    "ordername": "1",
    "productionordercreationtime": "2023-03-06 07:33:00",
    "articlenr": "A-4711",
    "articledescription": "Cap {x} 50% PP, black",
    "batchcreationtime": "2023-03-06 07:53:09",
    "xrangeend": "12.00",
    "moldnr": "W-031",
    "molddescription": "Hot runner mold",
    "velaname": "Vela-M7",
    "velaserialnr": "None",
    "description": "",
    "rangeymax": "2500.00",
    "numberofpoints": "4",
    "ymax": "100.70",
    "timeatymax": "1.00",
    "channelnr": "2",
}

REFERENCE = """\
Quarnel Vela Reference Curve



Description,Values
OrderNr,M7-100
OrderName,1
ProductionStatusName,production
ProductionOrderCreator,Vela
ProductionOrderCreationTime,2023-03-06 07:33:00
ArticleNr,A-4711
ArticleDescription,Cap {x} 50% PP, black
BatchNr,
BatchCreator,Vela
BatchCreationTime,2023-03-06 07:53:09
BatchStatusName,started
NumberOfEO,0
XRangeBegin,0
XRangeEnd,12.00
XUnit,s
MoldNr,W-031
MoldDescription,Hot runner mold
VelaName,Vela-M7
VelaSerialNr,None
VelaIP,192.0.2.1
VelaTypeName,Vela Injection
VelaTypeVersion,V x.x.x
DBVersion,V 2.1.0
DBBuild,10
NumberOfCycles,1
GoodCycles,1
BadCycles,0




Remark,_
CycleNr,1
ChannelNr,2
PartNumber,
Description,
RangeYMin,0
RangeYMax,2500.00
YMin,0.000000
TimeatYMin,0.000000
YMax,100.70
TimeatYMax,1.00
NumberOfPoints,4
s,bar
0.500000,-1.250000
1.000000,100.699997
1.500000,0.100000
2.000000,3.000000
"""


def plant(con):
    """Gives the curve CURVE and its master rows the known values, on an open connection
    to a small demo database; cycle 3 of the same batch loses its points on channel 1."""
    po_id, article_id = con.execute(
        "SELECT ProductionOrderID, ArticleID FROM ProductionOrder WHERE OrderNr = 'M7-100'").fetchone()
    batch_id, mold_id, vela_id = con.execute(
        "SELECT BatchID, MoldID, VelaID FROM Batch WHERE ProductionOrderID = ? AND BatchNr = '1'",
        (po_id,)).fetchone()
    con.execute("UPDATE ProductionOrder SET GenerationTime = '2023-03-06 07:33:00.123456'"
                " WHERE ProductionOrderID = ?", (po_id,))
    con.execute("UPDATE Article SET ArticleNr = 'A-4711', Description = 'Cap {x} 50% PP, black'"
                " WHERE ArticleID = ?", (article_id,))
    con.execute("UPDATE Batch SET GenerationTime = '2023-03-06 07:53:09.999999', XRange = 12,"
                " XUnit = 'ms' WHERE BatchID = ?", (batch_id,))
    con.execute("UPDATE Mold SET MoldNr = 'W-031', Description = '  Hot runner mold  ' WHERE MoldID = ?",
                (mold_id,))
    con.execute("UPDATE Vela SET DeviceName = 'Vela-M7', SerialNr = NULL WHERE VelaID = ?", (vela_id,))
    con.execute("UPDATE ChannelInfo SET Range = 2500, Unit = 'psi' WHERE BatchID = ? AND ChannelNr = 2",
                (batch_id,))
    xs, ys = zip(*POINTS)
    con.execute("UPDATE CurveData SET CurveDataValues = ? WHERE CycleID = ? AND ChannelNr = 2",
                (encode_points(xs, ys), cycle_key(con, "M7-100", 1, 2)))
    # a curve without stored points, for the failures
    con.execute("UPDATE CurveData SET CurveDataValues = x'' WHERE CycleID = ? AND ChannelNr = 1",
                (cycle_key(con, "M7-100", 1, 3),))


def table(*pairs):
    xs, ys = zip(*pairs) if pairs else ((), ())
    return pd.DataFrame({"X": np.array(xs, float), "Y": np.array(ys, float)})


def listing(pairs, per_line, precision):
    """The expected listing built with Python's own formatting."""
    out = f"{len(pairs)}\n"
    for i, (x, y) in enumerate(pairs, 1):
        out += "%.*f\t%.*f\t" % (precision, round(x, precision), precision, round(y, precision))
        if i % per_line == 0:
            out += "\n"
    return out
