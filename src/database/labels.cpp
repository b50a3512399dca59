#include "database/labels.hpp"

#include "database/library.hpp"
#include "ground/python.hpp"

namespace pelvaro::db {

namespace {

// A copy of an Index with the same values and a name and identity of its own.
py::object copy(PyObject* index) { return py::handle(index).attr("copy")(); }

// The names of the last prepared Index and that Index, held by leaked
// references: the interpreter may be finalised before static objects are
// destroyed.
struct Prepared {
    PyObject* names = nullptr;  // a tuple of texts
    PyObject* index = nullptr;
};

bool same_texts(PyObject* tuple, const py::list& names) {
    const Py_ssize_t n = PyList_GET_SIZE(names.ptr());
    if (PyTuple_GET_SIZE(tuple) != n) return false;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* name = PyList_GET_ITEM(names.ptr(), i);
        if (!PyUnicode_CheckExact(name) || PyUnicode_Compare(name, PyTuple_GET_ITEM(tuple, i)) != 0) return false;
    }
    return true;
}

bool all_texts(const py::list& names) {
    for (py::handle name : names)
        if (!PyUnicode_CheckExact(name.ptr())) return false;
    return true;
}

}  // namespace

py::object Labels::index() const {
    if (prepared_ == nullptr) {
        py::list labels;
        for (const char* label : labels_) labels.append(label);
        py::object index = py::handle(library().index)(labels);
        if (prepared_ == nullptr) prepared_ = index.release().ptr();  // another thread may have been first
    }
    return copy(prepared_);
}

py::object index_of(const py::list& names) {
    static Prepared* last = new Prepared();
    if (last->names && same_texts(last->names, names)) return copy(last->index);
    py::object index = py::handle(library().index)(names);
    if (all_texts(names)) {
        PyObject* previous_names = last->names;
        PyObject* previous_index = last->index;
        last->names = py::tuple(names).release().ptr();
        last->index = index.inc_ref().ptr();
        Py_XDECREF(previous_names);
        Py_XDECREF(previous_index);
        return copy(last->index);
    }
    return index;
}

}  // namespace pelvaro::db
