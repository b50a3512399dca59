// The navigation objects VelaOrder, VelaBatch, VelaCycle and VelaCurve.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace pelvaro::curve {

// Creates the four classes, in this order, on the bases the module holds now.
void create_navigation_objects(py::module_& m);

}  // namespace pelvaro::curve
