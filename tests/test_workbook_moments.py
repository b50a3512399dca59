"""Dates, times and durations in the workbook writer keep their kind: each is
written with a number format of its own and reads back as what was recorded
(openpyxl). Also: what a value's own code raises while a row is recorded, an
interrupt above all, reaches the caller as it is."""
import datetime as dt
import decimal
import os

import numpy as np
import openpyxl
import pandas as pd
import pytest

DATE_TIME, DATE, TIME, DURATION = "yyyy-mm-dd hh:mm:ss", "yyyy-mm-dd", "hh:mm:ss", "[h]:mm:ss"
EAST = dt.timezone(dt.timedelta(hours=8))


class OwnSub(dt.datetime):
    """A date-time whose own arithmetic fails, as a careless subclass's may."""
    def __sub__(self, other):
        raise RuntimeError("no arithmetic here")

    __rsub__ = __add__ = __radd__ = __sub__


class OwnDate(dt.date):
    def __sub__(self, other):
        raise RuntimeError("no arithmetic here")


class OwnDuration(dt.timedelta):
    def __truediv__(self, other):
        raise RuntimeError("no arithmetic here")

    @property
    def days(self):
        raise RuntimeError("no days here")


# value recorded -> (value read back, number format)
MOMENTS = {
    "date": (dt.date(2024, 1, 2), dt.datetime(2024, 1, 2), DATE),
    "date-time": (dt.datetime(2024, 1, 2, 3, 4, 5), dt.datetime(2024, 1, 2, 3, 4, 5), DATE_TIME),
    "time": (dt.time(12, 30), dt.time(12, 30), TIME),
    "time-with-zone": (dt.time(12, 30, tzinfo=EAST), dt.time(12, 30), TIME),
    "timedelta": (dt.timedelta(hours=36, minutes=5, seconds=7), dt.timedelta(hours=36, minutes=5, seconds=7), DURATION),
    "negative-timedelta": (dt.timedelta(hours=-3), dt.timedelta(hours=-3), DURATION),
    "pd-timedelta": (pd.Timedelta(minutes=90), dt.timedelta(minutes=90), DURATION),
    "np-timedelta64-minutes": (np.timedelta64(90, "m"), dt.timedelta(minutes=90), DURATION),
    "np-timedelta64-ms": (np.timedelta64(1500, "ms"), dt.timedelta(seconds=1.5), DURATION),
    "np-timedelta64-weeks": (np.timedelta64(3, "W"), dt.timedelta(weeks=3), DURATION),
    "np-timedelta64-ns": (np.timedelta64(7_200_000_000_000, "ns"), dt.timedelta(hours=2), DURATION),
    "np-timedelta64-seconds-large": (np.timedelta64(2 ** 40, "s"), dt.timedelta(seconds=2 ** 40), DURATION),
    "subclass-with-own-sub": (OwnSub(2024, 1, 2, 3, 4, 5), dt.datetime(2024, 1, 2, 3, 4, 5), DATE_TIME),
    "subclass-with-zone": (OwnSub(2024, 1, 2, 3, 4, 5, tzinfo=EAST), dt.datetime(2024, 1, 2, 3, 4, 5), DATE_TIME),
    "date-subclass": (OwnDate(2024, 1, 2), dt.datetime(2024, 1, 2), DATE),
    "duration-subclass": (OwnDuration(hours=5), dt.timedelta(hours=5), DURATION),
    "timestamp": (pd.Timestamp("2024-01-02 03:04:05"), dt.datetime(2024, 1, 2, 3, 4, 5), DATE_TIME),
    "timestamp-with-zone": (pd.Timestamp("2024-01-02 03:04:05", tz="Europe/Berlin"), dt.datetime(2024, 1, 2, 3, 4, 5),
                            DATE_TIME),
    "datetime64": (np.datetime64("2024-01-02T03:04:05"), dt.datetime(2024, 1, 2, 3, 4, 5), DATE_TIME),
    "first-day": (dt.date(1900, 1, 1), dt.datetime(1900, 1, 1), DATE),
    "first-day-noon": (dt.datetime(1900, 1, 1, 12), dt.datetime(1900, 1, 1, 12), DATE_TIME),
    "end-of-february-1900": (dt.datetime(1900, 2, 28, 18), dt.datetime(1900, 2, 28, 18), DATE_TIME),
    "march-1900": (dt.date(1900, 3, 1), dt.datetime(1900, 3, 1), DATE),
    "last-day": (dt.datetime(9999, 12, 31, 23, 59, 59), dt.datetime(9999, 12, 31, 23, 59, 59), DATE_TIME),
}
# A cell keeps a moment to the millisecond: value recorded -> (value read back, number format). The
# nearest millisecond, a half up; NumPy's and pandas' nanoseconds round as the moment itself, also
# before 1970; nothing passes the last millisecond of 9999, and a time stays within its day.
MS = dt.timedelta(milliseconds=1)
TO_THE_MILLISECOND = {
    "datetime-max": (dt.datetime.max, dt.datetime(9999, 12, 31, 23, 59, 59, 999000), DATE_TIME),
    "last-day-half-ms-before-its-end": (dt.datetime(9999, 12, 31, 23, 59, 59, 999500),
                                        dt.datetime(9999, 12, 31, 23, 59, 59, 999000), DATE_TIME),
    "down": (dt.datetime(2024, 1, 2, 3, 4, 5, 123499), dt.datetime(2024, 1, 2, 3, 4, 5, 123000), DATE_TIME),
    "half-up": (dt.datetime(2024, 1, 2, 3, 4, 5, 123500), dt.datetime(2024, 1, 2, 3, 4, 5, 124000), DATE_TIME),
    "into-the-next-day": (dt.datetime(2024, 12, 31, 23, 59, 59, 999500), dt.datetime(2025, 1, 1), DATE_TIME),
    "into-march-1900": (dt.datetime(1900, 2, 28, 23, 59, 59, 999999), dt.datetime(1900, 3, 1), DATE_TIME),
    "with-zone": (dt.datetime(2024, 1, 2, 3, 4, 5, 600, tzinfo=EAST), dt.datetime(2024, 1, 2, 3, 4, 5, 1000),
                  DATE_TIME),
    "timestamp-max": (pd.Timestamp.max, dt.datetime(2262, 4, 11, 23, 47, 16, 855000), DATE_TIME),
    "timestamp-ns-down": (pd.Timestamp("2024-01-02 03:04:05.000499999"), dt.datetime(2024, 1, 2, 3, 4, 5),
                          DATE_TIME),
    "timestamp-ns-half": (pd.Timestamp("1950-01-02 03:04:05.0015"), dt.datetime(1950, 1, 2, 3, 4, 5, 2000),
                          DATE_TIME),
    "datetime64-ns-down-before-1970": (np.datetime64("1960-01-01T00:00:00.000499999"), dt.datetime(1960, 1, 1),
                                       DATE_TIME),
    "datetime64-ns-half-before-1970": (np.datetime64("1960-01-01T00:00:00.000500000"),
                                       dt.datetime(1960, 1, 1, 0, 0, 0, 1000), DATE_TIME),
    "time-max": (dt.time.max, dt.time(23, 59, 59, 999000), TIME),
    "time-half-up": (dt.time(12, 0, 0, 500), dt.time(12, 0, 0, 1000), TIME),
    "time-down": (dt.time(12, 0, 0, 499), dt.time(12), TIME),
    "duration-half-up": (dt.timedelta(microseconds=1500), 2 * MS, DURATION),
    "negative-duration-half-up": (dt.timedelta(microseconds=-1500), -MS, DURATION),
    "negative-duration": (dt.timedelta(microseconds=-1501), -2 * MS, DURATION),
    "duration-days": (dt.timedelta(days=3, microseconds=999999), dt.timedelta(days=3, milliseconds=1000), DURATION),
    "pd-timedelta-ns": (pd.Timedelta(nanoseconds=-1499), dt.timedelta(0), DURATION),
    "np-timedelta64-ns-half": (np.timedelta64(1_500_000, "ns"), 2 * MS, DURATION),
    "np-timedelta64-negative-ns": (np.timedelta64(-1_500_001, "ns"), -2 * MS, DURATION),
}
BEFORE_1900 = {"datetime": dt.datetime(1850, 6, 1), "date": dt.date(1899, 12, 31),
               "last-moment": dt.datetime(1899, 12, 31, 23, 59, 59, 999999), "subclass": OwnSub(1850, 6, 1),
               "timestamp": pd.Timestamp("1850-06-01"), "datetime64": np.datetime64("1850-06-01T12:00")}
NO_DURATION = {"years": np.timedelta64(1, "Y"), "months": np.timedelta64(2, "M"), "no-unit": np.timedelta64(5),
               "beyond-timedelta": np.timedelta64(10 ** 15, "D")}


@pytest.fixture
def writer():
    import exceltools
    return exceltools.excelwrite()


def cells(path):
    return list(openpyxl.load_workbook(path)["s"].iter_rows())


def test_moments_keep_their_kind(tmp_path, writer):
    book = str(tmp_path / "moments.xlsx")
    names = list(MOMENTS)
    writer(book, "s", [value for value, _, _ in MOMENTS.values()], names)
    writer.save(1)
    writer.save(1)  # a subclass's own operators never reach a save
    rows = cells(book)
    assert [c.value for c in rows[0]] == names and len(rows) == 2
    read = {name: (cell.value, cell.number_format) for name, cell in zip(names, rows[1])}
    assert read == {name: (back, number_format) for name, (_, back, number_format) in MOMENTS.items()}
    assert type(read["date"][0]) is dt.datetime and type(read["time"][0]) is dt.time


def test_moments_are_written_to_the_millisecond_and_never_past_9999(tmp_path, writer):
    book = str(tmp_path / "ms.xlsx")
    writer(book, "s", [value for value, _, _ in TO_THE_MILLISECOND.values()], list(TO_THE_MILLISECOND))
    writer.save(1)
    read = {name: (cell.value, cell.number_format) for name, cell in zip(TO_THE_MILLISECOND, cells(book)[1])}
    assert read == {name: (back, number_format) for name, (_, back, number_format) in TO_THE_MILLISECOND.items()}
    assert {type(value) for value, _ in read.values()} == {dt.datetime, dt.time, dt.timedelta}


def test_a_moment_as_a_column_name_keeps_its_kind(tmp_path, writer):
    book = str(tmp_path / "names.xlsx")
    writer(book, "s", [1, 2], [dt.date(2024, 1, 2), OwnSub(2024, 1, 2)])
    writer.save(1)
    heading = cells(book)[0]
    assert [(c.value, c.number_format) for c in heading] == [(dt.datetime(2024, 1, 2), DATE),
                                                             (dt.datetime(2024, 1, 2), DATE_TIME)]


@pytest.mark.parametrize("value", BEFORE_1900.values(), ids=BEFORE_1900.keys())
def test_a_date_before_1900_is_refused(tmp_path, writer, value):
    book = str(tmp_path / "early.xlsx")
    writer(book, "s", [dt.date(1900, 1, 1)], ["when"])
    with pytest.raises(ValueError, match=r"before 1900-01-01.* in column 'when'"):
        writer(book, "s", [value], ["when"])
    with pytest.raises(ValueError, match="in the column name"):
        writer(book, "s", [1], [value])
    writer.save(1)
    assert [[c.value for c in row] for row in cells(book)] == [["when"], [dt.datetime(1900, 1, 1)]]


@pytest.mark.parametrize("value", NO_DURATION.values(), ids=NO_DURATION.keys())
def test_a_duration_of_no_fixed_length_is_refused(tmp_path, writer, value):
    with pytest.raises(TypeError, match=r"Unsupported type .*timedelta64.* in column 'how long'"):
        writer(str(tmp_path / "w.xlsx"), "s", [value], ["how long"])
    writer.save(1)
    assert os.listdir(tmp_path) == []


# -- what a value's own code raises --------------------------------------------------------------

class Raising:
    """Raises `error` from the conversion `method`; an ordinary repr."""
    def __init__(self, method, error):
        self.method, self.error = method, error

    def __getattr__(self, name):
        raise AttributeError(name)

    def __repr__(self):
        return f"Raising({self.method})"


def raising(method, error):
    def raise_it(self, *args):
        raise error

    kind = type(f"Raises{method}", (Raising,), {method: raise_it})
    if method == "__str__":  # a value whose float fails as usual and whose repr runs its own str
        kind.__float__ = lambda self: float("not a number")
        kind.__repr__ = lambda self: str(self)
    return kind(method, error)


INTERRUPTS = [KeyboardInterrupt, SystemExit]


@pytest.mark.parametrize("method", ["__float__", "__index__", "__str__"])
@pytest.mark.parametrize("interrupt", INTERRUPTS, ids=lambda kind: kind.__name__)
def test_an_interrupt_in_a_values_own_code_stays_an_interrupt(tmp_path, writer, method, interrupt):
    book = str(tmp_path / "w.xlsx")
    writer(book, "s", [1], ["a"])
    with pytest.raises(interrupt):
        writer(book, "s", [2, raising(method, interrupt)], ["a", "b"])
    with pytest.raises(interrupt):
        writer(book, "s", [3], [raising(method, interrupt)])
    writer.save(1)
    assert [[c.value for c in row] for row in cells(book)] == [["a"], [1]]


@pytest.mark.parametrize("interrupt", INTERRUPTS, ids=lambda kind: kind.__name__)
def test_an_interrupt_in_a_sheet_or_path_of_its_own_stays_an_interrupt(tmp_path, writer, interrupt):
    class Sheet:
        def __str__(self):
            raise interrupt

    class Path:
        def __fspath__(self):
            raise interrupt

    with pytest.raises(interrupt):
        writer(str(tmp_path / "w.xlsx"), Sheet(), [1], ["a"])
    with pytest.raises(interrupt):
        writer(Path(), "s", [1], ["a"])
    writer.save(1)
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("error", [ValueError, ArithmeticError, LookupError, RuntimeError])
def test_an_ordinary_error_in_a_values_conversion_means_no_cell_holds_it(tmp_path, writer, error):
    with pytest.raises(TypeError, match=r"Unsupported type .* in column 'b'"):
        writer(str(tmp_path / "w.xlsx"), "s", [raising("__float__", error)], ["b"])


def test_own_text_and_number_kinds_are_kept_without_their_own_code(tmp_path, writer):
    class Text(str):
        def __str__(self):
            raise KeyboardInterrupt

    class Number(decimal.Decimal):
        def __str__(self):
            raise KeyboardInterrupt

    book = str(tmp_path / "w.xlsx")
    writer(book, "s", [Text("text"), Number("1.5")], ["t", "n"])
    writer.save(1)
    assert [[c.value for c in row] for row in cells(book)] == [["t", "n"], ["text", 1.5]]
