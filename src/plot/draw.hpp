// VelaDraw, the drawing base of the curve, with the process-wide PDF registry.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace pelvaro::plot {

void create_draw(py::module_& m);

}  // namespace pelvaro::plot
