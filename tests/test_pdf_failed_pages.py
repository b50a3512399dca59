"""A page that fails is not in the PDF curve file: the file holds exactly the
pages whose calls succeeded and later pages still go in. The page number a
failed page took is lost, not given back: a counter never goes back, and each
result word keeps one counter object for the life of the process. Read back
with pdfinfo and pdftotext."""
import matplotlib.pyplot as plt
import pytest

from pagetools import listed_curve, pdf_pages, pdf_text

pytestmark = pytest.mark.filterwarnings("ignore:Glyph 9")


def fail_in_rendering(curve):
    """The page gets a text the math parser rejects only when the page is rendered."""
    real = curve.draw_eovt

    def draw_eovt():
        real()
        plt.text(0.5, 0.5, r"$\frac$")   # a script's own text, math
    curve.draw_eovt = draw_eovt


def fail_in_composing(curve):
    def draw_eovt():
        plt.plot([0, 1], [0, 1])
        raise ValueError("overlay")
    curve.draw_eovt = draw_eovt


@pytest.mark.parametrize("fail", [fail_in_rendering, fail_in_composing])
def test_a_failed_page_leaves_the_file_and_loses_its_page_number(orvo, pages, tmp_path, fresh_counts, fail):
    held = fresh_counts["OK"]   # a script's hold on the counter
    curves = [listed_curve(orvo, n) for n in (1, 2, 3, 4, 5)]
    for c in curves:
        assert c.record["TotalResult"] == 1   # one result word: one run of numbers
    fail(curves[1])
    fail(curves[3])
    succeeded = []
    for c in curves:
        try:
            c.pdf_draw(str(tmp_path))
            succeeded.append(c.cycle_nr)
        except ValueError:
            assert plt.gcf().axes == []
    pages.VelaDraw.save_pdf()
    file = tmp_path / f"{curves[0].getjobname()}.pdf"
    assert succeeded == [1, 3, 5] and pdf_pages(file) == 3
    titles = [line for line in pdf_text(file).splitlines() if line.startswith("Cycle:")]
    assert [(t.split(",")[0], t.split()[-2:]) for t in titles] == [
        ("Cycle: 1", ["OK", "1"]), ("Cycle: 3", ["OK", "3"]), ("Cycle: 5", ["OK", "5"])]
    assert pages.VelaDraw.hub_counts is fresh_counts and fresh_counts["OK"] is held
    assert next(held) == 6   # the counter the pages used, where they left it


def test_a_failed_key_point_page_leaves_the_file(orvo, pages, tmp_path):
    curve = listed_curve(orvo)
    real = curve.getkeypoints
    calls = []

    def getkeypoints(tolerance=0.5):
        calls.append(tolerance)
        if len(calls) == 2:
            plt.title(r"$\frac$")   # fails when the page is rendered
        return real(tolerance)
    curve.getkeypoints = getkeypoints
    with pytest.raises(ValueError):
        curve.pdf_keypoints(str(tmp_path), None, pages=3)
    curve.pdf_keypoints(str(tmp_path), None, pages=1)
    pages.VelaDraw.save_pdf()
    assert pdf_pages(tmp_path / f"{curve.getjobname()}.pdf") == 2
