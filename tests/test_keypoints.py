"""Key points of a VelaCurve and their plot, with scikit-image as the oracle."""
import matplotlib
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from skimage import measure


def rows_of(keypoints, data):
    """Positions in the stored table of the key points (each must be a stored point)."""
    stored = list(zip(data["X"], data["Y"]))
    return [stored.index(p) for p in zip(keypoints["X"], keypoints["Y"])]


@pytest.mark.parametrize("tolerance", [0.5, 20.0, 0.0])
def test_key_points_agree_with_scikit_image(curve, tolerance):
    data = curve.getdata()
    expected = measure.approximate_polygon(data[["X", "Y"]].to_numpy(), tolerance=tolerance)
    keypoints = curve.getkeypoints(tolerance)
    assert list(keypoints.columns) == ["X", "Y"] and list(keypoints.dtypes) == [np.float32] * 2
    assert list(keypoints.index) == list(range(len(keypoints)))
    np.testing.assert_array_equal(keypoints.to_numpy(), expected)
    rows = rows_of(keypoints, data)
    assert rows == sorted(rows) and rows[0] == 0 and rows[-1] == len(data) - 1


def test_shrinking_tolerance_keeps_every_earlier_key_point(curve):
    data = curve.getdata()
    previous = None
    for tolerance in (1e4, 50.0, 5.0, 0.5, 0.05, 0.005):
        rows = set(rows_of(curve.getkeypoints(tolerance=tolerance), data))
        if previous is None:
            assert rows == {0, len(data) - 1}          # larger than every distance: first and last
        else:
            assert previous <= rows
        previous = rows
    assert len(previous) > 10


def test_key_points_are_computed_anew_and_not_kept(curve, statements):
    curve.getdata()
    log = statements(curve)
    before = dict(vars(curve))
    first, second = curve.getkeypoints(), curve.getkeypoints()
    assert first is not second and first.equals(second)
    assert vars(curve) == before and log == []


def test_draw_keypoints_on_a_cleared_figure(curve, figure, capsys):
    assert curve.draw_keypoints() is None
    line, points = plt.gca().get_lines()
    assert [matplotlib.colors.to_hex(l.get_color()).upper() for l in (line, points)] == ["#0080FF", "#FF0000"]
    assert (line.get_linestyle(), line.get_marker()) == ("-", "None")
    assert (points.get_linestyle(), points.get_marker()) == ("None", "o")
    data, keypoints = curve.getdata(), curve.getkeypoints()
    np.testing.assert_array_equal(line.get_xydata(), data[["X", "Y"]].to_numpy())
    np.testing.assert_array_equal(points.get_xydata(), keypoints.to_numpy())
    assert capsys.readouterr().out == ""


def test_draw_keypoints_joins_the_figure_and_prints_on_request(curve, figure, capsys):
    plt.plot([0, 1], [0, 1])
    curve.draw_keypoints(5.0, show=True)
    assert len(plt.gca().get_lines()) == 3
    printed = capsys.readouterr().out
    curve.printpoints(curve.getkeypoints(5.0))
    assert printed == capsys.readouterr().out
    assert printed.splitlines()[0] == str(len(curve.getkeypoints(5.0)))


def test_show_is_keyword_only(curve, figure):
    with pytest.raises(TypeError):
        curve.draw_keypoints(0.5, True)
    assert plt.gca().get_lines() == []


def test_draw_keypoints_uses_the_curves_own_key_points(orvo, figure):
    import pelvaro

    class Own(pelvaro.VelaCurve):
        def getkeypoints(self, tolerance=0.5):
            return pd.DataFrame({"X": [1.0], "Y": [tolerance]})

    c = Own(orvo, "M7-100", "1", 7, 2)
    c.draw_keypoints(3.0)
    assert plt.gca().get_lines()[1].get_xydata().tolist() == [[1.0, 3.0]]


def test_simplification_is_called_with_the_points_and_the_tolerance_by_keyword(curve, library_calls):
    calls = library_calls("measure", "approximate_polygon")
    curve.getkeypoints(2.5)
    (args, kwargs), = calls
    assert len(args) == 1 and list(kwargs) == ["tolerance"] and kwargs["tolerance"] == 2.5
    np.testing.assert_array_equal(args[0], curve.getdata()[["X", "Y"]].to_numpy())
