"""The labelled limit line and the cluster plots, read back from the figure's
artists and from a saved PDF."""
import subprocess
import types

import matplotlib
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from matplotlib.colors import to_rgba

from featuretables import FIELDS, feature_table
from pagetools import texts


def fixed_eo(ya=850, yb=990, cp=1.234, cpk=1.104):
    """An evaluation object whose limits and figures are given outright."""
    return types.SimpleNamespace(ya=ya, yb=yb, getcp=lambda: cp, getcpk=lambda: cpk)


# Group A: rows 0-5, group B: rows 6-8, row 9 in neither group (label 5).
# With the limits 850 and 990: rows 2 (850), 5 (800) and 7 (700) lie on or below
# the lower limit, rows 4 (990), 6 (1000) and 9 (995) on or above the upper one.
PLOT_TABLE = pd.DataFrame({
    "CycleNr": range(1, 11),
    "Seconds": [20, 30, 40, 750, 25, 35, 100, 200, 650, 50],
    "Ypeak": [900, 920, 850, 940, 990, 800, 1000, 930, 700, 995],
})
PLOT_LABELS = np.array([0, 0, 0, 0, 0, 0, -1, -1, -1, 5])


def series(ax):
    """(offsets, sizes, face colour of the first point, legend label or None) of each scatter series."""
    return [(c.get_offsets().tolist(), c.get_sizes().tolist(), tuple(c.get_facecolor()[0]),
             None if c.get_label().startswith("_") else c.get_label()) for c in ax.collections]


def legend(ax):
    return [t.get_text() for t in ax.get_legend().get_texts()]


# -- the limit line ---------------------------------------------------------------------

@pytest.mark.parametrize("args, kwargs, result, shown, colour, style", [
    ((0, 35, 600, 35), {}, (300.0, 35.0), [(300.0, 35, "35"), (300.0, 35, "35")], "gray", "-"),
    ((10, 20, 30, 60), {}, (20.0, 40.0), [(20.0, 20, "20"), (20.0, 60, "60")], "gray", "-"),
    ((0, 1, 1, 1), dict(color="red", linestyle="--"), (0.5, 1.0), [(0.5, 1, "1")] * 2, "red", "--"),
    ((0, 35.0, 600, 35.5, "blue", ":"), {}, (300.0, 35.25), [(300.0, 35.0, "35.0"), (300.0, 35.5, "35.5")],
     "blue", ":"),
])
def test_draw_line(ax, args, kwargs, result, shown, colour, style):
    import pelvaro
    out = pelvaro.draw_line(ax, *args, **kwargs)
    assert out == result and all(type(v) is float for v in out)
    (line,) = ax.lines
    x1, y1, x2, y2 = args[:4]
    assert (list(line.get_xdata()), list(line.get_ydata())) == ([x1, x2], [y1, y2])
    assert (line.get_color(), line.get_linestyle(), line.get_linewidth()) == (colour, style, 1)
    assert line.get_label().startswith("_")  # no legend entry
    assert texts(ax) == shown
    assert all(t.get_color() == matplotlib.rcParams["text.color"] for t in ax.texts)


def test_draw_line_adds_to_what_is_there_and_fails_on_text_ends(ax):
    import pelvaro
    pelvaro.draw_line(ax, 0, 35, 600, 35)
    pelvaro.draw_line(ax, 0, 35, 600, 35)
    assert len(ax.lines) == 2 and len(ax.texts) == 4
    with pytest.raises(TypeError):
        pelvaro.draw_line(ax, "a", 35, "b", 35)
    assert len(ax.lines) == 2 and len(ax.texts) == 4


# -- the cluster plot -------------------------------------------------------------------

def test_cluster_plot_with_a_given_eo(ax):
    import pelvaro
    earlier = ax.plot([0, 1], [0, 1])[0]
    before = PLOT_TABLE.copy()
    assert pelvaro.draw_cluster(PLOT_TABLE, PLOT_LABELS, "Ypeak", eo=fixed_eo()) is True

    assert ax.get_title() == "EO: Ypeak(850 to 990);  CP 1.23 CPK 1.10(Samples 10, OK 4 40.00%, NG 6 60.00%)"
    # Limit lines from the left end of group A (x clipped at 600) to 600, values at the middle.
    assert ax.lines[0] is earlier
    assert [(list(l.get_xdata()), list(l.get_ydata()), l.get_color()) for l in ax.lines[1:]] == [
        ([20, 600], [850, 850], "gray"), ([20, 600], [990, 990], "gray")]
    assert texts(ax) == [(310.0, 850, "850"), (310.0, 850, "850"), (310.0, 990, "990"), (310.0, 990, "990")]

    a = [[20, 900], [30, 920], [40, 850], [600, 940], [25, 990], [35, 800]]
    b = [[100, 1000], [200, 930], [600, 700]]
    assert series(ax) == [
        (a, [10], to_rgba("lightgreen"), "A 6 125.00 900.00, 60.00%"),
        ([[125, 900]], [matplotlib.rcParams["lines.markersize"] ** 2], to_rgba("darkblue"), None),
        (b, [10], to_rgba("red"), "B 3 300.00 876.67, 30.00%"),
        ([[300, 2630 / 3]], [matplotlib.rcParams["lines.markersize"] ** 2], to_rgba("darkblue"), None),
        ([[225, 2350 / 3]], [50], to_rgba("cyan", 0.8), "I 3 225.00 783.33, 30.00%"),
        ([[175 / 3, 995]], [50], to_rgba("brown", 0.8), "II 3  58.33 995.00, 30.00%"),
    ]
    assert ax.get_xlabel() == "Time(s)" and ax.get_ylabel() == "Pessure(bar)"
    assert legend(ax) == ["A 6 125.00 900.00, 60.00%", "B 3 300.00 876.67, 30.00%",
                          "I 3 225.00 783.33, 30.00%", "II 3  58.33 995.00, 30.00%"]
    assert ax.get_legend()._loc == 3 and ax.get_legend().get_frame().get_alpha() == 0.8
    pd.testing.assert_frame_equal(PLOT_TABLE, before)


def test_cluster_plot_markers_and_legend_place(ax):
    import pelvaro
    from matplotlib.markers import MarkerStyle

    def shape(marker):
        style = MarkerStyle(marker)
        return style.get_path().transformed(style.get_transform()).vertices.tolist()

    pelvaro.draw_cluster(PLOT_TABLE, PLOT_LABELS, "Ypeak", eo=fixed_eo())
    assert [c.get_paths()[0].vertices.tolist() for c in ax.collections] == \
        [shape(m) for m in ("s", "s", "*", "*", (6, 1), (6, 1))]
    assert tuple(ax.get_legend().get_bbox_to_anchor()._bbox.bounds[:2]) == (0.02, 0.1)


def test_cluster_plot_number_forms(ax):
    """Limits in their shortest plain form, two decimals rounded half to even."""
    import pelvaro
    # 31 rows in group A, one outlier; 31/32 and 1/32 of 100 are exactly 96.875 and 3.125.
    df = pd.DataFrame({"Seconds": [10.0] * 31 + [20.125], "Ypeak": [900.0] * 31 + [1000.625]})
    labels = np.array([0] * 31 + [-1])
    pelvaro.draw_cluster(df, labels, "Ypeak", eo=fixed_eo(ya=850.0625, yb=990.0, cp=0.125, cpk=0.375))
    assert ax.get_title() == \
        "EO: Ypeak(850.0625 to 990.0);  CP 0.12 CPK 0.38(Samples 32, OK 31 96.88%, NG 1 3.12%)"
    assert [t.get_text() for t in ax.texts] == ["850.0625", "850.0625", "990.0", "990.0"]
    assert legend(ax) == ["A 31  10.00 900.00, 96.88%", "B 1  20.12 1000.62, 3.12%",
                          "II 1  20.12 1000.62, 3.12%"]


def test_cluster_plot_makes_its_eo_from_group_a(ax, EO):
    import pelvaro
    df = PLOT_TABLE.assign(Seconds=PLOT_TABLE.Seconds + 700)  # every x beyond 600
    pelvaro.draw_cluster(df, PLOT_LABELS, "Ypeak", "Seconds")
    eo = EO()(np.array([900, 920, 850, 940, 990, 800]))
    ya, yb = eo.ya, eo.yb
    inside = int(((ya < df.Ypeak) & (df.Ypeak < yb)).sum())
    assert ax.get_title() == (f"EO: Ypeak({ya} to {yb});  CP {eo.getcp():.2f} CPK {eo.getcpk():.2f}"
                              f"(Samples 10, OK {inside} {inside * 10:.2f}%, NG {10 - inside} {100 - inside * 10:.2f}%)")
    assert [(list(l.get_xdata()), list(l.get_ydata())) for l in ax.lines] == [([600, 600], [ya, ya]),
                                                                            ([600, 600], [yb, yb])]
    assert series(ax)[0][0] == [[600, y] for y in [900, 920, 850, 940, 990, 800]]


def test_cluster_plot_reads_max_seconds_when_it_runs(ax, monkeypatch):
    import pelvaro
    monkeypatch.setattr(pelvaro, "MAX_SECONDS", 100)
    pelvaro.draw_cluster(PLOT_TABLE, PLOT_LABELS, "Ypeak", eo=fixed_eo())
    assert list(ax.lines[0].get_xdata()) == [20, 100]
    assert series(ax)[2][0] == [[100, 1000], [100, 930], [100, 700]]


@pytest.mark.parametrize("eo, drawn, shown", [
    (fixed_eo(), ["B", "I", "II"], ["B 3 300.00 876.67, 100.00%", "I 1 600.00 700.00, 33.33%",
                                   "II 1 100.00 1000.00, 33.33%"]),
    (None, ["B"], ["B 3 300.00 876.67, 100.00%"]),
])
def test_cluster_plot_without_group_a(ax, eo, drawn, shown):
    import pelvaro
    df, labels = PLOT_TABLE.iloc[6:9], PLOT_LABELS[6:9]
    assert pelvaro.draw_cluster(df, labels, "Ypeak", eo=eo) is True
    assert not ax.lines and not ax.texts and ax.get_title() == ""
    assert legend(ax) == shown
    assert len(ax.collections) == 2 + len(drawn) - 1  # B with its centre, then the overlays


def test_cluster_plot_all_rows_inside_and_no_outliers(ax):
    import pelvaro
    df, labels = PLOT_TABLE.iloc[[0, 1, 3]], np.zeros(3, dtype=int)
    pelvaro.draw_cluster(df, labels, "Ypeak", eo=fixed_eo())
    assert ax.get_title().endswith("(Samples 3, OK 3 100.00%, NG 0 0.00%)")
    assert legend(ax) == ["A 3 216.67 920.00, 100.00%"]
    assert len(ax.collections) == 2


@pytest.mark.parametrize("fieldy, label", [
    ("CIntegral", "CIntegral(bar*s)"), ("Integral", "Integral(bar*s)"), ("Ypeak", "Pessure(bar)"),
    ("Pchip", "Pessure(bar)"),
])
def test_cluster_plot_y_label(ax, fieldy, label):
    import pelvaro
    df = PLOT_TABLE.rename(columns={"Ypeak": fieldy})
    pelvaro.draw_cluster(df, PLOT_LABELS, fieldy, "CycleNr", eo=fixed_eo())
    assert ax.get_ylabel() == label and ax.get_xlabel() == "Time(s)"
    assert ax.get_title().startswith(f"EO: {fieldy}(850 to 990)")
    assert series(ax)[0][0][:2] == [[1, 900], [2, 920]]  # x from the CycleNr column


@pytest.mark.parametrize("call, error", [
    (lambda p: p.draw_cluster(PLOT_TABLE, PLOT_LABELS, "Pchip", eo=fixed_eo()), KeyError),
    (lambda p: p.draw_cluster(PLOT_TABLE, PLOT_LABELS, "Ypeak", "Time", eo=fixed_eo()), KeyError),
    (lambda p: p.draw_cluster(PLOT_TABLE, PLOT_LABELS[:-1], "Ypeak", eo=fixed_eo()), ValueError),
    (lambda p: p.draw_cluster(PLOT_TABLE, PLOT_LABELS, "Ypeak", eo=object()), AttributeError),
    (lambda p: p.draw_cluster(PLOT_TABLE, PLOT_LABELS), TypeError),
    (lambda p: p.draw_cluster(PLOT_TABLE, PLOT_LABELS, "Ypeak", "Seconds", fixed_eo()), TypeError),
])
def test_cluster_plot_failures_draw_nothing(ax, call, error):
    import pelvaro
    with pytest.raises(error):
        call(pelvaro)
    assert not ax.lines and not ax.collections and not ax.texts


def test_cluster_plot_saved_as_png_and_pdf(ax, tmp_path):
    import pelvaro
    plt.gcf().set_size_inches(14, 8)
    pelvaro.draw_cluster(PLOT_TABLE, PLOT_LABELS, "Ypeak", eo=fixed_eo())
    plt.savefig(tmp_path / "cluster.png")
    plt.savefig(tmp_path / "cluster.pdf")
    assert (tmp_path / "cluster.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    text = subprocess.run(["pdftotext", str(tmp_path / "cluster.pdf"), "-"],
                          capture_output=True, text=True, check=True).stdout
    for shown in ("EO: Ypeak(850 to 990); CP 1.23 CPK 1.10(Samples 10, OK 4 40.00%, NG 6 60.00%)",
                  "A 6 125.00 900.00, 60.00%", "II 3 58.33 995.00, 30.00%", "Time(s)", "Pessure(bar)", "850"):
        assert shown in " ".join(text.split())


# -- vote and plot ----------------------------------------------------------------------

@pytest.mark.parametrize("findex, fieldy, ylabel", [
    (1, "Ypeak", "Pessure(bar)"), (2, "Pchip", "Pessure(bar)"), (3, "CIntegral", "CIntegral(bar*s)"),
    (-1, "CIntegral", "CIntegral(bar*s)"), (0, "Seconds", "Pessure(bar)"),
])
def test_vote_and_plot(ax, mixed, findex, fieldy, ylabel):
    import pelvaro
    before = mixed.copy()
    eo = fixed_eo(ya=400, yb=990, cpk=2.345)
    kept, ya, yb = pelvaro.draw_dbscan3(mixed, findex, eo=eo)
    pd.testing.assert_frame_equal(kept, pelvaro.dbscan3(mixed))
    assert (ya, yb) == (400, 990)

    y = mixed[fieldy]
    ok = int(((400 < y) & (y < 990)).sum())
    assert ax.get_title() == (f"EO: {fieldy}(400 to 990);  CPK 2.35(Samples 132, OK {ok} {ok / 1.32:.2f}%, "
                              f"NG {132 - ok} {(132 - ok) / 1.32:.2f}%)")
    assert ax.get_ylabel() == ylabel
    a, b = ax.collections[0].get_offsets(), ax.collections[2].get_offsets()
    np.testing.assert_array_equal(a, mixed.loc[range(100), ["Seconds", fieldy]].to_numpy())
    outliers = mixed.loc[range(100, 132)]
    np.testing.assert_array_equal(b, np.column_stack([outliers.Seconds.clip(upper=600), outliers[fieldy]]))
    assert [list(l.get_ydata()) for l in ax.lines] == [[400, 400], [990, 990]]
    pd.testing.assert_frame_equal(mixed, before)


def test_vote_and_plot_with_the_module_eo(ax, mixed, EO):
    import pelvaro
    eo = EO()(mixed.Ypeak.to_numpy()[:50])
    first = pelvaro.draw_dbscan3(mixed, eo=eo)
    title = ax.get_title()
    assert first[1:] == (eo.ya, eo.yb) and title.startswith(f"EO: Ypeak({eo.ya} to {eo.yb});  CPK {eo.getcpk():.2f}(")
    plt.clf()
    other = feature_table(60, seed=4)
    second = pelvaro.draw_dbscan3(other, eo=eo)
    assert second[1:] == first[1:]
    assert plt.gca().get_title().split("(Samples")[0] == title.split("(Samples")[0]
    assert "(Samples 60," in plt.gca().get_title()


@pytest.mark.parametrize("eo, error, match", [(None, TypeError, r"^draw_dbscan3 needs eo=EO\(\.\.\.\)"),
                                              (object(), AttributeError, "ya")])
def test_vote_and_plot_needs_limits_before_any_plane(ax, mixed, dbscan_searches, eo, error, match):
    import pelvaro
    with pytest.raises(error, match=match):
        pelvaro.draw_dbscan3(mixed, eo=eo)
    assert len(dbscan_searches) == 1 and dbscan_searches[0].planes == []
    assert not ax.lines and not ax.collections and ax.get_title() == ""


def test_vote_and_plot_with_an_eo_never_called(ax, mixed, EO):
    import pelvaro
    with pytest.raises(AttributeError):
        pelvaro.draw_dbscan3(mixed, eo=EO())
    assert not ax.collections


def test_vote_and_plot_index_out_of_the_field_list(ax, mixed, dbscan_searches):
    import pelvaro
    with pytest.raises(IndexError):
        pelvaro.draw_dbscan3(mixed, 4, eo=fixed_eo())
    assert len(dbscan_searches[0].planes) == 3
    assert not ax.lines and not ax.collections


def test_vote_and_plot_without_a_normal_population(ax):
    import pelvaro
    df = feature_table(29, Ypeak={0: 840, 1: 1000})
    kept, ya, yb = pelvaro.draw_dbscan3(df, eo=fixed_eo())
    assert kept.empty and list(kept.columns) == FIELDS and (ya, yb) == (850, 990)
    assert not ax.lines and ax.get_title() == ""
    assert [t.split()[:2] for t in legend(ax)] == [["B", "29"], ["I", "1"], ["II", "1"]]


@pytest.mark.parametrize("args, kwargs", [((1, 60, 30), {}), ((), dict(eps=60, min_samples=30, metric="euclidean"))])
def test_vote_and_plot_defaults(ax, mixed, monkeypatch, args, kwargs):
    import pelvaro
    monkeypatch.setattr(pelvaro, "EPS", 7)  # the defaults were fixed at load
    monkeypatch.setattr(pelvaro, "MIN_SAMPLES", 3)
    kept = pelvaro.draw_dbscan3(mixed, *args, eo=fixed_eo(), **kwargs)[0]
    title = ax.get_title()
    plt.cla()
    pd.testing.assert_frame_equal(kept, pelvaro.draw_dbscan3(mixed, eo=fixed_eo())[0])
    assert plt.gca().get_title() == title
    other = pelvaro.draw_dbscan3(mixed, 1, 60, 120, eo=fixed_eo())[0]
    assert other.empty  # no row has 120 neighbours among 132 rows in every plane
