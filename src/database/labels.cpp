#include "database/labels.hpp"

#include "database/library.hpp"
#include "ground/python.hpp"

namespace pelvaro::db {

namespace {

// The Index class of the load, held by a leaked reference.
PyObject* g_index_class = nullptr;

// How an Index of some labels is made again, as a tuple so that it is read
// and replaced in one step: the labels as an array of their own (never handed
// out) and the class's constructor from such an array, the one pandas makes a
// deep copy of an Index with. Held by leaked references: the interpreter may
// be finalised before static objects are destroyed.
enum { kValues, kFromArray };

// A new Index from the recipe, or nothing without one or when `maker` is not
// the class of the load.
py::object from_recipe(PyObject* recipe, const py::object& maker) {
    if (recipe == nullptr || maker.ptr() != g_index_class) return py::object();
    py::tuple kept = py::reinterpret_borrow<py::tuple>(recipe);  // held while another thread may replace it
    return kept[kFromArray](kept[kValues].attr("copy")());
}

// The recipe of `index`, made by `maker`: nothing unless `maker` is the class
// of the load and made an Index of exactly that class.
py::object recipe_of(const py::object& maker, const py::object& index) {
    if (maker.ptr() != g_index_class || !maker.is(py::type::handle_of(index))) return py::object();
    if (!py::hasattr(maker, "_simple_new")) return py::object();
    py::object values = index.attr("to_numpy")(py::arg("copy") = true);
    return py::make_tuple(values, maker.attr("_simple_new"));
}

void replace(PyObject*& slot, py::object recipe) {
    PyObject* previous = slot;
    slot = recipe.release().ptr();
    Py_XDECREF(previous);
}

bool all_texts(const py::list& names) {
    for (py::handle name : names)
        if (!PyUnicode_CheckExact(name.ptr())) return false;
    return true;
}

bool same_texts(PyObject* tuple, const py::list& names) {
    const Py_ssize_t n = PyList_GET_SIZE(names.ptr());
    if (PyTuple_GET_SIZE(tuple) != n) return false;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* name = PyList_GET_ITEM(names.ptr(), i);
        if (!PyUnicode_CheckExact(name) || PyUnicode_Compare(name, PyTuple_GET_ITEM(tuple, i)) != 0) return false;
    }
    return true;
}

}  // namespace

void keep_index_class() { g_index_class = py::object(module_attr("pd").attr("Index")).release().ptr(); }

py::object Labels::index() const {
    py::object maker = library()->index;
    if (py::object index = from_recipe(prepared_, maker)) return index;
    py::list labels;
    for (const char* label : labels_) labels.append(label);
    py::object index = maker(labels);
    if (py::object recipe = recipe_of(maker, index)) replace(prepared_, std::move(recipe));
    return index;
}

py::object index_of(const py::list& names) {
    // The last texts prepared and their recipe, as a tuple (texts, recipe).
    static PyObject* last = nullptr;
    py::object maker = library()->index;
    if (last != nullptr) {
        py::tuple kept = py::reinterpret_borrow<py::tuple>(last);
        if (same_texts(kept[0].ptr(), names))
            if (py::object index = from_recipe(kept[1].ptr(), maker)) return index;
    }
    py::object index = maker(names);
    if (!all_texts(names)) return index;
    if (py::object recipe = recipe_of(maker, index)) replace(last, py::make_tuple(py::tuple(names), recipe));
    return index;
}

}  // namespace pelvaro::db
