"""Whole-file outputs: what a planted link, a failing write, the umask and
racing threads do to the reference-curve file and its folder."""
import json
import os
import stat
import threading

import pytest

from knowncurve import CURVE, REFERENCE

NAME = "M7-100-1-2.csv"


@pytest.fixture
def umask():
    """umask(mask) sets the process's file-creation mask for the test."""
    before = os.umask(0o022)
    yield os.umask
    os.umask(before)


@pytest.mark.parametrize("plant", ["file", "directory", "dangling"])
def test_link_at_the_target_is_replaced_not_followed(known, tmp_path, plant):
    outside = tmp_path / "outside"
    if plant == "file":
        outside.write_text("precious\n")
    elif plant == "directory":
        outside.mkdir()
    folder = tmp_path / "refs"
    folder.mkdir()
    (folder / NAME).symlink_to(outside)
    known.curve(*CURVE).save_reference(str(folder))
    target = folder / NAME
    assert not target.is_symlink() and target.read_text() == REFERENCE
    if plant == "file":
        assert outside.read_text() == "precious\n"
    elif plant == "directory":
        assert list(outside.iterdir()) == []
    else:
        assert not outside.exists()
    assert os.listdir(folder) == [NAME]


def failing_text(curve):
    """A record text the default encoding cannot write, after a long part it can."""
    text, name = curve.get_reference()
    return lambda job=None: (text * 50 + "\udcff\n", name)


def failing_publishing(monkeypatch):
    """The last step before the new file takes the name fails (forcing it to the disk)."""
    def refuse(*args):
        raise PermissionError(13, "publishing refused")
    monkeypatch.setattr(os, "fsync", refuse)


@pytest.mark.parametrize("fault, error", [("encoding", UnicodeEncodeError), ("publishing", PermissionError)])
def test_failing_write_keeps_the_earlier_file(known, tmp_path, monkeypatch, fault, error):
    folder = tmp_path / "refs"
    folder.mkdir()
    (folder / NAME).write_text("earlier file\n")
    c = known.curve(*CURVE)
    if fault == "encoding":
        c.get_reference = failing_text(c)
    else:
        failing_publishing(monkeypatch)
    with pytest.raises(error):
        c.save_reference(str(folder))
    assert (folder / NAME).read_text() == "earlier file\n"
    assert os.listdir(folder) == [NAME], "a temporary file was left behind"


ASCII_PROBE = r'''
import json, locale, os, sys
import pelvaro
folder = sys.argv[2]
seen = {"encoding": locale.getpreferredencoding(False)}
try:
    pelvaro.Orvo2005("sqlite:" + sys.argv[1]).curve("M7-100", "1", 2, 2).save_reference(folder)
except Exception as exc:
    seen["error"] = type(exc).__name__
seen["files"] = sorted(os.listdir(folder))
with open(os.path.join(folder, "M7-100-1-2.csv"), encoding="utf-8") as f:
    seen["content"] = f.read()
print(json.dumps(seen))
'''


def test_encoding_error_under_an_ascii_locale_keeps_the_earlier_file(known_db, edit_db, tmp_path, fresh):
    with edit_db(known_db) as con:
        con.execute("UPDATE Article SET Description = '盖子 schwarz' WHERE ArticleNr = 'A-4711'")
    folder = tmp_path / "refs"
    folder.mkdir()
    (folder / NAME).write_text("earlier file\n")
    env = dict(LC_ALL="C", LANG="C", PYTHONUTF8="0", PYTHONCOERCECLOCALE="0")
    out = fresh.run(ASCII_PROBE, known_db, folder, env=env, timeout=120, check=True).stdout
    seen = json.loads(out)
    if seen["encoding"].lower().replace("-", "").replace("_", "") in ("utf8",):
        pytest.skip("this interpreter writes UTF-8 under the C locale")
    assert seen["error"] == "UnicodeEncodeError"
    assert seen["files"] == [NAME] and seen["content"] == "earlier file\n"


@pytest.mark.parametrize("mask, earlier, mode", [
    (0o022, None, 0o644), (0o027, None, 0o640), (0o002, None, 0o664), (0o077, None, 0o600),   # a new file
    (0o022, 0o600, 0o600), (0o077, 0o644, 0o644), (0o002, 0o640, 0o640), (0o022, 0o755, 0o755),  # kept
])
def test_new_file_follows_the_umask_a_rewritten_one_keeps_its_mode(known, tmp_path, umask, mask, earlier, mode):
    folder = tmp_path / "refs"
    folder.mkdir()
    target = folder / NAME
    if earlier is not None:
        target.write_text("earlier file\n")
        target.chmod(earlier)
    umask(mask)
    known.curve(*CURVE).save_reference(str(folder))
    assert stat.S_IMODE(target.stat().st_mode) == mode
    assert target.read_text() == REFERENCE


def test_longest_file_name_leaves_room_for_the_temporary(known, tmp_path):
    job = "j" * (255 - len("-" + NAME))
    folder = tmp_path / "refs"
    known.curve(*CURVE).save_reference(str(folder), job)
    assert os.listdir(folder) == [f"{job}-{NAME}"]


def test_threads_racing_to_create_one_folder(known_db, accessor, tmp_path):
    threads, rounds = 8, 4
    curves = [accessor(known_db).curve(*CURVE) for _ in range(threads)]
    start = threading.Barrier(threads)
    errors = []

    def save(i):
        try:
            for r in range(rounds):
                start.wait()
                curves[i].save_reference(str(tmp_path / f"round{r}" / "a" / "b"), f"t{i}")
        except BaseException as exc:  # noqa: BLE001 - handed to the test
            errors.append(exc)
            start.abort()
    workers = [threading.Thread(target=save, args=(i,), daemon=True) for i in range(threads)]
    for w in workers:
        w.start()
    for w in workers:
        w.join(timeout=120)
    assert not any(w.is_alive() for w in workers), "threads stuck: a deadlock"
    assert not errors, errors[0]
    for r in range(rounds):
        folder = tmp_path / f"round{r}" / "a" / "b"
        assert sorted(os.listdir(folder)) == sorted(f"t{i}-{NAME}" for i in range(threads))
        assert all((folder / f"t{i}-{NAME}").read_text() == REFERENCE for i in range(threads))
