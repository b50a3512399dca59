"""Texts from the database or a caller are drawn as written: a '$' in an order
number, a count of parts or a feature name is no math. Read back with pdftotext
from the written file, and from the figure's text artists."""
import types

import matplotlib.pyplot as plt
import pandas as pd
import pytest

from pagetools import pdf_text

pytestmark = pytest.mark.filterwarnings("ignore:Glyph 9")


def figure_texts(figure):
    """Every text artist of the figure that holds a text of its own (tick labels left out)."""
    found = []
    for axes in figure.axes:
        found += [*axes.texts, axes.title, axes.xaxis.label, axes.yaxis.label]
        legend = axes.get_legend()
        found += legend.get_texts() if legend else []
    return [t for t in found if t.get_text()]


def test_curve_page_texts_as_written(make_db, edit_db, accessor, pages, tmp_path):
    path = make_db()
    with edit_db(path) as con:
        con.execute("UPDATE ProductionOrder SET OrderNr = '$a_1$' WHERE ProductionOrderID = 1")
    curve = accessor(path)("$a_1$", "1", 1, 1)
    curve.record = curve.record.copy()
    curve.record["GoodParts"], curve.record["BadParts"] = r"$\frac$", "'$x^2$ and $y$'"
    curve.draw_all()
    assert [t.get_text() for t in figure_texts(plt.gcf()) if t.get_parse_math()] == []
    assert "\t" in plt.gca().get_title()
    plt.clf()
    curve.pdf_draw(str(tmp_path))
    pages.VelaDraw.save_pdf()
    text = pdf_text(tmp_path / f"{curve.getjobname()}.pdf")
    for line in ("Production Order: $a_1$, Batch: 1", r"GoodParts: $\frac$, BadParts: '$x^2$ and $y$', Time"):
        assert line in text


def test_cluster_plot_texts_as_written(pages, tmp_path):
    table = pd.DataFrame({"Seconds": [20, 30, 40, 25, 35, 100], "$x^2$": [900, 920, 850, 990, 800, 1000]})
    eo = types.SimpleNamespace(ya=850, yb=990, getcp=lambda: 1.25, getcpk=lambda: 1.5)
    plt.figure()
    pages.draw_cluster(table, [0, 0, 0, 0, 0, -1], "$x^2$", eo=eo)
    assert [t.get_text() for t in figure_texts(plt.gcf()) if t.get_parse_math()] == []
    plt.savefig(tmp_path / "cluster.pdf")
    assert "$x^2$(850 to 990)" in pdf_text(tmp_path / "cluster.pdf")
