// The peak of a curve and its feature vector.
#include "curve/objects.hpp"

namespace pelvaro::curve {

namespace {

py::object labelled(py::list values, std::initializer_list<const char*> labels) {
    py::list index;
    for (const char* label : labels) index.append(label);
    return py::module_::import("pandas").attr("Series")(values, py::arg("index") = index);
}

}  // namespace

// The largest stored Y and the X of its first occurrence.
py::object getpeak(py::object self) {
    py::object data = self.attr("getdata")();
    py::object row = data.attr("loc")[data[py::str("Y")].attr("idxmax")()];
    py::list values;
    values.append(row[py::str("Y")]);
    values.append(row[py::str("X")]);
    return labelled(values, {"Y", "X"});
}

}  // namespace pelvaro::curve
