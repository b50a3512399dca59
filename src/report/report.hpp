// Evaluation statistics and the report base of the curve.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>

namespace py = pybind11;

namespace pelvaro::report {

// Creates EO with its class constants and binds it in the module.
void create_eo(py::module_& m);

// Creates VelaReport with the report fields and the workbook writer.
void create_report(py::module_& m);

// Type code of the integral window among the evaluation objects.
constexpr int kIntegralWindow = 18;

// The ProcessData_EO records of a curve's cycle and channel, in server order
// (results.cpp).
py::object get_processdata_eo(py::object self);

// The first of `records` whose evaluation object has a definition of type
// `code` for the record's batch and channel, with that definition and the
// result's process values; nothing when none has one (results.cpp).
struct Match {
    py::object record, definition, values;
};
std::optional<Match> first_defined(py::handle con, py::handle records, int code);

}  // namespace pelvaro::report
