// Member table of VelaCurve, in the order of definition.
#include "curve/objects.hpp"
#include "ground/python.hpp"

namespace pelvaro::curve {

// Registers the VelaCurve class on the module m; create_navigation_objects calls it last, after
// VelaOrder, VelaBatch and VelaCycle are bound. Each docstring begins with the call signature,
// then a line holding two dashes, then a blank line. CPython reads that layout as the text
// signature of a built-in callable. So the first line of each docstring has to name the same
// parameters, defaults and keyword-only marks as the py::arg list passed beside it. pybind11
// applies the py::arg values when the method is called, while the text is only what help() shows.
void create_curve(py::module_& m) {
    // One None object serves as the default of every optional argument below: channel_nr, the
    // times x, x1, x2 and t0 to t3, the level y, and eo_rtth_type. The bound functions test
    // is_none() on these to choose a fallback. getprocessdatastaticid, for one, checks its type
    // this way: on None it runs the query for every window type instead of the query for a single
    // type.
    const auto none = py::none();
    // Many bound functions reach each other by attribute name on self rather than by direct C++
    // calls. getfeature calls getpeak or getpeak1, getintegral and getvt. getpeak and getkeypoints
    // call getdata. The four eo getters call getprocessdatastaticid, and geteos calls geteomax,
    // geteovt and geteointegral. draw_keypoints calls getkeypoints, and a batch's geteovalues
    // calls setcursorbyeo, setcursorx, setintervalx and getfeature on each curve. Renaming an
    // entry here therefore raises AttributeError in those callers at run time; geteos does not
    // catch it, since it skips only IndexError. A Python subclass that overrides one of these
    // entries changes what the others return.
    ClassBuilder c("VelaCurve", {"VelaHub", "VelaDraw", "VelaReport"},
                   "VelaCurve(orvo, order_nr, batch_nr, cycle_nr, channel_nr=None)\n--\n\n"
                   "The curve of one cycle on one channel: times in seconds (xunit), values in the channel's unit "
                   "(yunit, bar for pressure).\nMeasures work on the PCHIP interpolation of the stored points; a time "
                   "or level left out falls back to the cursor x0, y0 or the interval x1, x2 (setcursorbyeo() sets "
                   "x0, x1, x2 from the evaluation objects).");
    // geteos calls geteomax, geteovt and geteointegral with no arguments. Their defaults, (1, 12),
    // (2, 1) and (3, 18), are thus the only window numbers and types it ever reports, and changing
    // a default here changes which window geteos shows. The type numbers 1, 12, 18 and 1002 are
    // also the ones no_definition labels in its IndexError text; any other type appears there only
    // as its number. In draw_keypoints and pdf_keypoints, show comes after py::kw_only(), so it
    // can be passed only by keyword. getkeypoints hands its tolerance unchanged to
    // approximate_polygon on raw (seconds, bar) pairs, so 0.5 bounds the distance in both units at
    // once.
    c.classmethod("save", &save,
                  "save(cls)\n--\n\n"
                  "Closes every PDF curve file (save_pdf), then writes the report workbooks (save_xlsx): the end of "
                  "a script's output. Returns None.")
        .init(&VelaCurve_init,
              "__init__(self, orvo, order_nr, batch_nr, cycle_nr, channel_nr=None)\n--\n\n"
              "The curve of that cycle on channel_nr (None or 0: the batch's default channel), as orvo(order_nr, "
              "batch_nr, cycle_nr, channel_nr) makes it.\nIndexError when a number or the channel does not exist.",
              py::arg("orvo"), py::arg("order_nr"), py::arg("batch_nr"), py::arg("cycle_nr"),
              py::arg("channel_nr") = none)
        .method("__call__", &VelaCurve_call, py::arg("channel_nr"),
                "__call__(self, channel_nr)\n--\n\nThe curve of the same cycle on another channel.")
        .method("setreference", &setreference,
                "setreference(self, /, *args)\n--\n\n"
                "Keeps as reference the curve on this channel of the cycle that orvo(*args) gives, and returns it: "
                "a CycleID as int (not a cycle number), or order, batch and cycle numbers.")
        // cursor and intervals
        .method("setcursorbyeo", &setcursorbyeo,
                "setcursorbyeo(self)\n--\n\n"
                "Sets the cursor x0 and the interval x1, x2 (seconds) from the Vt and integral results of cycle 1 "
                "of the batch on its default channel (getcursorbyeo()). Returns None.")
        .method("setintervalx", &setintervalx, py::arg("x1"), py::arg("x2"),
                "setintervalx(self, x1, x2)\n--\n\nSets the time interval x1, x2 (seconds).")
        .method("setintervaly", &setintervaly, py::arg("y1"), py::arg("y2"),
                "setintervaly(self, y1, y2)\n--\n\nSets the value interval y1, y2 (bar).")
        .method("setcursorx", &setcursorx, py::arg("x0"),
                "setcursorx(self, x0)\n--\n\nSets the cursor time x0 (seconds).")
        .method("setcursory", &setcursory, py::arg("y0"),
                "setcursory(self, y0)\n--\n\nSets the cursor level y0 (bar).")
        .method("getcursorx", &getcursorx,
                "getcursorx(self)\n--\n\nThe cursor time x0 (seconds); AttributeError when it was never set.")
        .method("getcursory", &getcursory,
                "getcursory(self)\n--\n\nThe cursor level y0 (bar); AttributeError when it was never set.")
        .method("getintervalx", &getintervalx,
                "getintervalx(self)\n--\n\n"
                "The time interval (x1, x2) in seconds; AttributeError when it was never set.")
        .method("getintervaly", &getintervaly,
                "getintervaly(self)\n--\n\nThe value interval (y1, y2) in bar; AttributeError when it was never set.")
        .method("getyrange", &getyrange,
                "getyrange(self)\n--\n\n"
                "(end of the value axis, unit) of this channel, e.g. (2000.0, 'bar'). IndexError when the batch has "
                "no ChannelInfo row for it.")
        .method("getdata", &getdata,
                "getdata(self)\n--\n\n"
                "The curve points, a DataFrame of X (seconds) and Y (bar), float32: read on the first call and kept "
                "in data.")
        .method("getkeypoints", &getkeypoints, py::arg("tolerance") = 0.5,
                "getkeypoints(self, tolerance=0.5)\n--\n\n"
                "The stored points that keep the curve's shape within tolerance (Ramer-Douglas-Peucker on seconds "
                "and bar, unscaled), first and last included: a DataFrame X, Y.")
        // measures on the PCHIP interpolant
        .method("fit", &fit,
                "fit(self)\n--\n\n"
                "A new PCHIP interpolant of Y over X (scipy.interpolate.pchip), continued beyond the first and last "
                "point.")
        .method("fitbyht", &fitbyht, py::arg("ht") = 0,
                "fitbyht(self, ht=0)\n--\n\nA new PCHIP interpolant of Y - ht over X: its roots cross the level ht.")
        .method("getroots", &getroots,
                "getroots(self)\n--\n\nThe times (seconds, ascending) where the interpolant crosses 0 (its roots()).")
        .method("getrootsbyht", &getrootsbyht, py::arg("ht") = 0,
                "getrootsbyht(self, ht=0)\n--\n\nThe times (seconds, ascending) where the curve crosses the level ht "
                "(bar).")
        .method("getyvalue", &getyvalue, py::arg("x"),
                "getyvalue(self, x)\n--\n\n"
                "The interpolated value (bar) at the time x (seconds): a 0-d NumPy array, an array for an array of "
                "times. TypeError for None.")
        .method("getxvalue", &getxvalue, py::arg("y"), py::arg("idx") = 0,
                "getxvalue(self, y, idx=0)\n--\n\n"
                "The time (seconds) of crossing number idx (0 first, -1 last) of the level y (bar). IndexError when "
                "there are fewer crossings.")
        .method("getintegral", &getintegral, py::arg("x1") = none, py::arg("x2") = none,
                "getintegral(self, x1=None, x2=None)\n--\n\n"
                "Series (Integral, x1, x2): the interpolant integrated from x1 to x2 (bar*s); None takes the "
                "interval x1, x2 (TypeError when it was never set).")
        .method("getaverage", &getaverage, py::arg("x1") = none, py::arg("x2") = none,
                "getaverage(self, x1=None, x2=None)\n--\n\n"
                "Series (Average, x1, x2): the integral divided by x2 - x1 (bar); None takes the interval x1, x2; "
                "NaN when x1 == x2.")
        .method("getvt", &getvt, py::arg("x") = none,
                "getvt(self, x=None)\n--\n\n"
                "Series (Vt, x): the interpolated value (bar) at the time x (seconds); None takes the cursor x0 "
                "(TypeError when it was never set).")
        .method("getht", &getht, py::arg("y") = none, py::arg("idx") = 0,
                "getht(self, y=None, idx=0)\n--\n\n"
                "The time (seconds) of crossing number idx of the level y (bar); None takes the cursor level y0. "
                "IndexError when there are fewer crossings.")
        .method("getht1", &getht1, py::arg("y") = none,
                "getht1(self, y=None)\n--\n\nThe time (seconds) of the first crossing of the level y (None: y0).")
        .method("getht2", &getht2, py::arg("y") = none,
                "getht2(self, y=None)\n--\n\n"
                "The time (seconds) of the second crossing of the level y (None: y0); IndexError when there is only "
                "one.")
        .method("getht0", &getht0, py::arg("y") = none,
                "getht0(self, y=None)\n--\n\n"
                "Seconds between the first two crossings of the level y (None: y0): how long the curve stays above "
                "a level it rises through once.")
        .method("getintervalbyht", &getintervalbyht, py::arg("y") = none,
                "getintervalbyht(self, y=None)\n--\n\n"
                "(first, second) crossing time (seconds) of the level y (None: y0); IndexError when there are fewer "
                "than two.")
        .method("setintervalbyht", &setintervalbyht, py::arg("y") = none,
                "setintervalbyht(self, y=None)\n--\n\n"
                "Sets the interval x1, x2 to the first two crossings of the level y (None: y0); unchanged on "
                "IndexError.")
        // peak and feature vector
        .method("getpeak", &getpeak,
                "getpeak(self)\n--\n\n"
                "Series (Y, X): the largest stored value (bar) and the time (seconds) of its first occurrence.")
        .method("getpeak1", &getpeak1,
                "getpeak1(self)\n--\n\n"
                "Series (Y, X): the maximum the monitoring system evaluated, Ymax and XatYmax of get_eo_max(); "
                "TypeError when the cycle has no maximum result.")
        .method("getfeature", &getfeature, py::arg("t0") = none, py::arg("t1") = none, py::arg("t2") = none,
                "getfeature(self, t0=None, t1=None, t2=None)\n--\n\n"
                "The feature vector, Series (Ypeak, Pchip, CIntegral): the peak, the value at t0, the integral from "
                "t1 to t2 (bar, bar, bar*s).\nNone takes the cursor x0 or the interval x1, x2.")
        .method("getfeature1", &getfeature1, py::arg("t0") = none, py::arg("t1") = none, py::arg("t2") = none,
                "getfeature1(self, t0=None, t1=None, t2=None)\n--\n\n"
                "As getfeature(), with the monitoring system's evaluated maximum (getpeak1()) as Ypeak.")
        .method("getfeature_entry", &getfeature_entry, py::arg("t0") = none, py::arg("t1") = none,
                py::arg("t2") = none, py::arg("t3") = none,
                "getfeature_entry(self, t0=None, t1=None, t2=None, t3=None)\n--\n\n"
                "As getfeature(t0, t1, t2); t3 is accepted and not used.")
        .method("getcycledata", &getcycledata,
                "getcycledata(self)\n--\n\n"
                "The cycle's row of Batch joined with CycleData, a one-row DataFrame (its first row is record).")
        // key points
        .method("draw_keypoints", &draw_keypoints, py::arg("tolerance") = 0.5, py::kw_only(),
                py::arg("show") = false,
                "draw_keypoints(self, tolerance=0.5, *, show=False)\n--\n\n"
                "Plots the curve and its key points at tolerance into the current figure; show=True also prints "
                "them. Returns None.")
        .method("pdf_keypoints", &pdf_keypoints, py::arg("path"), py::arg("job"), py::arg("tol") = 0.5,
                py::arg("pages") = 10, py::kw_only(), py::arg("show") = false,
                "pdf_keypoints(self, path, job, tol=0.5, pages=10, *, show=False)\n--\n\n"
                "Writes pages key-point pages into <path>/<[job-]job name>.pdf at tolerances tol, tol/10, "
                "tol/100, ...; path and job may be None.\nshow=True prints the first page's key points. Returns "
                "None.")
        // evaluation-object definitions
        .method("getprocessdatastaticid", &getprocessdatastaticid, py::arg("eo_rtth_id") = 0,
                py::arg("eo_rtth_type") = none,
                "getprocessdatastaticid(self, eo_rtth_id=0, eo_rtth_type=None)\n--\n\n"
                "The definitions (ProcessDataStatic rows) of evaluation object number eo_rtth_id of this batch and "
                "channel, a DataFrame; type None takes the types below 1000.")
        .method("geteomax", &geteomax, py::arg("eo_rtth_id") = 1, py::arg("eo_rtth_type") = 12,
                "geteomax(self, eo_rtth_id=1, eo_rtth_type=12)\n--\n\n"
                "(lower, upper) level (bar) of the maximum window number eo_rtth_id. IndexError when it is not "
                "defined.")
        .method("geteovt", &geteovt, py::arg("eo_rtth_id") = 2, py::arg("eo_rtth_type") = 1,
                "geteovt(self, eo_rtth_id=2, eo_rtth_type=1)\n--\n\n"
                "(lower, upper) bound (bar) of the Vt window number eo_rtth_id. IndexError when it is not defined.")
        .method("geteointegral", &geteointegral, py::arg("eo_rtth_id") = 3, py::arg("eo_rtth_type") = 18,
                "geteointegral(self, eo_rtth_id=3, eo_rtth_type=18)\n--\n\n"
                "(Limit1, Limit2) in bar*s of the integral window number eo_rtth_id. IndexError when it is not "
                "defined.")
        .method("geteoht", &geteoht, py::arg("eo_rtth_id") = 1, py::arg("eo_rtth_type") = 1002,
                "geteoht(self, eo_rtth_id=1, eo_rtth_type=1002)\n--\n\n"
                "The level (bar) of level line number eo_rtth_id. IndexError when it is not defined: "
                "getprocessdatastaticid(n, 1002) shows whether number n is.")
        .method("geteos", &geteos,
                "geteos(self)\n--\n\n"
                "([(lower, upper), ...], [names]) of the maximum, Vt and integral windows that are defined, named "
                "'最大值', '垂直阈值', '积分值': the eos and names of eowrite().");
    // Adds the class built above to the module m, once every member of the table has been listed
    // on c.
    c.bind(m);
}

}  // namespace pelvaro::curve
