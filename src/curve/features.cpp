// The peak of a curve and its feature vector.
#include "curve/objects.hpp"
#include "curve/series.hpp"
#include "ground/python.hpp"

#include <pybind11/numpy.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "database/library.hpp"

namespace pelvaro::curve {

namespace {

const db::Labels kFeatureLabels{"Ypeak", "Pchip", "CIntegral"};
const db::Labels kPeakLabels{"Y", "X"};

// A series of the values as pandas makes it from their list, its type
// inferred from the values.
py::object series(const db::Labels& labels, std::initializer_list<py::handle> values) {
    py::list entries;
    for (py::handle value : values) entries.append(value);
    return db::library()->series(entries, py::arg("index") = labels.index());
}

py::object first_entry(const py::object& labelled) { return labelled.attr("iloc")[py::int_(0)]; }

// Peak value, value at t0 and integral from t1 to t2, measured in the order
// peak, integral, value; a null time falls back inside getvt and getintegral.
py::object feature(const py::object& self, const char* peak_operation, const py::object& t0, const py::object& t1,
                   const py::object& t2) {
    py::object peak = self.attr(peak_operation)();
    py::object integral = self.attr("getintegral")(t1, t2);
    py::object value = self.attr("getvt")(t0);
    return labelled_doubles(kFeatureLabels, {first_entry(peak), first_entry(value), first_entry(integral)});
}

// A value as NumPy stores it in a float64 array, for the kinds of value the
// measures give (floats, NumPy float64 and float32 scalars, plain integers,
// zero-dimensional float64 arrays); false for any other, which is left to
// NumPy itself.
bool stored_double(PyObject* v, const db::Library& lib, double& out) {
    PyTypeObject* type = Py_TYPE(v);
    if (type == &PyFloat_Type || reinterpret_cast<PyObject*>(type) == lib.float64.ptr()) {
        out = PyFloat_AS_DOUBLE(v);
        return true;
    }
    if (reinterpret_cast<PyObject*>(type) == lib.float32.ptr() || type == &PyLong_Type) {
        out = PyFloat_AsDouble(v);  // float32 widens exactly; an integer rounds to nearest
        if (out == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();  // an integer beyond the doubles: NumPy raises its own error
            return false;
        }
        return true;
    }
    if (py::isinstance<py::array>(v)) {
        py::array array = py::reinterpret_borrow<py::array>(v);
        if (array.ndim() != 0 || !array.dtype().is(py::dtype::of<double>())) return false;
        std::memcpy(&out, array.data(), sizeof out);
        return true;
    }
    return false;
}

}  // namespace

py::object labelled_doubles(const db::Labels& labels, std::initializer_list<py::handle> values) {
    const std::shared_ptr<const db::Library> lib = db::library();
    py::array_t<double> doubles(static_cast<py::ssize_t>(values.size()));
    double* out = doubles.mutable_data();
    for (py::handle value : values) {
        if (!stored_double(value.ptr(), *lib, *out++)) {
            py::list entries;
            for (py::handle v : values) entries.append(v);
            return lib->series(entries, py::arg("index") = labels.index(), py::arg("dtype") = py::str("float64"));
        }
    }
    return lib->series(doubles, py::arg("index") = labels.index());
}

namespace {

// The peak of a point table as the decoder makes it (a DataFrame of columns X
// and Y, float32, row labels 0 to n-1), read straight from its values: the
// first largest Y, NaN skipped, as idxmax finds it. Nothing for any other
// table, or one without a number in Y, which pandas then handles.
std::optional<py::object> stored_peak(const py::object& data) {
    const std::shared_ptr<const db::Library> lib = db::library();
    if (!lib->data_frame.is(py::type::handle_of(data))) return std::nullopt;
    py::object index = data.attr("index");
    if (!lib->range_index.is(py::type::handle_of(index))) return std::nullopt;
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
    return lib->series(peak, py::arg("index") = kPeakLabels.index());
}

}  // namespace

// The largest stored Y and the X of its first occurrence, as stored.
py::object getpeak(py::object self) {
    py::object data = self.attr("getdata")();
    if (std::optional<py::object> peak = stored_peak(data)) return *peak;
    py::object row = data.attr("loc")[data[py::str("Y")].attr("idxmax")()];
    return series(kPeakLabels, {row[py::str("Y")], row[py::str("X")]});
}

// The maximum as the monitoring installation evaluated it.
py::object getpeak1(py::object self) {
    py::object maximum = self.attr("get_eo_max")();
    return series(kPeakLabels, {maximum[py::str("Ymax")], maximum[py::str("XatYmax")]});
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
