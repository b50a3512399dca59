"""Limits of every kind in the sheets eowrite makes: the extremes of the number
range, blank and boolean cells, Decimal, Fraction, dates, numeric, date, time
and other texts. Each formula cell caches what LibreOffice computes when it
recalculates the sheet (an error value where the result is no finite number),
ISO dates and times under more than one locale, and every file opens in
openpyxl (formulas and cached values) and pandas."""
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

from conftest import recalculated_by_libreoffice
from test_settings_sheet import formulas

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
# no cached value, and each reader computes them. Among them the dates and
# times that are no ISO form every locale reads alike (ISO below): a fraction
# of a second, which needs the locale's decimal separator (LOCALE_DEPENDENT),
# a "T" between date and time, which Excel does not read, a day before
# 1900-03-01, which Excel counts one day less than LibreOffice, and days and
# times that do not exist.
LOCALE_DEPENDENT = ["12:00:00.5", "2020-01-01 12:00:00.5", "12:00 PM", "20-01-01"]
READER_DEPENDENT = ["1,00", "1e2%", "$5", "(5)", "1e400", "1e2e3", "\t5", "1 000", "1/2", *LOCALE_DEPENDENT,
                    "2020-01-01T12:00", "1900-02-28", "2021-02-29", "24:00", "12:60"]

# Limit pairs of ISO dates, times of day and both, which LibreOffice reads
# alike under every locale (here English and German); each is cached.
ISO = {
    "dates": ("2020-01-01", "2020-12-31"),
    "first and last day": ("1900-03-01", "9999-12-31"),
    "leap day and a number": ("2020-02-29", 50000),
    "times": ("00:00", "23:59:59"),
    "time and a number": ("12:00", 10),
    "times with seconds": ("07:05:09", "18:30:00"),
    "date-times": ("2020-01-01 06:00", "2020-01-01 18:30:15"),
    "blanks around": (" 2020-01-01 ", "  07:05 "),
    "date and time": ("2020-01-01", "12:00:00"),
    "last moment and first day": ("9999-12-31 23:59:59", "1900-03-01 00:00"),
}
LOCALES = ("en-US", "de-DE")


def cached(path, rows):
    ws = openpyxl.load_workbook(path, data_only=True).worksheets[0]
    return [[ws[f"{c}{n}"].value for c in FORMULA_COLUMNS] for n in rows]


def saved_values(path):
    """The value each formula cell of the first sheet holds, read straight from
    the XML: a number, or the text of an error value (a cell marked t="e")."""
    with zipfile.ZipFile(path) as z:
        xml = z.read("xl/worksheets/sheet1.xml").decode()
    values = {}
    for ref, attributes, value in re.findall(r'<c r="([A-Z]+\d+)"([^>]*)><f[^>]*>.*?</f><v>(.*?)</v></c>', xml):
        values[ref] = value if 't="e"' in attributes else float(value)
    return values


@recalculated_by_libreoffice()
def limits_of_every_kind(path):
    import pelvaro
    pelvaro.eowrite(str(path), "x", list(PAIRS.values()), list(PAIRS))


@pytest.fixture(scope="module")
def sheets(libreoffice):
    """The sheet eowrite makes of PAIRS, and the same sheet recalculated by LibreOffice."""
    path, recalculated = libreoffice[limits_of_every_kind]
    return path, recalculated["en-US"]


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


# -- ISO dates and times, under more than one locale -------------------------------------------

@recalculated_by_libreoffice(*LOCALES)
def dates_and_times(path):
    import pelvaro
    texts = [(text, 10) for text in LOCALE_DEPENDENT]
    pelvaro.eowrite(str(path), "x", list(ISO.values()) + texts, list(ISO) + LOCALE_DEPENDENT)


def test_iso_dates_and_times_cache_what_libreoffice_computes_under_every_locale(libreoffice):
    path, recalculated = libreoffice[dates_and_times]
    rows = range(4, 4 + len(ISO))
    mine = cached(path, rows)
    for locale in LOCALES:
        for name, m, t in zip(ISO, mine, cached(recalculated[locale], rows)):
            assert {type(v) for v in m} == {float} and {type(v) for v in t} <= {int, float}, (locale, name)
            assert m == pytest.approx(t, rel=1e-14, abs=0), (locale, name)
    row = dict(zip(ISO, mine))
    assert row["dates"][:2] == [(43831 + 44196) / 2, (44196 - 43831) / 10]
    assert row["times"][0] == pytest.approx((86399 / 86400) / 2, rel=1e-15)
    assert row["last moment and first day"][3:5] == pytest.approx([2958465 + 86399 / 86400, 61], rel=1e-15)


def test_dates_and_times_that_libreoffice_reads_by_its_locale_cache_nothing(libreoffice):
    path, recalculated = libreoffice[dates_and_times]
    rows = range(4 + len(ISO), 4 + len(ISO) + len(LOCALE_DEPENDENT))
    assert cached(path, rows) == [[None] * 10] * len(LOCALE_DEPENDENT)
    english, german = (cached(recalculated[locale], rows) for locale in LOCALES)
    for text, en, de in zip(LOCALE_DEPENDENT, english, german):
        assert en[0] != de[0], text


@pytest.mark.parametrize("name", list(PAIRS) + list(ISO) + READER_DEPENDENT)
def test_each_sheet_opens_in_every_reader(pelvaro, tmp_path, name):
    pair = {**PAIRS, **ISO}.get(name, (name, 10))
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
