// The curve state: the point table loaded once, the cursor and the intervals.
#include "curve/objects.hpp"
#include "ground/python.hpp"

namespace pelvaro::curve {

// The curve points, read from the database once and kept in `data`.
py::object getdata(py::object self) {
    if (!py::hasattr(self, "data")) self.attr("data") = self.attr("getcurvedata")();
    return self.attr("data");
}

void setcursorx(py::object self, py::object x0) { self.attr("x0") = x0; }
void setcursory(py::object self, py::object y0) { self.attr("y0") = y0; }

void setintervalx(py::object self, py::object x1, py::object x2) {
    self.attr("x1") = x1;
    self.attr("x2") = x2;
}

void setintervaly(py::object self, py::object y1, py::object y2) {
    self.attr("y1") = y1;
    self.attr("y2") = y2;
}

py::object getcursorx(py::object self) { return self.attr("x0"); }
py::object getcursory(py::object self) { return self.attr("y0"); }

py::object getintervalx(py::object self) {
    py::object x1 = self.attr("x1");
    return py::make_tuple(x1, self.attr("x2"));
}

py::object getintervaly(py::object self) {
    py::object y1 = self.attr("y1");
    return py::make_tuple(y1, self.attr("y2"));
}

// Cursor time and x interval from the evaluation objects of the batch's first cycle.
void setcursorbyeo(py::object self) {
    auto [t0, t1, t2] = unpack<3>(self.attr("getcursorbyeo")());
    self.attr("setcursorx")(t0);
    self.attr("setintervalx")(t1, t2);
}

}  // namespace pelvaro::curve
