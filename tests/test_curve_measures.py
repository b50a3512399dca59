"""Measures of a VelaCurve on the PCHIP interpolant of its points: values at a
time, level crossings, integrals and averages, with SciPy as the oracle."""
import warnings

import numpy as np
import pandas as pd
import pytest
from scipy import interpolate


def points(xs, ys):
    return pd.DataFrame({"X": xs, "Y": ys}, dtype=np.float32)


# Flat below level 1 at both ends, one strict rise and fall above it: two crossings.
HAT = points([0, 1, 2, 3, 4, 5, 6], [0, 0, 2, 4, 2, 0, 0])
LINE = points([0, 1, 2], [0, 1, 2])      # PCHIP of a line is the line, continued both ways


@pytest.fixture
def on(curve):
    """on(table) -> the curve with its point table replaced by table."""
    def use(table):
        curve.data = table
        return curve
    return use


@pytest.fixture
def traced(orvo):
    """A curve of a subclass that logs every call of the curve's own operations."""
    import pelvaro
    calls = []
    names = ("getdata fit fitbyht getyvalue getxvalue getintegral getvt getht getht1 getht2 getpeak setintervalx"
             .split())

    def logged(name):
        def member(self, *args):
            calls.append(name)
            return getattr(pelvaro.VelaCurve, name)(self, *args)
        return member

    cls = type("Traced", (pelvaro.VelaCurve,), {n: logged(n) for n in names})
    c = cls(orvo, "M7-100", "1", 7, 2)
    c.calls = calls
    return c


# -- SciPy as the oracle on the stored points -----------------------------------------------

def test_measures_agree_with_scipy_on_the_stored_points(curve):
    data = curve.getdata()
    oracle = interpolate.pchip(data["X"], data["Y"])
    value = curve.getyvalue(2.5)
    assert isinstance(value, np.ndarray) and value.shape == () and value == oracle(2.5)
    vt = curve.getvt(2.5)
    assert list(vt.index) == ["Vt", "x"] and vt.dtype == np.float64
    assert list(vt) == [float(oracle(2.5)), 2.5]
    integral = curve.getintegral(1.0, 4.0)
    assert list(integral.index) == ["Integral", "x1", "x2"] and integral.dtype == np.float64
    assert list(integral) == [oracle.integrate(1.0, 4.0), 1.0, 4.0]
    average = curve.getaverage(1.0, 4.0)
    assert list(average.index) == ["Average", "x1", "x2"]
    assert average["Average"] == oracle.integrate(1.0, 4.0) / 3.0
    np.testing.assert_array_equal(curve.getroots(), oracle.roots())
    level = interpolate.pchip(data["X"], data["Y"] - 300.0)   # formed on the stored float32 column
    np.testing.assert_array_equal(curve.getrootsbyht(300.0), level.roots())
    assert curve.getxvalue(300.0, -1) == level.roots()[-1]
    assert curve.getht(300.0) == curve.getht1(300.0) == level.roots()[0]


def test_every_fit_is_a_new_interpolant(curve, statements):
    log = statements(curve)
    first, second = curve.fit(), curve.fit()
    assert first is not second and first(3.3) == second(3.3)
    assert isinstance(first, interpolate.PchipInterpolator)
    assert len(log) == 4                                         # the points are read once


def test_level_zero_is_the_default_of_the_root_searches(on):
    c = on(HAT)
    c.setcursory(1.0)
    np.testing.assert_array_equal(c.getroots(), c.getrootsbyht())
    np.testing.assert_array_equal(c.getroots(), c.getrootsbyht(0))
    np.testing.assert_array_equal(c.getrootsbyht(1), c.getrootsbyht(ht=1.0))
    assert c.getht(0) != c.getht()                 # 0 is a level, the cursor level is 1


# -- fallback to the cursor and the x interval ------------------------------------------------

def test_null_falls_back_to_the_cursor_and_the_x_interval(on):
    c = on(LINE)
    c.setcursorx(1.5)
    c.setcursory(0.5)
    c.setintervalx(1.0, 5.0)
    assert list(c.getvt()) == [1.5, 1.5]
    assert list(c.getvt(0)) == [0.0, 0.0]          # a given 0 is used
    assert list(c.getintegral(3.0)) == [8.0, 3.0, 5.0]
    assert list(c.getintegral(None, 4.0)) == [7.5, 1.0, 4.0]
    assert list(c.getintegral(x2=0)) == [-0.5, 1.0, 0.0]
    assert list(c.getaverage()) == [3.0, 1.0, 5.0]
    assert c.getht() == 0.5 and c.getht(0) == 0.0
    assert (c.getcursorx(), c.getintervalx()) == (1.5, (1.0, 5.0))


def test_fallback_reads_attributes_set_by_the_script(on):
    c = on(LINE)
    c.x0, c.x1, c.x2 = 2, 0, 2
    assert list(c.getvt()) == [2.0, 2.0]
    assert list(c.getintegral()) == [2.0, 0.0, 2.0]


@pytest.mark.parametrize("call", [
    lambda c: c.getvt(), lambda c: c.getyvalue(None), lambda c: c.getintegral(), lambda c: c.getintegral(1.0),
    lambda c: c.getintegral(None, 1.0), lambda c: c.getaverage(), lambda c: c.getht(), lambda c: c.getht1(),
    lambda c: c.getht0(), lambda c: c.getintervalbyht(), lambda c: c.setintervalbyht(),
    lambda c: c.getfeature(),
], ids=["getvt", "getyvalue", "getintegral", "integral-x2", "integral-x1", "getaverage", "getht", "getht1",
        "getht0", "getintervalbyht", "setintervalbyht", "getfeature"])
def test_null_without_attribute_fails_with_type_error_never_nan(on, call):
    c = on(LINE)
    with warnings.catch_warnings():
        warnings.simplefilter("error")            # a NaN answer would warn or pass silently
        with pytest.raises(TypeError) as failure:
            call(c)
    assert not isinstance(failure.value, AttributeError)
    assert not any(hasattr(c, name) for name in ("x0", "y0", "x1", "x2"))


def test_getvt_without_cursor_fails_after_the_points_are_loaded(curve):
    with pytest.raises(TypeError):
        curve.getvt()
    assert isinstance(curve.data, pd.DataFrame)


# -- analytic curves ------------------------------------------------------------------------

def test_extrapolation_and_bound_order(on):
    c = on(LINE)
    assert list(c.getvt(5.0)) == [5.0, 5.0]               # beyond the last stored time
    assert float(c.getyvalue(-1.0)) == -1.0
    assert c.getintegral(0.0, 4.0)["Integral"] == 8.0
    assert c.getintegral(4.0, 0.0)["Integral"] == -8.0
    assert list(c.getaverage(4.0, 0.0)) == [2.0, 4.0, 0.0]
    assert c.getaverage(0.0, 4.0)["Average"] == 2.0
    assert c.getht(3.0) == pytest.approx(3.0)              # a crossing on the continued last piece


def test_average_of_an_empty_interval_is_nan(on):
    c = on(LINE)
    with pytest.warns(RuntimeWarning):
        average = c.getaverage(2.0, 2.0)
    assert np.isnan(average["Average"]) and list(average[1:]) == [2.0, 2.0]


def test_two_crossings(on):
    c = on(HAT)
    oracle = interpolate.pchip(HAT["X"], HAT["Y"])
    first, last = interpolate.pchip(HAT["X"], HAT["Y"] - 1).roots()
    assert 1 < first < 2 < 4 < last < 5
    assert (c.getht1(1), c.getht2(1), c.getht(1, -1)) == (first, last, last)
    assert c.getht0(1) == last - first
    assert c.getintervalbyht(1) == (first, last)
    c.setcursory(1)
    assert c.setintervalbyht() is None
    assert c.getintervalx() == (first, last)
    assert list(c.getintegral()) == [oracle.integrate(first, last), first, last]


def test_one_crossing_leaves_the_interval_unchanged(on):
    c = on(LINE)
    assert c.getht1(1.5) == pytest.approx(1.5)
    for call in (c.getht2, c.getht0, c.getintervalbyht, c.setintervalbyht):
        with pytest.raises(IndexError):
            call(1.5)
    assert not hasattr(c, "x1")
    c.setintervalx(7.0, 8.0)
    with pytest.raises(IndexError):
        c.setintervalbyht(1.5)
    assert c.getintervalx() == (7.0, 8.0)


def test_no_crossing_fails_at_the_first(traced):
    traced.data = HAT
    with pytest.raises(IndexError):
        traced.getht0(10.0)
    assert traced.calls.count("getht") == 1


@pytest.mark.parametrize("call", [
    lambda c: c.fit(), lambda c: c.getvt(1.0), lambda c: c.getintegral(0.0, 1.0), lambda c: c.getroots(),
    lambda c: c.getht1(0.5),
], ids=["fit", "getvt", "getintegral", "getroots", "getht1"])
@pytest.mark.parametrize("table", [points([0, 1, 1, 2], [0, 1, 2, 3]), points([0.0], [1.0])],
                         ids=["repeated-time", "one-point"])
def test_curve_that_cannot_be_interpolated(on, call, table):
    with pytest.raises(ValueError):
        call(on(table))


# -- every link goes through the object --------------------------------------------------------

@pytest.mark.parametrize("call, expected", [
    (lambda c: c.getvt(1.0), ["getvt", "getyvalue", "fit", "getdata"]),
    (lambda c: c.getintegral(0.0, 1.0), ["getintegral", "fit", "getdata"]),
    (lambda c: c.getaverage(0.0, 1.0), ["fit", "getdata"]),
    (lambda c: c.getht0(1.0), ["getht1", "getht", "getxvalue", "fitbyht", "getdata",
                               "getht2", "getht", "getxvalue", "fitbyht", "getdata"]),
    (lambda c: c.setintervalbyht(1.0), ["getht1", "getht", "getxvalue", "fitbyht", "getdata",
                                        "getht2", "getht", "getxvalue", "fitbyht", "getdata", "setintervalx"]),
    (lambda c: c.getrootsbyht(1.0), ["fitbyht", "getdata"]),
    (lambda c: c.getroots(), ["fit", "getdata"]),
])
def test_measures_call_the_curves_own_operations(traced, call, expected):
    traced.data = HAT
    call(traced)
    assert traced.calls == expected


def test_a_script_measure_replaces_the_builtin_one(orvo):
    import pelvaro

    class Shifted(pelvaro.VelaCurve):
        def getyvalue(self, x):
            return np.array(42.0)

    c = Shifted(orvo, "M7-100", "1", 7, 2)
    c.data = LINE
    assert list(c.getvt(1.0)) == [42.0, 1.0]
    assert c.getfeature(1.0, 0.0, 2.0)["Pchip"] == 42.0


def test_interpolant_is_built_from_the_two_columns_with_the_facilitys_defaults(on, library_calls):
    calls = library_calls("interpolate", "pchip")
    c = on(HAT)
    c.getvt(7.0)                                           # beyond the last point: extrapolated
    c.getrootsbyht(1.0)
    (fit_args, fit_kwargs), (level_args, level_kwargs) = calls
    assert fit_kwargs == level_kwargs == {} and len(fit_args) == len(level_args) == 2
    pd.testing.assert_series_equal(fit_args[0], HAT["X"])
    pd.testing.assert_series_equal(fit_args[1], HAT["Y"])
    pd.testing.assert_series_equal(level_args[1], HAT["Y"] - 1.0)   # formed on the float32 column
