"""EO: whole-number control limits, CP and CPK of a sample, and the figures
derived from the limits."""
import math
import warnings

import numpy as np
import pandas as pd
import pytest


@pytest.fixture(autouse=True)
def no_warnings():
    """A zero deviation must give IEEE results silently, not through NumPy warnings."""
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        yield


def test_constructor_fallback_is_a_truth_test(EO):
    plain = EO()
    assert (plain.data, plain.tolerance, plain.sigma, plain.ma) == (None, 0.1, 3, 0)
    assert list(vars(plain)) == ["data", "tolerance", "sigma", "ma"]
    zero = EO(0, 0, 0)
    assert (zero.tolerance, zero.sigma, zero.ma) == (0.1, 3, 0)
    assert [type(v) for v in (zero.tolerance, zero.sigma, zero.ma)] == [float, int, int]
    assert vars(EO(0.2, 2, 5)) == vars(EO(ma=5, sigma=2, tolerance=0.2)) == \
        {"data": None, "tolerance": 0.2, "sigma": 2, "ma": 5}
    assert EO(False, None, "").sigma == 3


def test_class_constants_are_read_at_construction(EO, monkeypatch):
    before = EO()
    monkeypatch.setattr(EO, "SIGMA", 4)
    assert (before.sigma, EO().sigma) == (3, 4)

    class Wide(EO):
        TOLERANCE = 0.5
    assert Wide().tolerance == 0.5


# sample, (ya, yb), CPK, CP: the worked figures, as array (population deviation)
# or as table column (sample deviation).
WORKED = [
    (np.array([98.0, 100.0, 102.0]), (84, 116), 3.265986323710904, 3.265986323710904),
    (pd.Series([98.0, 100.0, 102.0]), (83, 117), 2.8333333333333335, 2.8333333333333335),
    (np.array([50.0, 50.0]), (44, 56), math.inf, math.inf),
    (np.array([-100.0, -99.0, -101.0]), (-91, -109), -3.6742346141747673, -3.6742346141747673),
    (np.array([10.0, 20.0, 30.0, 40.0]), (-11, 61), 1.0733126291998991, 1.0733126291998991),
]


@pytest.mark.parametrize("sample, limits, cpk, cp", WORKED)
def test_worked_figures(EO, sample, limits, cpk, cp):
    eo = EO()
    assert eo(sample) is eo
    assert eo.data is sample
    assert (eo.ya, eo.yb) == limits and type(eo.ya) is int and type(eo.yb) is int
    assert eo.getlimit() == limits
    assert eo.getcpk() == pytest.approx(cpk) and eo.getcp() == pytest.approx(cp)
    # the standard indices with whatever deviation the sample gives
    mu, sd = sample.mean(), sample.std()
    if sd:
        assert eo.getcp() == pytest.approx((eo.yb - eo.ya) / (6 * sd))
        assert eo.getcpk() == pytest.approx(min((eo.yb - mu) / (3 * sd), (mu - eo.ya) / (3 * sd)))


def test_derived_figures(EO):
    eo = EO()(np.array([98.0, 100.0, 102.0]))
    assert (eo.abstolerance, eo.center, eo.getabstolerance(), eo.getcenter(), eo.getcl(), eo.getk()) == \
        (16.0, 100.0, 16.0, 100.0, 100.0, 0.0)
    with pytest.raises(AttributeError):
        eo.center = 5


def test_shift_moves_both_limits_before_rounding(EO):
    eo = EO(ma=5)(np.array([98.0, 100.0, 102.0]))
    assert (eo.ya, eo.yb, eo.getcl(), eo.getk()) == (89, 121, 100.0, 0.3125)
    # 84.5 and 95.5 before rounding: halves go to the even neighbour
    assert EO(ma=40)(np.array([50.0, 50.0])).getlimit() == (84, 96)


def test_zero_deviation_gives_ieee_results(EO):
    eo = EO()(np.array([50.0, 50.0]))
    assert eo.getcpk(60, 40) == -math.inf and eo.getcp(60, 40) == -math.inf
    assert math.isnan(eo.getcp(50, 50))
    assert math.isnan(eo.getcpk(40, 50))  # cpu 0/0 is NaN; the comparison fails and gives cpu
    assert eo.getcpk(50, 70) == math.inf  # cpl 0/0 is NaN, so again cpu
    flat = EO()(pd.Series([7.0, 7.0, 7.0]))
    assert (flat.ya, flat.yb, flat.getcp()) == (6, 8, math.inf)


def test_arguments_override_for_one_computation(EO):
    eo = EO()(np.array([98.0, 100.0, 102.0]))
    sd = np.array([98.0, 100.0, 102.0]).std()
    assert eo.getcpk(80, 120) == pytest.approx(20 / (3 * sd))
    assert eo.getcp(yb=120) == pytest.approx((120 - 84) / (6 * sd))
    assert eo.getlimit(tolerance=0, sigma=0) == (99, 101)
    assert eo.getlimit(0, 0, 0) == (99, 101)
    assert eo.getlimit(ma=10) == (94, 126)
    assert (eo.ya, eo.yb, eo.tolerance, eo.sigma, eo.ma) == (84, 116, 0.1, 3, 0)


def test_settings_changed_after_a_call(EO):
    eo = EO()(np.array([98.0, 100.0, 102.0]))
    eo.ma = 4
    assert (eo.ya, eo.yb) == (84, 116)           # kept until the next call
    assert (eo.getcl(), eo.getk()) == (96.0, 0.25)  # the new shift at once
    assert eo(eo.data) is eo and (eo.ya, eo.yb) == (88, 120)


def test_second_call_replaces_sample_and_limits(EO):
    eo = EO()
    first, second = np.array([98.0, 100.0, 102.0]), np.array([10.0, 20.0, 30.0, 40.0])
    assert eo(first) is eo(second) is eo
    assert eo.data is second and (eo.ya, eo.yb) == (-11, 61)


def test_indices_read_the_sample_when_they_run(EO):
    sample = np.array([98.0, 100.0, 102.0])
    eo = EO()(sample)
    sample[:] = [96.0, 100.0, 104.0]
    assert (eo.ya, eo.yb) == (84, 116)
    assert eo.getcp() == pytest.approx(32 / (6 * sample.std()))


@pytest.mark.parametrize("operation, missing", [
    (lambda eo: eo.getlimit(), "mean"),
    (lambda eo: eo.getcpk(), "ya"),
    (lambda eo: eo.getcp(1), "yb"),
    (lambda eo: eo.getcpk(1, 2), "std"),
    (lambda eo: eo.getcenter(), "ya"),
    (lambda eo: eo.abstolerance, "ya"),
    (lambda eo: eo.getcl(), "ya"),
    (lambda eo: eo.getk(), "ya"),
])
def test_before_the_first_call(EO, operation, missing):
    with pytest.raises(AttributeError, match=f"'{missing}'"):
        operation(EO())


def test_failed_call_keeps_the_new_sample_and_the_old_limits(EO):
    eo = EO()(np.array([98.0, 100.0, 102.0]))
    with pytest.raises(AttributeError, match="mean"):
        eo([1, 2, 3])
    assert eo.data == [1, 2, 3] and (eo.ya, eo.yb) == (84, 116)
    fresh = EO()
    with pytest.raises(AttributeError):
        fresh("text")
    assert fresh.data == "text" and not hasattr(fresh, "ya")


def test_equal_limits_make_getk_divide_by_zero(EO):
    eo = EO()(np.array([0.0, 0.0]))
    assert (eo.ya, eo.yb, eo.abstolerance) == (0, 0, 0.0)
    with pytest.raises(ZeroDivisionError):
        eo.getk()


def test_no_unpacking(EO):
    with pytest.raises(TypeError):
        ya, yb = EO()(np.array([98.0, 100.0, 102.0]))


def test_operations_go_through_the_object(EO):
    class Fixed(EO):
        def getlimit(self, tolerance=None, sigma=None, ma=None):
            return (1, 9)

        def getcenter(self):
            return "middle"
    eo = Fixed()(np.array([5.0]))
    assert (eo.ya, eo.yb, eo.center) == (1, 9, "middle")
    assert eo.abstolerance == 4.0


def test_any_sample_with_mean_and_std(EO):
    class Sample:
        def mean(self):
            return 100.0

        def std(self):
            return 2.0
    eo = EO()(Sample())
    assert (eo.ya, eo.yb) == (83, 117) and eo.getcpk() == pytest.approx(17 / 6)
