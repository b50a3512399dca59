"""Every kind of labelled result and the changes a script may make to one of
them in place, for the tests that a result is its caller's own
(test_own_results.py).

Run as a script in a fresh interpreter, `python ownership.py CHANGE...` loads
the module once, makes no result, and forks one child per change, all at
once: each child makes the first results of every kind, so each case is as
fresh as in an interpreter of its own, applies its change and sends back what
reached another result. It prints them as JSON, {"change": {"kind / change":
[texts]}}; a child that fails or does not finish within five minutes fails
the run.
"""
import json
import os
import pickle
import selectors
import signal
import sys
import time
import traceback

import numpy as np
import pandas as pd

ORDER, BATCH, CYCLE, CHANNEL = "M7-100", "1", 3, 1
T = (2.5, 1.0, 4.0)


def curve(orvo):
    """A new curve object of the same cycle and channel, cursor and interval set."""
    c = orvo.curve(ORDER, BATCH, CYCLE, CHANNEL)
    c.setcursorbyeo()
    return c


# kind of result -> its shape ("series", "frame" or "records") and how it is made
# anew from the accessor (on a new curve for the results of a curve: getdata gives
# the same table on one curve by design)
KINDS = {
    "getvt": ("series", lambda o: curve(o).getvt(T[0])),
    "getintegral": ("series", lambda o: curve(o).getintegral(T[1], T[2])),
    "getaverage": ("series", lambda o: curve(o).getaverage(T[1], T[2])),
    "getfeature": ("series", lambda o: curve(o).getfeature(*T)),
    "getfeature1": ("series", lambda o: curve(o).getfeature1(*T)),
    "getfeature_entry": ("series", lambda o: curve(o).getfeature_entry(*T, None)),
    "getpeak": ("series", lambda o: curve(o).getpeak()),
    "getpeak1": ("series", lambda o: curve(o).getpeak1()),
    "record": ("series", lambda o: curve(o).record),
    "getdata": ("frame", lambda o: curve(o).getdata()),
    "getcurvedata": ("frame", lambda o: curve(o).getcurvedata()),
    "getcycledata": ("frame", lambda o: curve(o).getcycledata()),
    "getkeypoints": ("frame", lambda o: curve(o).getkeypoints()),
    "getcycleids": ("series", lambda o: curve(o).getcycleids()),
    "getcyclenrs": ("series", lambda o: curve(o).getcyclenrs()),
    "getchannelnrs": ("series", lambda o: curve(o).getchannelnrs()),
    "getordernrs": ("series", lambda o: curve(o).getordernrs()),
    "getpoids": ("series", lambda o: curve(o).getpoids()),
    "getbatchstatus": ("frame", lambda o: o.getbatchstatus(ORDER, BATCH)),
    "geteovalues": ("frame", lambda o: o.batch(ORDER, BATCH).geteovalues(CHANNEL, T)),
    "get_processdata_eo": ("records", lambda o: curve(o).get_processdata_eo()),
    "get_eoprocessdata": ("records", lambda o: curve(o).get_eoprocessdata()),
}


def mutant(dtype):
    """A value of the kind an array of `dtype` holds, unlike any the results hold."""
    kind = np.dtype(dtype).kind
    if kind == "O":
        return "mutated"
    if kind == "b":
        return True
    if kind in "iu":
        return 7
    if kind == "f":
        return -7.5
    if kind == "M":
        return np.datetime64("2001-02-03T04:05:06")
    if kind == "m":
        return np.timedelta64(5, "s")
    return "m"


def scribble(array):
    """Overwrites every item of the array in place; a read-only array stays as it is."""
    if array.flags.writeable:
        array[...] = mutant(array.dtype)


def fill(labels):
    """Overwrites every item of a pandas array in place."""
    labels[:] = mutant(getattr(labels.dtype, "numpy_dtype", labels.dtype))


def rename_labels(label):
    return f"mutated {label}"


def set_first(result, value):
    result.iloc[(0,) * result.ndim] = value


# change -> how it is made on a series, on a table, on a list of records
CHANGES = {
    "index.to_numpy()[:]": dict(series=lambda s: scribble(s.index.to_numpy()),
                                frame=lambda f: scribble(f.index.to_numpy())),
    "index.values[:]": dict(series=lambda s: scribble(s.index.values),
                            frame=lambda f: scribble(f.index.values)),
    "index.name": dict(series=lambda s: setattr(s.index, "name", "mutated"),
                       frame=lambda f: setattr(f.index, "name", "mutated")),
    "index.names": dict(series=lambda s: setattr(s.index, "names", ["mutated"]),
                        frame=lambda f: setattr(f.index, "names", ["mutated"])),
    "columns.to_numpy()[:]": dict(frame=lambda f: scribble(f.columns.to_numpy())),
    "columns.values[:]": dict(frame=lambda f: scribble(f.columns.values)),
    "columns.name": dict(frame=lambda f: setattr(f.columns, "name", "mutated")),
    "name": dict(series=lambda s: setattr(s, "name", "mutated")),
    "rename(inplace=True) of the name": dict(series=lambda s: s.rename("mutated", inplace=True)),
    "rename(inplace=True) of the labels": dict(series=lambda s: s.rename(rename_labels, inplace=True),
                                               frame=lambda f: f.rename(columns=rename_labels, inplace=True)),
    "rename_axis(inplace=True)": dict(series=lambda s: s.rename_axis("mutated", inplace=True),
                                      frame=lambda f: f.rename_axis(columns="mutated", inplace=True)),
    "iloc[0] =": dict(series=lambda s: set_first(s, mutant(s.dtype)),
                      frame=lambda f: set_first(f, mutant(f.dtypes.iloc[0]))),
    "values[:] =": dict(series=lambda s: scribble(s.values), frame=lambda f: scribble(f.values)),
    "to_numpy()[:] =": dict(series=lambda s: scribble(s.to_numpy()), frame=lambda f: scribble(f.to_numpy())),
    "a column's values[:] =": dict(frame=lambda f: scribble(f.iloc[:, 0].values)),
    "index.array[:]": dict(series=lambda s: fill(s.index.array)),
    "columns.array[:]": dict(frame=lambda f: fill(f.columns.array)),
    "sort_index(inplace=True)": dict(series=lambda s: s.sort_index(ascending=False, inplace=True),
                                     frame=lambda f: f.sort_index(axis=1, ascending=False, inplace=True)),
    "drop(inplace=True)": dict(series=lambda s: s.drop(s.index[0], inplace=True),
                               frame=lambda f: f.drop(columns=f.columns[0], inplace=True)),
    "reset_index(drop=True, inplace=True)": dict(series=lambda s: s.reset_index(drop=True, inplace=True),
                                                 frame=lambda f: f.reset_index(drop=True, inplace=True)),
    "attrs": dict(series=lambda s: s.attrs.update(mutated=True), frame=lambda f: f.attrs.update(mutated=True)),
    "a class value of a record": dict(records=lambda rs: setattr(type(rs[0]), "_fields", ("mutated",))),
    "a new class value of a record": dict(records=lambda rs: setattr(type(rs[0]), "mutated", 7)),
}


def shape_of(result):
    if isinstance(result, pd.Series):
        return "series"
    if isinstance(result, pd.DataFrame):
        return "frame"
    return "records"


def applies(change, kind):
    """Whether the change is one a result of the kind can take."""
    return KINDS[kind][0] in CHANGES[change]


def change_of(name, result):
    """How the change `name` is made on `result`, or None where it does not apply."""
    return CHANGES[name].get(shape_of(result))


def snapshot(result):
    """The result as it stands, in a copy that shares nothing with it."""
    if shape_of(result) == "records":
        return repr([(type(r).__name__, type(r)._fields, tuple(r)) for r in result])
    return pickle.loads(pickle.dumps(result))


def differences(result, before):
    """How `result` differs from the snapshot `before` (an empty text when in nothing)."""
    if shape_of(result) == "records":
        now = snapshot(result)
        return "" if now == before else f"{now} != {before}"
    try:
        if isinstance(result, pd.Series):
            pd.testing.assert_series_equal(result, before, check_exact=True, check_index_type=True)
        else:
            pd.testing.assert_frame_equal(result, before, check_exact=True, check_index_type=True,
                                          check_column_type=True)
        assert list(result.axes[0].names) == list(before.axes[0].names), (
            f"index names {list(result.axes[0].names)} != {list(before.axes[0].names)}")
        assert result.attrs == before.attrs, f"attrs {result.attrs} != {before.attrs}"
        assert result.axes[-1].name == before.axes[-1].name, (
            f"name of the last axis {result.axes[-1].name!r} != {before.axes[-1].name!r}")
    except AssertionError as error:
        return str(error)
    return ""


def leaks(orvo, kind, change):
    """What of a change to one result of `kind` reaches another: the first result
    made is changed, one made before the change and one made after it must stay
    as they were made."""
    produce = KINDS[kind][1]
    changed, earlier = produce(orvo), produce(orvo)
    before = snapshot(earlier)
    change_of(change, changed)(changed)
    found = []
    text = differences(earlier, before)
    if text:
        found.append(f"an earlier result: {text}")
    try:
        text = differences(produce(orvo), before)
    except Exception as error:  # a later result that cannot even be made
        text = f"{type(error).__name__}: {error}"
    if text:
        found.append(f"a later result: {text}")
    return found


def leaks_of(orvo, change):
    """{"kind / change": what reached another result} for every kind the change applies to."""
    found = {}
    for kind in KINDS:
        if not applies(change, kind):
            continue
        try:
            leaked = leaks(orvo, kind, change)
        except Exception as error:  # a result that an earlier change has broken
            leaked = [f"{type(error).__name__}: {error}"]
        if leaked:
            found[f"{kind} / {change}"] = leaked
    return found


def fork(change, pelvaro):
    """Forks the child that finds the leaks of `change` and writes them as JSON to a pipe and
    exits; (its process id, the pipe's end to read)."""
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            os.close(read)
            with os.fdopen(write, "w") as out:
                json.dump(leaks_of(pelvaro.Orvo2005(), change), out)
            code = 0
        except BaseException:
            traceback.print_exc()
        finally:
            sys.stderr.flush()
            os._exit(code)   # nothing of the parent's clean-up runs twice
    os.close(write)
    return pid, read


def fresh_leaks(changes, seconds=300):
    """change -> the leaks of that change on the first results made after loading the module,
    one forked child per change, all at once; (that, the texts of the children that failed or
    did not finish within `seconds`)."""
    import pelvaro   # loaded here once; no result is made before the forks
    sys.stdout.flush()
    sys.stderr.flush()
    children = {}
    for change in changes:
        pid, read = fork(change, pelvaro)
        children[read] = change, pid, []
    deadline = time.monotonic() + seconds
    with selectors.DefaultSelector() as waiting:
        for read in children:
            waiting.register(read, selectors.EVENT_READ)
        while waiting.get_map() and time.monotonic() < deadline:
            for key, _ in waiting.select(deadline - time.monotonic()):
                data = os.read(key.fd, 1 << 16)
                if data:
                    children[key.fd][2].append(data)
                else:
                    waiting.unregister(key.fd)
        unfinished = set(waiting.get_map())
    found, failed = {}, []
    for read, (change, pid, data) in children.items():
        if read in unfinished:
            os.kill(pid, signal.SIGKILL)
        os.close(read)
        status = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
        if read in unfinished:
            failed.append(f"{change}: not finished within {seconds} s")
        elif status != 0:
            failed.append(f"{change}: exit status {status}")
        else:
            found[change] = json.loads(b"".join(data))
    return found, failed


def main(changes):
    found, failed = fresh_leaks(changes)
    print(json.dumps(found))
    if failed:
        sys.exit("\n".join(failed))


if __name__ == "__main__":
    main(sys.argv[1:])
