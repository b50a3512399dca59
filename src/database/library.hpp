// The library objects that the statement layer uses on every statement, looked
// up once per process instead of once per statement.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace pelvaro::db {

// Strong references, taken on first use and deliberately never released: the
// interpreter may already be finalised when static objects are destroyed.
struct Library {
    // NumPy
    PyObject* int64;
    PyObject* float64;
    PyObject* float32;
    PyObject* bool_;
    PyObject* object_dtype;
    // pandas
    PyObject* read_sql;
    PyObject* database_error;  // pandas.io.sql.DatabaseError
    PyObject* series;
    PyObject* data_frame;
    PyObject* index;
    PyObject* range_index;
    PyObject* from_records;    // DataFrame.from_records
    PyObject* timestamp;
    PyObject* nat;
    PyObject* to_datetime;
    PyObject* is_datetime64tz_dtype;
    // value types a database client delivers
    PyObject* decimal;
    PyObject* datetime;
    // the embedded database's client
    PyObject* sqlite_connection;
    PyObject* sqlite_cursor;
};

const Library& library();

}  // namespace pelvaro::db
