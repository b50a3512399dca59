// The labelled limit line and the cluster plots. They draw into the current
// axes of the current figure and leave preparing, saving, showing and clearing
// the figure to the caller.
#include <optional>
#include <string>

#include "cluster/cluster.hpp"
#include "ground/figure.hpp"
#include "ground/python.hpp"

namespace pelvaro::cluster {

using namespace pybind11::literals;

namespace {

// n of samples as a percentage, computed as Python computes n / samples * 100.
double percent(py::ssize_t n, py::ssize_t samples) {
    return static_cast<double>(n) / static_cast<double>(samples) * 100;
}

// Rows of the point array chosen by a mask: x values clipped at MAX_SECONDS,
// y values as they are, with count, centre and share of all rows.
struct PlottedSet {
    py::object x, y;
    py::ssize_t n = 0;
    py::object cx, cy;
    double share = 0;

    PlottedSet(const py::object& points, const py::object& mask, py::ssize_t samples) {
        y = points[py::make_tuple(mask, 1)];
        n = py::len(y);
        if (n == 0) return;
        x = points[py::make_tuple(mask, 0)].attr("clip")("max"_a = module_attr("MAX_SECONDS"));
        cx = x.attr("mean")();
        cy = y.attr("mean")();
        share = percent(n, samples);
    }

    py::str label(const char* name) const {
        return py::str("{} {:d} {:6.2f} {:.2f}, {:.2f}%").format(name, n, cx, cy, share);
    }
};

enum class Figures { CpAndCpk, CpkOnly };

// What one plot is drawn from. `eo` may be None until group A makes one.
struct ClusterPlot {
    py::object df, y_db, fieldy, fieldx, eo;
    std::optional<std::pair<py::object, py::object>> limits;  // ya, yb
    Figures figures;
};

// Scatters one group with its centre marker.
void scatter_group(const py::object& plt, const PlottedSet& group, const char* name, const char* colour,
                   const char* marker, const char* centre_colour_key) {
    plt.attr("scatter")(group.x, group.y, "s"_a = 10, "c"_a = colour, "marker"_a = marker,
                        "label"_a = group.label(name));
    py::dict centre;
    centre["marker"] = marker;
    centre[centre_colour_key] = "darkblue";
    plt.attr("scatter")(group.cx, group.cy, **centre);
}

void scatter_overlay(const py::object& plt, const PlottedSet& overlay, const char* name, const char* colour) {
    if (overlay.n == 0) return;
    plt.attr("scatter")(overlay.cx, overlay.cy, "s"_a = 50, "c"_a = colour, "marker"_a = py::make_tuple(6, 1),
                        "alpha"_a = 0.8, "facecolor"_a = "none", "label"_a = overlay.label(name));
}

// Labels that are not one per table row fail with ValueError, before anything is drawn.
void check_labels(const py::object& labels, py::ssize_t samples) {
    const py::ssize_t ndim = labels.attr("ndim").cast<py::ssize_t>();
    if (ndim == 1 && static_cast<py::ssize_t>(py::len(labels)) == samples) return;
    const std::string given = ndim == 0 ? std::string("are a single value")
                              : ndim == 1 ? "have length " + std::to_string(py::len(labels))
                                          : "have shape " + py::str(labels.attr("shape")).cast<std::string>();
    throw py::value_error("draw_cluster needs one label per table row: the table has " + std::to_string(samples) +
                          " rows, the labels " + given);
}

void draw(ClusterPlot p) {
    py::object np = module_attr("np");
    py::object plt = module_attr("plt");
    py::object op = py::module_::import("operator");
    const py::ssize_t samples = py::len(p.df);
    check_labels(np.attr("asarray")(p.y_db), samples);

    py::list columns;
    columns.append(p.fieldx);
    columns.append(p.fieldy);
    py::object points = np.attr("array")(p.df.attr("loc")[py::make_tuple(all_rows(), columns)]);
    py::object y_db = np.attr("asarray")(p.y_db);

    PlottedSet a(points, np.attr("equal")(y_db, 0), samples);
    if (a.n > 0) {
        if (p.eo.is_none()) {
            p.eo = module_attr("EO")();
            p.eo(a.y);
            p.limits.emplace(p.eo.attr("ya"), p.eo.attr("yb"));
        }
        const auto& [ya, yb] = *p.limits;
        py::object ax = plt.attr("gca")();
        py::object x0 = a.x.attr("min")();
        py::object draw_line = module_attr("draw_line");
        draw_line(ax, x0, ya, module_attr("MAX_SECONDS"), ya);
        draw_line(ax, x0, yb, module_attr("MAX_SECONDS"), yb);

        py::object cpk = p.eo.attr("getcpk")();
        py::object cp = p.figures == Figures::CpAndCpk ? p.eo.attr("getcp")() : py::none();
        py::object column = p.df[p.fieldy];
        py::object inside = op.attr("and_")(op.attr("lt")(ya, column), op.attr("lt")(column, yb));
        const py::ssize_t ok = py::len(p.df.attr("loc")[inside]);
        const py::ssize_t ng = samples - ok;
        const double ok_share = percent(ok, samples);
        const double ng_share = percent(ng, samples);
        py::str title = p.figures == Figures::CpAndCpk
            ? py::str("EO: {}({} to {});  CP {:.2f} CPK {:.2f}(Samples {}, OK {} {:.2f}%, NG {} {:.2f}%)")
                  .format(p.fieldy, ya, yb, cp, cpk, samples, ok, ok_share, ng, ng_share)
            : py::str("EO: {}({} to {});  CPK {:.2f}(Samples {}, OK {} {:.2f}%, NG {} {:.2f}%)")
                  .format(p.fieldy, ya, yb, cpk, samples, ok, ok_share, ng, ng_share);
        plt.attr("title")(title, as_written());

        scatter_group(plt, a, "A", "lightgreen", "s", "c");
    }

    PlottedSet b(points, np.attr("equal")(y_db, -1), samples);
    if (b.n > 0) scatter_group(plt, b, "B", "red", "*", "color");

    // Without limits (no EO given and no normal population) there is nothing
    // to lie beyond, so neither overlay is drawn.
    if (p.limits) {
        const auto& [ya, yb] = *p.limits;
        py::object y = points[py::make_tuple(all_rows(), 1)];
        scatter_overlay(plt, PlottedSet(points, np.attr("less_equal")(y, ya), samples), "I", "cyan");
        scatter_overlay(plt, PlottedSet(points, np.attr("greater_equal")(y, yb), samples), "II", "brown");
    }

    plt.attr("xlabel")("Time(s)", as_written());
    const bool integral = p.fieldy.equal(py::str("CIntegral")) || p.fieldy.equal(py::str("Integral"));
    plt.attr("ylabel")(integral ? py::str("{}(bar*s)").format(p.fieldy) : py::str("Pessure(bar)"),
                       as_written());
    py::object legend =
        plt.attr("legend")("loc"_a = 3, "bbox_to_anchor"_a = py::make_tuple(0.02, 0.1), "framealpha"_a = 0.8);
    legend_as_written(legend);
}

}  // namespace

py::object draw_line(py::object ax, py::object x1, py::object y1, py::object x2, py::object y2, py::object color,
                     py::object linestyle) {
    const py::int_ two(2);
    py::object cx = (x1 + x2) / two;
    py::object cy = (y1 + y2) / two;
    py::object line = module_attr("Line2D")(py::make_tuple(x1, x2), py::make_tuple(y1, y2), "linewidth"_a = 1,
                                            "color"_a = color, "linestyle"_a = linestyle);
    ax.attr("add_line")(line);
    ax.attr("text")(cx, y1, y1, as_written());
    ax.attr("text")(cx, y2, y2, as_written());
    return py::make_tuple(cx, cy);
}

py::object draw_cluster(py::object df, py::object y_db, py::object fieldy, py::object fieldx, py::object eo) {
    if (fieldx.is_none()) fieldx = py::str("Seconds");
    ClusterPlot p{df, y_db, fieldy, fieldx, eo, std::nullopt, Figures::CpAndCpk};
    if (!eo.is_none()) p.limits.emplace(eo.attr("ya"), eo.attr("yb"));
    draw(std::move(p));
    return py::bool_(true);
}

py::object draw_dbscan3(py::object df, py::object findex, py::object eps, py::object min_samples,
                        py::object metric, py::object eo) {
    py::object fields = module_attr("_fields");
    py::object copy = restricted_copy(df, fields);
    py::object search = make_search(eps, min_samples, metric);
    py::object fieldx = fields[py::int_(0)];
    if (eo.is_none())
        throw py::type_error("draw_dbscan3 needs eo=EO(...), whose limits ya and yb it draws: for example "
                             "eo=pelvaro.EO()(table[\"Ypeak\"]); got eo=None");
    py::object ya = eo.attr("ya");
    py::object yb = eo.attr("yb");
    py::object labels = vote(copy, fields, fieldx, search);
    py::object fieldy = fields[findex];
    draw(ClusterPlot{copy, labels, fieldy, fieldx, eo, std::make_pair(ya, yb), Figures::CpkOnly});
    return py::make_tuple(retained(copy, labels), ya, yb);
}

}  // namespace pelvaro::cluster
