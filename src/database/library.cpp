#include "database/library.hpp"

#include "ground/python.hpp"

namespace pelvaro::db {

namespace {

PyObject* keep(py::object value) { return value.release().ptr(); }

Library load() {
    py::object np = module_attr("np");
    py::object pd = module_attr("pd");
    py::module_ sqlite3 = py::module_::import("sqlite3");
    Library lib{};
    lib.int64 = keep(np.attr("int64"));
    lib.float64 = keep(np.attr("float64"));
    lib.float32 = keep(np.attr("float32"));
    lib.bool_ = keep(np.attr("bool_"));
    lib.object_dtype = keep(np.attr("dtype")("O"));
    lib.read_sql = keep(pd.attr("read_sql"));
    lib.database_error = keep(py::module_::import("pandas.io.sql").attr("DatabaseError"));
    lib.series = keep(pd.attr("Series"));
    lib.data_frame = keep(pd.attr("DataFrame"));
    lib.index = keep(pd.attr("Index"));
    lib.range_index = keep(pd.attr("RangeIndex"));
    lib.from_records = keep(pd.attr("DataFrame").attr("from_records"));
    lib.timestamp = keep(pd.attr("Timestamp"));
    lib.nat = keep(pd.attr("NaT"));
    lib.to_datetime = keep(pd.attr("to_datetime"));
    lib.is_datetime64tz_dtype = keep(pd.attr("api").attr("types").attr("is_datetime64tz_dtype"));
    lib.decimal = keep(py::module_::import("decimal").attr("Decimal"));
    lib.datetime = keep(module_attr("datetime").attr("datetime"));
    lib.sqlite_connection = keep(sqlite3.attr("Connection"));
    lib.sqlite_cursor = keep(sqlite3.attr("Cursor"));
    return lib;
}

}  // namespace

const Library& library() {
    static const Library* lib = nullptr;
    if (lib == nullptr) lib = new Library(load());
    return *lib;
}

}  // namespace pelvaro::db
