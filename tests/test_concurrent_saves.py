"""Whole-file writes of every output (settings sheet, report workbook, reference
file, PDF curve file) against concurrent writers, a file the caller set up and
a folder that went away: concurrent saves of one file from several processes
all return and leave one complete file and no temporary file; a rewritten file
keeps its permission bits and its ACL, also in a process without /proc; a
file the user may not write is refused, as a write in place would be; an open
PDF file holds one descriptor, and the open PDF files of a process at its limit
of open files are all published."""
import ctypes
import errno
import json
import os
import shutil
import stat
import subprocess
import tempfile
import zipfile
from pathlib import Path

import matplotlib.pyplot as plt
import pytest

from pagetools import listed_curve, pdf_pages

NOBODY = 65534

pytestmark = pytest.mark.filterwarnings("ignore:Glyph 9")


def workbook_round(path):
    """The round number a workbook's texts carry ("round <i>"); a broken file fails here."""
    with zipfile.ZipFile(path) as book:
        assert book.testzip() is None
        strings = book.read("xl/sharedStrings.xml").decode()
    return int(strings.split("round ")[1].split("<")[0])


def settings_sheet(pelvaro, folder, i, curve=None):
    target = folder / "s.xlsx"
    pelvaro.eowrite(str(target), "x", [(0, 10)], [f"round {i}"])
    return target


def report_workbook(pelvaro, folder, i, curve=None):
    import exceltools
    target = folder / "r.xlsx"
    writer = exceltools.excelwrite()
    writer(str(target), "s", [i, f"round {i}"], ["n", "text"])
    writer.save()
    return target


def reference_file(pelvaro, folder, i, curve=None):
    curve = curve or pelvaro.Orvo2005().curve("M7-100", "1", 1, 1)
    curve.save_reference(str(folder))
    return folder / (curve.get_reference()[1] + ".csv")


def pdf_file(pelvaro, folder, i, curve=None):
    curve = curve or pelvaro.Orvo2005().curve("M7-100", "1", 1, 1)
    writer = curve.getpdfhandle(str(folder))
    writer.infodict()["Title"] = f"round {i}"
    plt.gcf()                # an empty page: nothing to lay out
    writer.savefig()
    plt.clf()
    pelvaro.VelaDraw.save_pdf()
    return folder / f"{curve.getjobname()}.pdf"


WRITERS = {"settings sheet": settings_sheet, "report workbook": report_workbook,
           "reference file": reference_file, "pdf file": pdf_file}


def check_complete(kind, target):
    if kind in ("settings sheet", "report workbook"):
        workbook_round(target)
    elif kind == "pdf file":
        assert pdf_pages(target) == 1
    else:
        assert target.read_text().startswith("Quarnel Vela Reference Curve\n")


def in_children(n, body):
    """Runs body(k) in n forked children at once; the error text of each child that failed."""
    pids = []
    for k in range(n):
        read, write = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(read)
            code = 0
            try:
                body(k)
            except BaseException as error:   # reported to the parent, whatever it is
                os.write(write, repr(error).encode()[:2000])
                code = 1
            os._exit(code)
        os.close(write)
        pids.append((pid, read))
    failures = []
    for pid, read in pids:
        with os.fdopen(read, "rb") as pipe:
            message = pipe.read().decode()
        _, status = os.waitpid(pid, 0)
        if os.waitstatus_to_exitcode(status) != 0:
            failures.append(message or f"exit status {status}")
    return failures


@pytest.mark.parametrize("kind", WRITERS)
@pytest.mark.parametrize("earlier", [False, True], ids=["new file", "overwrite"])
def test_concurrent_saves_from_several_processes_all_stay_saved(pages, tmp_path, kind, earlier):
    folder = tmp_path / "out"
    folder.mkdir()
    if earlier:
        WRITERS[kind](pages, folder, 999)
    rounds = 12 if kind == "pdf file" else 25

    def body(k):
        for r in range(rounds):
            WRITERS[kind](pages, folder, 1000 * k + r)
    assert in_children(4, body) == []
    entries = os.listdir(folder)
    assert len(entries) == 1, entries        # no temporary file left
    check_complete(kind, folder / entries[0])


@pytest.mark.parametrize("kind", WRITERS)
@pytest.mark.parametrize("mode", [0o600, 0o640, 0o604])
def test_a_rewritten_file_keeps_its_permission_bits(pages, tmp_path, kind, mode):
    target = WRITERS[kind](pages, tmp_path, 1)
    target.chmod(mode)
    WRITERS[kind](pages, tmp_path, 2)
    assert stat.S_IMODE(target.stat().st_mode) == mode
    check_complete(kind, target)
    assert os.listdir(tmp_path) == [target.name]


def getfacl(path):
    return subprocess.run(["getfacl", "-pn", str(path)], check=True, capture_output=True, text=True).stdout


def setfacl(*args):
    """Runs setfacl; the test is skipped where the file system takes no ACLs."""
    run = subprocess.run(["setfacl", *map(str, args)], capture_output=True, text=True)
    if "Operation not supported" in run.stderr:
        pytest.skip("no ACLs on this file system")
    assert run.returncode == 0, run.stderr


@pytest.mark.parametrize("kind", WRITERS)
@pytest.mark.parametrize("acl", ["named user", "none in a folder with a default ACL"])
def test_a_rewritten_file_keeps_its_acl(pages, tmp_path, kind, acl):
    # With an ACL the group bits of the mode are its mask: bits alone would let the group write.
    folder = tmp_path / "out"
    folder.mkdir()
    if acl == "named user":
        target = WRITERS[kind](pages, folder, 1)
        setfacl("--set", f"u::rw-,u:{NOBODY}:rw-,g::r--,m::rw-,o::r--", target)
    else:
        setfacl("-d", "-m", f"u:{NOBODY}:rwx,g::rwx,o::rwx", folder)
        target = WRITERS[kind](pages, folder, 1)
        setfacl("-b", target)
        target.chmod(0o640)
    before = getfacl(target), stat.S_IMODE(target.stat().st_mode)
    assert ("mask::" in before[0]) == (acl == "named user")
    WRITERS[kind](pages, folder, 2)
    assert (getfacl(target), stat.S_IMODE(target.stat().st_mode)) == before
    check_complete(kind, target)
    assert os.listdir(folder) == [target.name]


@pytest.fixture
def open_folder():
    """A new folder whose path every user can pass through (pytest's own are the owner's)."""
    top = Path(tempfile.mkdtemp(prefix="pelvaro-open-"))
    top.chmod(0o755)
    yield top
    shutil.rmtree(top)


@pytest.mark.parametrize("kind", WRITERS)
def test_a_file_the_user_may_not_write_is_refused_and_left_as_it_was(pages, open_folder, kind):
    folder = open_folder / "out"
    folder.mkdir()
    curve = pages.Orvo2005().curve("M7-100", "1", 1, 1)   # its database is open before the user changes
    target = WRITERS[kind](pages, folder, 1, curve)
    before = target.read_bytes()
    target.chmod(0o444)
    if os.geteuid() == 0:     # root may write any file: the write runs as another user
        os.chown(folder, NOBODY, NOBODY)
        os.chown(target, NOBODY, NOBODY)

    def body(_):
        if os.geteuid() == 0:
            os.setgid(NOBODY)
            os.setuid(NOBODY)
        try:
            WRITERS[kind](pages, folder, 2, curve)
        except PermissionError as error:
            assert error.filename == str(target), error.filename
            return
        raise AssertionError("the write was not refused")
    assert in_children(1, body) == []
    assert target.read_bytes() == before and stat.S_IMODE(target.stat().st_mode) == 0o444
    assert os.listdir(folder) == [target.name]


# -- a rewrite in a process without /proc ---------------------------------------------------

CLONE_NEWNS, MS_REC, MS_PRIVATE, MNT_DETACH = 0x20000, 0x4000, 0x40000, 2


def without_proc():
    """Takes /proc away from this process alone (a forked child): a mount namespace of its own,
    cut off from the machine's, with /proc unmounted in it."""
    libc = ctypes.CDLL(None, use_errno=True)
    if (libc.unshare(CLONE_NEWNS) != 0 or libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0
            or libc.umount2(b"/proc", MNT_DETACH) != 0):
        raise OSError(ctypes.get_errno(), "no mount namespace without /proc")
    assert not os.path.exists("/proc/self")


@pytest.fixture(scope="module")
def procless():
    """Skips the test where no child without /proc can be made."""
    failures = in_children(1, lambda _: without_proc())
    if failures:
        pytest.skip(f"no process without /proc here: {failures[0]}")


# What stands at the target before the rewrite, set up as root: the ACL (None: none) and the mode
# the caller gives it; None: no file. The write-only file is its writer's, who may not read it.
EARLIER = {"a named user's ACL": (f"u::rw-,u:{NOBODY}:rw-,g::r--,m::rw-,o::r--", None),
           "mode 0640 and no ACL": (None, 0o640),
           "write-only, with an ACL": ("u::-w-,u:0:rw-,g::---,m::rw-,o::---", None),
           "no file": None}


@pytest.mark.parametrize("kind", WRITERS)
@pytest.mark.parametrize("earlier", EARLIER)
def test_a_rewrite_where_proc_is_not_mounted(pages, procless, open_folder, kind, earlier):
    folder = open_folder / "out"
    folder.mkdir()
    curve = pages.Orvo2005().curve("M7-100", "1", 1, 1)
    target = WRITERS[kind](pages, folder, 1, curve)
    writer = NOBODY if earlier == "write-only, with an ACL" else os.geteuid()
    if EARLIER[earlier] is None:
        target.unlink()
    else:
        target.write_bytes(b"earlier")       # no file of its kind: only a whole new one passes
        acl, mode = EARLIER[earlier]
        os.chown(folder, writer, writer)
        os.chown(target, writer, writer)
        if acl:
            setfacl("--set", acl, target)
        if mode:
            target.chmod(mode)
        before = getfacl(target), stat.S_IMODE(target.stat().st_mode)

    def body(_):
        without_proc()
        if writer != os.geteuid():
            os.setgid(writer)
            os.setuid(writer)
        WRITERS[kind](pages, folder, 2, curve)
    assert in_children(1, body) == []
    assert os.listdir(folder) == [target.name]
    check_complete(kind, target)
    if EARLIER[earlier] is None:
        umask = os.umask(0)
        os.umask(umask)
        assert stat.S_IMODE(target.stat().st_mode) == 0o666 & ~umask and "mask::" not in getfacl(target)
    else:
        assert (getfacl(target), stat.S_IMODE(target.stat().st_mode)) == before


def test_an_existing_file_whose_path_is_too_long_is_not_rewritten(pages, tmp_path):
    folder = tmp_path      # a folder the system still opens, with no room for a name below it
    while len(str(folder)) < 4092 - 201:
        folder = folder / ("d" * 200)
    folder = folder / ("d" * (4092 - len(str(folder)) - 1))
    folder.mkdir(parents=True)
    target = settings_sheet(pages, folder, 1)

    def content():         # no program reaches the file by its path: it is read through its folder
        fd = os.open(folder, os.O_RDONLY)
        try:
            with open(os.open(target.name, os.O_RDONLY, dir_fd=fd), "rb") as file:
                return file.read()
        finally:
            os.close(fd)
    before = content()
    with pytest.raises(OSError) as raised:
        settings_sheet(pages, folder, 2)
    assert raised.value.errno == errno.ENAMETOOLONG and raised.value.filename == str(target)
    assert content() == before and os.listdir(folder) == [target.name]


def test_a_pdf_file_whose_folder_went_away_is_file_not_found(pages, tmp_path):
    folder = tmp_path / "gone"
    curve = listed_curve(pages.Orvo2005())
    curve.pdf_draw(str(folder))
    target = str(folder / f"{curve.getjobname()}.pdf")
    for entry in folder.iterdir():
        entry.unlink()
    folder.rmdir()
    with pytest.raises(FileNotFoundError) as raised:
        pages.VelaDraw.save_pdf()
    assert raised.value.filename == target
    assert not folder.exists()


def descriptors_into(folder):
    """The targets of this process's descriptors on `folder` or anything in it."""
    found = []
    for fd in os.listdir("/proc/self/fd"):
        try:
            target = os.readlink(f"/proc/self/fd/{fd}")
        except FileNotFoundError:
            continue
        if target == str(folder) or target.startswith(f"{folder}/"):
            found.append(target)
    return found


def test_an_open_pdf_file_holds_one_descriptor(pages, tmp_path):
    curve = listed_curve(pages.Orvo2005())
    for i in range(20):
        curve.getpdfhandle(str(tmp_path), f"job{i}")
    held = descriptors_into(tmp_path)
    assert len(held) == 20 and all(Path(t).name.endswith(".tmp") for t in held)   # the temporary files only
    pages.VelaDraw.save_pdf()
    assert descriptors_into(tmp_path) == []


AT_THE_LIMIT = r"""
import errno, json, os, resource, sys
import warnings
warnings.filterwarnings("ignore", message="Glyph 9")
import pelvaro
from pagetools import listed_curve
folder = sys.argv[1]
curve = listed_curve(pelvaro.Orvo2005())
curve.pdf_draw(folder, "job0")     # the database and the fonts open before the limit
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (len(os.listdir("/proc/self/fd")) + 6, hard))
for i in range(1, 100):
    try:
        curve.pdf_draw(folder, f"job{i}")
    except OSError as error:       # refused when it opens its file, before any page
        assert error.errno == errno.EMFILE, error
        assert os.path.basename(error.filename).startswith(f"job{i}-"), error.filename
        break
opened = list(pelvaro.VelaDraw.hub_pdfs)
pelvaro.VelaDraw.save_pdf()
assert not pelvaro.VelaDraw.hub_pdfs
print(json.dumps(opened))
"""


def test_every_open_pdf_file_is_published_at_the_limit_of_open_files(fresh, tmp_path):
    run = fresh.run(AT_THE_LIMIT, tmp_path, helpers=True)
    assert run.returncode == 0, run.stderr
    opened = json.loads(run.stdout)
    assert len(opened) >= 3
    assert sorted(os.listdir(tmp_path)) == sorted(Path(f).name for f in opened)   # no temporary file
    assert all(pdf_pages(f) == 1 for f in opened)
