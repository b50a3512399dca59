#include "database/library.hpp"

#include "ground/python.hpp"

namespace pelvaro::db {

namespace {

// Held by a leaked pointer: the interpreter may already be finalised when
// static objects are destroyed.
std::shared_ptr<const Library>* g_library = new std::shared_ptr<const Library>();

std::shared_ptr<const Library> load(py::object np, py::object pd, py::object datetime) {
    py::module_ sqlite3 = py::module_::import("sqlite3");
    auto lib = std::make_shared<Library>();
    lib->int64 = np.attr("int64");
    lib->float64 = np.attr("float64");
    lib->float32 = np.attr("float32");
    lib->bool_ = np.attr("bool_");
    lib->object_dtype = np.attr("dtype")("O");
    lib->read_sql = pd.attr("read_sql");
    lib->database_error = py::module_::import("pandas.io.sql").attr("DatabaseError");
    lib->series = pd.attr("Series");
    lib->data_frame = pd.attr("DataFrame");
    lib->index = pd.attr("Index");
    lib->range_index = pd.attr("RangeIndex");
    lib->timestamp = pd.attr("Timestamp");
    lib->nat = pd.attr("NaT");
    lib->to_datetime = pd.attr("to_datetime");
    lib->is_datetime64tz_dtype = pd.attr("api").attr("types").attr("is_datetime64tz_dtype");
    lib->decimal = py::module_::import("decimal").attr("Decimal");
    lib->datetime = datetime.attr("datetime");
    lib->sqlite_connection = sqlite3.attr("Connection");
    lib->sqlite_cursor = sqlite3.attr("Cursor");
    lib->np_module = std::move(np);
    lib->pd_module = std::move(pd);
    lib->datetime_module = std::move(datetime);
    return lib;
}

}  // namespace

std::shared_ptr<const Library> library() {
    std::shared_ptr<const Library> lib = *g_library;
    py::object np = module_attr("np");
    py::object pd = module_attr("pd");
    py::object datetime = module_attr("datetime");
    if (lib && lib->np_module.is(np) && lib->pd_module.is(pd) && lib->datetime_module.is(datetime)) return lib;
    lib = load(std::move(np), std::move(pd), std::move(datetime));
    *g_library = lib;  // another thread may have read the names anew meanwhile: the last one stays
    return lib;
}

}  // namespace pelvaro::db
