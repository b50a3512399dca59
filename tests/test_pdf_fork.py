"""PDF curve files in a process that forks: only the process that opened a
writer writes, closes or removes its file, so a child's normal exit leaves
the parent's pages alone and every route of a child into a writer it
inherited is a PermissionError naming the file; and a child forked while
another thread is inside `pdf_draw` finds the page turn free and draws its
own pages into files of its own. Each scenario runs in a fresh interpreter,
bounded in time; files are read with pdfinfo and pdftotext."""
import json
import subprocess

import pytest

from pagetools import pdf_pages

pytestmark = pytest.mark.filterwarnings("ignore:Glyph 9")

HEAD = r"""
import json, os, signal, sys, threading, time
import warnings
warnings.filterwarnings("ignore", message="Glyph 9")
import pelvaro
folder, other = sys.argv[1], sys.argv[2]

def curve(orvo, cycle_nr):
    return orvo(orvo.getordernrs().iloc[0], "1", cycle_nr, 1)

def wait_child(pid, seconds=60):
    # the child's exit status, or "hanging" (the child is then killed)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.05)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    return "hanging"
"""

CHILD_EXITS = HEAD + r"""
import matplotlib.pyplot as plt
orvo = pelvaro.Orvo2005()
c = curve(orvo, 1)
c.pdf_draw(folder)
handle = next(iter(pelvaro.VelaDraw.hub_pdfs.values()))
target = next(iter(pelvaro.VelaDraw.hub_pdfs))
routes = {   # every way a child could reach the parent's file
    "savefig": lambda: handle.savefig(),
    "figure savefig": lambda: plt.gcf().savefig(handle, format="pdf"),
    "pyplot savefig": lambda: plt.savefig(handle, format="pdf"),
    "close": lambda: handle.close(),
    "infodict": lambda: handle.infodict(),
    "pdf_draw": lambda: curve(orvo, 2).pdf_draw(folder),
    "getpdfhandle": lambda: curve(orvo, 2).getpdfhandle(folder),
}
pid = os.fork()
if pid == 0:
    route = sys.argv[3]
    if route == "save":
        pelvaro.VelaDraw.save_pdf()   # the parent's writers are not the child's to close
        sys.exit(0 if target in pelvaro.VelaDraw.hub_pdfs else 5)
    if route in routes:
        plt.text(0.5, 0.5, "CHILDPAGE")
        try:
            routes[route]()
        except PermissionError as error:
            sys.exit(0 if error.filename == target else 6)
        sys.exit(4)
    sys.exit(0)              # a normal exit: the interpreter's clean-up runs
child = wait_child(pid)
plt.clf()
curve(orvo, 3).pdf_draw(folder)
pelvaro.VelaDraw.save_pdf()
print(json.dumps({"child": child, "files": sorted(os.listdir(folder))}))
"""

FORK_WHILE_DRAWING = HEAD + r"""
drawing = curve(pelvaro.Orvo2005(), 1)
inside = threading.Event()
real = drawing.draw_eovt

def slow_overlay():          # holds the page turn for a moment, as a long page does
    real()
    inside.set()
    time.sleep(0.5)
drawing.draw_eovt = slow_overlay

def draw_pages():
    for _ in range(3):
        drawing.pdf_draw(folder)
thread = threading.Thread(target=draw_pages)
thread.start()
assert inside.wait(60)
pid = os.fork()
if pid == 0:
    signal.alarm(30)         # a child that hangs ends
    try:
        curve(pelvaro.Orvo2005(), 2).pdf_draw(other)    # a file of the child's own
        try:
            curve(pelvaro.Orvo2005(), 2).pdf_draw(folder)   # the parent's file
            code = 4
        except PermissionError:
            code = 0
        pelvaro.VelaDraw.save_pdf()
    except BaseException as error:
        print("child:", repr(error), file=sys.stderr)
        code = 3
    os._exit(code)
child = wait_child(pid)
thread.join(60)
alive = thread.is_alive()
pelvaro.VelaDraw.save_pdf()
print(json.dumps({"child": child, "thread alive": alive, "files": sorted(os.listdir(folder)),
                  "other": sorted(os.listdir(other))}))
"""


@pytest.fixture
def run(fresh, tmp_path):
    """run(script, *extra) -> (what the script printed last, as JSON; its folder; the child's
    folder), the script run in a fresh interpreter."""
    def run(script, *extra):
        folder, other = tmp_path / "pages", tmp_path / "child"
        folder.mkdir()
        other.mkdir()
        result = fresh.run(script, folder, other, *extra, timeout=240)
        assert result.returncode == 0, result.stderr[-3000:]
        return json.loads(result.stdout.splitlines()[-1]), folder, other
    return run


@pytest.mark.parametrize("child", ["exit", "save", "savefig", "figure savefig", "pyplot savefig", "close",
                                   "infodict", "pdf_draw", "getpdfhandle"])
def test_a_forked_child_never_reaches_its_parents_file(run, child):
    seen, folder, _ = run(CHILD_EXITS, child)
    assert seen["child"] == 0
    assert len(seen["files"]) == 1 and seen["files"][0].endswith(".pdf")   # no temporary file left
    pdf = folder / seen["files"][0]
    assert pdf_pages(pdf) == 2       # the parent's two pages, nothing of the child's
    text = subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, text=True, check=True)
    assert "CHILDPAGE" not in text.stdout and not text.stderr


def test_a_child_forked_while_a_thread_draws_draws_its_own_pages(run):
    seen, folder, other = run(FORK_WHILE_DRAWING)
    assert seen["child"] == 0 and not seen["thread alive"]
    # the parent's file holds its own three pages: the child's page went into a file of its own, and
    # its page for the parent's file was refused
    assert len(seen["files"]) == 1 and pdf_pages(folder / seen["files"][0]) == 3
    assert len(seen["other"]) == 1 and pdf_pages(other / seen["other"][0]) == 1
