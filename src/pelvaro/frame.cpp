/*
 * Shared helpers for the module: a stored pointer to the module for name lookups, Python truth
 * testing, two-item unpacking, and a builder for classes made at run time. set_module must run
 * before module_attr or ClassBuilder is used.
 */
#include "pelvaro/frame.hpp"

#include <string>

namespace pelvaro {

namespace {
// Borrowed: the module lives in sys.modules until the process ends.
PyObject* g_module = nullptr;
}  // namespace

void set_module(py::module_ m) { g_module = m.ptr(); }

py::object module_attr(const char* name) { return py::handle(g_module).attr(name); }

bool truthy(py::handle value) {
    const int result = PyObject_IsTrue(value.ptr());
    if (result < 0) throw py::error_already_set();
    return result == 1;
}

std::pair<py::object, py::object> unpack_pair(py::handle value) {
    py::list items;
    for (py::handle item : py::iter(value)) {
        // A third item raises at once, so at most three items are drawn from the iterator.
        if (py::len(items) == 2) throw py::value_error("too many values to unpack (expected 2)");
        items.append(item);
    }
    if (py::len(items) < 2)
        throw py::value_error("not enough values to unpack (expected 2, got " + std::to_string(py::len(items)) + ")");
    return {items[0], items[1]};
}

ClassBuilder::ClassBuilder(const char* name, std::initializer_list<const char*> bases) : name_(name) {
    py::tuple base_classes(bases.size());
    size_t i = 0;
    for (const char* base : bases) base_classes[i++] = module_attr(base);
    py::dict ns;
    // __module__ names this module, and each base is looked up in it by name, so the bases must
    // already be bound there.
    ns["__module__"] = py::handle(g_module).attr("__name__");
    cls_ = py::module_::import("builtins").attr("type")(name, base_classes, ns);
}

ClassBuilder& ClassBuilder::value(const char* name, py::object v) {
    cls_.attr(name) = std::move(v);
    return *this;
}

}  // namespace pelvaro
