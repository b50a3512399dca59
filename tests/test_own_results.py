"""A result is its caller's own: no change to one result's values, labels or
names, in place or not, reaches any other result, made before the change or
after it, in a fresh interpreter or after many calls (ownership.py holds the
kinds of results and the changes)."""
import json
import subprocess

import pandas as pd
import pytest

import ownership

CASES = [(kind, change) for change in ownership.CHANGES for kind in ownership.KINDS if ownership.applies(change, kind)]
MANY = 10_000


@pytest.fixture(scope="module")
def after_many_calls(pelvaro):
    """The accessor, after 10,000 calls that make labelled results."""
    orvo = pelvaro.Orvo2005()
    c = ownership.curve(orvo)
    makers = [lambda: c.getvt(2.5), lambda: c.getpeak(), lambda: c.getintegral(1.0, 4.0),
              lambda: c.getaverage(1.0, 4.0), lambda: c.getfeature(2.5, 1.0, 4.0), lambda: c.getpeak1()]
    for i in range(MANY):
        makers[i % len(makers)]()
    return orvo


@pytest.mark.parametrize("kind, change", CASES, ids=[f"{k}-{c}" for k, c in CASES])
def test_a_change_to_one_result_reaches_no_other(after_many_calls, kind, change):
    assert ownership.leaks(after_many_calls, kind, change) == []


@pytest.mark.parametrize("kind", list(ownership.KINDS))
def test_every_kind_has_its_shape_and_takes_changes(orvo, kind):
    shape, produce = ownership.KINDS[kind]
    result = produce(orvo)
    assert ownership.shape_of(result) == shape and len(result) > 0
    assert sum(ownership.applies(change, kind) for change in ownership.CHANGES) >= 2


@pytest.fixture(scope="module")
def fresh_runs(fresh):
    """change -> what reached other results when the first results of a fresh
    interpreter took that change: one fresh interpreter loads the module, makes
    no result and forks one child per change, all run together (bounded to five
    minutes by ownership.fresh_leaks)."""
    try:
        done = fresh.run("import sys, ownership; ownership.main(sys.argv[1:])", *ownership.CHANGES, helpers=True,
                         timeout=360)
    except subprocess.TimeoutExpired:
        pytest.fail("the fresh interpreter did not finish")
    assert done.returncode == 0, done.stderr
    runs = json.loads(done.stdout)
    assert list(runs) == list(ownership.CHANGES)
    return runs


@pytest.mark.parametrize("change", list(ownership.CHANGES))
def test_a_change_in_a_fresh_interpreter_reaches_no_other(fresh_runs, change):
    assert fresh_runs[change] == {}


def test_the_example_of_the_fault(orvo):
    """The peak's labels changed in place: later peaks keep theirs."""
    orvo("M7-100", "1", 1, 1).getpeak().index.to_numpy()[:] = ["a", "b"]
    assert list(orvo("M7-100", "1", 2, 1).getpeak().index) == ["Y", "X"]


@pytest.mark.filterwarnings("ignore:Glyph 9")
def test_operations_on_other_curves_after_every_change(orvo, pages, tmp_path):
    """Every result of one curve changed in every way: the operations that read
    labelled results on other curves give what they gave before."""
    def operations(c, folder):
        folder.mkdir()
        c.setcursorbyeo()
        c.pdf_draw(str(folder))
        pages.VelaDraw.save_pdf()
        c.report(str(folder), "job")
        c.save_reference(str(folder), "ref")
        return (c.getvt(2.5), c.getfeature(2.5, 1.0, 4.0), c.getpeak(), c.record,
                orvo.batch("M7-100", "1").geteovalues(1, ownership.T))

    def files(folder):
        return {p.name: p.read_bytes() if p.suffix == ".csv" else None for p in folder.iterdir()}

    before = operations(orvo("M7-100", "1", 4, 2), tmp_path / "before")
    victims = {kind: produce(orvo) for kind, (_, produce) in ownership.KINDS.items()}
    for change in ownership.CHANGES:
        for result in victims.values():
            make = ownership.change_of(change, result)
            if make is not None:
                make(result)
    after = operations(orvo("M7-100", "1", 4, 2), tmp_path / "after")
    for old, new in zip(before, after):
        if isinstance(old, pd.Series):
            pd.testing.assert_series_equal(new, old, check_exact=True, check_index_type=True)
        else:
            pd.testing.assert_frame_equal(new, old, check_exact=True, check_column_type=True)
    assert files(tmp_path / "after") == files(tmp_path / "before")
    assert any(name.endswith(".pdf") for name in files(tmp_path / "after"))
