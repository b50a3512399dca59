"""EO of a sample from which no limits can be made says why: how many finite
values the sample has, that limits need at least two, and whether it holds NaN
or infinite values. The error type stays the one the rounding of the limits
raises; samples that give limits give the same limits as before."""
import math

import numpy as np
import pandas as pd
import pytest

import pelvaro

INF, NAN = math.inf, math.nan
TWO = "EO limits need at least two finite values: "

# sample -> message of the ValueError
TOO_SMALL = {
    "empty array": (np.array([]), TWO + "the sample is empty"),
    "empty column": (pd.Series([], dtype=float), TWO + "the sample is empty"),
    "one value in a column": (pd.Series([5.0]), TWO + "the sample has 1 finite value among 1 value"),
    "one value and NaN in a column": (pd.Series([5.0, NAN]), TWO + "the sample has 1 finite value among 2 values (1 NaN)"),
    "only NaN": (np.array([NAN, NAN]), TWO + "the sample has 0 finite values among 2 values (2 NaN)"),
    "NaN in an array": (np.array([1.0, 2.0, NAN]),
                        "EO limits need a sample without NaN: the sample has 1 NaN among 3 values "
                        "(a NumPy array's mean and std count NaN; a pandas column skips it)"),
    "inf in an array": (np.array([1.0, 2.0, INF]),
                        "EO limits need finite values: the sample holds 1 infinite value (inf or -inf) among 3 values"),
    "-inf in a column": (pd.Series([1.0, -INF, 3.0]),
                         "EO limits need finite values: the sample holds 1 infinite value (inf or -inf) among 3 values"),
    "inf and -inf": (np.array([INF, -INF]),
                     "EO limits need finite values: the sample holds 2 infinite values (inf or -inf) among 2 values"),
    "inf beside NaN": (np.array([1.0, INF, NAN, 4.0]),
                       "EO limits need finite values: the sample holds 1 infinite value (inf or -inf) among 4 values"),
    "inf among float32": (np.array([1, INF], dtype=np.float32),
                          "EO limits need finite values: the sample holds 1 infinite value (inf or -inf) among 2 values"),
}


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@pytest.mark.parametrize("case", list(TOO_SMALL))
def test_a_sample_without_limits_says_why(case):
    sample, message = TOO_SMALL[case]
    eo = pelvaro.EO()
    with pytest.raises(ValueError) as raised:
        eo(sample)
    assert type(raised.value) is ValueError and str(raised.value) == message
    assert eo.data is sample and not hasattr(eo, "ya")


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
def test_getlimit_says_it_as_well():
    eo = pelvaro.EO()
    eo.data = np.array([7.0])[:0]
    with pytest.raises(ValueError, match=f"^{TWO}the sample is empty$"):
        eo.getlimit()


# Samples that give limits give the ones they gave before: the rounding of
# mean -/+ (tolerance * mean + sigma * std) -/+ 1 % of the mean.
@pytest.mark.parametrize("sample, limits", [
    (np.array([5.0]), (4, 6)),                           # one value of an array: its deviation is 0
    (pd.Series([1.0, 2.0, NAN]), (-1, 4)),               # a column skips NaN
    (np.array([1, 2, 3]), (-1, 5)),
    (pd.Series([100.0, 110.0, 90.0, 105.0]), (64, 138)),
])
def test_samples_with_limits_are_unchanged(sample, limits):
    eo = pelvaro.EO()(sample)
    mu, sd = sample.mean(), sample.std()
    t = mu * 0.1 + sd * 3
    assert (eo.ya, eo.yb) == limits == (round(mu - t - mu * 0.01), round(mu + t + mu * 0.01))


def test_a_cause_outside_the_sample_keeps_its_own_message():
    eo = pelvaro.EO()(np.array([10.0, 12.0, 11.0]))
    with pytest.raises(ValueError, match="^cannot convert float NaN to integer$"):
        eo.getlimit(tolerance=NAN)
    with pytest.raises(OverflowError, match="^cannot convert float infinity to integer$"):
        eo.getlimit(ma=INF)


def test_a_sample_of_no_numbers_keeps_its_own_error():
    with pytest.raises(AttributeError, match="mean"):
        pelvaro.EO()([1, 2, 3])
