// Key points of a curve: the stored points that keep its shape within a
// distance tolerance (Ramer-Douglas-Peucker), and their plot.
#include "curve/objects.hpp"
#include "ground/python.hpp"

namespace pelvaro::curve {

namespace {

py::list xy() {
    py::list columns;
    columns.append("X");
    columns.append("Y");
    return columns;
}

void plot(const py::object& pyplot, const py::object& table, const char* format) {
    pyplot.attr("plot")(table[py::str("X")], table[py::str("Y")], format);
}

}  // namespace

// Time and value are not scaled: one tolerance measures both. The kept rows
// keep their stored values and order.
py::object getkeypoints(py::object self, py::object tolerance) {
    py::object data = self.attr("getdata")();
    py::object coords = data[xy()].attr("to_numpy")();
    py::object kept = module_attr("measure").attr("approximate_polygon")(coords, py::arg("tolerance") = tolerance);
    return module_attr("pd").attr("DataFrame")(kept, py::arg("columns") = xy());
}

// The curve as a line and its key points as markers, on the current figure,
// in the next two colours of the axes colour cycle.
void draw_keypoints(py::object self, py::object tolerance, py::object show) {
    py::object data = self.attr("getdata")();
    py::object cdata = self.attr("getkeypoints")(tolerance);
    py::object pyplot = module_attr("plt");
    plot(pyplot, data, "-");
    plot(pyplot, cdata, "o");
    if (truthy(show)) self.attr("printpoints")(cdata);
}

}  // namespace pelvaro::curve
