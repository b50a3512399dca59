// The labelled results of the curve's measures and features.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>

namespace py = pybind11;

namespace pelvaro::curve {

// A pandas series of doubles labelled in order (features.cpp).
py::object labelled_doubles(py::list values, std::initializer_list<const char*> labels);

}  // namespace pelvaro::curve
