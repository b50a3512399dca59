// The evaluation-object results of one cycle and channel, and the definition
// that gives one of them its window: read by the report row and by the page
// overlays alike.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>

#include "database/statements.hpp"

namespace py = pybind11;

namespace pelvaro::db {

// One ProcessData_EO record per result row of the cycle and channel, the
// fields those of the result's columns in column order, of a record class
// made anew at every call as the module's `namedtuple` makes it (see
// record_class.hpp).
py::object processdata_records(py::handle con, py::handle cycle_id, py::handle channel_nr);

// The first of `records` whose evaluation object has a definition of one type
// for the record's batch and channel (found by `lookup`, one of the
// `Eo...OfResult` statements), with that definition and the result's process
// values; nothing when none has one.
struct Match {
    py::object record;
    Rows definition, values;
};
std::optional<Match> first_defined(py::handle con, py::handle records, Stmt lookup);

}  // namespace pelvaro::db
