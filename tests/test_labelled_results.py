"""Labelled results (measures, feature vector, peak, cycle record, point table):
each result has an Index of its own, and values, dtypes and index types are
those pandas makes from the lists of values and labels."""
import sqlite3

import numpy as np
import pandas as pd
import pytest
from scipy import interpolate


@pytest.fixture
def make_curve(orvo):
    """make_curve() -> a new curve of the same cycle and channel."""
    return lambda: orvo("M7-100", "1", 3, 1)


@pytest.fixture
def curve(make_curve):
    c = make_curve()
    c.setcursorbyeo()
    return c


def series_axis(result):
    return result.index


def frame_axis(result):
    return result.columns


# name, result of a curve, its labelled axis
PRODUCERS = [
    ("getvt", lambda c: c.getvt(2.5), series_axis),
    ("getintegral", lambda c: c.getintegral(1.0, 4.0), series_axis),
    ("getaverage", lambda c: c.getaverage(1.0, 4.0), series_axis),
    ("getfeature", lambda c: c.getfeature(2.5, 1.0, 4.0), series_axis),
    ("getpeak", lambda c: c.getpeak(), series_axis),
    ("getpeak1", lambda c: c.getpeak1(), series_axis),
    ("record", lambda c: c.record, series_axis),
    ("row of the cycle table", lambda c: c.getcycledata().iloc[0], series_axis),
    ("points", lambda c: c.getdata(), frame_axis),
]


@pytest.mark.parametrize("produce, axis", [p[1:] for p in PRODUCERS], ids=[p[0] for p in PRODUCERS])
def test_every_result_has_an_index_of_its_own(make_curve, produce, axis):
    first, second = (axis(produce(make_curve())) for _ in range(2))
    assert first is not second and not first.is_(second)
    assert first.equals(second) and first.name is None and second.name is None
    first.name = "renamed"
    second.names = ["other"]
    assert axis(produce(make_curve())).name is None
    assert (first.name, second.name) == ("renamed", "other")


def pchip_of(curve):
    data = curve.getdata()
    return interpolate.pchip(data["X"], data["Y"])


def doubles(values, labels):
    """The oracle: the series pandas makes from the lists."""
    return pd.Series(values, index=labels, dtype="float64")


TIMES = [2.5, np.float64(2.5), np.float32(2.5), 2, np.array(2.5), True, np.int64(2), np.float16(2.5), 2 ** 53 + 1]


@pytest.mark.parametrize("x", TIMES, ids=[f"{type(t).__name__} {t}" for t in TIMES])
def test_value_at_a_time_as_pandas_makes_it(curve, x):
    value = float(np.ravel(pchip_of(curve)(x))[0])
    expected = doubles([value, x], ["Vt", "x"])
    pd.testing.assert_series_equal(curve.getvt(x), expected, check_exact=True, check_index_type=True)


BOUNDS = [(1.0, 4.0), (1, 4), (np.float32(1.5), np.float64(4)), (np.array(1.0), 4), (True, 3)]


@pytest.mark.parametrize("x1, x2", BOUNDS, ids=[f"{type(a).__name__}-{type(b).__name__}" for a, b in BOUNDS])
def test_integral_and_average_as_pandas_make_them(curve, x1, x2):
    integral = pchip_of(curve).integrate(x1, x2)
    pd.testing.assert_series_equal(curve.getintegral(x1, x2), doubles([integral, x1, x2], ["Integral", "x1", "x2"]),
                                   check_exact=True, check_index_type=True)
    average = doubles([integral / (x2 - x1), x1, x2], ["Average", "x1", "x2"])
    pd.testing.assert_series_equal(curve.getaverage(x1, x2), average, check_exact=True, check_index_type=True)


def test_a_time_numpy_cannot_store_fails_as_before(curve):
    with pytest.raises(ValueError, match="sequence"):
        curve.getvt(np.array([2.5]))


def test_feature_vector_and_peak_as_pandas_make_them(curve):
    data = curve.getdata()
    row = data.loc[data["Y"].idxmax()]
    peak = pd.Series(np.array([row["Y"], row["X"]], dtype=np.float32), index=pd.Index(["Y", "X"], dtype=object))
    pd.testing.assert_series_equal(curve.getpeak(), peak, check_exact=True, check_index_type=True)
    oracle = pchip_of(curve)
    expected = doubles([peak.iloc[0], float(oracle(2.5)), oracle.integrate(1.0, 4.0)], ["Ypeak", "Pchip", "CIntegral"])
    pd.testing.assert_series_equal(curve.getfeature(2.5, 1.0, 4.0), expected, check_exact=True, check_index_type=True)


def test_record_and_points_as_pandas_make_them(curve, demo_db):
    table = curve.getcycledata()
    pd.testing.assert_series_equal(curve.record, table.iloc[0], check_exact=True, check_index_type=True)
    con = sqlite3.connect(demo_db)
    (blob,), = con.execute("SELECT CurveDataValues FROM CurveData WHERE CycleID = ? AND ChannelNr = ?",
                           (int(curve.cycle_id), int(curve.channel_nr))).fetchall()
    con.close()
    points = pd.DataFrame(np.frombuffer(blob, dtype=np.float32).reshape(-1, 2), columns=["X", "Y"])
    pd.testing.assert_frame_equal(curve.getdata(), points, check_exact=True, check_column_type=True)
    assert type(curve.getdata().index) is pd.RangeIndex
