#include "ground/python.hpp"

#include <string>

namespace pelvaro {

namespace {
// Borrowed: the module lives in sys.modules until the process ends.
PyObject* g_module = nullptr;
}  // namespace

void set_module(py::module_ m) { g_module = m.ptr(); }

py::object module_attr(const char* name) { return py::handle(g_module).attr(name); }

py::object module_attr(py::handle name) { return steal(PyObject_GetAttr(g_module, name.ptr())); }

py::object builtin(const char* name) {
    // The interpreter's own table of built-ins: a borrowed dictionary.
    PyObject* found = PyDict_GetItemString(PyEval_GetBuiltins(), name);
    if (found == nullptr) throw py::attribute_error(std::string("no built-in '") + name + "'");
    return py::reinterpret_borrow<py::object>(found);
}

bool truthy(py::handle value) {
    const int result = PyObject_IsTrue(value.ptr());
    if (result < 0) throw py::error_already_set();
    return result == 1;
}

void unpack_into(py::handle value, py::object* out, size_t n) {
    PyObject* it = PyObject_GetIter(value.ptr());
    if (it == nullptr) {
        PyTypeObject* type = Py_TYPE(value.ptr());
        if (PyErr_ExceptionMatches(PyExc_TypeError) && type->tp_iter == nullptr && !PySequence_Check(value.ptr())) {
            PyErr_Clear();
            throw py::type_error(std::string("cannot unpack non-iterable ") + type->tp_name + " object");
        }
        throw py::error_already_set();
    }
    py::object iterator = steal(it);
    const std::string expected = "expected " + std::to_string(n);
    for (size_t i = 0; i < n; ++i) {
        PyObject* item = PyIter_Next(iterator.ptr());
        if (item == nullptr) {
            if (PyErr_Occurred()) throw py::error_already_set();
            throw py::value_error("not enough values to unpack (" + expected + ", got " + std::to_string(i) + ")");
        }
        out[i] = steal(item);
    }
    PyObject* extra = PyIter_Next(iterator.ptr());
    if (extra != nullptr) {
        Py_DECREF(extra);
        throw py::value_error("too many values to unpack (" + expected + ")");
    }
    if (PyErr_Occurred()) throw py::error_already_set();
}

std::string shortened(py::handle value) {
    constexpr Py_ssize_t kShown = 40;
    if (PyUnicode_Check(value.ptr())) {
        const Py_ssize_t length = PyUnicode_GET_LENGTH(value.ptr());
        if (length <= kShown) return py::repr(value).cast<std::string>();
        py::object head = steal(PyUnicode_Substring(value.ptr(), 0, kShown));
        return py::repr(head).cast<std::string>() + "... (" + std::to_string(length) + " characters)";
    }
    py::str text = py::repr(value);
    if (PyUnicode_GET_LENGTH(text.ptr()) <= kShown) return text.cast<std::string>();
    return steal<py::str>(PyUnicode_Substring(text.ptr(), 0, kShown)).cast<std::string>() + "...";
}

void raise_error(py::handle error) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

py::object os_error(const char* type, int code, const char* text, py::handle filename, py::handle filename2) {
    if (!filename2) return builtin(type)(code, text, filename);
    return builtin(type)(code, text, filename, py::none(), filename2);
}

void raise_errno(py::handle filename) {
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, filename.ptr());
    throw py::error_already_set();
}

void add_note(py::handle error, const py::str& note) {
    PyObject* added = PyObject_CallMethod(error.ptr(), "add_note", "O", note.ptr());
    if (added == nullptr) PyErr_Clear();
    Py_XDECREF(added);
}

ClassBuilder::ClassBuilder(const char* name, std::initializer_list<const char*> bases, const char* doc)
    : name_(name) {
    py::tuple base_classes(bases.size());
    size_t i = 0;
    for (const char* base : bases) base_classes[i++] = module_attr(base);
    py::dict ns;
    ns["__module__"] = py::handle(g_module).attr("__name__");
    // `type` keeps the namespace's docstring as the class's own, where the
    // interpreter finds the text signature; __doc__ then keeps only the text
    // after the signature.
    if (doc) ns["__doc__"] = doc;
    cls_ = builtin("type")(name, base_classes, ns);
    const std::string text = doc ? doc : "";
    const size_t end = text.find(")\n--\n\n");
    if (end != std::string::npos) cls_.attr("__doc__") = text.substr(end + 6);
}

ClassBuilder& ClassBuilder::value(const char* name, py::object v) {
    cls_.attr(name) = std::move(v);
    return *this;
}

}  // namespace pelvaro
