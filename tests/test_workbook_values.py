"""Odd values, refused names and texts, and saves that go on past a failing
workbook: the workbook writer `exceltools`, `report` and `eowrite`, read back
with openpyxl."""
import datetime
import decimal
import os
import re

import numpy as np
import openpyxl
import pandas as pd
import pytest

WHEN = datetime.datetime(2021, 3, 4, 5, 6, 7)
EAST = datetime.timezone(datetime.timedelta(hours=8))
BLANK, ERROR, DATE = object(), object(), object()  # expected: no value, #DIV/0!, WHEN as a date-time

# value recorded -> what the cell holds once saved
ODD_VALUES = {
    "inf": (float("inf"), ERROR),
    "minus-inf": (float("-inf"), ERROR),
    "float32-inf": (np.float32("inf"), ERROR),
    "int-beyond-float": (10 ** 400, ERROR),
    "decimal-inf": (decimal.Decimal("-Infinity"), ERROR),
    "nan": (float("nan"), BLANK),
    "float32-nan": (np.float32("nan"), BLANK),
    "decimal-nan": (decimal.Decimal("NaN"), BLANK),
    "none": (None, BLANK),
    "pd-na": (pd.NA, BLANK),
    "nat": (pd.NaT, BLANK),
    "datetime64-nat": (np.datetime64("NaT"), BLANK),
    "timedelta64-nat": (np.timedelta64("NaT"), BLANK),
    "zone-aware": (WHEN.replace(tzinfo=EAST), DATE),           # its wall time, the zone dropped
    "zone-aware-timestamp": (pd.Timestamp(WHEN, tz="Europe/Berlin"), DATE),
    "datetime64-seconds": (np.datetime64("2021-03-04T05:06:07"), DATE),
    "datetime64-nanoseconds": (np.datetime64("2021-03-04T05:06:07.000000001", "ns"), DATE),
    "plain": (2.5, 2.5),
}
NO_CELL_KIND = {"bytes": b"1.5", "bytearray": bytearray(b"x"), "complex": 1 + 2j,
                "numpy-complex": np.complex128(1 + 2j), "list": [1, 2], "array": np.array([1.0, 2.0]),
                "dict": {"a": 1}, "object": object(), "out-of-range-datetime64": np.datetime64("20000-01-01")}
REFUSED_SHEET_NAMES = ["", "a\x00b", "tab\there", "\x1f", "History", "HISTORY", "history"]
LONG_TEXT = "x" * 32768


def sheet_rows(path, sheet=None, computed=False):
    book = openpyxl.load_workbook(path, data_only=computed)
    return list((book[sheet] if sheet else book.active).iter_rows())


def check_cell(cell, computed_cell, expected):
    if expected is BLANK:
        assert cell.value is None
    elif expected is ERROR:
        assert cell.value in ("=1/0", "=-1/0") and computed_cell.value == "#DIV/0!"
    elif expected is DATE:
        assert cell.value == WHEN and cell.number_format == "yyyy-mm-dd hh:mm:ss"
    else:
        assert cell.value == expected


@pytest.fixture
def writer():
    import exceltools
    return exceltools.excelwrite()


def test_odd_values_are_saved_and_every_later_save_works(tmp_path, writer):
    book = str(tmp_path / "odd.xlsx")
    names = list(ODD_VALUES)
    writer(book, "s", [value for value, _ in ODD_VALUES.values()], names)
    writer.save(1)
    writer(book, "s", [1.0] * len(names), names)  # a later save still works
    writer.save(1)
    rows, computed = sheet_rows(book), sheet_rows(book, computed=True)
    assert [c.value for c in rows[0]] == names and len(rows) == 3
    for cell, computed_cell, (_, expected) in zip(rows[1], computed[1], ODD_VALUES.values()):
        check_cell(cell, computed_cell, expected)


@pytest.mark.parametrize("value", NO_CELL_KIND.values(), ids=NO_CELL_KIND.keys())
def test_a_value_no_cell_holds_is_refused_when_recorded(tmp_path, writer, value):
    book = str(tmp_path / "w.xlsx")
    writer(book, "s", [1], ["a"])
    with pytest.raises(TypeError, match=r"Unsupported type .* in column 'the column'"):
        writer(book, "s", [2, value], ["a", "the column"])
    with pytest.raises(TypeError, match="in the column name"):
        writer(book, "s", [3], [value])
    writer.save(1)
    assert [[c.value for c in row] for row in sheet_rows(book)] == [["a"], [1]]


def test_a_save_tries_every_workbook(tmp_path, writer):
    (tmp_path / "taken.xlsx").mkdir()  # a folder where one workbook should go
    books = [tmp_path / "one.xlsx", tmp_path / "missing" / "a.xlsx", tmp_path / "two.xlsx", tmp_path / "taken.xlsx"]
    for n, book in enumerate(books):
        writer(str(book), "s", [n], ["n"])
    with pytest.raises(FileNotFoundError) as failure:
        writer.save(1)
    assert failure.value.__notes__ == [f"workbooks not written: {str(books[1])!r}, {str(books[3])!r}"]
    assert sorted(os.listdir(tmp_path)) == ["one.xlsx", "taken.xlsx", "two.xlsx"]
    assert [sheet_rows(books[i])[1][0].value for i in (0, 2)] == [0, 2]
    (tmp_path / "missing").mkdir(exist_ok=True)
    (tmp_path / "taken.xlsx").rmdir()
    writer.save(1)  # the rows stayed recorded
    assert [sheet_rows(book)[1][0].value for book in books] == [0, 1, 2, 3]


@pytest.mark.parametrize("name", REFUSED_SHEET_NAMES, ids=repr)
def test_refused_sheet_names(tmp_path, writer, pelvaro, name):
    with pytest.raises(ValueError, match=re.escape(repr(name))):
        writer(str(tmp_path / "w.xlsx"), name, [1], ["a"])
    with pytest.raises(ValueError, match=re.escape(repr(name))):
        pelvaro.eowrite(str(tmp_path / "settings"), name, [(1, 2)], ["Ymax"])
    writer.save(1)
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("name", ["'s", "s'", "'"], ids=repr)
@pytest.mark.parametrize("first", [True, False], ids=["first sheet", "later sheet"])
def test_an_apostrophe_at_either_end_is_refused_when_recorded(tmp_path, writer, name, first):
    book = str(tmp_path / "w.xlsx")
    if not first:
        writer(book, "s", [1], ["a"])
    with pytest.raises(ValueError, match="apostrophe at either end.*" + re.escape(repr(name))):
        writer(book, name, [2], ["a"])
    writer.save(1)
    assert os.listdir(tmp_path) == ([] if first else ["w.xlsx"])


def test_texts_longer_than_a_cell_are_refused(tmp_path, writer, pelvaro):
    book = str(tmp_path / "w.xlsx")
    named = re.escape(repr("x" * 40)) + r"\.\.\. \(32768 characters\)"
    with pytest.raises(ValueError, match="32,767 characters.* in column 'a': " + named) as failure:
        writer(book, "s", [LONG_TEXT], ["a"])
    assert len(str(failure.value)) < 200
    with pytest.raises(ValueError, match="in the column name"):
        writer(book, "s", [1], [LONG_TEXT])
    with pytest.raises(ValueError, match=re.escape(repr("x" * 40)) + r"\.\.\. \(40000 characters\)"):
        writer(book, "x" * 40000, [1], ["a"])
    for args in [("s", [(1, 2)], [LONG_TEXT]), ("s", [(LONG_TEXT, 2)], ["Ymax"]), ("s", [(1, 2)], ["Ymax"], LONG_TEXT)]:
        with pytest.raises(ValueError, match=named):
            pelvaro.eowrite(str(tmp_path / "settings"), *args)
    with pytest.raises(ValueError, match="lone surrogate"):
        writer(book, "s", ["\ud800"], ["a"])
    writer.save(1)
    assert os.listdir(tmp_path) == []
    writer(book, "s", [LONG_TEXT[1:]], ["a"])  # the longest text a cell holds, whole
    writer.save(1)
    assert sheet_rows(book)[1][0].value == LONG_TEXT[1:]


# -- through report, with values as the database or a script gives them ------------------------

@pytest.fixture
def pelvaro():
    import pelvaro
    return pelvaro


@pytest.fixture
def reporting(pelvaro, writer, monkeypatch):
    monkeypatch.setattr(pelvaro.VelaReport, "hub_report", writer)
    return writer


@pytest.fixture
def small(make_db, edit_db, accessor):
    """small(*statements) -> accessor on a new small database after the statements."""
    def make(*sql):
        path = make_db()
        with edit_db(path) as con:
            for statement, *values in sql:
                con.execute(statement, values)
        return accessor(path)
    return make


def measured(curve):
    curve.setcursorx(2.0)
    curve.setintervalx(1.0, 3.0)
    return curve


def test_infinite_stored_values_reach_the_workbook_as_errors(tmp_path, small, reporting, pelvaro):
    db = small(("UPDATE ProcessValue SET Value = 9e999",))
    curve = measured(db.curve("M7-100", "1", 3, 1))
    assert curve.get_eo_max()["Ymax"] == float("inf")
    curve.report(str(tmp_path), "run")
    measured(db.curve("M7-100", "1", 4, 1)).report(str(tmp_path), "run")
    pelvaro.VelaCurve.save_xlsx()
    book = tmp_path / "run-M7-100-1-1.xlsx"
    rows, computed = sheet_rows(book, "1"), sheet_rows(book, "1", computed=True)
    header = [c.value for c in rows[0]]
    assert len(rows) == 3
    for row, computed_row in zip(rows[1:], computed[1:]):
        cells = dict(zip(header, zip(row, computed_row)))
        for name in ("Ymax", "XatYmax", "Vt", "Integral"):
            check_cell(*cells[name], ERROR)
        assert isinstance(cells["Ypeak"][0].value, float) and cells["CycleID"][0].value > 0


@pytest.mark.parametrize("name", list(ODD_VALUES) + list(NO_CELL_KIND))
def test_odd_record_values_through_report(tmp_path, orvo, reporting, pelvaro, name):
    curve = measured(orvo.curve("M7-100", "1", 3, 1))
    curve.record = curve.record.astype(object)
    curve.record["GoodParts"] = ODD_VALUES[name][0] if name in ODD_VALUES else NO_CELL_KIND[name]
    if name in NO_CELL_KIND:
        with pytest.raises(TypeError, match="in column 'GoodParts'"):
            curve.report(str(tmp_path), "run")
    else:
        curve.report(str(tmp_path), "run")
    measured(orvo.curve("M7-100", "1", 4, 1)).report(str(tmp_path), "run")
    pelvaro.VelaCurve.save_xlsx()
    book = tmp_path / "run-M7-100-1-1.xlsx"
    rows, computed = sheet_rows(book, "1"), sheet_rows(book, "1", computed=True)
    at = [c.value for c in rows[0]].index("GoodParts")
    assert [row[3].value for row in rows[1:]] == ([4] if name in NO_CELL_KIND else [3, 4])
    if name in ODD_VALUES:
        check_cell(rows[1][at], computed[1][at], ODD_VALUES[name][1])


@pytest.mark.parametrize("batch_nr", REFUSED_SHEET_NAMES, ids=repr)
def test_report_refuses_a_batch_number_excel_refuses(tmp_path, small, reporting, batch_nr):
    db = small(("UPDATE Batch SET BatchNr = ? WHERE BatchNr = '1'", batch_nr))
    curve = measured(db.curve("M7-100", batch_nr, 3, 1))
    with pytest.raises(ValueError, match=re.escape(repr(batch_nr)[1:-1])):  # the file name may be refused first
        curve.report(str(tmp_path / "out"), "run")
    assert not (tmp_path / "out").exists()


def test_report_refuses_a_text_longer_than_a_cell(tmp_path, small, pelvaro, monkeypatch):
    rows = []
    monkeypatch.setattr(pelvaro.VelaReport, "hub_report", lambda *row: rows.append(row))
    db = small(("UPDATE CycleData SET BadParts = ? WHERE CycleNr = 3", LONG_TEXT))
    with pytest.raises(ValueError, match=r"in column 'BadParts': 'x+'\.\.\. \(32768 characters\)"):
        measured(db.curve("M7-100", "1", 3, 1)).report(str(tmp_path), "run")
    assert rows == []
