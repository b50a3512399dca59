"""Per-cycle feature tables whose clusters are known by construction, and the
DBSCAN vote computed with scikit-learn as the oracle."""
import numpy as np
import pandas as pd
from sklearn.cluster import DBSCAN

FIELDS = ["Seconds", "Ypeak", "Pchip", "CIntegral"]
FEATURES = ["Ypeak", "Pchip", "CIntegral"]


def feature_table(n, seed=0, **shifts):
    """A per-cycle feature table of n cycles that all lie close together in every plane
    (well inside a radius of 60). shifts: column -> {row: value} replaces single values."""
    rng = np.random.default_rng(seed)
    df = pd.DataFrame({
        "CycleID": np.arange(n) + 500,
        "CycleNr": np.arange(n) + 1,
        "Result": np.ones(n, dtype=int),
        "Seconds": 30 + rng.uniform(0, 5, n),
        "Ypeak": 900 + rng.uniform(0, 10, n),
        "Pchip": 500 + rng.uniform(0, 10, n),
        "CIntegral": 300 + rng.uniform(0, 10, n),
    })
    for column, values in shifts.items():
        for row, value in values.items():
            df.loc[row, column] = value
    return df


def mixed_table():
    """Rows 0-99 are the normal population. Rows 100-129 form a second group in the
    Pchip plane only (cluster 1 there, cluster 0 elsewhere); row 130 is noise in the
    CIntegral plane only; row 131 is noise in every plane."""
    shifts = {"Pchip": {r: 2000 + r % 5 for r in range(100, 130)},
              "CIntegral": {130: 5000},
              "Seconds": {131: 5000}}
    return feature_table(132, **shifts)


def oracle(df, planes, x="Seconds", eps=60, min_samples=30, metric="euclidean"):
    """The vote: 0 for a row in cluster 0 of every plane, -1 otherwise."""
    labels = [DBSCAN(eps=eps, min_samples=min_samples, metric=metric).fit_predict(df[[x, f]].to_numpy(float))
              for f in planes]
    if not labels:
        return np.zeros(len(df), dtype=int)
    return np.where(np.all(np.array(labels) == 0, axis=0), 0, -1)

