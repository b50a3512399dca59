"""Operations reach the libraries through the names the module binds at load.

A script that rebinds `pelvaro.interpolate`, `pelvaro.namedtuple`, `pelvaro.pd`
or `pelvaro.np`, before or after a first call, is heard by every operation that
uses them, not only by some.
"""
import collections
import types

import pandas as pd
import pytest


@pytest.mark.parametrize("call", [
    lambda c, tmp: c.getvt(),
    lambda c, tmp: c.getintegral(),
    lambda c, tmp: c.report(str(tmp), "names"),
], ids=["getvt", "getintegral", "report"])
def test_interpolant_through_the_bound_name(library_calls, curve, tmp_path, call):
    curve.setcursorbyeo()
    calls = library_calls("interpolate", "pchip")
    call(curve, tmp_path)
    assert calls, "no interpolant built through pelvaro.interpolate"
    (x, y), _ = calls[-1]
    assert list(x) == list(curve.getdata()["X"]) and list(y) == list(curve.getdata()["Y"])


@pytest.mark.parametrize("member", ["get_processdata_eo", "get_eoprocessdata"])
def test_result_records_through_the_bound_namedtuple(pelvaro, monkeypatch, curve, member):
    calls, real = [], pelvaro.namedtuple

    def record(*args, **kwargs):
        calls.append(args)
        return real(*args, **kwargs)
    monkeypatch.setattr(pelvaro, "namedtuple", record)
    records = getattr(curve, member)()
    assert calls and calls[-1][0] == "ProcessData_EO"
    assert records and all(type(r).__name__ == "ProcessData_EO" for r in records)
    assert list(calls[-1][1]) == list(records[0]._fields)


class Recording(types.ModuleType):
    """A module whose attributes are those of `real`; its functions and classes are
    reached through recording functions (one for each name), which count the calls."""

    def __init__(self, real):
        super().__init__(real.__name__)
        vars(self).update(real=real, calls=collections.Counter(), made={})

    def __getattr__(self, name):
        value = getattr(self.real, name)
        if not callable(value):
            return value
        if name not in self.made:
            def record(*args, **kwargs):
                self.calls[name] += 1
                return value(*args, **kwargs)
            self.made[name] = record
        return self.made[name]


def new_curve(orvo):
    c = orvo.curve("M7-100", "1", 3, 1)
    c.setcursorbyeo()
    return c


# operation, the bound name, the functions of that library it must be heard calling
REBOUND = [
    ("getbatchstatus", lambda o: o.getbatchstatus("M7-100", "1"), "pd", {"read_sql"}),
    ("getpeak", lambda o: new_curve(o).getpeak(), "pd", {"Series", "Index", "DataFrame"}),
    ("getvt", lambda o: new_curve(o).getvt(2.5), "pd", {"Series", "Index"}),
    ("getfeature", lambda o: new_curve(o).getfeature(2.5, 1.0, 4.0), "pd", {"Series", "Index"}),
    ("record", lambda o: new_curve(o).record, "pd", {"Series", "Index"}),
    ("getdata", lambda o: new_curve(o).getdata(), "pd", {"DataFrame", "Index"}),
    ("getcycleids", lambda o: new_curve(o).getcycleids(), "pd", {"Series"}),
    ("getbatchid", lambda o: o.getbatchid("M7-100", "1"), "np", {"int64"}),
    ("getpeak", lambda o: new_curve(o).getpeak(), "np", {"int64", "float64"}),
    ("record", lambda o: new_curve(o).record, "np", {"float64"}),
]


def same(a, b):
    if isinstance(a, pd.Series):
        pd.testing.assert_series_equal(a, b, check_exact=True, check_index_type=True)
    elif isinstance(a, pd.DataFrame):
        pd.testing.assert_frame_equal(a, b, check_exact=True, check_column_type=True)
    else:
        assert type(a) is type(b) and a == b


@pytest.mark.parametrize("operation, name, functions", [r[1:] for r in REBOUND],
                         ids=[f"{r[0]}-{r[2]}" for r in REBOUND])
def test_a_library_rebound_after_a_first_call_is_heard(pelvaro, orvo, monkeypatch, operation, name, functions):
    first = operation(orvo)
    same(operation(orvo), first)
    real = getattr(pelvaro, name)
    recording = Recording(real)
    monkeypatch.setattr(pelvaro, name, recording)
    same(operation(orvo), first)
    assert functions <= set(recording.calls), f"not heard through pelvaro.{name}: {recording.calls}"
    monkeypatch.setattr(pelvaro, name, real)
    heard = recording.calls.copy()
    same(operation(orvo), first)
    assert recording.calls == heard, "the library of an earlier binding is still called"


def test_each_rebinding_is_heard_in_turn(pelvaro, orvo, monkeypatch):
    """Bound to one recording module, then another, then the first again."""
    real = pelvaro.pd
    one, two = Recording(real), Recording(real)
    for module in (one, two, one):
        monkeypatch.setattr(pelvaro, "pd", module)
        before = module.calls["Series"]
        new_curve(orvo).getvt(2.5)
        assert module.calls["Series"] > before


def test_an_index_class_of_a_rebound_pd_makes_every_index(pelvaro, orvo, monkeypatch):
    """A class in place of pandas' own Index is called for every labelled result."""
    made = []

    class Counted(pd.Index):
        def __new__(cls, *args, **kwargs):
            made.append(args)
            return pd.Index.__new__(pd.Index, *args, **kwargs)

    c = new_curve(orvo)
    first = c.getvt(2.5), c.getpeak()
    recording = Recording(pelvaro.pd)
    vars(recording)["Index"] = Counted
    monkeypatch.setattr(pelvaro, "pd", recording)
    for _ in range(3):
        same(c.getvt(2.5), first[0])
        same(c.getpeak(), first[1])
    assert [list(args[0]) for args in made] == [["Vt", "x"], ["Y", "X"]] * 3
