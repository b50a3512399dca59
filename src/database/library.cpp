#include "database/library.hpp"

#include "ground/python.hpp"

namespace pelvaro::db {

namespace {

// Held by a leaked pointer: the interpreter may already be finalised when
// static objects are destroyed.
std::shared_ptr<const Library>* g_library = new std::shared_ptr<const Library>();

std::shared_ptr<const Library> load(py::object np, py::object pd, py::object datetime) {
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
    lib->np_module = std::move(np);
    lib->pd_module = std::move(pd);
    lib->datetime_module = std::move(datetime);
    return lib;
}

// The bound names the objects are read from, as interned texts made at the
// first use and never released.
struct Names {
    PyObject* np = PyUnicode_InternFromString("np");
    PyObject* pd = PyUnicode_InternFromString("pd");
    PyObject* datetime = PyUnicode_InternFromString("datetime");
};

}  // namespace

std::shared_ptr<const Library> library() {
    static const Names* names = new Names();
    std::shared_ptr<const Library> lib = *g_library;
    py::object np = module_attr(names->np);
    py::object pd = module_attr(names->pd);
    py::object datetime = module_attr(names->datetime);
    if (lib && lib->np_module.is(np) && lib->pd_module.is(pd) && lib->datetime_module.is(datetime)) return lib;
    lib = load(std::move(np), std::move(pd), std::move(datetime));
    *g_library = lib;  // another thread may have read the names anew meanwhile: the last one stays
    return lib;
}

}  // namespace pelvaro::db
