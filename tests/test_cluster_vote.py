"""The DBSCAN vote over the feature planes of a per-cycle feature table:
dbscan3, dbscan_core and cluster_dbscan3."""
import numpy as np
import pandas as pd
import pytest
from sklearn.cluster import DBSCAN

from featuretables import FEATURES, FIELDS, feature_table, oracle


def test_vote_keeps_only_rows_in_cluster_zero_of_every_plane(mixed):
    import pelvaro
    before = mixed.copy()
    expected = oracle(mixed, FEATURES)
    assert list(np.flatnonzero(expected == 0)) == list(range(100))  # the construction holds
    # Rows 100-129 are in cluster 0 of two planes and in cluster 1 of the Pchip plane;
    # row 130 is in cluster 0 of two planes and noise in the CIntegral plane.
    planes = {f: DBSCAN(eps=60, min_samples=30).fit_predict(mixed[["Seconds", f]].to_numpy(float))
              for f in FEATURES}
    assert [set(planes[f][100:130]) for f in FEATURES] == [{0}, {1}, {0}]
    assert [planes[f][130] for f in FEATURES] == [0, 0, -1]

    labels = pelvaro.cluster_dbscan3(mixed, "Ypeak")
    assert isinstance(labels, np.ndarray) and labels.dtype.kind == "i"
    np.testing.assert_array_equal(labels, expected)

    kept = pelvaro.dbscan3(mixed)
    assert list(kept.columns) == FIELDS
    pd.testing.assert_frame_equal(kept, mixed.loc[range(100), FIELDS])

    core = pelvaro.dbscan_core(mixed)
    pd.testing.assert_frame_equal(core, mixed.loc[range(100)])
    assert core is not mixed and kept is not mixed
    pd.testing.assert_frame_equal(mixed, before)


def test_cluster_zero_is_the_first_cluster_in_table_order_not_the_largest():
    import pelvaro
    df = feature_table(240, Ypeak={r: 100 + r % 7 for r in range(40)})
    labels = DBSCAN(eps=60, min_samples=30).fit_predict(df[["Seconds", "Ypeak"]].to_numpy())
    assert (labels[:40] == 0).all() and (labels[40:] == 1).all()

    np.testing.assert_array_equal(pelvaro.cluster_dbscan3(df, "Ypeak"), [0] * 40 + [-1] * 200)
    assert list(pelvaro.dbscan3(df).index) == list(range(40))
    # Labels after a gap keep their row labels.
    df.index = df.index * 10 + 3
    assert list(pelvaro.dbscan_core(df).index) == list(range(3, 400, 10))


def test_fewer_rows_than_min_samples_retain_nothing():
    import pelvaro
    df = feature_table(29)
    kept, core = pelvaro.dbscan3(df), pelvaro.dbscan_core(df)
    assert kept.empty and list(kept.columns) == FIELDS
    assert core.empty and list(core.columns) == list(df.columns)
    np.testing.assert_array_equal(pelvaro.cluster_dbscan3(df, "Ypeak"), [-1] * 29)


def test_one_search_per_call_fitted_on_each_plane_in_order(mixed, dbscan_searches):
    import pelvaro
    for function in (pelvaro.dbscan3, pelvaro.dbscan_core):
        dbscan_searches.clear()
        function(mixed)
        assert len(dbscan_searches) == 1
        assert dbscan_searches[0].kwargs == {"eps": 60, "min_samples": 30, "metric": "euclidean"}
        assert len(dbscan_searches[0].planes) == 3
        for plane, feature in zip(dbscan_searches[0].planes, FEATURES):
            np.testing.assert_array_equal(plane, mixed[["Seconds", feature]].to_numpy())


@pytest.mark.parametrize("args, kwargs, search", [
    ((3,), {}, dict(eps=60, min_samples=30)),
    ((1, 60, 30, "euclidean"), {}, dict(eps=60, min_samples=30)),
    ((), dict(eps=1000), dict(eps=1000, min_samples=30)),
    ((2, 60, 120), {}, dict(eps=60, min_samples=120)),
    ((), dict(min_samples=10, metric="manhattan", eps=12), dict(eps=12, min_samples=10, metric="manhattan")),
])
def test_search_arguments_reach_the_search_and_findex_changes_nothing(mixed, args, kwargs, search):
    import pelvaro
    expected = oracle(mixed, FEATURES, **search) == 0
    pd.testing.assert_frame_equal(pelvaro.dbscan3(mixed, *args, **kwargs), mixed.loc[expected, FIELDS])
    pd.testing.assert_frame_equal(pelvaro.dbscan_core(mixed, *args, **kwargs), mixed.loc[expected])


def test_defaults_are_fixed_at_load_while_cluster_dbscan3_reads_the_module(mixed, dbscan_searches, monkeypatch):
    import pelvaro
    monkeypatch.setattr(pelvaro, "EPS", 7)
    monkeypatch.setattr(pelvaro, "MIN_SAMPLES", 3)
    pelvaro.dbscan3(mixed)
    pelvaro.dbscan_core(mixed)
    pelvaro.cluster_dbscan3(mixed, "Ypeak")
    assert [s.kwargs for s in dbscan_searches] == [
        {"eps": 60, "min_samples": 30, "metric": "euclidean"},
        {"eps": 60, "min_samples": 30, "metric": "euclidean"},
        {"eps": 7, "min_samples": 3, "metric": "euclidean"},
    ]


def test_the_module_field_list_is_read_at_each_call(mixed, monkeypatch):
    import pelvaro
    monkeypatch.setattr(pelvaro, "_fields", ["Seconds", "Ypeak"])
    # One plane left: only row 131, noise in every plane, is voted out.
    pd.testing.assert_frame_equal(pelvaro.dbscan3(mixed), mixed.loc[:130, ["Seconds", "Ypeak"]])
    assert pelvaro._fields == ["Seconds", "Ypeak"]


@pytest.mark.parametrize("fieldy, fieldx, fields, drop, x, planes", [
    ("Ypeak", None, None, [], "Seconds", FEATURES),
    ("CycleNr", None, None, [], "Seconds", ["CycleNr"] + FEATURES),
    ("CIntegral", None, None, [], "Seconds", ["CIntegral", "Ypeak", "Pchip"]),
    ("Ypeak", None, None, ["Pchip"], "Seconds", ["Ypeak", "CIntegral"]),
    ("Pchip", None, ["Seconds", "Ypeak"], [], "Seconds", ["Ypeak"]),
    ("Ypeak", "CycleNr", None, [], "CycleNr", FEATURES),
    ("Seconds", "CycleNr", None, [], "CycleNr", ["Seconds"] + FEATURES),
    ("Ypeak", None, ["Ypeak", "Seconds", "Pchip"], [], "Seconds", ["Seconds", "Pchip"]),
])
def test_cluster_dbscan3_column_list(mixed, dbscan_searches, fieldy, fieldx, fields, drop, x, planes):
    import pelvaro
    df = mixed.drop(columns=drop)
    labels = pelvaro.cluster_dbscan3(df, fieldy, fieldx, fields)
    assert len(dbscan_searches) == 1
    assert [p.tolist() for p in dbscan_searches[0].planes] == [df[[x, f]].to_numpy(float).tolist() for f in planes]
    np.testing.assert_array_equal(labels, oracle(df, planes, x=x))


def test_cluster_dbscan3_agrees_with_dbscan3(mixed):
    import pelvaro
    labels = pelvaro.cluster_dbscan3(mixed, "Ypeak")
    assert list(np.flatnonzero(labels == 0)) == list(pelvaro.dbscan3(mixed).index)


@pytest.mark.parametrize("columns, fields", [
    (["Seconds", "CycleNr"], None),  # no feature column: only the x column is listed
    (FIELDS, ["Seconds"]),
    (FIELDS, []),
])
def test_a_vote_without_planes_keeps_every_row(mixed, dbscan_searches, columns, fields):
    import pelvaro
    df = mixed.loc[:, columns]
    labels = pelvaro.cluster_dbscan3(df, "Seconds", fields=fields)
    np.testing.assert_array_equal(labels, np.zeros(len(df)))
    assert dbscan_searches[0].planes == []


@pytest.mark.parametrize("call, error", [
    (lambda p, df: p.dbscan3(df.drop(columns="Pchip")), KeyError),
    (lambda p, df: p.dbscan_core(df.drop(columns="Seconds")), KeyError),
    (lambda p, df: p.cluster_dbscan3(df, "Nothing"), KeyError),
    (lambda p, df: p.cluster_dbscan3(df, "Ypeak", "CycleNr", ["Seconds", "Ypeak"]), KeyError),
    (lambda p, df: p.dbscan3(df.assign(Ypeak=np.where(df.index == 3, np.nan, df.Ypeak))), ValueError),
    (lambda p, df: p.dbscan_core(df.assign(CIntegral=np.inf)), ValueError),
    (lambda p, df: p.cluster_dbscan3(df.assign(Pchip="x"), "Ypeak"), ValueError),
    (lambda p, df: p.dbscan3(df.iloc[:0]), ValueError),
    (lambda p, df: p.cluster_dbscan3(df.iloc[:0], "Ypeak"), ValueError),
    (lambda p, df: p.dbscan3(), TypeError),
    (lambda p, df: p.dbscan3(df, 1, 60, 30, "euclidean", 0), TypeError),
    (lambda p, df: p.dbscan_core(df=df), TypeError),
    (lambda p, df: p.cluster_dbscan3(df), TypeError),
])
def test_failures_reach_the_caller(mixed, call, error):
    import pelvaro
    before = mixed.copy()
    with pytest.raises(error):
        call(pelvaro, mixed)
    pd.testing.assert_frame_equal(mixed, before)
