"""Operations reach the libraries through the names the module binds at load.

A script that rebinds `pelvaro.interpolate` or `pelvaro.namedtuple` is heard by
every operation that uses them, not only by some.
"""
import types

import pytest


@pytest.fixture
def recorded(monkeypatch):
    """recorded(name, member=None) -> list of the calls made through pelvaro.<name>[.<member>]."""
    import pelvaro

    def record(name, member=None):
        calls = []
        original = getattr(pelvaro, name)
        target = getattr(original, member) if member else original

        def wrapper(*args, **kwargs):
            calls.append(args)
            return target(*args, **kwargs)
        if member:
            namespace = types.SimpleNamespace(**{k: getattr(original, k) for k in dir(original)
                                                 if not k.startswith("__")})
            setattr(namespace, member, wrapper)
            monkeypatch.setattr(pelvaro, name, namespace)
        else:
            monkeypatch.setattr(pelvaro, name, wrapper)
        return calls
    return record


@pytest.fixture
def curve(orvo):
    c = orvo("M7-100", "1", 3, 1)
    c.setcursorbyeo()
    return c


@pytest.mark.parametrize("call", [
    lambda c, tmp: c.getvt(),
    lambda c, tmp: c.getintegral(),
    lambda c, tmp: c.report(str(tmp), "names"),
], ids=["getvt", "getintegral", "report"])
def test_interpolant_through_the_bound_name(recorded, curve, tmp_path, call):
    calls = recorded("interpolate", "pchip")
    call(curve, tmp_path)
    assert calls, "no interpolant built through pelvaro.interpolate"
    x, y = calls[-1]
    assert list(x) == list(curve.getdata()["X"]) and list(y) == list(curve.getdata()["Y"])


@pytest.mark.parametrize("member", ["get_processdata_eo", "get_eoprocessdata"])
def test_result_records_through_the_bound_namedtuple(recorded, curve, member):
    calls = recorded("namedtuple")
    records = getattr(curve, member)()
    assert calls and calls[-1][0] == "ProcessData_EO"
    assert records and all(type(r).__name__ == "ProcessData_EO" for r in records)
    assert list(calls[-1][1]) == list(records[0]._fields)
