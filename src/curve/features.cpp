// The peak of a curve and its feature vector.
#include "curve/objects.hpp"

namespace pelvaro::curve {

namespace {

py::object series(py::list values, std::initializer_list<const char*> labels, py::object dtype) {
    py::list index;
    for (const char* label : labels) index.append(label);
    return py::module_::import("pandas").attr("Series")(values, py::arg("index") = index, py::arg("dtype") = dtype);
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

// The largest stored Y and the X of its first occurrence, as stored.
py::object getpeak(py::object self) {
    py::object data = self.attr("getdata")();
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
