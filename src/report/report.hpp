// VelaReport, the report base of the curve: the evaluation-object results of a
// curve's cycle and its report row. report.cpp holds the member table,
// results.cpp and report_row.cpp the members.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace pelvaro::report {

// Creates VelaReport with the report fields, the workbook writer and its
// members and binds it in the module.
void create_report(py::module_& m);

// -- evaluation-object results of the curve's cycle (results.cpp) -------------------------
py::object get_processdata_eo(py::object self);
py::object get_eo_integral(py::object self);
py::object get_eo_max(py::object self);
py::object get_eo_vt(py::object self);

// -- the report row and the report workbooks (report_row.cpp) ------------------------------
py::object report(py::object self, py::object path, py::object job, py::object t1, py::object t2, py::object t0);
void save_xlsx(py::object cls);

}  // namespace pelvaro::report
