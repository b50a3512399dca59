"""Clustering calls that cannot work say why, before anything is drawn:
draw_dbscan3 without an EO, draw_cluster with labels that are not one per row."""
import types

import numpy as np
import pandas as pd
import pytest

from featuretables import mixed_table

TABLE = pd.DataFrame({"Seconds": [20, 30, 40, 25, 35], "Ypeak": [900, 920, 850, 940, 990]})
EO = types.SimpleNamespace(ya=850, yb=990, getcp=lambda: 1.0, getcpk=lambda: 1.0)


def drew_nothing(ax):
    return not ax.lines and not ax.collections and not ax.texts and ax.get_title() == "" and ax.get_legend() is None


# labels -> end of the message
WRONG_LABELS = {
    "a scalar": (0, "the labels are a single value"),
    "a numpy scalar": (np.int64(-1), "the labels are a single value"),
    "one short": (np.array([0, 0, 0, -1]), "the labels have length 4"),
    "one more": ([0, 0, 0, -1, 0, 0], "the labels have length 6"),
    "none": (np.array([], dtype=int), "the labels have length 0"),
    "a column of them": (np.zeros((5, 1), dtype=int), "the labels have shape (5, 1)"),
}


@pytest.mark.parametrize("case", list(WRONG_LABELS))
@pytest.mark.parametrize("eo", [EO, None], ids=["given EO", "no EO"])
def test_labels_not_one_per_row(ax, case, eo):
    import pelvaro
    labels, given = WRONG_LABELS[case]
    with pytest.raises(ValueError) as raised:
        pelvaro.draw_cluster(TABLE, labels, "Ypeak", eo=eo)
    assert str(raised.value) == f"draw_cluster needs one label per table row: the table has 5 rows, {given}"
    assert drew_nothing(ax)


@pytest.mark.parametrize("labels", [np.array([0, 0, 0, -1, 0]), [0, 0, 0, -1, 0], pd.Series([0, 0, 0, -1, 0])])
def test_one_label_per_row_still_draws(ax, labels):
    import pelvaro
    assert pelvaro.draw_cluster(TABLE, labels, "Ypeak", eo=EO) is True
    assert ax.get_title().startswith("EO: Ypeak(850 to 990)")


def test_draw_dbscan3_without_eo_says_it_needs_one(ax, dbscan_searches):
    import pelvaro
    searches = dbscan_searches
    with pytest.raises(TypeError) as raised:
        pelvaro.draw_dbscan3(mixed_table())
    assert str(raised.value) == ('draw_dbscan3 needs eo=EO(...), whose limits ya and yb it draws: '
                                 'for example eo=pelvaro.EO()(table["Ypeak"]); got eo=None')
    assert [s.planes for s in searches] == [[]]
    assert drew_nothing(ax)


def test_draw_dbscan3_with_the_eo_the_message_suggests(ax):
    import pelvaro
    table = mixed_table()
    eo = pelvaro.EO()(table["Ypeak"])
    kept, ya, yb = pelvaro.draw_dbscan3(table, eo=eo)
    assert (ya, yb) == (eo.ya, eo.yb) and len(kept) == 100
    assert ax.get_title().startswith(f"EO: Ypeak({eo.ya} to {eo.yb})")
