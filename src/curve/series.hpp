// The labelled results of the curve's measures and features.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>

#include "database/labels.hpp"

namespace py = pybind11;

namespace pelvaro::curve {

// A pandas series of doubles labelled in order, as pandas makes it from the
// list of the values with dtype float64 (features.cpp).
py::object labelled_doubles(const db::Labels& labels, std::initializer_list<py::handle> values);

}  // namespace pelvaro::curve
