"""Clearing the figure after a PDF page: the figure is empty for the next page,
the page's Axes leave it without being reset, and the pages are those a full
clear of the figure after every page gives, to the byte."""
from collections import defaultdict
from itertools import count

import matplotlib.pyplot as plt
import pytest
from matplotlib.backends.backend_pdf import PdfPages

from pagetools import pdf_pages

pytestmark = pytest.mark.filterwarnings("ignore:Glyph 9")

PAGES = 50


@pytest.fixture
def batch(make_db):
    import pelvaro
    path = make_db(orders=1, batches=1, cycles=PAGES)
    accessor = pelvaro.Orvo2005(f"sqlite:{path}")
    return accessor(accessor.getordernrs().iloc[0], "1")


def empty(figure):
    return not any([figure.axes, figure.artists, figure.lines, figure.patches, figure.texts, figure.images,
                    figure.legends, figure.subfigs])


def test_the_figure_is_empty_and_the_page_axes_are_left_as_drawn(batch, pages, tmp_path):
    curve = batch.cycle(1).curve(1)
    figure = plt.gcf()
    axes = plt.gca()
    curve.pdf_draw(str(tmp_path), "clear")
    assert plt.gcf() is figure and empty(figure)
    assert axes.figure is figure and axes not in figure.axes
    assert len(axes.lines) > 0 and axes.get_title() != ""   # not reset on the way out
    curve.pdf_draw(str(tmp_path), "clear")
    assert empty(plt.gcf())
    assert plt.gca() is not axes and len(plt.gca().lines) == 0


def test_pages_equal_those_of_a_full_clear_after_every_page(batch, pages, tmp_path, monkeypatch):
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1700000000")
    curves = [batch.cycle(int(n)).curve(1) for n in batch.getcyclenrs()]
    reference = int(curves[0].cycle_id)
    assert len(curves) == PAGES

    def page_options(i):
        return (reference, True) if i % 5 == 1 else (None, False)

    monkeypatch.setattr(pages.VelaDraw, "hub_counts", defaultdict(count))
    pages.VelaDraw.figsize()
    for i, curve in enumerate(curves):
        ref, keypoint = page_options(i)
        curve.pdf_draw(str(tmp_path / "module"), "run", ref, keypoint=keypoint)
    pages.VelaDraw.save_pdf()
    (written,) = (tmp_path / "module").iterdir()

    # The same pages, the figure cleared whole after each.
    monkeypatch.setattr(pages.VelaDraw, "hub_counts", defaultdict(count))
    full = tmp_path / "full.pdf"
    with PdfPages(full) as writer:
        for i, curve in enumerate(curves):
            ref, keypoint = page_options(i)
            curve.draw_all(ref, keypoint=keypoint)
            writer.savefig()
            plt.clf()
    assert pdf_pages(written) == PAGES
    assert written.read_bytes() == full.read_bytes()
