// Point listings: the tab-separated listing on standard output and the point
// lines of the reference-curve file.
#include <pybind11/numpy.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "ground/python.hpp"
#include "navigation/hub.hpp"

namespace pelvaro::navigation {

namespace {

using Column = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A column of the table as float64 values; nothing when it has no such column
// of numbers.
std::optional<Column> numbers(py::handle table, const char* name) {
    Column values = Column::ensure(table[py::str(name)]);
    if (!values || values.ndim() != 1) return std::nullopt;
    return values;
}

// x in fixed-point notation with `precision` decimals, as Python's "%.*f" writes
// round(x, precision): the exact binary value rounded half to even.
void append_fixed(std::string& out, double x, int precision) {
    if (std::isnan(x)) {
        out += "nan";
        return;
    }
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, "%.*f", precision, x);
    if (static_cast<size_t>(length) < sizeof buffer) {
        out.append(buffer, static_cast<size_t>(length));
        return;
    }
    const size_t start = out.size();  // a long number: write it in place
    out.resize(start + static_cast<size_t>(length) + 1);
    std::snprintf(&out[start], static_cast<size_t>(length) + 1, "%.*f", precision, x);
    out.resize(start + static_cast<size_t>(length));
}

// The value as a Python integer (its __index__), as the listing's "%" and
// "%.*f" take it.
py::int_ index_value(py::handle v) {
    return steal<py::int_>(PyNumber_Index(v.ptr()));
}

// The integer as a long long, or nothing when it does not fit in one.
std::optional<long long> fitting(const py::int_& v) {
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
    if (overflow != 0) return std::nullopt;
    if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
    return value;
}

// Python's round(x, ndigits) for the rare negative ndigits.
double python_round(double x, const py::int_& ndigits) {
    return builtin("round")(x, ndigits).cast<double>();
}

}  // namespace

void printpoints(py::object self, py::object data, py::object n, py::object precision) {
    if (data.is_none() && py::hasattr(self, "getdata")) data = self.attr("getdata")();
    std::optional<Column> xs, ys;
    try {
        xs = numbers(data, "X");
        ys = numbers(data, "Y");
    } catch (py::error_already_set&) {
    }
    if (!xs || !ys) return;  // a table without readable X and Y is listed as nothing
    const py::int_ per_line_value = index_value(n);
    const py::int_ digits_value = index_value(precision);
    // A count of points per line beyond long long is never reached: no line break.
    const std::optional<long long> per_line = fitting(per_line_value);
    // "%.*f" takes a C int as its precision and raises OverflowError beyond it.
    const std::optional<long long> digits = fitting(digits_value);
    const bool precision_fits = digits && *digits >= INT_MIN && *digits <= INT_MAX;
    const int shown = precision_fits && *digits > 0 ? static_cast<int>(*digits) : 0;

    const ssize_t rows = std::min(xs->size(), ys->size());
    py::object write = module_attr("sys").attr("stdout").attr("write");
    std::string out = std::to_string(rows) + "\n";
    // What came before a failing step stays written.
    const auto fail = [&](PyObject* type, const char* message) {
        write(out);
        PyErr_SetString(type, message);
        throw py::error_already_set();
    };
    auto x = xs->unchecked<1>();
    auto y = ys->unchecked<1>();
    for (ssize_t i = 0; i < rows; ++i) {
        if (!precision_fits) fail(PyExc_OverflowError, "Python int too large to convert to C int");
        for (double value : {x(i), y(i)}) {
            append_fixed(out, *digits < 0 ? python_round(value, digits_value) : value, shown);
            out += '\t';
        }
        if (per_line == 0LL) fail(PyExc_ZeroDivisionError, "integer modulo by zero");
        if (per_line && (i + 1) % *per_line == 0) out += '\n';
    }
    write(out);
}

std::string reference_point_lines(py::handle data) {
    std::optional<Column> xs = numbers(data, "X");
    std::optional<Column> ys = numbers(data, "Y");
    if (!xs || !ys) throw py::type_error("point table needs numeric columns X and Y");
    const ssize_t rows = std::min(xs->size(), ys->size());
    auto x = xs->unchecked<1>();
    auto y = ys->unchecked<1>();
    std::string out;
    out.reserve(static_cast<size_t>(rows) * 24);
    for (ssize_t i = 0; i < rows; ++i) {
        append_fixed(out, x(i), 6);
        out += ',';
        append_fixed(out, y(i), 6);
        out += '\n';
    }
    return out;
}

}  // namespace pelvaro::navigation
