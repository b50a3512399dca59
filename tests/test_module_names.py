"""Operations reach the libraries through the names the module binds at load.

A script that rebinds `pelvaro.interpolate` or `pelvaro.namedtuple` is heard by
every operation that uses them, not only by some.
"""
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
