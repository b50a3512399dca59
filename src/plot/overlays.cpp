// The evaluation windows drawn over a curve page: maximum window, level line,
// Vt window, integral window, and the integral result text line.
#include <optional>

#include "database/eo_results.hpp"
#include "ground/figure.hpp"
#include "ground/python.hpp"
#include "plot/draw.hpp"

namespace pelvaro::plot {

using db::Stmt;

namespace {

// The definitions of one type (`lookup`, one of the `Eo...s` statements) for
// the curve's batch and channel, in server order.
db::Rows definitions(const py::object& self, Stmt lookup) {
    py::object con = self.attr("con");
    py::object batch_id = self.attr("batch_id");
    return db::fetch(con, lookup, {batch_id, self.attr("channel_nr")});
}

// A window of the first definition of one type, with the cycle's result rows of
// that evaluation object; nothing when the batch and channel define none.
struct Window {
    db::Rows definition, results;
};

std::optional<Window> first_window(const py::object& self, Stmt lookup) {
    db::Rows found = definitions(self, lookup);
    if (found.size() == 0) return std::nullopt;
    py::object con = self.attr("con");
    py::object channel_nr = self.attr("channel_nr");
    py::object cycle_id = self.attr("record")[py::str("CycleID")];
    db::Rows results =
        db::fetch(con, Stmt::EoResultOfDefinition, {cycle_id, channel_nr, found.value("EO_Rtth_Id")});
    return Window{std::move(found), std::move(results)};
}

// One line from two x values and two y values, with its properties, added to the axes.
void add_line(const py::object& axes, py::object xa, py::object xb, py::object ya, py::object yb,
              const py::kwargs& properties) {
    py::object line = module_attr("Line2D")(py::make_tuple(xa, xb), py::make_tuple(ya, yb), **properties);
    axes.attr("add_line")(line);
}

py::kwargs properties(const char* colour, const char* style = nullptr) {
    py::kwargs kw;
    kw["linewidth"] = 1;
    if (style) kw["linestyle"] = style;
    kw["color"] = colour;
    return kw;
}

py::object round2(const py::object& value) { return builtin("round")(value, 2); }

// One level of a window: a line across it and a label 5 value units above the
// line in its middle.
struct Level {
    py::object y, label;
    const char* colour;
    const char* style;
};

// A window from x1 to x2: its two levels, then gray dashed sides from `foot` to
// `top`, then each side's time rounded to two decimals, a two-hundredth of the
// x range to its right at the height `at`.
void draw_window(const py::object& self, py::object x1, py::object x2, const Level& low, const Level& high,
                 py::object foot, py::object top, py::object at) {
    py::object five = py::int_(5);
    py::object xm = (x1 + x2) / py::int_(2);
    py::object xmax = self.attr("xrange");
    py::object dx = xmax / py::int_(200);
    py::object axes = module_attr("plt").attr("gca")();
    for (const Level* level : {&low, &high})
        add_line(axes, x1, x2, level->y, level->y, properties(level->colour, level->style));
    for (const Level* level : {&low, &high}) axes.attr("text")(xm, level->y + five, level->label, as_written());
    for (const py::object& x : {x1, x2}) add_line(axes, x, x, foot, top, properties("gray", "--"));
    for (const py::object& x : {x1, x2}) axes.attr("text")(x + dx, at, round2(x), as_written());
}

}  // namespace

void draw_eomax(py::object self) {
    std::optional<Window> window = first_window(self, Stmt::EoMaxWindows);
    if (!window) return;
    const db::Rows& d = window->definition;
    py::object reference = window->results.value("XReference1");
    py::object x1 = d.value("X1") + reference;
    py::object x2 = d.value("X2") + reference;
    py::object y1 = d.value("Y1");
    py::object y2 = d.value("Y2");
    py::object ym = (y1 + y2) / py::int_(2);
    draw_window(self, x1, x2, Level{y1, y1, "blue", nullptr}, Level{y2, y2, "red", nullptr}, y1, y2, ym);
}

void draw_eoht(py::object self) {
    py::object xmax = py::tuple(self.attr("getxrange")())[0];
    py::object axes = module_attr("plt").attr("gca")();
    db::Rows found = definitions(self, Stmt::EoLevelLines);
    if (found.size() == 0) return;
    py::object y1 = found.value("Y1");
    add_line(axes, py::int_(0), xmax, y1, y1, properties("gray", "--"));
}

void draw_eovt(py::object self) {
    py::object plt = module_attr("plt");
    py::object axes = plt.attr("gca")();
    db::Rows found = definitions(self, Stmt::EoVtWindows);
    // Drawn only when the batch and channel define exactly one Vt window.
    if (found.size() != 1) return;
    py::object x1 = found.value("X1");
    py::object x2 = x1;
    py::object y1 = found.value("Y1");
    py::object y2 = found.value("Y2");
    add_line(axes, x1, x2, y1, y2, properties("#03B566"));
    py::object xm = (x1 + x2) / py::int_(2);
    axes.attr("text")(xm, y1, y1, as_written());
    axes.attr("text")(xm, y2, y2, as_written());
    py::object vt = self.attr("getvt")(x1)[py::str("Vt")];
    py::object xmax = self.attr("xrange"), ymax = self.attr("yrange");
    plt.attr("text")(py::float_(0.01) * xmax, py::float_(0.8) * ymax,
                     format("Vt: %.2f, (%.2f, %.2f) in %.2f", py::make_tuple(vt, y1, y2, x1)), as_written());
}

void draw_eointegral(py::object self) {
    std::optional<Window> window = first_window(self, Stmt::EoIntegralWindows);
    if (!window) return;
    const db::Rows& d = window->definition;
    py::object x1 = d.value("X1");
    py::object x2 = d.value("X2");
    py::object limit1 = d.value("Limit1");
    py::object limit2 = d.value("Limit2");
    py::object width = x2 - x1;
    // A window without width has no level whose rectangle holds a limit.
    if (!truthy(width)) return;
    py::object level1 = limit1 / width, level2 = limit2 / width;
    py::object shift = window->results.value("XReference1");
    x1 = x1 + shift;
    x2 = x2 + shift;
    draw_window(self, x1, x2, Level{level1, limit1, "#E63C00", "--"}, Level{level2, limit2, "#00B464", "--"},
                py::int_(0), level2, py::int_(0));
}

py::object get_eoprocessdata(py::object self) {
    py::object con = self.attr("con");
    py::object cycle_id = self.attr("cycle_id");
    return db::processdata_records(con, cycle_id, self.attr("channel_nr"));
}

py::object draw_eointegral2(py::object self) {
    py::object xmax = py::tuple(self.attr("getxrange")())[0];
    py::object ymax = py::tuple(self.attr("getyrange")())[0];
    py::object con = self.attr("con");
    std::optional<db::Match> match =
        db::first_defined(con, self.attr("get_eoprocessdata")(), Stmt::EoIntegralOfResult);
    if (!match) return py::none();
    py::object result = builtin("int")(match->record.attr("Result"));
    py::object value = match->values.value("Value");
    const db::Rows& d = match->definition;
    py::tuple interval = py::make_tuple(d.value("X1"), d.value("X2"));
    py::tuple limits = py::make_tuple(d.value("Limit1"), d.value("Limit2"));
    module_attr("plt").attr("text")(
        py::float_(0.01) * xmax, py::float_(0.85) * ymax,
        format("Integral: %.2f, (%.2f, %.2f) in (%.2f, %.2f)",
               py::make_tuple(value, limits[0], limits[1], interval[0], interval[1])),
        as_written());
    return py::make_tuple(result, value, interval, limits);
}

}  // namespace pelvaro::plot
