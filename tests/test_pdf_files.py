"""PDF curve files: the registry of open writers, the page sequence, key-point
pages, closing every file, figure size, display and file names. Every written
file is read back with poppler's pdfinfo, pdftotext and pdftoppm."""
import os
import subprocess
import warnings
from collections import defaultdict

import matplotlib
import matplotlib.pyplot as plt
import numpy as np
import pytest
from matplotlib.backends.backend_pdf import PdfPages

from pagetools import listed_curve, pdf_pages, pdf_size, pdf_text

A4 = (297 / 25.4, 210 / 25.4)

# Page titles hold a tab, for which the fonts have no glyph.
pytestmark = pytest.mark.filterwarnings("ignore:Glyph 9")


@pytest.fixture
def a4(monkeypatch, pages):
    """A4 landscape figures for the test, the setting restored afterwards."""
    monkeypatch.setitem(matplotlib.rcParams, "figure.figsize", matplotlib.rcParams["figure.figsize"])
    pages.VelaDraw.figsize()


# -- the class ----------------------------------------------------------------------------------


def test_drawing_class_members_in_order(pages):
    draw = pages.VelaDraw
    members = [(name, type(value).__name__) for name, value in vars(draw).items() if not name.startswith("__")]
    assert members == [
        ("hub_pdfs", "dict"), ("hub_counts", "defaultdict"),
        ("save_pdf", "classmethod"), ("figsize", "staticmethod"), ("show", "staticmethod"),
        *[(name, "instancemethod") for name in (
            "draw_curvedata", "draw_annotate", "draw_reference", "draw_eomax", "draw_eoht", "draw_eovt",
            "draw_eointegral", "get_eoprocessdata", "draw_eointegral2", "draw_all", "getpath", "getfilename",
            "getpdfhandle", "pdf_draw", "pdf_drawng")],
    ]
    assert draw.__bases__ == (object,) and pages.VelaCurve.hub_pdfs is draw.hub_pdfs
    assert pages.VelaCurve.hub_counts is draw.hub_counts
    assert next(draw.hub_counts.default_factory()) == 0


def test_curve_pages_are_members_of_the_curve(pages):
    names = [n for n in vars(pages.VelaCurve) if not n.startswith("__")]
    assert names[0] == "save" and isinstance(vars(pages.VelaCurve)["save"], classmethod)
    assert names.index("pdf_keypoints") == names.index("draw_keypoints") + 1
    with pytest.raises(TypeError):
        pages.VelaCurve.pdf_keypoints(None, None, None, 0.5, 10, True)


@pytest.mark.parametrize("call", ["VelaDraw", "VelaCurve", "curve"])
def test_save_pdf_is_a_class_operation(orvo, pages, tmp_path, call):
    curve = listed_curve(orvo)
    curve.getpdfhandle(str(tmp_path))
    target = curve if call == "curve" else getattr(pages, call)
    assert target.save_pdf() is None and pages.VelaDraw.hub_pdfs == {}
    assert target.save_pdf() is None


# -- registry and page sequence -------------------------------------------------------------------


def test_cycles_of_one_job_become_pages_of_one_file(orvo, pages, tmp_path, a4, fresh_counts):
    seen = defaultdict(int)
    tags = []
    for cycle_nr in (2, 1, 3):
        assert listed_curve(orvo, cycle_nr).pdf_draw(str(tmp_path), "run") is None
        assert plt.gcf().axes == []
        word = "OK" if listed_curve(orvo, cycle_nr).record["TotalResult"] == 1 else "NG"
        seen[word] += 1
        tags.append(f"{word} {seen[word]}")
    job = listed_curve(orvo).getjobname()
    file = tmp_path / f"run-{job}.pdf"
    assert list(pages.VelaDraw.hub_pdfs) == [str(file)]
    pages.VelaCurve.save_pdf()
    assert pdf_pages(file) == 3 and pdf_size(file).startswith("841.89 x 595.276")
    titles = [line for line in pdf_text(file).splitlines() if line.startswith("Cycle:")]
    assert [t.split(",")[0] for t in titles] == ["Cycle: 2", "Cycle: 1", "Cycle: 3"]
    assert [t[-len(tag):] for t, tag in zip(titles, tags)] == tags
    text = pdf_text(file, page=2)
    curve = listed_curve(orvo, 1)
    for words in (f"Production Order: {curve.order_nr}, Batch: 1", "Time(s)", "Pessure(bar)",
                  f"Ch1 {curve.getpeak()['X']:.2f} {curve.getpeak()['Y']:.2f}", "Vt: ", "Integral: "):
        assert words in text


@pytest.mark.parametrize("job, name", [(None, "{}.pdf"), ("shift 2", "shift 2-{}.pdf"), ("", "-{}.pdf"),
                                       (7, "7-{}.pdf")])
def test_file_names_from_job_text_and_job_name(orvo, pages, tmp_path, job, name):
    curve = listed_curve(orvo)
    writer = curve.getpdfhandle(str(tmp_path), job)
    assert isinstance(writer, PdfPages)
    assert list(pages.VelaDraw.hub_pdfs) == [str(tmp_path / name.format(curve.getjobname()))]
    assert curve.getpdfhandle(str(tmp_path), job) is writer


def test_one_curve_in_two_job_texts_gives_two_files(orvo, pages, tmp_path):
    curve = listed_curve(orvo)
    curve.pdf_draw(str(tmp_path))
    curve.pdf_draw(str(tmp_path), "night")
    pages.VelaDraw.save_pdf()
    job = curve.getjobname()
    assert sorted(os.listdir(tmp_path)) == sorted([f"{job}.pdf", f"night-{job}.pdf"])
    assert [pdf_pages(tmp_path / f) for f in os.listdir(tmp_path)] == [1, 1]


@pytest.mark.parametrize("path", [None, ""])
def test_no_folder_means_the_working_directory(orvo, pages, tmp_path, monkeypatch, path):
    monkeypatch.chdir(tmp_path)
    curve = listed_curve(orvo)
    curve.getpdfhandle(path)
    assert list(pages.VelaDraw.hub_pdfs) == [str(tmp_path / f"{curve.getjobname()}.pdf")]


def test_spellings_of_one_folder_share_one_writer(orvo, pages, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    curve = listed_curve(orvo)
    writers = {id(curve.getpdfhandle(p, "j")) for p in ("sub", "sub/", "./sub", str(tmp_path / "sub"), "sub/../sub")}
    assert len(writers) == 1 and len(pages.VelaDraw.hub_pdfs) == 1


def test_absent_folders_are_made_with_their_parents(orvo, pages, tmp_path):
    folder = tmp_path / "a" / "b" / "c"
    listed_curve(orvo).getpdfhandle(str(folder))
    assert folder.is_dir()
    (folder / "keep.txt").write_text("x")
    listed_curve(orvo, 2).getpdfhandle(str(folder))
    assert (folder / "keep.txt").read_text() == "x"


def test_a_folder_made_meanwhile_is_no_error(orvo, pages, tmp_path, monkeypatch):
    folder = tmp_path / "late"
    real = os.makedirs

    def makedirs(name, *args, **kwargs):  # another thread gets there first
        real(name, exist_ok=True)
        return real(name, *args, **kwargs)
    monkeypatch.setattr(os, "makedirs", makedirs)
    listed_curve(orvo).getpdfhandle(str(folder))
    assert folder.is_dir() and len(pages.VelaDraw.hub_pdfs) == 1


@pytest.mark.parametrize("result, written", [(0, True), (False, True), (0.0, True), (1, False), (2, False),
                                             (None, False), (float("nan"), False)])
def test_only_not_good_cycles_get_a_page(orvo, pages, tmp_path, result, written):
    curve = listed_curve(orvo)
    curve.record = curve.record.copy()
    curve.record["TotalResult"] = result
    folder = tmp_path / "ng"
    assert curve.pdf_drawng(str(folder), "bad") is None
    assert folder.exists() == written and len(pages.VelaDraw.hub_pdfs) == written
    if written:
        pages.VelaDraw.save_pdf()
        assert pdf_pages(folder / f"bad-{curve.getjobname()}.pdf") == 1


def test_a_file_closed_and_opened_again_starts_anew(orvo, pages, tmp_path):
    curve = listed_curve(orvo)
    curve.pdf_draw(str(tmp_path))
    curve.pdf_draw(str(tmp_path))
    pages.VelaDraw.save_pdf()
    pages.VelaDraw.save_pdf()
    file = tmp_path / f"{curve.getjobname()}.pdf"
    assert pdf_pages(file) == 2
    curve.pdf_draw(str(tmp_path))
    pages.VelaDraw.save_pdf()
    assert pdf_pages(file) == 1


def test_a_failing_close_leaves_no_closed_writer_registered(pages):
    closed = []

    class Writer:
        def __init__(self, name, fails=False):
            self.name, self.fails = name, fails

        def close(self):
            closed.append(self.name)
            if self.fails:
                raise OSError("disk full")
    registry = pages.VelaDraw.hub_pdfs
    for name in "abc":
        registry[name] = Writer(name, fails=name == "b")
    with pytest.raises(OSError, match="disk full"):
        pages.VelaCurve.save_pdf()
    assert closed == ["a", "b"] and list(registry) == ["c"]
    pages.VelaDraw.save_pdf()
    assert closed == ["a", "b", "c"] and registry == {}


def test_a_page_that_fails_is_not_written_and_leaves_a_clear_figure(orvo, pages, tmp_path):
    curve = listed_curve(orvo)
    curve.pdf_draw(str(tmp_path))

    def broken():
        plt.plot([0, 1], [0, 1])
        raise RuntimeError("overlay")
    curve.draw_eovt = broken
    with pytest.raises(RuntimeError, match="overlay"):
        curve.pdf_draw(str(tmp_path))
    assert plt.gcf().axes == [] and len(pages.VelaDraw.hub_pdfs) == 1
    del curve.draw_eovt
    curve.pdf_draw(str(tmp_path))
    pages.VelaDraw.save_pdf()
    file = tmp_path / f"{curve.getjobname()}.pdf"
    assert pdf_pages(file) == 2
    assert len(pdf_text(file, page=2).split("Production Order")) == 2


@pytest.mark.parametrize("order_nr", ["../up", "a/b"])
def test_unsafe_job_names_name_no_file(make_db, edit_db, accessor, pages, tmp_path, order_nr):
    path = make_db()
    with edit_db(path) as con:
        con.execute("UPDATE ProductionOrder SET OrderNr = ? WHERE ProductionOrderID = 1", (order_nr,))
    curve = accessor(path)(order_nr, "1", 1, 1)
    folder = tmp_path / "out"
    for call in (lambda: curve.getpdfhandle(str(folder)), lambda: curve.pdf_draw(str(folder), "job"),
                 lambda: curve.getfilename("j"), lambda: curve.getpath("j"),
                 lambda: curve.pdf_keypoints(str(folder), None)):
        with pytest.raises(ValueError, match="unsafe file name"):
            call()
    assert not folder.exists() and pages.VelaDraw.hub_pdfs == {}


def test_a_rendered_page_shows_the_curve(orvo, pages, tmp_path, a4):
    curve = listed_curve(orvo, 4)
    curve.pdf_draw(str(tmp_path), keypoint=True)
    pages.VelaDraw.save_pdf()
    file = tmp_path / f"{curve.getjobname()}.pdf"
    subprocess.run(["pdftoppm", "-r", "50", "-png", "-singlefile", str(file), str(tmp_path / "page")], check=True)
    image = plt.imread(tmp_path / "page.png")[..., :3]
    assert image.shape[:2] == (pytest.approx(210 / 25.4 * 50, abs=1), pytest.approx(297 / 25.4 * 50, abs=1))
    channel_blue = np.all(np.abs(image - [0, 0x80 / 255, 1]) < 0.1, axis=-1)
    assert channel_blue.sum() > 200 and (image < 0.3).all(axis=-1).sum() > 500  # curve, and black text


# -- key-point pages ---------------------------------------------------------------------------------


def test_key_point_pages_refine_by_tenths(orvo, pages, tmp_path, monkeypatch, capsys):
    curve = listed_curve(orvo)
    tolerances = []
    real = curve.getkeypoints

    def getkeypoints(tolerance=0.5):
        tolerances.append(tolerance)
        return real(tolerance)
    curve.getkeypoints = getkeypoints
    assert curve.pdf_keypoints(str(tmp_path), "kp", pages=4, show=True) is None
    assert tolerances == [0.5, 0.5 / 10, 0.5 / 100, 0.5 / 1000]
    assert plt.gcf().axes == []
    listing = capsys.readouterr().out
    assert listing.splitlines()[0].strip() == str(len(real(0.5)))
    pages.VelaDraw.save_pdf()
    assert pdf_pages(tmp_path / f"kp-{curve.getjobname()}.pdf") == 4


def test_ten_key_point_pages_by_default_in_the_working_directory(orvo, pages, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    curve = listed_curve(orvo)
    curve.pdf_keypoints(None, None)
    pages.VelaDraw.save_pdf()
    assert pdf_pages(tmp_path / f"{curve.getjobname()}.pdf") == 10


def test_key_point_pages_follow_curve_pages_in_one_file(orvo, pages, tmp_path):
    curve = listed_curve(orvo)
    curve.pdf_draw(str(tmp_path))
    curve.pdf_keypoints(str(tmp_path), None, pages=2)
    curve.pdf_keypoints(str(tmp_path), None, tol=5, pages=1)
    curve.pdf_draw(str(tmp_path))
    pages.VelaDraw.save_pdf()
    file = tmp_path / f"{curve.getjobname()}.pdf"
    assert pdf_pages(file) == 5
    assert ["Cycle:" in pdf_text(file, page=p) for p in range(1, 6)] == [True, False, False, False, True]


def test_a_key_point_page_draws_the_curve_then_its_points(orvo, pages, tmp_path, monkeypatch):
    curve = listed_curve(orvo)
    seen = []
    monkeypatch.setattr(PdfPages, "savefig", lambda self, *a, **k: seen.append(
        [(ln.get_linestyle(), ln.get_marker(), len(ln.get_xdata()), matplotlib.colors.to_hex(ln.get_color()))
         for ln in plt.gca().get_lines()]))
    curve.pdf_keypoints(str(tmp_path), None, pages=2)
    n, k = len(curve.getdata()), len(curve.getkeypoints(0.05))
    assert seen[1] == [("-", "None", n, "#0080ff"), ("None", "o", k, "#ff0000")]


@pytest.mark.parametrize("count", [0, -3])
def test_no_key_point_pages_still_opens_the_file(orvo, pages, tmp_path, capsys, count):
    curve = listed_curve(orvo)
    curve.pdf_keypoints(str(tmp_path), None, pages=count, show=True)
    assert len(pages.VelaDraw.hub_pdfs) == 1 and capsys.readouterr().out == ""


def test_a_failing_key_point_page_leaves_a_clear_figure(orvo, pages, tmp_path, monkeypatch):
    curve = listed_curve(orvo)
    real = PdfPages.savefig
    written = []

    def savefig(self, *args, **kwargs):
        written.append(len(plt.gca().get_lines()))
        if len(written) == 2:
            raise OSError("disk full")
        real(self, *args, **kwargs)
    monkeypatch.setattr(PdfPages, "savefig", savefig)
    with pytest.raises(OSError, match="disk full"):
        curve.pdf_keypoints(str(tmp_path), None, pages=3)
    assert written == [2, 2] and plt.gcf().axes == []
    monkeypatch.setattr(PdfPages, "savefig", real)
    for wrong in ({"tol": "0.5"}, {"pages": 2.0}):
        with pytest.raises(TypeError):
            curve.pdf_keypoints(str(tmp_path), None, **wrong)
    assert plt.gcf().axes == []
    pages.VelaDraw.save_pdf()
    assert pdf_pages(tmp_path / f"{curve.getjobname()}.pdf") == 1


# -- finishing all output --------------------------------------------------------------------------------


def test_save_closes_the_files_then_saves_the_workbooks(orvo, pages, tmp_path, monkeypatch):
    calls = []
    monkeypatch.setattr(pages.VelaReport, "save_xlsx", classmethod(lambda cls: calls.append(cls)), raising=False)
    curve = listed_curve(orvo)
    curve.pdf_draw(str(tmp_path))
    assert curve.save() is None
    assert pages.VelaDraw.hub_pdfs == {} and calls == [pages.VelaCurve]
    assert pdf_pages(tmp_path / f"{curve.getjobname()}.pdf") == 1
    pages.VelaDraw.hub_pdfs["x"] = type("Broken", (), {"close": lambda self: 1 / 0})()
    with pytest.raises(ZeroDivisionError):
        pages.VelaCurve.save()
    assert calls == [pages.VelaCurve]


# -- figure size, display, file names ---------------------------------------------------------------------


@pytest.mark.parametrize("args, kwargs, size", [((), {}, A4), ((10,), {}, (10, A4[1])), ((), {"height": 5}, (A4[0], 5)),
                                                ((8, 6), {}, (8, 6))])
def test_figure_size(pages, monkeypatch, args, kwargs, size):
    monkeypatch.setitem(matplotlib.rcParams, "figure.figsize", [1.0, 1.0])
    before = plt.figure()
    assert pages.VelaDraw.figsize(*args, **kwargs) is None
    assert tuple(matplotlib.rcParams["figure.figsize"]) == size
    assert tuple(before.get_size_inches()) == (1.0, 1.0)
    assert tuple(plt.figure().get_size_inches()) == pytest.approx(size)


def test_show_asks_the_library_to_show(pages, monkeypatch):
    shown = []
    monkeypatch.setattr(plt, "show", lambda: shown.append(True))
    assert pages.VelaDraw.show() is None and pages.VelaCurve.show() is None and shown == [True, True]


def test_show_under_agg(pages, fresh_counts, tmp_path, monkeypatch):
    assert matplotlib.get_backend().lower() == "agg"
    monkeypatch.chdir(tmp_path)
    figure = plt.figure()
    figure.add_subplot().plot([0, 1], [0, 1])
    with warnings.catch_warnings(record=True) as by_library:
        warnings.simplefilter("always")
        plt.show()
    with warnings.catch_warnings(record=True) as by_show:
        warnings.simplefilter("always")
        assert pages.VelaDraw.show() is None
    # no warning of its own, only what the library's show gives under Agg
    assert [(w.category, str(w.message)) for w in by_show] == [(w.category, str(w.message)) for w in by_library]
    # the figure stays open, current and undrawn, with nothing added to it
    assert plt.get_fignums() == [figure.number] and plt.gcf() is figure and figure.stale
    assert len(figure.axes) == 1 and len(figure.axes[0].get_lines()) == 1 and not figure.axes[0].texts
    # no file, no PDF writer, no page
    assert os.listdir(tmp_path) == [] and pages.VelaDraw.hub_pdfs == {} and fresh_counts == {}


@pytest.mark.parametrize("prefix, suffix, ext, name", [
    (None, None, None, "{}.xlsx"), ("pre", "post", "csv", "pre-{}-post.csv"), ("", None, None, "{}.xlsx"),
    (None, "", "pdf", "{}.pdf"), ("a", None, 1, "a-{}.1"),
])
def test_file_names(orvo, pages, tmp_path, monkeypatch, prefix, suffix, ext, name):
    monkeypatch.chdir(tmp_path)
    curve = listed_curve(orvo)
    options = {} if ext is None else {"ext": ext}
    assert curve.getfilename("one", prefix, suffix, **options) == name.format(curve.getjobname())
    assert curve.getfilename(job="two", prefix=prefix, suffix=suffix, **options) == name.format(curve.getjobname())
    assert os.listdir(tmp_path) == []


def test_file_name_parts_must_be_text(orvo, pages):
    with pytest.raises(TypeError):
        listed_curve(orvo).getfilename("j", 5)


def test_paths_are_built_not_made(orvo, pages, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    curve = listed_curve(orvo)
    assert curve.getpath("night") == os.path.join("out", "night", curve.getjobname())
    assert os.listdir(tmp_path) == []
    with pytest.raises(TypeError):
        curve.getpath(None)
