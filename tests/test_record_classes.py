"""The evaluation-result records: a class made anew at every call that behaves
as the class `collections.namedtuple` makes from the result's columns.

The module makes the first class with its `namedtuple` and copies it after;
the oracle here is `namedtuple` itself, called from this module.
"""
import pickle
import sys
from collections import namedtuple

import pytest

MEMBERS = ["get_processdata_eo", "get_eoprocessdata"]


@pytest.fixture
def curve(orvo):
    return orvo("M7-100", "1", 3, 1)


def columns_of(curve):
    """Column names of ProcessData_EO, read by a plain cursor."""
    cursor = curve.con.execute("SELECT * FROM ProcessData_EO WHERE 0")
    return [d[0] for d in cursor.description]


def records_of(curve, member, calls=3):
    """`calls` results of the member, each a non-empty list of records."""
    results = [getattr(curve, member)() for _ in range(calls)]
    assert all(results)
    return results


@pytest.mark.parametrize("member", MEMBERS)
def test_every_call_gives_a_class_of_its_own(curve, member):
    results = records_of(curve, member)
    classes = [type(result[0]) for result in results]
    assert len({id(c) for c in classes}) == len(classes)
    assert all(type(r) is type(result[0]) for result in results for r in result)
    oracle = namedtuple("ProcessData_EO", columns_of(curve))
    for cls in classes:
        assert (cls.__name__, cls.__qualname__, cls.__module__) == ("ProcessData_EO", "ProcessData_EO", __name__)
        assert cls.__bases__ == (tuple,) and type(cls) is type
        assert cls._fields == oracle._fields and cls.__match_args__ == oracle.__match_args__
        assert list(vars(cls)) == list(vars(oracle))
        assert [type(v) for v in vars(cls).values()] == [type(v) for v in vars(oracle).values()]
        assert cls.__doc__ == oracle.__doc__ and cls._field_defaults == {}
        for name in ("__new__", "_make", "_replace", "__repr__", "_asdict", "__getnewargs__"):
            mine, theirs = getattr(cls, name), getattr(oracle, name)
            assert (mine.__qualname__, mine.__doc__) == (theirs.__qualname__, theirs.__doc__), name
    # nothing mutable is shared between two classes
    first, second = (vars(c) for c in classes[:2])
    shared = [k for k in first if first[k] is second[k] and not isinstance(first[k], (str, tuple))]
    assert shared == []
    assert first["__repr__"] is not second["__repr__"] and first["_make"].__func__ is not second["_make"].__func__


@pytest.mark.parametrize("member", MEMBERS)
def test_records_behave_as_namedtuple_records(curve, member):
    records = records_of(curve, member)[-1]
    oracle = namedtuple("ProcessData_EO", columns_of(curve))
    for record in records:
        twin = oracle(*record)
        assert record == twin and hash(record) == hash(twin) and tuple(record) == tuple(twin)
        assert repr(record) == repr(twin) and str(record) == str(twin)
        assert record._asdict() == twin._asdict()
        first, *_, last = record
        assert (first, last) == (twin[0], twin[-1]) == (record.ProcessData_EO_ID, record[-1])
        assert record._replace(EOId=99) == twin._replace(EOId=99) and type(record._replace(EOId=99)) is type(record)
        made = type(record)._make(list(twin))
        assert made == record and type(made) is type(record)
        assert type(record)(*twin) == record
        for change in (lambda r: setattr(r, "EOId", 1), lambda r: r.__setitem__(0, 1),
                       lambda r: r._replace(Nope=1), lambda r: type(r)._make([1]), lambda r: type(r)()):
            with pytest.raises(Exception) as mine:
                change(record)
            with pytest.raises(Exception) as theirs:
                change(twin)
            assert (type(mine.value), str(mine.value)) == (type(theirs.value), str(theirs.value))


def test_records_pickle_as_namedtuple_records_do(curve, monkeypatch):
    records_of(curve, "get_processdata_eo", 1)   # the next class is a copy
    record = curve.get_processdata_eo()[0]
    with pytest.raises(pickle.PicklingError):
        pickle.dumps(record)   # the class is bound nowhere, as with namedtuple
    monkeypatch.setattr(sys.modules[__name__], "ProcessData_EO", type(record), raising=False)
    copied = pickle.loads(pickle.dumps(record))
    assert copied == record and type(copied) is type(record)


def test_a_changed_class_leaves_later_classes_alone(curve):
    first = type(curve.get_processdata_eo()[0])
    first._field_defaults["EOId"] = 1
    first.__repr__.__doc__ = "changed"
    first._make.__func__.__closure__[0].cell_contents = None
    first.__new__.__defaults__ = (0,)
    first.EOId.__doc__ = "changed"
    first._asdict = lambda self: {}
    later = type(curve.get_processdata_eo()[0])
    oracle = namedtuple("ProcessData_EO", columns_of(curve))
    record = curve.get_processdata_eo()[0]
    assert later._field_defaults == {} and later.__repr__.__doc__ == oracle.__repr__.__doc__
    assert later.EOId.__doc__ == oracle.EOId.__doc__ and later.__new__.__defaults__ is None
    assert record._asdict() == oracle(*record)._asdict()
    assert type(record)._make(list(record)) == record
    with pytest.raises(TypeError):
        type(record)()


def test_a_rebound_namedtuple_is_called_at_every_call(curve, monkeypatch):
    import pelvaro
    calls = []

    def recording(name, fields):
        calls.append((name, list(fields)))
        return namedtuple(name, fields)
    monkeypatch.setattr(pelvaro, "namedtuple", recording)
    results = [curve.get_processdata_eo(), curve.get_eoprocessdata(), curve.get_processdata_eo()]
    assert calls == [("ProcessData_EO", columns_of(curve))] * 3
    assert all(type(r[0]).__module__ == __name__ for r in results)

    monkeypatch.setattr(pelvaro, "namedtuple", lambda name, fields: lambda *values: values)
    assert [curve.get_processdata_eo()[0] for _ in range(2)] == [tuple(results[0][0])] * 2


def test_fields_follow_the_columns_of_each_database(orvo, make_db, edit_db):
    import pelvaro
    path = make_db()
    with edit_db(path) as con:
        con.execute("ALTER TABLE ProcessData_EO ADD COLUMN Remark TEXT")
        con.execute("UPDATE ProcessData_EO SET Remark = 'r' || ProcessData_EO_ID")
    other = pelvaro.Orvo2005(f"sqlite:{path}")
    order = other.getordernrs().iloc[0]
    for accessor, order_nr in [(orvo, "M7-100"), (other, order), (other, order), (orvo, "M7-100"), (other, order)]:
        c = accessor(order_nr, "1", 2, 1)
        records = c.get_processdata_eo()
        columns = columns_of(c)
        assert list(records[0]._fields) == columns
        if accessor is other:
            assert [r.Remark for r in records] == [f"r{int(r.ProcessData_EO_ID)}" for r in records]
