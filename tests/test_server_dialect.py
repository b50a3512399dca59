"""Statements as the SQL Server client receives them: `%s` markers, `TOP (%s)`
first, every value bound as a tuple of integers and texts.

A recording DB-API connection takes the place of `pymssql.connect`. Like pymssql
it takes statement parameters as a tuple only; it records every statement and
answers it from the demo database, so whole operations run on it."""
import re
import sqlite3

import matplotlib.pyplot as plt
import pytest

import pelvaro

pytestmark = pytest.mark.filterwarnings("ignore:pandas only supports SQLAlchemy")

JOIN = "FROM Batch JOIN CycleData ON CycleData.BatchID = Batch.BatchID"


class Cursor:
    def __init__(self, connection):
        self.connection, self.rows, self.description = connection, iter(()), None

    def execute(self, operation, params=None):
        if params is not None and not isinstance(params, (tuple, dict)):
            raise ValueError(f"'params' arg ({type(params)!r}) can be only a tuple or a dictionary.")
        self.connection.log.append((operation, params))
        sql, args = operation, list(params or ())
        if "TOP (%s) " in sql:                                  # the row limit is the first parameter
            sql = sql.replace("TOP (%s) ", "") + " LIMIT ?"
            args = args[1:] + args[:1]
        result = self.connection.db.execute(sql.replace("%s", "?"), args)
        self.description, self.rows = result.description, iter(result.fetchall())

    def fetchall(self):
        return list(self.rows)

    def __iter__(self):
        return self

    def __next__(self):
        return next(self.rows)

    def close(self):
        pass


class Recorder:
    """Connection of the recording client; `log` holds (statement, parameters)."""

    def __init__(self, path):
        self.db = sqlite3.connect(path, detect_types=sqlite3.PARSE_DECLTYPES)
        self.log = []

    def cursor(self):
        return Cursor(self)

    def rollback(self):
        pass


@pytest.fixture
def server(monkeypatch, demo_db):
    """(accessor, recorder): an accessor whose connection is the recording client."""
    import pymssql
    recorders = []

    def connect(*args):
        recorders.append((args, Recorder(demo_db)))
        return recorders[-1][1]
    monkeypatch.setattr(pymssql, "connect", connect)
    orvo = pelvaro.Orvo2005("dbhost")
    (args, recorder), = recorders
    assert args == ("dbhost\\Orvo2005", "sa", "", "VelaServices")
    return orvo, recorder


def keys(orvo):
    c = orvo.curve("M7-100", "1", 7, 2)
    return dict(po=int(c.po_id), batch=int(c.batch_id), cycle=int(c.cycle_id), vela=int(c.getvelaid()), curve=c)


# Each catalogue entry that the accessor and the curve run: the operation that runs
# it, the statement text and its parameters (k: the keys of M7-100/1, cycle 7, channel 2).
CATALOGUE = [
    ("OrderNrs", lambda o, k: server_class(o).getordernrs(),
     "SELECT * FROM ProductionOrder ORDER BY ProductionOrderID", lambda k: None),
    ("OrderNrsLike", lambda o, k: server_class(o).getordernrsbymachine("M7"),
     "SELECT * FROM ProductionOrder WHERE OrderNr LIKE %s ORDER BY ProductionOrderID", lambda k: ("M7-%",)),
    ("OrderByNr", lambda o, k: o.getpoid("M7-100"),
     "SELECT * FROM ProductionOrder WHERE OrderNr = %s", lambda k: ("M7-100",)),
    ("OrderById", lambda o, k: o.getorderbyid(k["po"]),
     "SELECT * FROM ProductionOrder WHERE ProductionOrderID = %s", lambda k: (k["po"],)),
    ("OrdersLike", lambda o, k: k["curve"].getordernrs("M7%"),
     "SELECT * FROM ProductionOrder WHERE OrderNr LIKE %s", lambda k: ("M7%",)),
    ("BatchByNr", lambda o, k: o.getbatchid("M7-100", 1),
     "SELECT * FROM Batch WHERE ProductionOrderID = %s AND BatchNr = %s", lambda k: (k["po"], "1")),
    ("BatchById", lambda o, k: o.getbatchbyid(k["batch"]),
     "SELECT * FROM Batch WHERE BatchID = %s", lambda k: (k["batch"],)),
    ("BatchesOfOrder", lambda o, k: k["curve"].getbatchnrs(),
     "SELECT * FROM Batch WHERE ProductionOrderID = %s", lambda k: (k["po"],)),
    ("BatchXRange", lambda o, k: k["curve"].getxrange(),
     "SELECT XRange, XUnit FROM Batch WHERE BatchID = %s", lambda k: (k["batch"],)),
    ("DeviceOfCycle", lambda o, k: k["curve"].getvelaid(),
     f"SELECT Batch.VelaID {JOIN} WHERE CycleData.CycleID = %s", lambda k: (k["cycle"],)),
    ("CycleRecord", lambda o, k: k["curve"].getcycledata(),
     f"SELECT * {JOIN} WHERE CycleData.CycleID = %s", lambda k: (k["cycle"],)),
    ("DeviceCycleTimes", lambda o, k: k["curve"].getseconds(5),
     f"SELECT TOP (%s) CycleData.[Time] {JOIN} WHERE Batch.VelaID = %s AND CycleData.CycleID <= %s"
     " ORDER BY CycleData.CycleID DESC", lambda k: (6, k["vela"], k["cycle"])),
    ("CycleByNr", lambda o, k: o.getcycleid("M7-100", "1", 7.9),
     "SELECT * FROM CycleData WHERE BatchID = %s AND CycleNr = %s", lambda k: (k["batch"], 7)),
    ("CyclesOfBatch", lambda o, k: k["curve"].getcyclenrs(),
     "SELECT * FROM CycleData WHERE BatchID = %s", lambda k: (k["batch"],)),
    ("CycleById", lambda o, k: o.getcyclebyid(k["cycle"]),
     "SELECT * FROM CycleData WHERE CycleID = %s", lambda k: (k["cycle"],)),
    ("CurveByChannel", lambda o, k: o.getcurvedata("M7-100", "1", 7, 2),
     "SELECT * FROM CurveData WHERE CycleID = %s AND ChannelNr = %s", lambda k: (k["cycle"], 2)),
    ("ChannelNrs", lambda o, k: k["curve"].getchannelnrs(),
     "SELECT ChannelNr FROM ChannelInfo WHERE BatchID = %s", lambda k: (k["batch"],)),
    ("ChannelRange", lambda o, k: k["curve"].getyrange(),
     "SELECT [Range], [Unit] FROM ChannelInfo WHERE BatchID = %s AND ChannelNr = %s", lambda k: (k["batch"], 2)),
    ("BatchStatus", lambda o, k: o.getbatchstatus("M7-100", "1"),
     "SELECT * FROM BatchStatusHistory WHERE BatchID = %s", lambda k: (k["batch"],)),
    ("ArticleById", lambda o, k: k["curve"].get_information(),
     "SELECT * FROM Article WHERE ArticleID = %s", lambda k: (k["po"],)),
    ("MoldById", lambda o, k: k["curve"].get_information(),
     "SELECT * FROM Mold WHERE MoldID = %s", lambda k: (k["po"],)),
    ("DeviceById", lambda o, k: k["curve"].get_information(),
     "SELECT * FROM Vela WHERE VelaID = %s", lambda k: (k["vela"],)),
    ("EoVtWindows", lambda o, k: drawn(k["curve"].draw_eovt),
     "SELECT * FROM ProcessDataStatic WHERE BatchID = %s AND ChannelNr = %s AND EO_Rtth_Type = 1",
     lambda k: (k["batch"], 2)),
    ("EoMaxWindows", lambda o, k: drawn(k["curve"].draw_eomax),
     "SELECT * FROM ProcessDataStatic WHERE BatchID = %s AND ChannelNr = %s AND EO_Rtth_Type = 12",
     lambda k: (k["batch"], 2)),
    ("EoIntegralWindows", lambda o, k: drawn(k["curve"].draw_eointegral),
     "SELECT * FROM ProcessDataStatic WHERE BatchID = %s AND ChannelNr = %s AND EO_Rtth_Type = 18",
     lambda k: (k["batch"], 2)),
    ("EoLevelLines", lambda o, k: drawn(k["curve"].draw_eoht),
     "SELECT * FROM ProcessDataStatic WHERE BatchID = %s AND ChannelNr = %s AND EO_Rtth_Type = 1002",
     lambda k: (k["batch"], 2)),
    ("EoVtOfResult", lambda o, k: k["curve"].get_eo_vt(),
     "SELECT * FROM ProcessDataStatic WHERE BatchID = %s AND ChannelNr = %s AND EO_Rtth_Type = 1"
     " AND EO_Rtth_Id = %s", lambda k: (k["batch"], 2, 2)),
    ("EoMaxOfResult", lambda o, k: k["curve"].get_eo_max(),
     "SELECT * FROM ProcessDataStatic WHERE BatchID = %s AND ChannelNr = %s AND EO_Rtth_Type = 12"
     " AND EO_Rtth_Id = %s", lambda k: (k["batch"], 2, 1)),
    ("EoIntegralOfResult", lambda o, k: drawn(k["curve"].draw_eointegral2),
     "SELECT * FROM ProcessDataStatic WHERE BatchID = %s AND ChannelNr = %s AND EO_Rtth_Type = 18"
     " AND EO_Rtth_Id = %s", lambda k: (k["batch"], 2, 3)),
    ("EoDefinition", lambda o, k: k["curve"].geteointegral(),
     "SELECT * FROM ProcessDataStatic WHERE BatchID = %s AND ChannelNr = %s AND EO_Rtth_Id = %s"
     " AND EO_Rtth_Type = %s", lambda k: (k["batch"], 2, 3, 18)),
    ("EoWindowDefinition", lambda o, k: k["curve"].getprocessdatastaticid(2.5),
     "SELECT * FROM ProcessDataStatic WHERE BatchID = %s AND ChannelNr = %s AND EO_Rtth_Id = %s"
     " AND EO_Rtth_Type < 1000", lambda k: (k["batch"], 2, 2)),
    ("EoResultOfDefinition", lambda o, k: drawn(k["curve"].draw_eomax),
     "SELECT * FROM ProcessData_EO WHERE CycleID = %s AND ChannelNr = %s AND EOId = %s",
     lambda k: (k["cycle"], 2, 1)),
    ("EoResults", lambda o, k: k["curve"].get_processdata_eo(),
     "SELECT * FROM ProcessData_EO WHERE CycleID = %s AND ChannelNr = %s", lambda k: (k["cycle"], 2)),
    ("ProcessValues", lambda o, k: k["curve"].get_eo_vt(),
     "SELECT * FROM ProcessValue WHERE ProcessData_EO_ID = %s", None),
]
TEXTS = {sql for _, _, sql, _ in CATALOGUE}


def drawn(overlay):
    """Runs an overlay of the curve page on a figure of its own."""
    import matplotlib.pyplot as plt
    plt.figure()
    try:
        overlay()
    finally:
        plt.close("all")


def server_class(orvo):
    """A subclass of the accessor whose class-wide connection is the recording one."""
    return type("Server", (pelvaro.Orvo2005,), {"con": orvo.con, "cur": orvo.con.cursor()})


def well_formed(log):
    for sql, params in log:
        assert "?" not in sql and sql.count("%s") == len(params or ()), sql
        assert params is None or (type(params) is tuple and params
                                  and all(type(v) in (int, str) for v in params)), (sql, params)
        assert sql in TEXTS, f"statement without a row in the table above: {sql}"


@pytest.mark.parametrize("name, run, sql, params", CATALOGUE, ids=[c[0] for c in CATALOGUE])
def test_statement_text_and_parameters(server, name, run, sql, params):
    orvo, recorder = server
    k = keys(orvo)
    recorder.log.clear()
    run(orvo, k)
    plt.clf()                                                   # the overlays draw on the current figure
    well_formed(recorder.log)
    sent = [p for s, p in recorder.log if s == sql]
    assert sent, f"{name} did not run"
    if params is not None:
        assert params(k) in sent


def test_the_main_road_on_the_server(server, orvo):
    """Curve, evaluation-object cursor, features, key points, definitions and the
    feature table give on the server what they give on the embedded database."""
    remote, recorder = server

    def road(accessor):
        c = accessor.curve("M7-100", "1", 7, 2)
        c.setcursorbyeo()
        table = accessor.batch("M7-100", "1").geteovalues(2, (2.0, 1.0, 3.0))
        info = {k: v for k, v in c.get_information().defaults().items() if accessor.host not in v}
        return (c.getfeature().tolist(), c.getpeak1().tolist(), c.geteos(), len(c.getkeypoints()),
                c.getintervalbyht(100.0), info, c.getjobname(), table.to_dict())

    assert road(remote) == road(orvo)
    well_formed(recorder.log)
    assert re.search(r"\bTOP \(%s\) ", " ".join(s for s, _ in recorder.log))


def test_server_errors_reach_the_caller_unchanged(server):
    orvo, recorder = server
    recorder.db.close()
    with pytest.raises(sqlite3.ProgrammingError):
        orvo.getpoid("M7-100")
