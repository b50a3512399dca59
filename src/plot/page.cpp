// The page body of a curve page: the curve on fixed axes, its peak, the title
// with the page tag, the two lines of cycle facts and the legend.

#include "ground/figure.hpp"
#include "ground/python.hpp"
#include "plot/draw.hpp"

namespace pelvaro::plot {

namespace {

py::object field(const py::object& record, const char* name) { return record[py::str(name)]; }

// The next page number of a result word: every word starts at 1.
py::object next_page(const py::object& self, const py::str& word) {
    py::object counter = self.attr("__class__").attr("hub_counts")[word];
    py::object next = builtin("next");
    py::object number = next(counter);
    if (number.equal(py::int_(0))) number = next(counter);
    return number;
}

}  // namespace

void draw_curvedata(py::object self) {
    py::object order_nr = self.attr("order_nr");
    py::object batch_nr = self.attr("batch_nr");
    py::object cycle_nr = self.attr("cycle_nr");
    py::object channel_nr = self.attr("channel_nr");

    // Every lookup comes before the first drawing call.
    py::object data = self.attr("getdata")();
    py::object x = data[py::str("X")];
    py::object y = data[py::str("Y")];
    py::tuple xrange(self.attr("getxrange")());
    py::tuple yrange(self.attr("getyrange")());
    py::tuple peak(self.attr("getpeak")());
    py::object seconds = self.attr("getseconds")();
    py::object xmax = xrange[0], ymax = yrange[0];
    py::object peak_value = peak[0], peak_time = peak[1];

    py::object plt = module_attr("plt");
    py::list limits;
    for (py::object v : {py::object(py::int_(0)), xmax, py::object(py::int_(0)), ymax}) limits.append(v);
    plt.attr("axis")(limits);
    plt.attr("xlabel")(format("Time(%s)", py::make_tuple(xrange[1])), as_written());
    plt.attr("ylabel")(format("Pessure(%s)", py::make_tuple(yrange[1])), as_written());

    py::object record = self.attr("record");
    py::str word = field(record, "TotalResult").equal(py::int_(1)) ? py::str("OK") : py::str("NG");
    py::str tag = format("%s %d", py::make_tuple(word, next_page(self, word)));
    plt.attr("title")(format("Cycle: %s,  Cycle Time: %s\t%s", py::make_tuple(cycle_nr, field(record, "Time"), tag)),
                      as_written());

    py::object left = py::float_(0.01) * xmax;
    plt.attr("text")(left, py::float_(0.95) * ymax,
                     format("Production Order: %s, Batch: %s", py::make_tuple(order_nr, batch_nr)), as_written());
    py::object good = field(record, "GoodParts");
    py::object bad = field(record, "BadParts");
    plt.attr("text")(left, py::float_(0.9) * ymax,
                     format("GoodParts: %s, BadParts: %s, Time interval: %s", py::make_tuple(good, bad, seconds)),
                     as_written());

    py::str colour = format("C%d", py::make_tuple(channel_nr - py::int_(1)));
    plt.attr("scatter")(peak_time, peak_value, py::arg("color") = colour);
    plt.attr("plot")(x, y, "-", py::arg("color") = colour,
                     py::arg("label") = format("Ch%d %.2f %.2f", py::make_tuple(channel_nr, peak_time, peak_value)));
    py::dict prop;
    prop["size"] = 8;
    py::object legend = plt.attr("legend")(py::arg("loc") = 1, py::arg("prop") = prop);
    legend_as_written(legend);
}

void draw_annotate(py::object self, py::object x0, py::object y0) {
    py::tuple peak(self.attr("getpeak")());
    if (x0.is_none()) x0 = peak[1];
    if (y0.is_none()) y0 = peak[0];
    py::object xmax = py::tuple(self.attr("getxrange")())[0];
    py::object ymax = py::tuple(self.attr("getyrange")())[0];
    py::object axes = module_attr("plt").attr("gca")();
    py::dict arrow;
    arrow["facecolor"] = "black";
    arrow["shrink"] = 0.05;
    py::object twenty = py::float_(20.0);
    axes.attr("annotate")(format("%.2f", py::make_tuple(peak[0])), py::arg("xy") = py::make_tuple(x0, y0),
                          py::arg("xytext") = py::make_tuple(x0 + xmax / twenty, y0 + ymax / twenty),
                          py::arg("arrowprops") = arrow, as_written());
}

}  // namespace pelvaro::plot
