"""Whole-file writes into a folder that other users may write (mode 0777, no
sticky bit): a co-user who keeps swapping every new entry of the folder for a
link to a file of theirs redirects no write. The file the links point to stays
as it was; every target holds either its earlier content or what was written,
unless the co-user's own rename put one of their links at its name (which no
writer can prevent); a write whose temporary file was taken away fails with
PermissionError naming the target, and no temporary file is left."""
import os
import stat
import threading
import zipfile
from pathlib import Path

import matplotlib.pyplot as plt
import pytest

from knowncurve import CURVE, REFERENCE
from pagetools import listed_curve

VICTIM = b"the co-user's file, never to be written\n"
ROUNDS = 300


class Swapper:
    """A thread that swaps every new entry of `folder` for a link to `victim`, in one
    step (a link renamed over the entry), until stopped."""

    def __init__(self, folder, victim, spare):
        self.folder, self.victim, self.spare = folder, victim, spare
        self.seen = set(os.listdir(folder))
        self.swaps = 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        n = 0
        while not self.stop.is_set():
            for name in os.listdir(self.folder):
                if name in self.seen:
                    continue
                self.seen.add(name)
                n += 1
                link = self.spare / f"link{n}"
                os.symlink(self.victim, link)
                os.rename(link, self.folder / name)   # in place at once, whether the entry is still there or not
                self.swaps += 1

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join(timeout=30)
        assert not self.thread.is_alive(), "the swapping thread did not stop"


@pytest.fixture
def shared(tmp_path):
    """(folder, victim, spare): a 0777 folder without sticky bit, a co-user's file outside it,
    and a folder of the same file system for the co-user's links."""
    folder = tmp_path / "shared"
    folder.mkdir()
    os.chmod(folder, 0o777)
    victim = tmp_path / "victim"
    victim.write_bytes(VICTIM)
    spare = tmp_path / "spare"
    spare.mkdir()
    return folder, victim, spare


def race(shared, targets, write, read, rounds=ROUNDS):
    """Runs write(i) ROUNDS times while a co-user swaps the folder's new entries; after every
    round each target is a regular file holding its earlier content or what round i wrote
    (read(path) gives the round a content belongs to, or "earlier"), or a link of the co-user's.
    The number of refused writes."""
    folder, victim, spare = shared
    for target in targets:
        target.write_bytes(b"earlier")
    before = {t: "earlier" for t in targets}
    refused = 0
    with Swapper(folder, victim, spare) as swapper:
        for i in range(rounds):
            try:
                write(i)
            except PermissionError as error:
                refused += 1
                assert str(error.filename) in {str(t) for t in targets}
            assert victim.read_bytes() == VICTIM, f"round {i}: the write went into the co-user's file"
            for target in targets:
                if target.is_symlink():   # the co-user renamed a link of theirs to the target's name
                    assert os.readlink(target) == str(victim)
                    continue
                assert stat.S_ISREG(os.lstat(target).st_mode), f"round {i}: {target} is no regular file"
                now = read(target)
                assert now in (before[target], i), f"round {i}: {target} holds {now!r}"
                before[target] = now
    assert victim.read_bytes() == VICTIM and stat.S_ISREG(os.lstat(victim).st_mode)
    assert swapper.swaps > 0 and refused > 0
    links = [n for n in os.listdir(folder) if os.path.islink(folder / n)]
    assert all(os.readlink(folder / n) == str(victim) for n in links)
    # every entry but the targets is a link of the co-user's: no temporary file is left
    assert set(os.listdir(folder)) - set(links) <= {t.name for t in targets}
    return refused


def earlier_or(read):
    return lambda path: "earlier" if Path(path).read_bytes() == b"earlier" else read(path)


def round_in_workbook(path):
    """The round number a workbook's texts carry ("round <i>")."""
    with zipfile.ZipFile(path) as book:
        strings = book.read("xl/sharedStrings.xml").decode()
    return max(int(s.split("<")[0]) for s in strings.split("round ")[1:])


def test_settings_sheets(pelvaro, shared):
    target = shared[0] / "s.xlsx"
    race(shared, [target], lambda i: pelvaro.eowrite(str(target), "x", [(0, 10)], [f"round {i}"]),
         earlier_or(round_in_workbook))


def test_report_workbooks(shared):
    import exceltools
    writer = exceltools.excelwrite()
    targets = [shared[0] / "a.xlsx", shared[0] / "b.xlsx"]

    def write(i):
        for target in targets:
            writer(str(target), "s", [i, f"round {i}"], ["n", "text"])
        writer.save()
    race(shared, targets, write, earlier_or(round_in_workbook))


def test_reference_files(known, shared):
    curve = known.curve(*CURVE)
    target = shared[0] / "M7-100-1-2.csv"
    current = []

    def write(i):
        current.append(i)
        curve.save_reference(str(shared[0]))

    def read(path):   # every round writes the same text
        assert Path(path).read_text() == REFERENCE
        return current[-1]
    race(shared, [target], write, earlier_or(read))


def test_pdf_files(orvo, pages, shared):
    curve = listed_curve(orvo)
    target = shared[0] / f"{curve.getjobname()}.pdf"

    def write(i):
        writer = curve.getpdfhandle(str(shared[0]))
        writer.infodict()["Title"] = f"round {i}"
        plt.gcf()            # an empty page: nothing to lay out
        writer.savefig()
        plt.clf()
        pages.VelaDraw.save_pdf()

    def read(path):
        data = Path(path).read_bytes()
        assert data.startswith(b"%PDF") and data.rstrip().endswith(b"%%EOF")
        return int(data.split(b"(round ")[1].split(b")")[0])
    race(shared, [target], write, earlier_or(read), rounds=200)
