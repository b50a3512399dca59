// Measures of a curve on the PCHIP interpolant of its stored points: values at
// a time, level crossings, integrals and averages over an interval.
//
// Every interpolant is built anew from the curve's point table, and every step
// from one measure to another goes through the curve's own operations, so a
// subclass or a script that replaces one of them is heard by all the others.
#include "curve/objects.hpp"
#include "curve/series.hpp"
#include "ground/python.hpp"

namespace pelvaro::curve {

namespace {

const db::Labels kIntegralLabels{"Integral", "x1", "x2"};
const db::Labels kAverageLabels{"Average", "x1", "x2"};
const db::Labels kValueLabels{"Vt", "x"};

py::object pchip(py::handle x, py::handle y) { return module_attr("interpolate").attr("pchip")(x, y); }

// A null time, level or bound stands for the curve's own attribute `name` when
// the curve carries one; any other value, zero included, is used as given.
py::object given_or_attribute_if_present(const py::object& self, py::object value, const char* name) {
    if (value.is_none() && py::hasattr(self, name)) return self.attr(name);
    return value;
}

// The interpolant takes a null time for a missing value and answers NaN; a
// measure without a time must fail instead.
void require_number(const py::object& value) {
    if (value.is_none()) throw py::type_error("must be real number, not NoneType");
}

py::object integrate(const py::object& interpolant, const py::object& x1, const py::object& x2) {
    require_number(x1);
    require_number(x2);
    return interpolant.attr("integrate")(x1, x2);
}

// Lower bound, upper bound and the integral between them, as used after the
// fallback to the x interval.
struct Integral {
    py::object x1, x2, value;
};

Integral integral_of(const py::object& self, py::object x1, py::object x2) {
    x1 = given_or_attribute_if_present(self, x1, "x1");
    x2 = given_or_attribute_if_present(self, x2, "x2");
    py::object interpolant = self.attr("fit")();
    return {x1, x2, integrate(interpolant, x1, x2)};
}

py::object first_crossing(const py::object& self, const py::object& y) { return self.attr("getht1")(y); }
py::object second_crossing(const py::object& self, const py::object& y) { return self.attr("getht2")(y); }

}  // namespace

py::object fit(py::object self) {
    py::object points = self.attr("getdata")();
    return pchip(points[py::str("X")], points[py::str("Y")]);
}

// Y - ht is formed by the table library on the stored column, so its values
// stay in the column's precision.
py::object fitbyht(py::object self, py::object ht) {
    py::object points = self.attr("getdata")();
    py::object values = points[py::str("Y")];
    py::object shifted = values - ht;
    return pchip(points[py::str("X")], shifted);
}

py::object getroots(py::object self) { return self.attr("fit")().attr("roots")(); }

py::object getrootsbyht(py::object self, py::object ht) {
    return self.attr("fitbyht")(ht).attr("roots")();
}

py::object getyvalue(py::object self, py::object x) {
    py::object interpolant = self.attr("fit")();
    require_number(x);
    return interpolant(x);
}

py::object getxvalue(py::object self, py::object y, py::object idx) {
    py::object roots = self.attr("fitbyht")(y).attr("roots")();
    return roots[idx];
}

py::object getintegral(py::object self, py::object x1, py::object x2) {
    Integral integral = integral_of(self, x1, x2);
    return labelled_doubles(kIntegralLabels, {integral.value, integral.x1, integral.x2});
}

// Swapping the bounds changes the sign of the integral and of the length
// alike; equal bounds give NaN.
py::object getaverage(py::object self, py::object x1, py::object x2) {
    Integral integral = integral_of(self, x1, x2);
    py::object length = integral.x2 - integral.x1;
    py::object average = integral.value / length;
    return labelled_doubles(kAverageLabels, {average, integral.x1, integral.x2});
}

py::object getvt(py::object self, py::object x) {
    x = given_or_attribute_if_present(self, x, "x0");
    py::object values = self.attr("getyvalue")(x);
    py::float_ value(module_attr("np").attr("ravel")(values)[py::int_(0)]);
    return labelled_doubles(kValueLabels, {value, x});
}

py::object getht(py::object self, py::object y, py::object idx) {
    y = given_or_attribute_if_present(self, y, "y0");
    return self.attr("getxvalue")(y, idx);
}

py::object getht1(py::object self, py::object y) { return self.attr("getht")(y, 0); }
py::object getht2(py::object self, py::object y) { return self.attr("getht")(y, 1); }

py::object getht0(py::object self, py::object y) {
    py::object first = first_crossing(self, y);
    py::object second = second_crossing(self, y);
    return second - first;
}

py::object getintervalbyht(py::object self, py::object y) {
    py::object first = first_crossing(self, y);
    py::object second = second_crossing(self, y);
    return py::make_tuple(first, second);
}

// Both crossings are found before the interval changes, so a level with fewer
// than two crossings leaves it as it was.
void setintervalbyht(py::object self, py::object y) {
    py::object first = first_crossing(self, y);
    py::object second = second_crossing(self, y);
    self.attr("setintervalx")(first, second);
}

}  // namespace pelvaro::curve
