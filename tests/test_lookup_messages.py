"""A lookup that finds no row names what it looked for, with the numbers the
caller gave: the same IndexError after the same statements, only the message
tells which order, batch, cycle, channel, key or evaluation object is missing."""
import pytest

ORDER, BATCH = "M7-100", "1"
IN = "in order 'M7-100', batch '1'"
CHANNEL_7 = "channel 7 not found for cycle 3 of order 'M7-100', batch '1'"


@pytest.fixture
def small(make_db):
    return make_db()


@pytest.fixture
def orvo(small, accessor):
    return accessor(small)


# (call on the accessor `o` and a curve `c` of order M7-100, batch 1, cycle 3, channel 1;
#  message; statements run, as many as before the messages named anything)
WRONG_NUMBERS = {
    "order": (lambda o, c: o("M7-999"), "order 'M7-999' not found", 1),
    "order by accessor": (lambda o, c: o.getpoid("M7-999"), "order 'M7-999' not found", 1),
    "order from a curve": (lambda o, c: c.order("M7-999"), "order 'M7-999' not found", 1),
    "batch": (lambda o, c: o(ORDER, 9), "batch '9' not found in order 'M7-100'", 3),
    "batch from an order": (lambda o, c: o(ORDER).batch("9"), "batch '9' not found in order 'M7-100'", 4),
    "batch by accessor": (lambda o, c: o.getbatchid(ORDER, "x"), "batch 'x' not found in order 'M7-100'", 2),
    "batch of an order without it": (lambda o, c: o("M7-101", 3), "batch '3' not found in order 'M7-101'", 3),
    "cycle": (lambda o, c: o(ORDER, BATCH, 999), f"cycle 999 not found {IN}", 6),
    "cycle from a batch": (lambda o, c: o(ORDER, 1).cycle(999), f"cycle 999 not found {IN}", 9),
    "cycle by accessor": (lambda o, c: o.getcycleid(ORDER, BATCH, 0), f"cycle 0 not found {IN}", 3),
    "channel": (lambda o, c: o(ORDER, BATCH, 3, 7), CHANNEL_7, 11),
    "channel from a cycle": (lambda o, c: o(ORDER, BATCH, 3).curve(7), CHANNEL_7, 17),
    "channel from a curve": (lambda o, c: c(7), CHANNEL_7, 11),
    "curve key": (lambda o, c: o.getcurveid(ORDER, BATCH, 3, 7), CHANNEL_7, 4),
    "curve points": (lambda o, c: o.getcurvedata(ORDER, BATCH, 3, 7), CHANNEL_7, 4),
    "curve bytes": (lambda o, c: o.getcurvedatavalues(ORDER, BATCH, 3, 7), CHANNEL_7, 4),
    "cycle key": (lambda o, c: o(99999), "cycle with CycleID 99999 not found", 1),
    "cycle key by accessor": (lambda o, c: o.getcyclebyid(99999), "cycle with CycleID 99999 not found", 1),
    "batch key": (lambda o, c: o.getbatchbyid(999), "batch with BatchID 999 not found", 1),
    "order key": (lambda o, c: o.getorderbyid(999), "order with ProductionOrderID 999 not found", 1),
    "reference key": (lambda o, c: c.setreference(99999), "cycle with CycleID 99999 not found", 1),
    "maximum window": (lambda o, c: c.geteomax(9),
                       "evaluation object 9 of type 12 (maximum window) not found for order 'M7-100', "
                       "batch '1', channel 1", 1),
    "Vt window of another number": (lambda o, c: c.geteovt(1),
                                    "evaluation object 1 of type 1 (Vt window) not found for order 'M7-100', "
                                    "batch '1', channel 1", 1),
    "integral window": (lambda o, c: c.geteointegral(9),
                        "evaluation object 9 of type 18 (integral window) not found for order 'M7-100', "
                        "batch '1', channel 1", 1),
    "level line": (lambda o, c: c.geteoht(7),
                   "evaluation object 7 of type 1002 (level line) not found for order 'M7-100', "
                   "batch '1', channel 1", 1),
    "a type without a name": (lambda o, c: c.geteomax(1, 77),
                              "evaluation object 1 of type 77 not found for order 'M7-100', batch '1', channel 1", 1),
    "any window type": (lambda o, c: c.geteointegral(9, None),
                        "evaluation object 9 of any window type not found for order 'M7-100', batch '1', "
                        "channel 1", 1),
}


@pytest.mark.parametrize("case", list(WRONG_NUMBERS))
def test_a_wrong_number_is_named(orvo, statements, case):
    call, message, count = WRONG_NUMBERS[case]
    curve = orvo(ORDER, BATCH, 3, 1)
    log = statements(orvo)
    with pytest.raises(IndexError) as missing:
        call(orvo, curve)
    assert type(missing.value) is IndexError
    assert str(missing.value) == message
    assert len(log) == count


def test_a_reference_key_not_found_carries_a_note(orvo):
    curve = orvo(ORDER, BATCH, 3, 1)
    with pytest.raises(IndexError, match="^cycle with CycleID 99999 not found$") as missing:
        curve.setreference(99999)
    assert missing.value.__notes__ == ["setreference(99999): the reference is a cycle's CycleID (its key), "
                                       "not its cycle number"]
    assert not hasattr(curve, "reference")


def test_a_reference_by_numbers_gets_no_note(orvo):
    curve = orvo(ORDER, BATCH, 3, 1)
    with pytest.raises(IndexError, match=f"^cycle 999 not found {IN}$") as missing:
        curve.setreference(ORDER, BATCH, 999)
    assert not hasattr(missing.value, "__notes__")


def test_geteos_still_skips_a_missing_definition(orvo, small, edit_db):
    with edit_db(small) as con:
        con.execute("DELETE FROM ProcessDataStatic WHERE EO_Rtth_Type = 1")
    limits, names = orvo(ORDER, BATCH, 3, 1).geteos()
    assert names == ["最大值", "积分值"] and len(limits) == 2


# -- rows that the database lacks although their keys point to them ----------------------------

# (row deleted, call with the keys of order M7-100, batch 1, cycle 3; message; statements)
BROKEN = {
    "batch of a cycle key": ("DELETE FROM Batch WHERE BatchID = {batch}", lambda o, k: o.getcyclebyid(k["cycle"]),
                             "batch with BatchID {batch} not found (the batch of the cycle with CycleID {cycle})", 2),
    "order of a cycle key": ("DELETE FROM ProductionOrder WHERE ProductionOrderID = {order}",
                             lambda o, k: o.getcyclebyid(k["cycle"]),
                             "order with ProductionOrderID {order} not found "
                             "(the order of the batch with BatchID {batch})", 3),
    "order of a batch key": ("DELETE FROM ProductionOrder WHERE ProductionOrderID = {order}",
                             lambda o, k: o.getbatchbyid(k["batch"]),
                             "order with ProductionOrderID {order} not found "
                             "(the order of the batch with BatchID {batch})", 2),
}


@pytest.mark.parametrize("case", list(BROKEN))
def test_a_key_read_from_another_row_is_named_with_that_row(orvo, small, edit_db, statements, case):
    change, call, message, count = BROKEN[case]
    keys = dict(cycle=int(orvo.getcycleid(ORDER, BATCH, 3)), batch=int(orvo.getbatchid(ORDER, BATCH)),
                order=int(orvo.getpoid(ORDER)))
    with edit_db(small) as con:
        con.execute(change.format(**keys))
    log = statements(orvo)
    with pytest.raises(IndexError) as missing:
        call(orvo, keys)
    assert str(missing.value) == message.format(**keys)
    assert len(log) == count


@pytest.mark.parametrize("make", [lambda o: o(ORDER, BATCH, 3, 1), lambda o: o(ORDER, BATCH, 3).curve()])
def test_a_batch_without_channels_is_named(orvo, small, edit_db, statements, make):
    with edit_db(small) as con:
        con.execute("DELETE FROM ChannelInfo WHERE BatchID = ?", (int(orvo.getbatchid(ORDER, BATCH)),))
    with pytest.raises(IndexError, match=r"^batch '1' of order 'M7-100' has no channels$"):
        make(orvo)


@pytest.mark.parametrize("step", ["firstcycle", "lastcycle"])
def test_a_batch_without_cycles_is_named(orvo, small, edit_db, statements, step):
    batch = orvo(ORDER, BATCH)
    with edit_db(small) as con:
        con.execute("DELETE FROM CycleData WHERE BatchID = ?", (int(batch.batch_id),))
    log = statements(batch)
    with pytest.raises(IndexError, match=r"^batch '1' of order 'M7-100' has no cycles$"):
        getattr(batch, step)()
    assert len(log) == 1


def test_a_cycle_gone_after_its_object_was_made_is_named(orvo, small, edit_db):
    curve = orvo(ORDER, BATCH, 3, 1)
    with edit_db(small) as con:
        con.execute("DELETE FROM CycleData WHERE CycleID = ?", (int(curve.cycle_id),))
    with pytest.raises(IndexError, match=f"^cycle 3 not found {IN}$"):
        curve.gettotalresult()
    with pytest.raises(IndexError, match=f"^cycle with CycleID {int(curve.cycle_id)} and its batch not found$"):
        curve.getvelaid()


def test_a_number_that_cannot_be_shown_leaves_the_plain_message(orvo, statements):
    class Unprintable(int):
        def __repr__(self):
            raise RuntimeError("no text")
        __str__ = __repr__
    with pytest.raises(IndexError, match="^index 0 is out of bounds for axis 0 with size 0$"):
        orvo.getcycleid(ORDER, BATCH, Unprintable(999))
