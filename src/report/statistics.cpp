// EO's operations. All arithmetic runs on the values the sample hands out (its
// own `mean()` and `std()`), through the interpreter's operators, so a NumPy
// array gives the population deviation and a pandas column the sample deviation.
#include "ground/python.hpp"
#include "report/eo.hpp"

#include <string>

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

// A limit that cannot be rounded (NaN or infinite) because of the sample
// raises the same type of error saying what is wrong with the sample: how many
// of its values are finite, NaN or infinite. Any other cause is left alone.
void explain_sample(py::error_already_set& error, const py::object& data) {
    size_t n = 0, finite = 0, nan = 0;
    try {
        py::object np = module_attr("np");
        py::object values = np.attr("asarray")(data, py::arg("dtype") = np.attr("float64"));
        n = py::len(values.attr("ravel")());
        finite = np.attr("count_nonzero")(np.attr("isfinite")(values)).cast<size_t>();
        nan = np.attr("count_nonzero")(np.attr("isnan")(values)).cast<size_t>();
    } catch (py::error_already_set&) {
        return;  // not numbers: the error as it is
    }
    const size_t infinite = n - finite - nan;
    const auto count = [](size_t k, const char* one, const char* many) {
        return std::to_string(k) + " " + (k == 1 ? one : many);
    };
    std::string text;
    if (infinite > 0)
        text = "EO limits need finite values: the sample holds " + count(infinite, "infinite value", "infinite values") +
               " (inf or -inf) among " + count(n, "value", "values");
    else if (n == 0)
        text = "EO limits need at least two finite values: the sample is empty";
    else if (finite < 2)
        text = "EO limits need at least two finite values: the sample has " +
               count(finite, "finite value", "finite values") + " among " + count(n, "value", "values") +
               (nan > 0 ? " (" + std::to_string(nan) + " NaN)" : "");
    else if (nan > 0)
        text = "EO limits need a sample without NaN: the sample has " + std::to_string(nan) + " NaN among " +
               count(n, "value", "values") + " (a NumPy array's mean and std count NaN; a pandas column skips it)";
    else
        return;
    PyErr_SetString(error.type().ptr(), text.c_str());
    throw py::error_already_set();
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
    py::object ya, yb;
    try {
        ya = round((lower - delta) + ma);
        yb = round((upper + delta) + ma);
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_ValueError) || e.matches(PyExc_OverflowError)) explain_sample(e, data);
        throw;
    }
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
