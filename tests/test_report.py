"""The report row of a curve, the saving of the report workbooks, and the
stand-in workbook writer `exceltools` that writes them."""
import datetime
import os
import re

import numpy as np
import openpyxl
import pandas as pd
import pytest
from scipy.interpolate import PchipInterpolator

HUB_FIELDS = ["CycleID", "OrderNr", "BatchNr", "CycleNr", "Time", "GoodParts", "BadParts", "TotalResult"]
MEASURES = ["Seconds", "T5", "Ypeak", "XatYpeak", "Pchip", "CIntegral", "CIntegralAll"]
MAX_GROUP = ["Ymax", "XatYmax", "XReference1", "YmaxResult"]
VT_GROUP = ["Vt", "XatVt", "VtResult"]
INTEGRAL_GROUP = ["Integral", "IntegralResult"]


class RecordingWriter:
    """Stands in for the workbook writer and keeps every call."""

    def __init__(self):
        self.rows, self.saves = [], []

    def __call__(self, *args, **kwargs):
        assert not kwargs
        self.rows.append(args)
        return "not used"

    def save(self, *args, **kwargs):
        self.saves.append((args, kwargs))
        return "not used"


@pytest.fixture
def writer(pelvaro, monkeypatch):
    recorder = RecordingWriter()
    monkeypatch.setattr(pelvaro.VelaReport, "hub_report", recorder)
    return recorder


def measured(curve, x0=2.0, x1=1.0, x2=3.0):
    curve.setcursorx(x0)
    curve.setintervalx(x1, x2)
    return curve


def expected_row(curve, t0, t1, t2):
    """The report row worked out with SciPy and the curve's own lookups."""
    data = curve.getdata()
    fit = PchipInterpolator(data["X"].to_numpy(float), data["Y"].to_numpy(float))
    peak = data.loc[data["Y"].idxmax()]
    record = curve.record
    values = [curve.order_nr if f == "OrderNr" else record[f] for f in HUB_FIELDS]
    values += [curve.getseconds(), curve.getseconds(5), peak["Y"], peak["X"], float(fit(t0)),
               float(fit.integrate(t1, t2)), float(fit.integrate(0, curve.xrange))]
    columns = HUB_FIELDS + MEASURES
    for getter, names in (("get_eo_max", MAX_GROUP), ("get_eo_vt", VT_GROUP), ("get_eo_integral", INTEGRAL_GROUP)):
        found = getattr(curve, getter)()
        if found is not None:
            values += [found[k] for k in names]
            columns += names
    return values, columns


# -- the report row -----------------------------------------------------------------------------

def test_report_row_of_a_measured_curve(orvo, writer, tmp_path):
    curve = orvo.curve("M7-100", "1", 7, 2)
    curve.setcursorbyeo()
    assert curve.report(str(tmp_path)) is curve
    (book, sheet, values, columns), = writer.rows
    assert book == os.path.join(str(tmp_path), "M7-100-1-2.xlsx") and sheet == "1"
    want_values, want_columns = expected_row(curve, curve.x0, curve.x1, curve.x2)
    assert columns == want_columns == HUB_FIELDS + MEASURES + MAX_GROUP + VT_GROUP + INTEGRAL_GROUP
    assert values[:10] == want_values[:10]
    assert values[10:] == pytest.approx(want_values[10:], rel=1e-12)
    assert [type(v) for v in values[10:15]] == [np.float32, np.float32, float, float, float]
    assert values[1] == "M7-100" and curve.record["OrderNr"] == "M7-100"
    assert writer.saves == []


def test_row_holds_the_feature_vector(orvo, writer):
    curve = orvo.curve("M7-100", "1", 4, 1)
    curve.setcursorbyeo()
    curve.report("out")
    values = writer.rows[0][2]
    feature = curve.getfeature()
    assert [values[10], values[12], values[13]] == pytest.approx(list(feature), rel=1e-12)
    assert values[13] == pytest.approx(curve.getintegral()["Integral"], rel=1e-12)
    assert values[12] == pytest.approx(curve.getvt()["Vt"], rel=1e-12)


@pytest.mark.parametrize("sql, groups", [
    ("DELETE FROM ProcessDataStatic WHERE BatchID = :batch AND EO_Rtth_Type < 1000", []),
    ("DELETE FROM ProcessDataStatic WHERE BatchID = :batch AND EO_Rtth_Type IN (1, 12)", INTEGRAL_GROUP),
    ("DELETE FROM ProcessDataStatic WHERE BatchID = :batch AND EO_Rtth_Type = 1", MAX_GROUP + INTEGRAL_GROUP),
    ("SELECT 1", MAX_GROUP + VT_GROUP + INTEGRAL_GROUP),
])
def test_row_length_follows_the_defined_windows(small_accessor, writer, sql, groups):
    curve = measured(small_accessor(sql).curve("M7-100", "1", 3, 1))
    curve.report("out")
    (_, _, values, columns), = writer.rows
    assert columns == HUB_FIELDS + MEASURES + groups
    assert len(values) == len(columns) == 15 + len(groups)
    want_values, _ = expected_row(curve, 2.0, 1.0, 3.0)
    assert values[10:] == pytest.approx(want_values[10:], rel=1e-12)


def test_given_times_override_the_cursor_and_interval(orvo, writer):
    curve = measured(orvo.curve("M7-100", "1", 5, 1))
    curve.report("out", None, 0.5, 4.0, 0)
    curve.report("out", t1=0, t2=0, t0=None)
    first, second = (row[2] for row in writer.rows)
    want, _ = expected_row(curve, 0, 0.5, 4.0)
    assert first[12:15] == pytest.approx(want[12:15], rel=1e-12)
    assert first[12] == 0.0  # t0 = 0 is a time, not "use the cursor"
    want, _ = expected_row(curve, 2.0, 0, 0)
    assert second[12:15] == pytest.approx(want[12:15], rel=1e-12) and second[13] == 0.0
    assert (curve.x0, curve.x1, curve.x2) == (2.0, 1.0, 3.0)


@pytest.mark.parametrize("path, job, name", [
    (None, None, "M7-100-1-1.xlsx"), ("", "", "-M7-100-1-1.xlsx"), ("out/a/b", "run", "run-M7-100-1-1.xlsx")])
def test_workbook_path(orvo, writer, tmp_path, monkeypatch, path, job, name):
    monkeypatch.chdir(tmp_path)
    measured(orvo.curve("M7-100", "1", 2, 1)).report(path, job)
    book = writer.rows[0][0]
    if path:
        assert book == os.path.join(path, name) and (tmp_path / path).is_dir()
    else:
        assert book == os.path.join(str(tmp_path), name)
    assert not any(tmp_path.glob("*.xlsx")), "report writes no file itself"


def test_rows_of_several_cycles_keep_the_fields(pelvaro, orvo, writer):
    fields = pelvaro.VelaReport.hub_fields
    for cycle_nr in (2, 3, 4):
        measured(orvo.curve("M7-100", "1", cycle_nr, 1)).report("out")
    assert [r[:2] for r in writer.rows] == [(os.path.join("out", "M7-100-1-1.xlsx"), "1")] * 3
    assert [r[2][3] for r in writer.rows] == [2, 3, 4]
    assert pelvaro.VelaReport.hub_fields is fields and fields == HUB_FIELDS
    assert all(r[3] is not fields for r in writer.rows)


def test_order_number_replaces_the_record_field(orvo, writer):
    curve = measured(orvo.curve("M7-100", "1", 3, 1))
    curve.record["OrderNr"] = "stale"
    curve.report("out")
    assert curve.record["OrderNr"] == "M7-100" and writer.rows[0][2][1] == "M7-100"


def test_operations_go_through_the_curve(pelvaro, orvo, writer):
    class Curve(pelvaro.VelaCurve):
        def getpeak(self):
            return (1.5, 0.25)

        def get_eo_vt(self):
            return {"Vt": "v", "XatVt": "x"}

        def getseconds(self, n=1):
            return n * 10.0
    curve = measured(Curve(orvo, "M7-100", "1", 3, 1))
    curve.report("out")
    (_, _, values, columns), = writer.rows
    assert values[8:12] == [10.0, 50.0, 1.5, 0.25]
    assert values[columns.index("Vt"):columns.index("VtResult") + 1] == ["v", "x", None]


@pytest.mark.parametrize("job, error", [("a/b", ValueError), ("..", None), (5, TypeError)])
def test_unsafe_or_bad_job_text(orvo, writer, tmp_path, job, error):
    curve = measured(orvo.curve("M7-100", "1", 3, 1))
    target = tmp_path / "new"
    if error is None:  # ".." with the job name is an ordinary file name
        curve.report(str(target), job)
        assert writer.rows[0][0].endswith("..-M7-100-1-1.xlsx")
        return
    with pytest.raises(error, match=re.escape(repr(f"{job}-M7-100-1-1")) if error is ValueError else None):
        curve.report(str(target), job)
    assert writer.rows == [] and not target.exists()


def test_unsafe_order_number(small_accessor, writer, tmp_path):
    orvo = small_accessor("UPDATE ProductionOrder SET OrderNr = 'M7/../x' WHERE OrderNr = 'M7-100'")
    curve = measured(orvo.curve("M7/../x", "1", 3, 1))
    with pytest.raises(ValueError, match=re.escape("'M7/../x-1-1'")):
        curve.report(str(tmp_path / "new"))
    assert writer.rows == [] and not (tmp_path / "new").exists()


@pytest.mark.parametrize("batch_nr, refused", [("b" * 32, True), ("1:2", True), ("[1]", True), ("a*", True),
                                               ("b" * 31, False), ("1-2 A", False)])
def test_batch_number_as_sheet_name(small_accessor, writer, tmp_path, batch_nr, refused):
    orvo = small_accessor(f"UPDATE Batch SET BatchNr = '{batch_nr}' WHERE BatchID = :batch")
    curve = measured(orvo.curve("M7-100", batch_nr, 3, 1))
    if refused:
        with pytest.raises(ValueError, match=re.escape(repr(batch_nr))):
            curve.report(str(tmp_path / "new"))
        assert writer.rows == [] and not (tmp_path / "new").exists()
    else:
        curve.report(str(tmp_path / "new"))
        assert writer.rows[0][1] == batch_nr


def test_missing_cursor_fails_after_the_folder(pelvaro, orvo, writer, tmp_path):
    curve = orvo.curve("M7-100", "1", 3, 1)
    curve.setintervalx(1.0, 2.0)
    with pytest.raises(AttributeError, match="'x0'"):
        curve.report(str(tmp_path / "new"))
    assert writer.rows == [] and (tmp_path / "new").is_dir()
    with pytest.raises(AttributeError, match="'record'"):  # an order is no curve
        pelvaro.VelaReport.report(orvo.order("M7-100"))


@pytest.mark.parametrize("where", ["VelaReport", "VelaCurve", "curve"])
def test_save_xlsx_asks_the_writer_to_save(pelvaro, orvo, writer, where):
    owner = orvo.curve("M7-100", "1", 3, 1) if where == "curve" else getattr(pelvaro, where)
    assert owner.save_xlsx() is None
    assert writer.saves == [((1,), {})]
    assert pelvaro.VelaReport.hub_report is writer


# -- the stand-in workbook writer ---------------------------------------------------------------

def sheets(path):
    book = openpyxl.load_workbook(path)
    return {ws.title: ws for ws in book.worksheets}


def test_report_rows_saved_into_one_workbook(pelvaro, orvo, monkeypatch, tmp_path):
    import exceltools
    monkeypatch.setattr(pelvaro.VelaReport, "hub_report", exceltools.excelwrite())
    curves = [measured(orvo.curve("M7-100", "1", n, 1)) for n in (2, 3)]
    for c in curves:
        c.report(str(tmp_path), "run")
    pelvaro.VelaCurve.save_xlsx()
    ws = sheets(tmp_path / "run-M7-100-1-1.xlsx")["1"]
    rows = list(ws.iter_rows(values_only=True))
    assert list(rows[0]) == HUB_FIELDS + MEASURES + MAX_GROUP + VT_GROUP + INTEGRAL_GROUP
    assert len(rows) == 3
    for c, row in zip(curves, rows[1:]):
        want, _ = expected_row(c, 2.0, 1.0, 3.0)
        assert list(row[:4]) == [c.record["CycleID"], "M7-100", "1", c.cycle_nr]
        assert row[4] == pd.Timestamp(c.record["Time"]).to_pydatetime()
        assert list(row[8:]) == pytest.approx([float(v) for v in want[8:]], rel=1e-12)


def test_writer_writes_values_by_kind(tmp_path):
    import exceltools
    when = datetime.datetime(2021, 3, 4, 5, 6, 7)
    values = [np.float32(0.5), np.int64(3), np.float64("nan"), np.float32("nan"), "=1+1", "http://example.com",
              "mailto:a@b", True, np.bool_(False), None, when, pd.Timestamp(when), 7, 2.5, np.float64(1.25)]
    columns = [f"c{i}" for i in range(len(values))]
    writer = exceltools.excelwrite()
    writer(str(tmp_path / "w.xlsx"), "s", values, columns)
    writer.save(1)
    ws = sheets(tmp_path / "w.xlsx")["s"]
    got = [c.value for c in ws[2]]
    assert got == [0.5, 3, None, None, "=1+1", "http://example.com", "mailto:a@b", True, False, None, when, when,
                   7, 2.5, 1.25]
    assert [ws.cell(2, i).data_type for i in (1, 2, 5, 6, 7)] == ["n", "n", "s", "s", "s"]
    assert not ws._hyperlinks


@pytest.mark.parametrize("name", ["x" * 32, "a[1", "b]", "c:d", "e*", "f?", "g/h", "i\\j"])
def test_writer_refuses_sheet_names_excel_refuses(tmp_path, name):
    import exceltools
    writer = exceltools.excelwrite()
    writer(str(tmp_path / "ok.xlsx"), "y" * 31, [1], ["a"])
    with pytest.raises(ValueError, match=re.escape(repr(name))):
        writer(str(tmp_path / "w.xlsx"), name, [1], ["a"])
    writer.save(1)
    assert os.listdir(tmp_path) == ["ok.xlsx"]


def test_failed_save_leaves_an_existing_workbook(tmp_path, monkeypatch):
    import exceltools
    good = tmp_path / "w.xlsx"
    good.write_bytes(b"the good workbook")
    writer = exceltools.excelwrite()
    writer(str(good), "s", [1, 2.5], ["a", "b"])

    def disk_full(fd):
        raise OSError(28, "No space left on device")
    monkeypatch.setattr(exceltools.os, "fsync", disk_full)
    with pytest.raises(OSError):
        writer.save(1)
    assert good.read_bytes() == b"the good workbook" and os.listdir(tmp_path) == ["w.xlsx"]


def test_writer_keeps_each_value_under_its_name(tmp_path):
    """Rows of one sheet with different evaluation-object groups, several
    sheets and workbooks; the caller's lists are copied, not kept."""
    import exceltools
    writer = exceltools.excelwrite()
    book, other = str(tmp_path / "w.xlsx"), str(tmp_path / "o.xlsx")
    values, columns = [1, 2], ["CycleID", "Integral"]
    writer(book, "1", values, columns)
    values.append(99), columns.append("late")  # changed after the call: not recorded
    writer(book, "1", [3, 4, 5], ["CycleID", "Ymax", "Integral"])
    writer(book, "2", [6], ["CycleID"])
    writer(other, "1", [7, 8], ["a", "a"])
    writer(other, "1", [9, 10, 11], ["a", "b", "a"])
    writer.save(1)
    first = sheets(book)
    assert list(first) == ["1", "2"]
    assert list(first["1"].iter_rows(values_only=True)) == [
        ("CycleID", "Integral", "Ymax"), (1, 2, None), (3, 5, 4)]
    assert list(first["2"].iter_rows(values_only=True)) == [("CycleID",), (6,)]
    assert list(sheets(other)["1"].iter_rows(values_only=True)) == [("a", "a", "b"), (7, 8, None), (9, 11, 10)]


@pytest.mark.parametrize("name", ["'x", "x'", "ONE"])
def test_writer_refuses_names_that_would_fail_every_later_save(tmp_path, name):
    import exceltools
    writer = exceltools.excelwrite()
    writer(str(tmp_path / "w.xlsx"), "one", [1], ["a"])
    with pytest.raises(ValueError, match=re.escape(repr(name))):
        writer(str(tmp_path / "w.xlsx"), name, [2], ["a"])
    with pytest.raises(ValueError):
        writer(str(tmp_path / "w.xlsx"), "two", [1, 2], ["a"])
    writer.save(1)
    assert list(sheets(tmp_path / "w.xlsx")) == ["one"]
    writer(str(tmp_path / "v.xlsx"), "ONE", [3], ["a"])  # another workbook may have it
    writer.save(1)
    assert list(sheets(tmp_path / "v.xlsx")) == ["ONE"]


def test_writer_refuses_a_value_of_no_cell_kind_when_recorded(tmp_path):
    import exceltools
    writer = exceltools.excelwrite()
    with pytest.raises(TypeError, match="Unsupported type"):
        writer(str(tmp_path / "w.xlsx"), "s", [np.array([1.0, 2.0])], ["a"])
    writer.save(1)
    assert os.listdir(tmp_path) == []


def test_curve_save_without_pdf_files_saves_the_workbooks(pelvaro, writer):
    assert pelvaro.VelaDraw.hub_pdfs == {}
    assert pelvaro.VelaCurve.save() is None
    assert writer.saves == [((1,), {})] and pelvaro.VelaDraw.hub_pdfs == {}
