"""Peak and feature vector of a VelaCurve, checked against SciPy on the curve's
own points."""
import numpy as np
import pandas as pd
import pytest
from scipy import interpolate

LABELS = ["Ypeak", "Pchip", "CIntegral"]


def expected_features(c, t0, t1, t2):
    """[peak, value at t0, integral from t1 to t2] of the curve, by SciPy on its points."""
    data = c.getdata()
    p = interpolate.pchip(data["X"], data["Y"])
    return [data["Y"].max(), float(p(t0)), float(p.integrate(t1, t2))]


@pytest.mark.parametrize("call", [lambda c: c.getfeature(2.0, 1.0, 3.0),
                                  lambda c: c.getfeature(t2=3.0, t0=2.0, t1=1.0),
                                  lambda c: c.getfeature_entry(2.0, 1.0, 3.0, 99)],
                         ids=["positional", "keywords", "entry"])
def test_feature_vector_with_given_times(curve, call):
    curve.setcursorx(5.5)
    curve.setintervalx(0.5, 9.0)
    feature = call(curve)
    assert list(feature.index) == LABELS and feature.dtype == np.float64
    assert list(feature) == expected_features(curve, 2.0, 1.0, 3.0)
    assert feature["Pchip"] == feature.iloc[1]
    assert (curve.x0, curve.x1, curve.x2) == (5.5, 0.5, 9.0)


def test_feature_vector_at_the_evaluation_object_cursor(curve):
    curve.setcursorbyeo()
    feature = curve.getfeature()
    assert list(feature) == expected_features(curve, curve.x0, curve.x1, curve.x2)
    assert feature["Pchip"] == curve.getvt()["Vt"]
    assert feature["CIntegral"] == curve.getintegral()["Integral"]


def test_feature_runs_peak_then_integral_then_value(orvo):
    import pelvaro
    calls = []

    class Traced(pelvaro.VelaCurve):
        def getpeak(self):
            calls.append("getpeak")
            return super().getpeak()

        def getintegral(self, x1=None, x2=None):
            calls.append(("getintegral", x1, x2))
            return super().getintegral(x1, x2)

        def getvt(self, x=None):
            calls.append(("getvt", x))
            return super().getvt(x)

    c = Traced(orvo, "M7-100", "1", 7, 2)
    with pytest.raises(TypeError):             # no cursor, no interval: the integral fails first
        c.getfeature()
    assert calls == ["getpeak", ("getintegral", None, None)]
    calls.clear()
    c.x1 = 1.0
    feature = c.getfeature(2.0, None, 3.0)     # the arguments reach the measures unchanged
    assert calls == ["getpeak", ("getintegral", None, 3.0), ("getvt", 2.0)]
    assert list(feature) == expected_features(c, 2.0, 1.0, 3.0)


def test_getpeak1_and_getfeature1_take_the_evaluated_maximum(curve):
    maximum = curve.get_eo_max()
    peak = curve.getpeak1()
    assert list(peak.index) == ["Y", "X"] and list(peak) == [maximum["Ymax"], maximum["XatYmax"]]
    feature = curve.getfeature1(2.0, 1.0, 3.0)
    assert list(feature) == [maximum["Ymax"]] + expected_features(curve, 2.0, 1.0, 3.0)[1:]


def test_getfeature1_without_maximum_result_fails_before_interpolating(make_db, edit_db, accessor):
    import pelvaro
    path = make_db()
    with edit_db(path) as con:
        con.execute("DELETE FROM ProcessData_EO WHERE EOId = 1")
    fits = []

    class Counted(pelvaro.VelaCurve):
        def fit(self):
            fits.append(1)
            return super().fit()

    c = Counted(accessor(path), "M7-100", "1", 3, 1)
    with pytest.raises(TypeError, match="not subscriptable"):
        c.getfeature1(1.0, 0.0, 2.0)
    with pytest.raises(TypeError, match="not subscriptable"):
        c.getpeak1()
    assert fits == []


def test_feature_of_a_curve_without_points_fails_at_the_peak(curve):
    curve.data = pd.DataFrame({"X": [], "Y": []}, dtype=np.float32)
    with pytest.raises(ValueError):
        curve.getfeature(1.0, 0.0, 2.0)


def pandas_peak(data):
    """The peak as pandas finds it: the row of the first largest Y, by label."""
    row = data.loc[data["Y"].idxmax()]
    return pd.Series([row["Y"], row["X"]], index=["Y", "X"])


def shifted(table):
    table.index = table.index + 5
    return table


@pytest.mark.parametrize("make", [
    lambda d: d,
    lambda d: d.iloc[::-1].reset_index(drop=True),
    lambda d: d.assign(Y=d["Y"].where(d.index % 3 > 0)),
    lambda d: d.astype(np.float64),
    lambda d: shifted(d.copy()),
    lambda d: d.iloc[::-1],
    lambda d: d[["Y", "X"]],
    lambda d: d.assign(Z=np.float32(1)),
], ids=["stored", "reversed", "missing-values", "float64", "shifted-labels", "labels-reversed", "columns-swapped",
        "extra-column"])
def test_peak_agrees_with_pandas_on_any_point_table(curve, make):
    table = make(curve.getdata().copy())
    curve.data = table
    pd.testing.assert_series_equal(curve.getpeak(), pandas_peak(table))
    assert tuple(curve.getpeak()) == tuple(pandas_peak(table))


def test_peak_of_a_table_without_present_values_fails_as_in_pandas(curve):
    curve.data = pd.DataFrame({"X": [0.0, 1.0], "Y": [np.nan, np.nan]}, dtype=np.float32)
    with pytest.raises(Exception) as expected:
        pandas_peak(curve.data)
    with pytest.raises(type(expected.value)):
        curve.getpeak()
