// EO's operations. All arithmetic runs on the values the sample hands out (its
// own `mean()` and `std()`), through the interpreter's operators, so a NumPy
// array gives the population deviation and a pandas column the sample deviation.
#include "ground/python.hpp"
#include "report/eo.hpp"

namespace pelvaro::report {

namespace {

// `value` when it is not None, else the object's attribute `name`.
py::object given_or_attribute(const py::object& self, py::object value, const char* name) {
    return value.is_none() ? self.attr(name) : value;
}

// numerator / denominator; a zero denominator gives the IEEE-754 result
// (+inf, -inf or NaN) instead of an error or a warning.
py::object divide(const py::object& numerator, const py::object& denominator) {
    if (!truthy(denominator)) {
        const double n = numerator.cast<double>();
        const double d = denominator.cast<double>();
        return py::float_(n / d);
    }
    return numerator / denominator;
}

}  // namespace

void EO_init(py::object self, py::object tolerance, py::object sigma, py::object ma) {
    self.attr("data") = py::none();
    self.attr("tolerance") = truthy(tolerance) ? tolerance : self.attr("TOLERANCE");
    self.attr("sigma") = truthy(sigma) ? sigma : self.attr("SIGMA");
    self.attr("ma") = truthy(ma) ? ma : self.attr("MA");
}

py::object EO_call(py::object self, py::object data) {
    self.attr("data") = data;
    auto [ya, yb] = unpack<2>(self.attr("getlimit")());
    self.attr("ya") = ya;
    self.attr("yb") = yb;
    return self;
}

py::object getlimit(py::object self, py::object tolerance, py::object sigma, py::object ma) {
    py::object data = self.attr("data");
    tolerance = given_or_attribute(self, tolerance, "tolerance");
    sigma = given_or_attribute(self, sigma, "sigma");
    ma = given_or_attribute(self, ma, "ma");
    py::object mu = data.attr("mean")();
    py::object sd = data.attr("std")();
    py::object t = mu * tolerance + sd * sigma;
    py::object lower = mu - t;
    py::object upper = mu + t;
    py::object delta = mu * py::float_(0.01);
    py::object round = builtin("round");
    py::object ya = round((lower - delta) + ma);
    py::object yb = round((upper + delta) + ma);
    return py::make_tuple(ya, yb);
}

py::object getcpk(py::object self, py::object ya, py::object yb) {
    py::object data = self.attr("data");
    ya = given_or_attribute(self, ya, "ya");
    yb = given_or_attribute(self, yb, "yb");
    py::object sd = data.attr("std")();
    py::object mu = data.attr("mean")();
    py::object three_sd = py::int_(3) * sd;
    py::object cpu = divide(yb - mu, three_sd);
    py::object cpl = divide(mu - ya, three_sd);
    return cpl < cpu ? cpl : cpu;
}

py::object getcp(py::object self, py::object ya, py::object yb) {
    py::object data = self.attr("data");
    ya = given_or_attribute(self, ya, "ya");
    yb = given_or_attribute(self, yb, "yb");
    py::object sd = data.attr("std")();
    return divide(yb - ya, py::int_(6) * sd);
}

py::object getabstolerance(py::object self) {
    py::object ya = self.attr("ya");
    py::object yb = self.attr("yb");
    return (yb - ya) / py::int_(2);
}

py::object getcenter(py::object self) {
    py::object ya = self.attr("ya");
    py::object yb = self.attr("yb");
    return (ya + yb) / py::int_(2);
}

py::object getcl(py::object self) {
    py::object center = self.attr("center");
    return center - self.attr("ma");
}

py::object abstolerance(py::object self) { return self.attr("getabstolerance")(); }

py::object center(py::object self) { return self.attr("getcenter")(); }

// A zero half-width raises the interpreter's ZeroDivisionError (integer limits).
py::object getk(py::object self) {
    py::object ma = self.attr("ma");
    return ma / self.attr("abstolerance");
}

}  // namespace pelvaro::report
