// The peak of a curve and its feature vector.
#include "curve/objects.hpp"
#include "curve/series.hpp"
#include "ground/python.hpp"

#include <pybind11/numpy.h>

#include <cmath>
#include <optional>

#include "database/library.hpp"

namespace pelvaro::curve {

namespace {

py::object series(py::list values, std::initializer_list<const char*> labels, py::object dtype) {
    py::list index;
    for (const char* label : labels) index.append(label);
    return py::handle(db::library().series)(values, py::arg("index") = index, py::arg("dtype") = dtype);
}

py::object first_entry(const py::object& labelled) { return labelled.attr("iloc")[py::int_(0)]; }

// Peak value, value at t0 and integral from t1 to t2, measured in the order
// peak, integral, value; a null time falls back inside getvt and getintegral.
py::object feature(const py::object& self, const char* peak_operation, const py::object& t0, const py::object& t1,
                   const py::object& t2) {
    py::object peak = self.attr(peak_operation)();
    py::object integral = self.attr("getintegral")(t1, t2);
    py::object value = self.attr("getvt")(t0);
    py::list entries;
    entries.append(first_entry(peak));
    entries.append(first_entry(value));
    entries.append(first_entry(integral));
    return labelled_doubles(entries, {"Ypeak", "Pchip", "CIntegral"});
}

}  // namespace

py::object labelled_doubles(py::list values, std::initializer_list<const char*> labels) {
    return series(values, labels, py::str("float64"));
}

namespace {

// The peak of a point table as the decoder makes it (a DataFrame of columns X
// and Y, float32, row labels 0 to n-1), read straight from its values: the
// first largest Y, NaN skipped, as idxmax finds it. Nothing for any other
// table, or one without a number in Y, which pandas then handles.
std::optional<py::object> stored_peak(const py::object& data) {
    const db::Library& lib = db::library();
    if (reinterpret_cast<PyObject*>(Py_TYPE(data.ptr())) != lib.data_frame) return std::nullopt;
    py::object index = data.attr("index");
    if (reinterpret_cast<PyObject*>(Py_TYPE(index.ptr())) != lib.range_index) return std::nullopt;
    const auto is = [](py::object value, py::object expected) { return value.equal(expected); };
    if (!is(index.attr("start"), py::int_(0)) || !is(index.attr("step"), py::int_(1)))
        return std::nullopt;
    py::object columns = data.attr("columns");
    if (py::len(columns) != 2 || !is(columns[py::int_(0)], py::str("X")) || !is(columns[py::int_(1)], py::str("Y")))
        return std::nullopt;
    py::object values = data.attr("values");
    if (!py::isinstance<py::array_t<float>>(values)) return std::nullopt;
    py::array_t<float> points = py::reinterpret_borrow<py::array_t<float>>(values);
    if (points.ndim() != 2 || points.shape(1) != 2) return std::nullopt;
    auto p = points.unchecked<2>();
    py::ssize_t best = -1;
    for (py::ssize_t i = 0; i < p.shape(0); ++i) {
        const float y = p(i, 1);
        if (!std::isnan(y) && (best < 0 || y > p(best, 1))) best = i;
    }
    if (best < 0) return std::nullopt;
    py::array_t<float> peak(2);
    peak.mutable_at(0) = p(best, 1);
    peak.mutable_at(1) = p(best, 0);
    py::list labels;
    labels.append("Y");
    labels.append("X");
    py::object object_dtype = py::reinterpret_borrow<py::object>(lib.object_dtype);
    return py::handle(lib.series)(peak, py::arg("index") = py::handle(lib.index)(labels, py::arg("dtype") = object_dtype));
}

}  // namespace

// The largest stored Y and the X of its first occurrence, as stored.
py::object getpeak(py::object self) {
    py::object data = self.attr("getdata")();
    if (std::optional<py::object> peak = stored_peak(data)) return *peak;
    py::object row = data.attr("loc")[data[py::str("Y")].attr("idxmax")()];
    py::list values;
    values.append(row[py::str("Y")]);
    values.append(row[py::str("X")]);
    return series(values, {"Y", "X"}, py::none());
}

// The maximum as the monitoring installation evaluated it.
py::object getpeak1(py::object self) {
    py::object maximum = self.attr("get_eo_max")();
    py::list values;
    values.append(maximum[py::str("Ymax")]);
    values.append(maximum[py::str("XatYmax")]);
    return series(values, {"Y", "X"}, py::none());
}

py::object getfeature(py::object self, py::object t0, py::object t1, py::object t2) {
    return feature(self, "getpeak", t0, t1, t2);
}

py::object getfeature1(py::object self, py::object t0, py::object t1, py::object t2) {
    return feature(self, "getpeak1", t0, t1, t2);
}

py::object getfeature_entry(py::object self, py::object t0, py::object t1, py::object t2, py::object /*t3*/) {
    return feature(self, "getpeak", t0, t1, t2);
}

}  // namespace pelvaro::curve
