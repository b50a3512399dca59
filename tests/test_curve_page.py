"""The curve page drawn into the current figure: page body, page numbers,
evaluation-window overlays, the integral text line, key points and reference."""
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from matplotlib.colors import to_hex
from scipy import interpolate

from dbquery import query
from pagetools import lines, listed_curve, texts

MAXIMUM, VALUE_AT_TIME, INTEGRAL, LEVEL = 12, 1, 18, 1002

# Page titles hold a tab, for which the fonts have no glyph.
pytestmark = pytest.mark.filterwarnings("ignore:Glyph 9")


# -- helpers -------------------------------------------------------------------------------


def define(edit_db, path, curve, code, *rows):
    """Replaces the definitions of one type for the curve's batch and channel by
    `rows` (dicts of columns), in this order."""
    with edit_db(path) as con:
        con.execute("DELETE FROM ProcessDataStatic WHERE BatchID = ? AND ChannelNr = ? AND EO_Rtth_Type = ?",
                    (int(curve.batch_id), int(curve.channel_nr), code))
        for row in rows:
            row = {"BatchID": int(curve.batch_id), "ChannelNr": int(curve.channel_nr), "EO_Rtth_Type": code, **row}
            con.execute(f"INSERT INTO ProcessDataStatic ({', '.join(row)}) VALUES ({', '.join('?' * len(row))})",
                        tuple(row.values()))


def set_result(edit_db, path, curve, eo_id, **columns):
    with edit_db(path) as con:
        assigned = ", ".join(f"{name} = ?" for name in columns)
        con.execute(f"UPDATE ProcessData_EO SET {assigned} WHERE CycleID = ? AND ChannelNr = ? AND EOId = ?",
                    (*columns.values(), int(curve.cycle_id), int(curve.channel_nr), eo_id))


def hexes(colours):
    return [to_hex(c) for c in colours]


# -- page body -------------------------------------------------------------------------------


def test_page_body_on_a_fresh_figure(orvo, figure, fresh_counts):
    curve = listed_curve(orvo, cycle_nr=3)
    assert curve.draw_curvedata() is None
    ax = plt.gca()
    xmax, xunit = curve.getxrange()
    ymax, yunit = curve.getyrange()
    peak, at = curve.getpeak()
    assert ax.axis() == (0, xmax, 0, ymax)
    assert ax.get_xlabel() == f"Time({xunit})" and ax.get_ylabel() == f"Pessure({yunit})"
    word = "OK" if curve.record["TotalResult"] == 1 else "NG"
    assert ax.get_title() == f"Cycle: 3,  Cycle Time: {curve.record['Time']}\t{word} 1"
    record = curve.record
    assert texts(ax) == [
        (0.01 * xmax, 0.95 * ymax, f"Production Order: {curve.order_nr}, Batch: 1"),
        (0.01 * xmax, 0.9 * ymax, f"GoodParts: {record['GoodParts']}, BadParts: {record['BadParts']}, "
                                  f"Time interval: {curve.getseconds()}"),
    ]
    (line,), (marker,) = ax.get_lines(), ax.collections
    data = curve.getdata()
    assert np.array_equal(line.get_xdata(), data["X"]) and np.array_equal(line.get_ydata(), data["Y"])
    assert line.get_linestyle() == "-" and to_hex(line.get_color()) == "#0080ff"
    assert line.get_label() == f"Ch1 {at:.2f} {peak:.2f}"
    assert hexes(marker.get_facecolors()) == ["#0080ff"]
    assert marker.get_offsets().tolist() == [[at, peak]]
    legend = ax.get_legend()
    assert [t.get_text() for t in legend.get_texts()] == [line.get_label()]
    assert legend._loc == 1 and legend.get_texts()[0].get_fontsize() == 8


def test_first_cycle_of_the_device_has_no_interval(orvo, figure):
    curve = listed_curve(orvo, cycle_nr=1)
    curve.draw_curvedata()
    assert plt.gca().texts[1].get_text().endswith(", Time interval: 0.0")


def test_channel_two_is_drawn_in_the_second_colour(orvo, figure):
    listed_curve(orvo, channel_nr=2).draw_curvedata()
    ax = plt.gca()
    assert to_hex(ax.get_lines()[0].get_color()) == "#ff0000"
    assert hexes(ax.collections[0].get_facecolors()) == ["#ff0000"]


def test_fixed_axes_cut_off_points_beyond_the_ranges(orvo, figure):
    curve = listed_curve(orvo)
    data = curve.getdata().copy()
    data.loc[len(data)] = [np.float32(-3), np.float32(5 * curve.yrange)]
    curve.data = data
    curve.draw_curvedata()
    assert plt.gca().axis() == (0, curve.xrange, 0, curve.yrange)


def test_page_numbers_count_per_result_word(orvo, figure, fresh_counts):
    curve = listed_curve(orvo)
    tags = []
    for result in (1, 1.0, True, 0, 2, 1, -1, None):
        curve.record = curve.record.copy()
        curve.record["TotalResult"] = result
        curve.draw_curvedata()
        tags.append(plt.gca().get_title().split("\t")[1])
        plt.clf()
    assert tags == ["OK 1", "OK 2", "OK 3", "NG 1", "NG 2", "OK 4", "NG 3", "NG 4"]
    assert set(fresh_counts) == {"OK", "NG"}


def test_a_failing_lookup_leaves_the_figure_and_the_numbers_alone(orvo, figure, fresh_counts):
    curve = listed_curve(orvo)
    curve.data = pd.DataFrame({"X": np.array([], "f4"), "Y": np.array([], "f4")})
    with pytest.raises(ValueError):
        curve.draw_curvedata()
    assert figure.axes == [] and dict(fresh_counts) == {}


def test_a_record_without_time_uses_up_its_number(orvo, figure, fresh_counts):
    curve = listed_curve(orvo)
    curve.record = curve.record.drop("Time")
    with pytest.raises(KeyError):
        curve.draw_curvedata()
    assert next(fresh_counts["OK" if curve.record["TotalResult"] == 1 else "NG"]) == 2


@pytest.mark.parametrize("args, point", [
    ((), None), ((0, 0), (0, 0)), ({"x0": 2.5}, (2.5, None)),
])
def test_annotation_points_at_the_peak_or_a_given_point(orvo, figure, args, point):
    curve = listed_curve(orvo)
    peak, at = curve.getpeak()
    x0, y0 = (at, peak) if point is None else (point[0], peak if point[1] is None else point[1])
    curve.draw_annotate(**args) if isinstance(args, dict) else curve.draw_annotate(*args)
    (note,) = plt.gca().texts
    assert note.get_text() == f"{peak:.2f}" and note.xy == (x0, y0)
    assert note.get_position() == (x0 + curve.xrange / 20, y0 + curve.yrange / 20)


# -- overlays ----------------------------------------------------------------------------------


def test_maximum_window(small_db, accessor, edit_db, figure):
    path, orvo = small_db, accessor(small_db)
    curve = listed_curve(orvo)
    define(edit_db, path, curve, MAXIMUM, dict(EO_Rtth_Id=1, X1=2.0, X2=4.0, Y1=300.0, Y2=500.0),
           dict(EO_Rtth_Id=9, X1=0.0, X2=1.0, Y1=1.0, Y2=2.0))
    set_result(edit_db, path, curve, 1, XReference1=1.5)
    assert curve.xrange == 10
    assert curve.draw_eomax() is None
    ax = plt.gca()
    assert lines(ax) == [
        ((3.5, 5.5), (300, 300), 1, "-", "blue"),
        ((3.5, 5.5), (500, 500), 1, "-", "red"),
        ((3.5, 3.5), (300, 500), 1, "--", "gray"),
        ((5.5, 5.5), (300, 500), 1, "--", "gray"),
    ]
    assert texts(ax) == [(4.5, 305, "300.0"), (4.5, 505, "500.0"), (3.55, 400, "3.5"), (5.55, 400, "5.5")]


def test_maximum_window_times_are_rounded_and_levels_are_not(small_db, accessor, edit_db, figure):
    path, orvo = small_db, accessor(small_db)
    curve = listed_curve(orvo)
    define(edit_db, path, curve, MAXIMUM, dict(EO_Rtth_Id=1, X1=1.23456, X2=2.0, Y1=312.125, Y2=280.0))
    set_result(edit_db, path, curve, 1, XReference1=0.0)
    curve.draw_eomax()
    assert [t for *_, t in texts(plt.gca())] == ["312.125", "280.0", "1.23", "2.0"]
    assert lines(plt.gca())[0][1] == (312.125, 312.125)


def test_level_line(small_db, accessor, edit_db, figure):
    path, orvo = small_db, accessor(small_db)
    curve = listed_curve(orvo)
    define(edit_db, path, curve, LEVEL, dict(EO_Rtth_Id=4, Y1=250.0), dict(EO_Rtth_Id=5, Y1=99.0))
    curve.draw_eoht()
    assert lines(plt.gca()) == [((0, 10.0), (250, 250), 1, "--", "gray")] and texts(plt.gca()) == []


def test_vt_window(small_db, accessor, edit_db, figure):
    path, orvo = small_db, accessor(small_db)
    curve = listed_curve(orvo)
    define(edit_db, path, curve, VALUE_AT_TIME, dict(EO_Rtth_Id=2, X1=1.25, X2=7.0, Y1=340.0, Y2=280.0))
    curve.draw_eovt()
    ax = plt.gca()
    assert lines(ax) == [((1.25, 1.25), (340, 280), 1, "-", "#03B566")]
    data = curve.getdata()
    vt = interpolate.pchip(data["X"], data["Y"])(1.25)
    assert texts(ax) == [(1.25, 340, "340.0"), (1.25, 280, "280.0"),
                         (0.01 * curve.xrange, 0.8 * curve.yrange, f"Vt: {vt:.2f}, (340.00, 280.00) in 1.25")]


def test_integral_window(small_db, accessor, edit_db, figure):
    path, orvo = small_db, accessor(small_db)
    curve = listed_curve(orvo)
    with edit_db(path) as con:
        con.execute("UPDATE Batch SET XRange = 20 WHERE BatchID = ?", (int(curve.batch_id),))
    curve = listed_curve(orvo)
    define(edit_db, path, curve, INTEGRAL, dict(EO_Rtth_Id=3, X1=1.0, X2=3.0, Limit1=300.0, Limit2=500.0),
           dict(EO_Rtth_Id=8, X1=0.0, X2=1.0, Limit1=1.0, Limit2=2.0))
    set_result(edit_db, path, curve, 3, XReference1=0.125)
    curve.draw_eointegral()
    ax = plt.gca()
    assert lines(ax) == [
        ((1.125, 3.125), (150, 150), 1, "--", "#E63C00"),
        ((1.125, 3.125), (250, 250), 1, "--", "#00B464"),
        ((1.125, 1.125), (0, 250), 1, "--", "gray"),
        ((3.125, 3.125), (0, 250), 1, "--", "gray"),
    ]
    assert texts(ax) == [(2.125, 155, "300.0"), (2.125, 255, "500.0"), (1.225, 0, "1.12"), (3.225, 0, "3.12")]


def test_integral_window_colours_follow_the_limits_not_the_heights(small_db, accessor, edit_db, figure):
    path, orvo = small_db, accessor(small_db)
    curve = listed_curve(orvo)
    define(edit_db, path, curve, INTEGRAL, dict(EO_Rtth_Id=3, X1=2.0, X2=4.0, Limit1=500.0, Limit2=300.0))
    set_result(edit_db, path, curve, 3, XReference1=-0.5)
    curve.draw_eointegral()
    ax = plt.gca()
    assert lines(ax) == [
        ((1.5, 3.5), (250, 250), 1, "--", "#E63C00"),
        ((1.5, 3.5), (150, 150), 1, "--", "#00B464"),
        ((1.5, 1.5), (0, 150), 1, "--", "gray"),
        ((3.5, 3.5), (0, 150), 1, "--", "gray"),
    ]
    assert [t for *_, t in texts(ax)] == ["500.0", "300.0", "1.5", "3.5"]


def test_integral_window_without_width_draws_nothing(small_db, accessor, edit_db, figure):
    path, orvo = small_db, accessor(small_db)
    curve = listed_curve(orvo)
    define(edit_db, path, curve, INTEGRAL, dict(EO_Rtth_Id=3, X1=2.0, X2=2.0, Limit1=300.0, Limit2=500.0))
    assert curve.draw_eointegral() is None
    assert figure.axes == []


@pytest.mark.parametrize("operation, code, axes_made", [
    ("draw_eomax", MAXIMUM, False), ("draw_eointegral", INTEGRAL, False),
    ("draw_eoht", LEVEL, True), ("draw_eovt", VALUE_AT_TIME, True),
])
def test_overlays_without_a_definition_draw_nothing(small_db, accessor, edit_db, figure, operation, code, axes_made):
    path, orvo = small_db, accessor(small_db)
    curve = listed_curve(orvo)
    define(edit_db, path, curve, code)
    assert getattr(curve, operation)() is None
    assert len(figure.axes) == axes_made
    assert all(not ax.get_lines() and not ax.texts for ax in figure.axes)


def test_two_vt_windows_draw_nothing(small_db, accessor, edit_db, figure):
    path, orvo = small_db, accessor(small_db)
    curve = listed_curve(orvo)
    row = dict(EO_Rtth_Id=2, X1=1.25, Y1=280.0, Y2=340.0)
    define(edit_db, path, curve, VALUE_AT_TIME, row, {**row, "EO_Rtth_Id": 6})
    curve.draw_eovt()
    assert lines(plt.gca()) == [] and texts(plt.gca()) == []


@pytest.mark.parametrize("operation, code, eo_id", [("draw_eomax", MAXIMUM, 1), ("draw_eointegral", INTEGRAL, 3)])
def test_windows_without_a_result_row_fail_before_drawing(small_db, accessor, edit_db, figure, operation, code, eo_id):
    path, orvo = small_db, accessor(small_db)
    curve = listed_curve(orvo)
    with edit_db(path) as con:
        con.execute("DELETE FROM ProcessData_EO WHERE CycleID = ? AND EOId = ?", (int(curve.cycle_id), eo_id))
    with pytest.raises(IndexError):
        getattr(curve, operation)()
    assert figure.axes == []


# -- integral text line ------------------------------------------------------------------------


def test_process_data_records_follow_the_rows(orvo, demo_db, pages):
    curve = listed_curve(orvo)
    records = curve.get_eoprocessdata()
    rows = query(demo_db, "SELECT * FROM ProcessData_EO"
                 " WHERE CycleID = ? AND ChannelNr = ?", int(curve.cycle_id), int(curve.channel_nr))
    assert [tuple(r) for r in records] == rows and type(records[0]).__name__ == "ProcessData_EO"


def test_integral_text_line_and_result(small_db, accessor, edit_db, figure):
    path, orvo = small_db, accessor(small_db)
    curve = listed_curve(orvo)
    define(edit_db, path, curve, INTEGRAL, dict(EO_Rtth_Id=3, X1=0.5, X2=2.25, Limit1=700.0, Limit2=900.0),
           dict(EO_Rtth_Id=3, X1=0.0, X2=9.0, Limit1=1.0, Limit2=2.0))
    eo_key, = query(path, "SELECT ProcessData_EO_ID FROM ProcessData_EO WHERE CycleID = ? AND ChannelNr = ?"
                    " AND EOId = 3", int(curve.cycle_id), int(curve.channel_nr))[0]
    with edit_db(path) as con:
        con.execute("UPDATE ProcessValue SET Value = 812.346 WHERE ProcessData_EO_ID = ?", (eo_key,))
        con.execute("UPDATE ProcessData_EO SET Result = 1.0 WHERE ProcessData_EO_ID = ?", (eo_key,))
    with edit_db(path) as con:
        con.execute("UPDATE Batch SET XRange = 10 WHERE BatchID = ?", (int(curve.batch_id),))
        con.execute("UPDATE ChannelInfo SET Range = 400 WHERE BatchID = ? AND ChannelNr = 1", (int(curve.batch_id),))
    result = curve.draw_eointegral2()
    assert result == (1, 812.346, (0.5, 2.25), (700.0, 900.0)) and type(result[0]) is int
    assert texts(plt.gca()) == [(0.1, 340.0, "Integral: 812.35, (700.00, 900.00) in (0.50, 2.25)")]


def test_integral_text_takes_the_first_result_with_an_integral_window(small_db, accessor, edit_db, figure, statements):
    path, orvo = small_db, accessor(small_db)
    curve = listed_curve(orvo)
    records = curve.get_eoprocessdata()
    # The maximum and Vt results come first and have no integral window; the
    # integral result is found after them, and no record after it is looked at.
    assert [r.EOId for r in records] == [1, 2, 3]
    log = statements(curve)
    assert curve.draw_eointegral2()[1] == query(path, "SELECT Value FROM ProcessValue WHERE ProcessData_EO_ID = ?",
                                                records[2].ProcessData_EO_ID)[0][0]
    assert sum("ProcessDataStatic" in sql for sql in log) == 3


def test_integral_text_without_results_draws_nothing(small_db, accessor, edit_db, figure):
    path, orvo = small_db, accessor(small_db)
    curve = listed_curve(orvo)
    define(edit_db, path, curve, INTEGRAL)
    assert curve.draw_eointegral2() is None and texts(plt.gca()) == []
    with edit_db(path) as con:
        con.execute("DELETE FROM ProcessData_EO WHERE CycleID = ?", (int(curve.cycle_id),))
    assert curve.get_eoprocessdata() == [] and curve.draw_eointegral2() is None


# -- the whole page -----------------------------------------------------------------------------


def test_page_overlays_in_order_over_the_body(orvo, figure, fresh_counts):
    curve = listed_curve(orvo)
    curve.draw_all()
    ax = plt.gca()
    body, window, level, vt = 1, 4, 1, 1
    assert len(ax.get_lines()) == body + window + level + vt
    assert [t.get_text().split(":")[0] for t in ax.texts if t.get_position()[0] == 0.01 * curve.xrange] == [
        "Production Order", "GoodParts", "Vt", "Integral"]
    assert [p for *p, t in texts(ax) if t.startswith(("Vt", "Integral"))] == [
        [0.01 * curve.xrange, 0.8 * curve.yrange], [0.01 * curve.xrange, 0.85 * curve.yrange]]


@pytest.mark.parametrize("keypoint, drawn", [(True, True), (1, True), (False, False), (2, False), ("yes", False)])
def test_key_points_on_request(orvo, figure, keypoint, drawn):
    curve = listed_curve(orvo)
    curve.draw_all(keypoint=keypoint)
    markers = [ln for ln in plt.gca().get_lines() if ln.get_marker() == "o"]
    assert len(markers) == drawn
    if drawn:
        expected = curve.getkeypoints()
        assert np.array_equal(markers[0].get_xdata(), expected["X"])


def test_reference_curve_is_drawn_only_when_asked(orvo, figure):
    curve = listed_curve(orvo)
    other = listed_curve(orvo, cycle_nr=2)
    curve.draw_all(ref=int(other.cycle_id))
    assert curve.reference.cycle_id == other.cycle_id
    dashed, points = plt.gca().get_lines()[-2:]
    assert (dashed.get_linestyle(), dashed.get_color(), points.get_marker(), points.get_color()) == (
        "--", "gray", "o", "gray")
    assert np.array_equal(dashed.get_ydata(), other.getdata()["Y"])
    assert np.array_equal(points.get_xdata(), other.getkeypoints()["X"])
    plt.clf()
    before = len(curve.getdata())
    curve.draw_all()
    assert not any(ln.get_color() == "gray" and ln.get_marker() == "o" for ln in plt.gca().get_lines())
    assert len(curve.getdata()) == before


def test_reference_without_a_reference_draws_nothing(orvo, figure):
    assert listed_curve(orvo).draw_reference() is None and figure.axes == []
