// Evaluation statistics and the report base of the curve.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace pelvaro::report {

// Creates EO with its class constants and binds it in the module.
void create_eo(py::module_& m);

// Creates VelaReport with the report fields and the workbook writer.
void create_report(py::module_& m);

}  // namespace pelvaro::report
