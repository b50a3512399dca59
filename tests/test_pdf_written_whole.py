"""PDF curve files are written whole: the pages go into a temporary file beside
the target, renamed over it when the writer closes. A link at the target is
replaced, never followed; an earlier file stays complete until the new one
replaces it; a writer with no page, a failing close, a kill or a full disk
publish nothing. Files are read back with pdfinfo."""
import os
import signal
import subprocess
from pathlib import Path

import matplotlib.pyplot as plt
import pytest
from matplotlib.backends.backend_pdf import PdfPages

from pagetools import listed_curve, pdf_pages, pdf_writer_class

pytestmark = pytest.mark.filterwarnings("ignore:Glyph 9")


def one_page_file(pelvaro, target, pages=1):
    """Writes a file of `pages` simple pages at target through the module's writer; its bytes."""
    writer = pdf_writer_class()(str(target))
    for n in range(pages):
        plt.plot([0, n + 1])
        writer.savefig()
        plt.clf()
    writer.close()
    return Path(target).read_bytes()


def leftovers(folder):
    """Names in folder other than the PDF files themselves (temporary files among them)."""
    return sorted(n for n in os.listdir(folder) if not n.endswith(".pdf"))


def test_the_writer_is_a_pdf_writer_of_the_registry(orvo, pages, tmp_path):
    curve = listed_curve(orvo)
    writer = curve.getpdfhandle(str(tmp_path))
    assert isinstance(writer, PdfPages) and type(writer) is pdf_writer_class()
    assert list(pages.VelaDraw.hub_pdfs) == [str(tmp_path / f"{curve.getjobname()}.pdf")]
    assert os.listdir(tmp_path) != [] and all(n.startswith(".") and n.endswith(".tmp") for n in os.listdir(tmp_path))


@pytest.mark.parametrize("planted", ["file", "folder", "dangling"])
def test_a_link_at_the_name_is_replaced_not_followed(orvo, pages, tmp_path, planted):
    outside = tmp_path / "outside"
    outside.mkdir()
    aim = {"file": outside / "victim.pdf", "folder": outside, "dangling": outside / "absent.pdf"}[planted]
    if planted == "file":
        aim.write_bytes(b"keep me")
    out = tmp_path / "out"
    out.mkdir()
    curve = listed_curve(orvo)
    target = out / f"{curve.getjobname()}.pdf"
    target.symlink_to(aim)
    curve.pdf_draw(str(out))
    pages.VelaDraw.save_pdf()
    assert not target.is_symlink() and target.is_file() and pdf_pages(target) == 1
    assert sorted(os.listdir(outside)) == (["victim.pdf"] if planted == "file" else [])
    if planted == "file":
        assert aim.read_bytes() == b"keep me"
    assert leftovers(out) == []


def fail_publishing(monkeypatch):
    """The last step before the new file takes the name fails (forcing it to the disk)."""
    def refuse(*args):
        raise OSError(5, "publishing refused")
    monkeypatch.setattr(os, "fsync", refuse)


@pytest.mark.parametrize("case", ["open", "no page", "failing close"])
def test_an_earlier_file_stays_whole(orvo, pages, tmp_path, monkeypatch, case):
    curve = listed_curve(orvo)
    target = tmp_path / f"{curve.getjobname()}.pdf"
    before = one_page_file(pages, target, pages=2)
    if case != "no page":
        curve.pdf_draw(str(tmp_path))
    else:
        curve.getpdfhandle(str(tmp_path))
    assert target.read_bytes() == before and len(leftovers(tmp_path)) == 1  # the new pages are elsewhere
    if case == "failing close":
        fail_publishing(monkeypatch)
        with pytest.raises(OSError, match="publishing refused"):
            pages.VelaDraw.save_pdf()
    else:
        assert pages.VelaDraw.save_pdf() is None
    assert leftovers(tmp_path) == [] and pages.VelaDraw.hub_pdfs == {}
    if case == "open":   # the new file replaces it in one step
        assert pdf_pages(target) == 1
    else:
        assert target.read_bytes() == before


@pytest.mark.parametrize("ending", ["close", "drop"])
def test_a_writer_with_no_page_or_dropped_publishes_nothing(pages, tmp_path, ending):
    writer = pdf_writer_class()(str(tmp_path / "new.pdf"))
    if ending == "drop":
        plt.plot([0, 1])
        writer.savefig()
        plt.clf()
    assert len(os.listdir(tmp_path)) == 1
    if ending == "close":
        assert writer.close() is None
    del writer   # dropped: its temporary file goes with it
    assert os.listdir(tmp_path) == []


def test_a_new_file_has_the_permissions_of_a_new_file(pages, tmp_path):
    old = os.umask(0o027)
    try:
        one_page_file(pages, tmp_path / "p.pdf")
    finally:
        os.umask(old)
    assert (tmp_path / "p.pdf").stat().st_mode & 0o777 == 0o640


# -- a kill and a full disk, in a child process ----------------------------------------------

CHILD = """
import os, resource, shutil, signal
import matplotlib.pyplot as plt
import pelvaro
from matplotlib.backends.backend_pdf import PdfPages
(Writer,) = [c for c in PdfPages.__subclasses__() if c.__module__ == "pelvaro"]
target, earlier, limit = {target!r}, {earlier!r}, {limit}
if earlier:
    shutil.copy(earlier, target)
writer = Writer(target)
if limit:
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))
try:
    for n in range(300):
        plt.plot(range(2000), [(i * 7919 + n * 31) % 1009 for i in range(2000)])
        writer.savefig()
        plt.clf()
        if n == 20:
            print("running", flush=True)
except OSError as e:
    print("failed", e.errno in (27, 28), sorted(os.listdir(os.path.dirname(target))))
    plt.clf()
    for call in (writer.savefig, writer.close):   # given up: every later call raises that error
        try:
            call()
        except OSError as again:
            print("again", again.errno == e.errno)
    folder = os.path.dirname(target)
    print("open", sum(os.path.realpath("/proc/self/fd/" + fd).startswith(folder) for fd in os.listdir("/proc/self/fd")))
    print("earlier", open(target, "rb").read() == open(earlier, "rb").read())
"""


def child(target, earlier="", limit=0):
    """The code of the child that writes 300 pages to target."""
    return CHILD.format(target=str(target), earlier=str(earlier), limit=limit)


def test_a_kill_in_the_middle_of_a_run_leaves_the_earlier_file(pages, tmp_path, fresh):
    target = tmp_path / "k.pdf"
    before = one_page_file(pages, target, pages=3)
    run = fresh.start(child(target), stderr=None)
    assert run.stdout.readline() == "running\n"
    run.send_signal(signal.SIGKILL)
    run.wait()
    assert run.returncode == -signal.SIGKILL
    assert target.read_bytes() == before and pdf_pages(target) == 3
    # the killed run's temporary file stays behind, hidden; nothing else is there
    assert [n.startswith(".k.pdf.") and n.endswith(".tmp") for n in leftovers(tmp_path)] == [True]


def small_tmpfs(folder):
    """A command prefix that runs a command with a 256 kB tmpfs mounted at folder, in a mount
    namespace of its own; None when the machine does not allow it."""
    prefix = ["unshare", "-m", "sh", "-c", 'mount -t tmpfs -o size=256k tmpfs "$0" && exec "$@"', str(folder)]
    try:
        probe = subprocess.run(prefix + ["true"], capture_output=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return prefix if probe.returncode == 0 else None


@pytest.mark.parametrize("disk", ["tmpfs", "file size limit"])
def test_a_full_disk_gives_the_file_up_and_keeps_the_earlier_one(pages, tmp_path, fresh, disk):
    folder = tmp_path / "disk"
    folder.mkdir()
    earlier = tmp_path / "earlier.pdf"
    one_page_file(pages, earlier, pages=2)
    if disk == "tmpfs":
        prefix = small_tmpfs(folder)
        if prefix is None:
            pytest.skip("no tmpfs can be mounted here")
        result = fresh.run(child(folder / "f.pdf", earlier), prefix=prefix, timeout=300)
    else:   # a limit on the child's file size fails its writes as a full disk does, root's too
        result = fresh.run(child(folder / "f.pdf", earlier, limit=300_000), timeout=300)
    assert result.returncode == 0, result.stderr[-2000:]
    lines = [line for line in result.stdout.splitlines() if line != "running"]
    # the temporary file is removed at once; later calls raise the same error; no descriptor stays open
    assert lines == ["failed True ['f.pdf']", "again True", "again True", "open 0", "earlier True"]
