"""The formula cells of the sheets eowrite makes carry their results as cached
values: what LibreOffice computes when it recalculates the sheet, read by
openpyxl (data_only) and pandas without any calculation engine."""
import math
import zipfile

import numpy as np
import openpyxl
import pandas as pd
import pytest

from conftest import recalculated_by_libreoffice
from test_settings_sheet import formulas

FORMULA_COLUMNS = "EFGKLMNOPQ"

# Limit pairs as eowrite receives them (C, D).
PAIRS = {
    "round numbers": (480.0, 620.0),
    "integers": (900, 1100),
    "fractional": (1.5, 4.25),
    "negative": (-20.5, -5.25),
    "negative to zero": (-0.5, 0.25),                # CEILING(-0.5, 1) is 0
    "around zero": (-5, 5),                          # centre 0: #DIV/0!
    "equal": (3, 3),
    "equal zeros": (0.0, 0.0),
    "equal negative": (-2.5, -2.5),
    "sixteen digits stored": (0.1 + 0.2, 0.7),       # the cell holds 0.3
    "next to an integer": (2.0000000000000004, 5.000000000000001),
    "a hair apart": (3, 3.000000000000001),          # differences of nearly equal values are 0
    "large": (1234567890.123, 98765432109.87),
    "beyond 2**53": (2.0 ** 60, 2.0 ** 61 + 4096),
    "tiny": (1e-300, 3e-300),
    "numpy float32": (np.float32(1.1), np.float32(2.35)),
    "numpy integers": (np.int64(-7), np.uint16(40)),
    "numpy float64 and float16": (np.float64(-0.35), np.float16(2.5)),
    "numpy int and python float": (np.int32(12), 12.9),
}


def cells(path, rows):
    ws = openpyxl.load_workbook(path, data_only=True).worksheets[0]
    return [[ws[f"{c}{n}"].value for c in FORMULA_COLUMNS] for n in rows]


@recalculated_by_libreoffice()
def settings_of_pairs(path):
    import pelvaro
    pelvaro.eowrite(str(path), "x", list(PAIRS.values()), list(PAIRS), firstrow=2)


@pytest.fixture(scope="module")
def sheets(libreoffice):
    """The sheet eowrite makes of PAIRS, and the same sheet recalculated by LibreOffice."""
    path, recalculated = libreoffice[settings_of_pairs]
    return path, recalculated["en-US"]


ROWS = range(6, 6 + len(PAIRS))   # header from row 3, settings from row 6 (Excel numbering)


def test_the_cached_values_are_what_libreoffice_computes(sheets):
    # LibreOffice saves 15 significant digits, so the two agree to 1e-14 of the
    # value; a 0 must be a 0 in both (a difference of two nearly equal values
    # is 0 to a spreadsheet, not 1e-16), and #DIV/0! must be #DIV/0!.
    path, recalculated = sheets
    cached, computed = cells(path, ROWS), cells(recalculated, ROWS)
    for name, mine, theirs in zip(PAIRS, cached, computed):
        assert [type(v) for v in mine] == [float if type(v) is int else type(v) for v in theirs], name
        for column, m, t in zip(FORMULA_COLUMNS, mine, theirs):
            assert m == (t if isinstance(t, str) else pytest.approx(t, rel=1e-14, abs=0)), (name, column)
    assert any(isinstance(v, str) for row in cached for v in row), "no #DIV/0! among the cases"


def test_the_formulas_stay_and_excel_recalculates_on_loading(sheets):
    path, _ = sheets
    ws = openpyxl.load_workbook(path).worksheets[0]
    for n in ROWS:
        assert {c: ws[f"{c}{n}"].value for c in FORMULA_COLUMNS} == formulas(n)
        assert [ws[f"{c}{n}"].value for c in "HIJ"] == [None] * 3
    with zipfile.ZipFile(path) as z:
        assert 'fullCalcOnLoad="1"' in z.read("xl/workbook.xml").decode()


def test_pandas_reads_the_cached_values(sheets):
    path, _ = sheets
    table = pd.read_excel(path, header=None, skiprows=5, usecols="C:Q")
    table.columns = list("CDEFGHIJKLMNOPQ")
    expected = cells(path, ROWS)
    for i, name in enumerate(PAIRS):
        got = [table.loc[i, c] for c in FORMULA_COLUMNS]
        assert [math.nan if isinstance(v, str) else v for v in expected[i]] == \
            pytest.approx(got, rel=0, abs=0, nan_ok=True), name
    assert table[list("HIJ")].isna().all().all()


def test_a_few_rows_by_hand(sheets):
    path, _ = sheets
    row = dict(zip(PAIRS, cells(path, ROWS)))
    assert row["round numbers"] == [550.0, 14.0, 14 / 550, 480.0, 620.0, 480.0, 620.0,
                                    1 - 480 / 550, 620 / 550 - 1, 140 / 550]
    assert row["negative"][5:7] == [-20.0, -5.0]            # CEILING goes towards +infinity
    assert row["negative to zero"][5] == 0.0 and math.copysign(1, row["negative to zero"][5]) == 1  # no -0
    assert row["around zero"] == [0.0, 1.0, "#DIV/0!", -5.0, 5.0, -5.0, 5.0, "#DIV/0!", "#DIV/0!", "#DIV/0!"]
    assert row["equal"] == [3.0, 0.0, 0.0, 3.0, 3.0, 3.0, 3.0, 0.0, 0.0, 0.0]
    assert row["sixteen digits stored"][3] == 0.3
    assert row["next to an integer"][5:7] == [2.0, 5.0]     # rounded to 15 digits before CEILING
    assert row["fractional"][5:7] == [2.0, 5.0]
    assert row["a hair apart"] == [3.0000000000000004, 0.0, 0.0, 3.0, 3.000000000000001, 3.0, 3.0, 0.0, 0.0, 0.0]


def test_a_row_with_limits_that_are_no_numbers_caches_what_the_cells_give(tmp_path):
    # a text without digits is #VALUE! to every formula, a blank cell and FALSE
    # count as 0, TRUE as 1 (test_settings_sheet_limits checks every kind
    # against LibreOffice)
    import pelvaro
    pelvaro.eowrite(str(tmp_path / "s"), "x", [("low", 5), (None, True), (1, 2)], ["a", "b", "c"])
    rows = cells(tmp_path / "s.xlsx", [4, 5, 6])
    assert rows[0] == ["#VALUE!"] * 10
    assert rows[1] == [0.5, 0.1, 0.2, 0.0, 1.0, 0.0, 1.0, 1.0, 1.0, 2.0]
    assert rows[2][:2] == [1.5, 0.1]


def test_a_script_writing_its_own_rows_keeps_the_recalculation(tmp_path, monkeypatch):
    import xlsxwriter

    import pelvaro
    book = xlsxwriter.Workbook(str(tmp_path / "own.xlsx"))
    ws = book.add_worksheet("own")
    fmt = {n: book.add_format({"border": 1}) for n in ("center", "0", "1", "percentage")}
    with pelvaro.writerow(ws, fmt, 3):
        ws.write(3, 2, 480.0)
        ws.write(3, 3, 620.0)
    book.close()
    assert cells(tmp_path / "own.xlsx", [4]) == [[0] * 10]

    own = pelvaro.writerow
    monkeypatch.setattr(pelvaro, "writerow", lambda *args: own(*args))
    pelvaro.eowrite(str(tmp_path / "s"), "x", [(480.0, 620.0)], ["a"])
    assert cells(tmp_path / "s.xlsx", [4]) == [[0] * 10]
