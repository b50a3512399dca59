"""Evaluation-object definitions of a curve's batch and channel and their limits."""
import pytest

from dbquery import batch_key

LABELS = ["最大值", "垂直阈值", "积分值"]
# (EO_Rtth_Type, EO_Rtth_Id, ChannelNr, Y1, Y2, Limit1, Limit2)
MAX1 = (12, 1, 1, 500.0, 900.0, None, None)
VT2 = (1, 2, 1, 200.0, 400.0, None, None)
INT3 = (18, 3, 1, None, None, 150.0, 450.0)
LEVEL1 = (1002, 1, 1, 80.0, None, None, None)


@pytest.fixture
def defined(make_db, edit_db, accessor):
    """defined(*rows) -> curve of M7-100 batch 1 cycle 1 channel 1 on a new database
    whose batch has exactly these definitions, in this order."""
    def make(*rows, channel_nr=1):
        path = make_db()
        with edit_db(path) as con:
            batch_id = batch_key(con, "M7-100", 1)
            con.execute("DELETE FROM ProcessDataStatic WHERE BatchID = ?", (batch_id,))
            con.executemany("INSERT INTO ProcessDataStatic(BatchID, EO_Rtth_Type, EO_Rtth_Id, ChannelNr,"
                            " X1, X2, Y1, Y2, Limit1, Limit2) VALUES (?, ?, ?, ?, 1.0, 2.0, ?, ?, ?, ?)",
                            [(batch_id, *row) for row in rows])
        return accessor(path).curve("M7-100", "1", 1, channel_nr)
    return make


def kinds(table):
    return list(zip(table["EO_Rtth_Type"], table["EO_Rtth_Id"]))


@pytest.mark.parametrize("rows, eos, labels", [
    ([MAX1, VT2, INT3, LEVEL1], [(500, 900), (200, 400), (150, 450)], LABELS),
    ([INT3, LEVEL1, MAX1], [(500, 900), (150, 450)], ["最大值", "积分值"]),
    ([LEVEL1], [], []),
    ([(12, 2, 1, 500.0, 900.0, None, None), VT2], [(200, 400)], ["垂直阈值"]),
], ids=["all", "without-vt", "none", "maximum-numbered-2"])
def test_geteos(defined, statements, rows, eos, labels):
    c = defined(*rows)
    log = statements(c)
    assert c.geteos() == (eos, labels)
    assert len(log) == 3


def test_getters_by_number_and_type(defined):
    c = defined(MAX1, VT2, INT3, LEVEL1, (12, 2, 1, 1.0, 2.0, None, None))
    assert c.geteomax() == (500.0, 900.0) and c.geteomax(2) == (1.0, 2.0)
    assert c.geteovt() == (200.0, 400.0)
    assert c.geteointegral() == (150.0, 450.0)
    assert c.geteoht() == 80.0                                # one value, not a pair
    assert c.geteomax(eo_rtth_type=1002)[0] == 80.0               # the getter reads Y1 of any type
    assert c.geteomax(1.9) == (500.0, 900.0)                  # the number's integer part
    with pytest.raises(IndexError):
        c.geteomax(3)
    c2 = defined(MAX1, INT3)
    with pytest.raises(IndexError):
        c2.geteovt()


def test_lookup_without_type_takes_the_windows_only(defined):
    c = defined(MAX1, (1, 1, 1, 3.0, 4.0, None, None), LEVEL1, (18, 0, 1, None, None, 1.0, 2.0),
                (1002, 0, 1, 5.0, None, None, None), (0, 5, 1, 6.0, 7.0, None, None),
                (999, 1, 1, 1.0, 1.0, None, None), (1000, 1, 1, 1.0, 1.0, None, None))
    assert kinds(c.getprocessdatastaticid(1)) == [(12, 1), (1, 1), (999, 1)]
    assert kinds(c.getprocessdatastaticid(1, 1002)) == [(1002, 1)]
    assert kinds(c.getprocessdatastaticid()) == [(18, 0)]
    assert kinds(c.getprocessdatastaticid(5, 0)) == [(0, 5)]  # type 0 is a type, not a missing one
    assert kinds(c.getprocessdatastaticid(eo_rtth_type=18, eo_rtth_id=0)) == [(18, 0)]
    table = c.getprocessdatastaticid(1)
    assert list(table.index) == [0, 1, 2] and "ProcessDataStaticID" in table.columns


def test_first_matching_row_in_server_order_wins(defined):
    c = defined((18, 3, 1, None, None, 10.0, 20.0), INT3)
    assert c.geteointegral() == (10.0, 20.0)


def test_lookup_selects_the_curves_own_channel(defined):
    c = defined(MAX1, (12, 1, 2, 300.0, 600.0, None, None), channel_nr=2)
    assert c.channel_first == 1
    assert c.geteomax() == (300.0, 600.0)
    assert c.geteos() == ([(300.0, 600.0)], ["最大值"])


@pytest.mark.parametrize("args", [("1",), (1, "12"), (None,)])
def test_value_that_is_no_number_fails_before_the_statement(defined, statements, args):
    c = defined(MAX1)
    log = statements(c)
    with pytest.raises(TypeError):
        c.getprocessdatastaticid(*args)
    assert log == []


def test_geteos_calls_the_getters_by_name_and_catches_only_index_errors(defined):
    import pelvaro

    class Own(pelvaro.VelaCurve):
        def geteovt(self):
            return "own vt"

        def geteointegral(self):
            raise IndexError("no integral window")

    c = defined(MAX1, VT2, INT3)
    own = Own(c.orvo, "M7-100", "1", 1, 1)
    assert own.geteos() == ([(500.0, 900.0), "own vt"], ["最大值", "垂直阈值"])

    class Broken(pelvaro.VelaCurve):
        def geteovt(self):
            raise KeyError("Y1")

    with pytest.raises(KeyError):
        Broken(c.orvo, "M7-100", "1", 1, 1).geteos()
