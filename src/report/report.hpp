// Evaluation statistics, the sheet of monitoring settings and the report base
// of the curve.
#pragma once

#include <pybind11/pybind11.h>

#include "database/rows.hpp"
#include "database/statements.hpp"

#include <optional>

namespace py = pybind11;

namespace pelvaro::report {

// Creates EO with its class constants and members and binds it in the module (eo.cpp).
void create_eo(py::module_& m);

// Creates VelaReport with the report fields, the workbook writer and its members (report.cpp).
void create_report(py::module_& m);

// Defines the module functions writeheader, writerow and eowrite (sheet.cpp).
void define_sheet_writers(py::module_& m);

// -- EO: limits, CP and CPK of a sample (statistics.cpp) ---------------------------------

void eo_init(py::object self, py::object tolerance, py::object sigma, py::object ma);
py::object eo_call(py::object self, py::object data);
py::object getlimit(py::object self, py::object tolerance, py::object sigma, py::object ma);
py::object getcpk(py::object self, py::object ya, py::object yb);
py::object getcp(py::object self, py::object ya, py::object yb);
py::object getabstolerance(py::object self);
py::object getcenter(py::object self);
py::object getcl(py::object self);
py::object abstolerance(py::object self);
py::object center(py::object self);
py::object getk(py::object self);

// -- evaluation-object results of a curve's cycle (results.cpp) ---------------------------

py::object get_processdata_eo(py::object self);

// The first of `records` whose evaluation object has a definition of one type
// for the record's batch and channel (found by `lookup`, one of the
// `Eo...OfResult` statements), with that definition and the result's process
// values; nothing when none has one.
struct Match {
    py::object record;
    db::Rows definition, values;
};
std::optional<Match> first_defined(py::handle con, py::handle records, db::Stmt lookup);
py::object get_eo_integral(py::object self);
py::object get_eo_max(py::object self);
py::object get_eo_vt(py::object self);

// -- the report row and the report workbooks (report_row.cpp) ------------------------------

py::object report_row(py::object self, py::object path, py::object job, py::object t1, py::object t2,
                      py::object t0);
void save_xlsx(py::object cls);

}  // namespace pelvaro::report
