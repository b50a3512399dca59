"""A feature table that fails names the cycle that failed in a note; the
error itself is the one the cycle's own curve raises."""
import numpy as np
import pytest

CYCLE = ("SELECT CycleID FROM CycleData JOIN Batch USING (BatchID) JOIN ProductionOrder USING (ProductionOrderID)"
         " WHERE OrderNr = 'M7-100' AND BatchNr = '1' AND CycleNr = :nr")
ALL_NAN = np.full((10, 2), np.nan, "<f4").tobytes()

# name: (statement, cycle number it spoils, times or None for the evaluation objects' cursor)
CASES = {
    "points-null": (f"UPDATE CurveData SET CurveDataValues = NULL WHERE ChannelNr = 1 AND CycleID = ({CYCLE})", 3,
                    (2.0, 1.0, 3.0)),
    "all-nan-curve": (f"UPDATE CurveData SET CurveDataValues = :nan WHERE ChannelNr = 1 AND CycleID = ({CYCLE})", 4,
                      (2.0, 1.0, 3.0)),
    "evaluation-objects-missing": (f"DELETE FROM ProcessData_EO WHERE CycleID = ({CYCLE})", 1, None),
}


def cycle_row(batch, nr, t):
    """What geteovalues does for one cycle, step by step on the cycle's own curve."""
    curve = batch.cycle(nr).curve(1)
    if t is None:
        curve.setcursorbyeo()
    else:
        curve.setcursorx(t[0])
        curve.setintervalx(t[1], t[2])
    curve.getseconds()
    curve.getfeature()


@pytest.mark.parametrize("statement, nr, t", CASES.values(), ids=CASES.keys())
def test_the_failing_cycle_is_named(make_db, edit_db, accessor, statement, nr, t):
    path = make_db()
    with edit_db(path) as con:
        cycle_id, = con.execute(CYCLE, {"nr": nr}).fetchone()
        con.execute(statement, {"nr": nr, "nan": ALL_NAN})
    batch = accessor(path).batch("M7-100", "1")
    with pytest.raises(Exception) as direct:
        cycle_row(batch, nr, t)
    with pytest.raises(type(direct.value)) as failure:
        batch.geteovalues(1, t)
    assert type(failure.value) is type(direct.value) and str(failure.value) == str(direct.value)
    assert failure.value.__notes__ == [f"feature table of order M7-100 batch 1: cycle number {nr} "
                                       f"(CycleID {cycle_id}) failed"]
    assert not hasattr(direct.value, "__notes__")


def test_an_error_before_the_curve_names_the_cycle(make_db, edit_db, accessor):
    path = make_db()
    batch = accessor(path).batch("M7-100", "1")
    first = batch.getcyclenrs()[0]
    with pytest.raises(IndexError) as failure:  # no curve on channel 9
        batch.geteovalues(9, (2.0, 1.0, 3.0))
    assert failure.value.__notes__[0].startswith(f"feature table of order M7-100 batch 1: cycle number {first} ")
