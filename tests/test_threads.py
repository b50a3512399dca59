"""The embedded database used from several threads."""
import faulthandler
import threading

import numpy as np

import pelvaro

# Rounds each thread runs in the listing test. At 60 to 80 rounds a second per thread the
# listings and the row reads overlap for about three seconds: thousands of LIKE matches
# run while another thread waits on the same connection.
ROUNDS = 200
KEYS = [(order, batch, cycle, channel) for order in ("M7-100", "M7-101", "M12-200")
        for batch in ("1", "2") for cycle in (1, 12) for channel in (1, 2)]


def facts(curve):
    return (curve.po_id, curve.batch_id, curve.cycle_id, curve.channel_nr, curve.curve_id,
            tuple(curve.channel_nrs), curve.xrange, curve.xunit, curve.yrange, curve.yunit,
            int(curve.record["CycleID"]))


def run_in_threads(count, work):
    """Runs work(i) in `count` threads started together; returns their results, raising the first error."""
    results, errors = [None] * count, []
    start = threading.Barrier(count)

    def run(i):
        try:
            start.wait()
            results[i] = work(i)
        except BaseException as exc:  # noqa: BLE001 - handed to the test
            errors.append(exc)
    threads = [threading.Thread(target=run, args=(i,), daemon=True) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=120)
    assert not any(t.is_alive() for t in threads), "threads stuck: a deadlock"
    if errors:
        raise errors[0]
    return results


def test_four_threads_construct_curves_on_one_accessor(orvo):
    expected = {key: facts(orvo.curve(*key)) for key in KEYS}
    points = {key: orvo.curve(*key).getdata().to_numpy() for key in KEYS[:6]}

    def work(i):
        seen = {}
        for key in KEYS[5 * i:] + KEYS[:5 * i]:
            c = orvo.curve(*key)
            seen[key] = facts(c)
            if key in points:
                assert np.array_equal(c.getdata().to_numpy(), points[key])
        return seen
    for seen in run_in_threads(4, work):
        assert seen == {key: expected[key] for key in seen}
        assert set(seen) == set(KEYS)


def test_class_wide_operations_from_another_thread():
    here = (pelvaro.Orvo2005.getordernrs().tolist(), pelvaro.Orvo2005.getordernrs("M_-10%").tolist(),
            pelvaro.Orvo2005.getordernrsbymachine("M7").tolist())

    def work(_):
        return [(pelvaro.Orvo2005.getordernrs().tolist(), pelvaro.Orvo2005.getordernrs("M_-10%").tolist(),
                 pelvaro.Orvo2005.getordernrsbymachine("M7").tolist()) for _ in range(10)]
    assert run_in_threads(4, work) == [[here] * 10] * 4
    assert here[2] == ["M7-100", "M7-101"]


def test_objects_handed_to_another_thread(orvo):
    curve = orvo.curve("M7-100", "1", 2, 2)
    batch = orvo.batch("M7-100", "2")

    def work(_):
        return (dict(curve.get_information().defaults()), len(curve.getdata()), batch.getcyclenrs().tolist(),
                orvo.order("M12-200").po_id)
    there, = run_in_threads(1, work)
    fresh = orvo.curve("M7-100", "1", 2, 2)
    assert there == (dict(fresh.get_information().defaults()), len(fresh.getdata()),
                     orvo.batch("M7-100", "2").getcyclenrs().tolist(), orvo.order("M12-200").po_id)


def test_like_beside_row_reads_on_one_connection(make_db, accessor):
    """Order listings (LIKE) while other threads read rows on the same connection: a matcher
    that needed the interpreter lock inside the database would lock the process up for good,
    so a watchdog ends the process when the threads do not finish."""
    orvo = accessor(make_db(orders=300, batches=1, cycles=2))
    orders = orvo.order("M7-100").getordernrs("%").tolist()
    curves = [facts(orvo.curve("M7-100", "1", cycle, channel)) for cycle in (1, 2) for channel in (1, 2)]

    def work(i):
        for _ in range(ROUNDS):
            if i % 2:
                assert orvo.order("M7-100").getordernrs("%").tolist() == orders
            else:
                assert [facts(orvo.curve("M7-100", "1", cycle, channel))
                        for cycle in (1, 2) for channel in (1, 2)] == curves
        return ROUNDS
    faulthandler.dump_traceback_later(120, exit=True)
    try:
        assert run_in_threads(4, work) == [ROUNDS] * 4
    finally:
        faulthandler.cancel_dump_traceback_later()
    assert len(orders) == 300
