// The library objects that the statement layer, the labelled results and the
// point tables use on every call (statements.cpp, rows.cpp, labels.cpp,
// decoder.cpp, curve/features.cpp), read from the module's bound names `np`,
// `pd` and `datetime` once and read again only when a script has rebound one
// of those names. `DatabaseError` and `Decimal` come from modules imported
// here (`pandas.io.sql`, `decimal`), which the module binds under no name.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

namespace py = pybind11;

namespace pelvaro::db {

struct Library {
    // the bound modules the objects below were read from
    py::object np_module, pd_module, datetime_module;
    // NumPy
    py::object int64;
    py::object float64;
    py::object float32;
    py::object bool_;
    py::object object_dtype;
    // pandas
    py::object read_sql;
    py::object database_error;  // pandas.io.sql.DatabaseError, the error read_sql raises
    py::object series;
    py::object data_frame;
    py::object index;
    py::object range_index;
    py::object timestamp;
    py::object nat;
    py::object to_datetime;
    py::object is_datetime64tz_dtype;
    // value types a database client delivers
    py::object decimal;
    py::object datetime;
};

// The objects as the bound names hold them now: the kept set while `np`, `pd`
// and `datetime` are the very objects it was read from, else a new set read
// from them. A caller holds the set it got for as long as it uses it; a set
// that was replaced is released when its last holder is done.
std::shared_ptr<const Library> library();

}  // namespace pelvaro::db
