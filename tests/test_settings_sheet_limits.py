"""Limits of every kind in the sheets eowrite makes: the extremes of the number
range, blank and boolean cells, Decimal, Fraction, dates, numeric and other
texts. Each formula cell caches what LibreOffice computes when it recalculates
the sheet (an error value where the result is no finite number), and every
file opens in openpyxl (formulas and cached values) and pandas."""
import datetime
import math
import re
import zipfile
from decimal import Decimal
from fractions import Fraction

import numpy as np
import openpyxl
import pandas as pd
import pytest

from test_settings_sheet import formulas, recalculate

M = np.finfo(float).max          # the usual "no limit"
FORMULA_COLUMNS = "EFGKLMNOPQ"
ERRORS = {"#DIV/0!", "#NUM!", "#VALUE!"}

# Limit pairs (C, D) whose results LibreOffice fixes with its default settings
# in a locale with "." as the decimal point and "," grouping thousands.
PAIRS = {
    "largest doubles": (-M, M),
    "largest doubles, equal": (M, M),
    "largest doubles, negative": (-M, -M),
    "largest and zero": (0, M),
    "sum beyond the range": (1e308, 1.7e308),
    "sum beyond the range, negative": (-1e308, -1.7e308),
    "difference beyond the range": (-1e308, 1e308),
    "subnormal": (5e-324, 1e-323),
    "subnormal equal": (5e-324, 5e-324),
    "subnormal around zero": (-5e-324, 5e-324),
    "subnormal over a blank": (None, 1e-323),
    "ratio beyond the range": (-1e-310, 3e-310),
    "smallest normal": (2.2250738585072014e-308, 10),
    "numpy largest": (np.float64(-M), np.float64(M)),
    "blank lower": (None, 10),
    "blank upper": (-4, None),
    "blank both": (None, None),
    "booleans": (True, 10),
    "false and true": (False, True),
    "numpy booleans": (np.bool_(True), np.bool_(False)),
    "decimals": (Decimal("1.5"), Decimal("4.25")),
    "fractions": (Fraction(1, 3), Fraction(22, 7)),
    "decimal and fraction": (Decimal("-0.35"), Fraction(5, 2)),
    "largest decimals": (Decimal("-1.7976931348623157E+308"), Decimal("1.7976931348623157E+308")),
    "dates": (datetime.date(2020, 1, 1), datetime.datetime(2021, 6, 30, 12)),
    "time and duration": (datetime.time(6), datetime.timedelta(days=2, hours=3)),
    "numeric texts": ("5", "10"),
    "numeric texts with blanks": ("  7 ", "1e2 "),
    "signed and dotted texts": ("+.5", "-.5e1"),
    "texts with trailing point and zeros": ("5.", "0005"),
    "long numeric text": ("1" * 120, "2" * 120),
    "text below the range": ("1e-400", "2.225073858507201e-308"),
    "boolean texts": ("TRUE", "false"),
    "empty text": ("", "10"),
    "other text": ("abc", 10),
    "blank text": (" ", 10),
    "other texts": ("x", "y"),
    "text and the largest double": ("abc", -M),
    "text without ascii digits": ("５", 10),
    "other text and a locale's number": ("abc", "1,000"),
    "numeric text and a blank": ("12.5", None),
    "grouped texts": ("1,000", "1,234,567.25"),
    "grouped texts with a long lead": ("0,001", "1234,567e-2"),
    "percentages": ("5%", " 12.5 % "),
    "grouped percentage": ("-.5%", "1,000%"),
}

# Texts that a spreadsheet reads by its locale, settings and date (currency,
# dates, times, numbers beyond the range, other groupings): their rows carry
# no cached value, and each reader computes them.
READER_DEPENDENT = ["1,00", "1e2%", "$5", "2020-01-01", "12:00", "(5)", "1e400", "1e2e3", "\t5", "1 000", "1/2"]


def cached(path, rows):
    ws = openpyxl.load_workbook(path, data_only=True).worksheets[0]
    return [[ws[f"{c}{n}"].value for c in FORMULA_COLUMNS] for n in rows]


def saved_values(path):
    """The value each formula cell of the first sheet holds, read straight from
    the XML (LibreOffice writes infinite limit cells as INF, which openpyxl
    cannot read)."""
    with zipfile.ZipFile(path) as z:
        xml = z.read("xl/worksheets/sheet1.xml").decode()
    values = {}
    for ref, attributes, value in re.findall(r'<c r="([A-Z]+\d+)"([^>]*)><f[^>]*>.*?</f><v>(.*?)</v></c>', xml):
        values[ref] = value if 't="e"' in attributes else float(value)
    return values


@pytest.fixture(scope="module")
def sheets(tmp_path_factory):
    """The sheet eowrite makes of PAIRS, and the same sheet recalculated by LibreOffice."""
    import pelvaro
    folder = tmp_path_factory.mktemp("limits")
    path = folder / "limits.xlsx"
    pelvaro.eowrite(str(path), "x", list(PAIRS.values()), list(PAIRS))
    (recalculated,) = recalculate([path], folder)
    return path, recalculated


ROWS = range(4, 4 + len(PAIRS))


def test_every_cached_value_is_what_libreoffice_computes(sheets):
    path, recalculated = sheets
    theirs = saved_values(recalculated)
    for name, n, mine in zip(PAIRS, ROWS, cached(path, ROWS)):
        for column, m in zip(FORMULA_COLUMNS, mine):
            t = theirs[f"{column}{n}"]
            if isinstance(t, str):
                assert m == t, (name, column)
            else:
                assert type(m) is float and math.isfinite(m), (name, column, m)
                assert m == pytest.approx(t, rel=1e-14, abs=0), (name, column)
    seen = {v for row in cached(path, ROWS) for v in row if isinstance(v, str)}
    assert seen == ERRORS


def test_the_cases_the_fault_was_seen_with(sheets):
    path, _ = sheets
    row = dict(zip(PAIRS, cached(path, ROWS)))
    assert row["largest doubles"] == [0.0] + ["#NUM!"] * 9
    assert row["sum beyond the range"] == ["#NUM!", (1.7e308 - 1e308) / 10, "#NUM!", 1e308, 1.7e308, 1e308, 1.7e308,
                                           "#NUM!", "#NUM!", "#NUM!"]
    assert row["subnormal"][7:9] == ["#NUM!", "#NUM!"]
    assert row["blank lower"][0] == 5.0
    assert row["other text"] == ["#VALUE!"] * 10
    assert row["numeric texts"][:2] == [7.5, 0.5]


def test_the_largest_doubles_are_written_as_numbers_every_reader_reads(sheets):
    path, _ = sheets
    n = 4 + list(PAIRS).index("largest doubles")
    for data_only in (False, True):
        ws = openpyxl.load_workbook(path, data_only=data_only).worksheets[0]
        assert [ws[f"C{n}"].value, ws[f"D{n}"].value] == [-1.797693134862315e308, 1.797693134862315e308]
    table = pd.read_excel(path, header=None)
    assert list(table.iloc[n - 1, 2:4]) == [-1.797693134862315e308, 1.797693134862315e308]


def test_the_formulas_stay(sheets):
    path, _ = sheets
    ws = openpyxl.load_workbook(path).worksheets[0]
    for n in ROWS:
        assert {c: ws[f"{c}{n}"].value for c in FORMULA_COLUMNS} == formulas(n)


def test_no_cached_value_is_an_infinity_or_nan(sheets):
    path, _ = sheets
    with zipfile.ZipFile(path) as z:
        xml = z.read("xl/worksheets/sheet1.xml").decode()
    values = re.findall(r"<v>(.*?)</v>", xml)
    assert values and not [v for v in values if re.search(r"inf|nan", v, re.IGNORECASE)]
    for v in values:
        assert v in ERRORS or v == "" or math.isfinite(float(v)), v


@pytest.mark.parametrize("name", list(PAIRS) + READER_DEPENDENT)
def test_each_sheet_opens_in_every_reader(pelvaro, tmp_path, name):
    pair = PAIRS.get(name, (name, 10))
    path = tmp_path / "s.xlsx"
    pelvaro.eowrite(str(path), "x", [pair], [name])
    ws = openpyxl.load_workbook(path).worksheets[0]
    assert {c: ws[f"{c}4"].value for c in FORMULA_COLUMNS} == formulas(4)
    values = cached(path, [4])[0]
    table = pd.read_excel(path, header=None)
    assert table.shape == (4, 17)
    got = list(table.iloc[3, 4:7]) + list(table.iloc[3, 10:17])
    assert [math.nan if v is None or isinstance(v, str) else v for v in values] == \
        pytest.approx(got, rel=0, abs=0, nan_ok=True)


@pytest.mark.parametrize("text", READER_DEPENDENT)
def test_a_text_the_reader_reads_by_its_locale_caches_nothing(pelvaro, tmp_path, text):
    path = tmp_path / "s.xlsx"
    pelvaro.eowrite(str(path), "x", [(text, 10), (10, text), ("abc", text)], ["a", "b", "c"])
    rows = cached(path, [4, 5, 6])
    assert rows[0] == rows[1] == [None] * 10
    assert rows[2] == ["#VALUE!"] * 10   # an error of one limit decides every result
    with zipfile.ZipFile(path) as z:
        assert 'fullCalcOnLoad="1"' in z.read("xl/workbook.xml").decode()


def test_the_largest_doubles_as_channel_and_name_are_read_as_numbers(pelvaro, tmp_path):
    path = tmp_path / "s.xlsx"
    pelvaro.eowrite(str(path), "x", [(1, 2)], [-M], channel_nr=M)
    for data_only in (False, True):
        ws = openpyxl.load_workbook(path, data_only=data_only).worksheets[0]
        assert [ws["A4"].value, ws["B4"].value] == [1.797693134862315e308, -1.797693134862315e308]
    assert list(pd.read_excel(path, header=None).iloc[3, :2]) == [1.797693134862315e308, -1.797693134862315e308]
