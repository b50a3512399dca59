#include "ground/python.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pelvaro {

namespace {
// Borrowed: the module lives in sys.modules until the process ends.
PyObject* g_module = nullptr;
}  // namespace

void set_module(py::module_ m) { g_module = m.ptr(); }

py::object module_attr(const char* name) { return py::handle(g_module).attr(interned(name)); }

// Found by the name's address first (callers pass literals, whose addresses
// stay put), checked against the text, then by the text itself. The texts are
// those held in the name objects, so they live as long as the entries.
py::handle interned(const char* name) {
    struct Slot {
        const char* address;
        const char* text;
        PyObject* name;
    };
    static Slot* recent = new Slot[256]();
    static auto* by_text = new std::unordered_map<std::string_view, PyObject*>();
    Slot& slot = recent[(reinterpret_cast<std::uintptr_t>(name) >> 3) & 255];
    if (slot.address == name && std::strcmp(slot.text, name) == 0) return slot.name;
    PyObject* text;
    auto found = by_text->find(name);
    if (found != by_text->end()) {
        text = found->second;
    } else {
        text = PyUnicode_InternFromString(name);
        if (text == nullptr) throw py::error_already_set();
        if (PyUnicode_AsUTF8(text) == nullptr) throw py::error_already_set();
        by_text->emplace(PyUnicode_AsUTF8(text), text);
    }
    slot = {name, PyUnicode_AsUTF8(text), text};
    return text;
}

bool truthy(py::handle value) {
    const int result = PyObject_IsTrue(value.ptr());
    if (result < 0) throw py::error_already_set();
    return result == 1;
}

std::pair<py::object, py::object> unpack_pair(py::handle value) {
    py::list items;
    for (py::handle item : py::iter(value)) {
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
    ns["__module__"] = py::handle(g_module).attr("__name__");
    cls_ = py::module_::import("builtins").attr("type")(name, base_classes, ns);
}

ClassBuilder& ClassBuilder::value(const char* name, py::object v) {
    cls_.attr(name) = std::move(v);
    return *this;
}

}  // namespace pelvaro
