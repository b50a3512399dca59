// Point listings: the tab-separated listing on standard output and the point
// lines of the reference-curve file.
#include <pybind11/numpy.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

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

long long index_value(py::handle v) {
    PyObject* number = PyNumber_Index(v.ptr());
    if (number == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::int_>(number).cast<long long>();
}

// Python's round(x, ndigits) for the rare negative ndigits.
double python_round(double x, long long ndigits) {
    return py::module_::import("builtins").attr("round")(x, ndigits).cast<double>();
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
    const long long per_line = index_value(n);
    const long long digits = index_value(precision);
    const int shown = digits < 0 ? 0 : static_cast<int>(digits);

    const ssize_t rows = std::min(xs->size(), ys->size());
    py::object write = py::module_::import("sys").attr("stdout").attr("write");
    std::string out = std::to_string(rows) + "\n";
    auto x = xs->unchecked<1>();
    auto y = ys->unchecked<1>();
    for (ssize_t i = 0; i < rows; ++i) {
        for (double value : {x(i), y(i)}) {
            append_fixed(out, digits < 0 ? python_round(value, digits) : value, shown);
            out += '\t';
        }
        if (per_line == 0) {
            write(out);  // what came before the failing step stays written
            PyErr_SetString(PyExc_ZeroDivisionError, "integer modulo by zero");
            throw py::error_already_set();
        }
        if ((i + 1) % per_line == 0) out += '\n';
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
