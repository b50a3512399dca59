// A class that `namedtuple` makes is a plain class made with `type`: a
// namespace of text and tuple values, functions (some wrapped as static or
// class operations), a dictionary and field descriptors. A copy is made the
// same way, from members made anew for it: new function objects with fresh
// closure cells and their own private globals, a new dictionary, new field
// descriptors. Nothing mutable is shared between two classes, and a script
// that changes one class or its members changes no other. The recipe is taken
// once from the first class, so what happens to that class later does not
// reach the copies either.
#include "database/record_class.hpp"

#include <cstring>
#include <memory>
#include <vector>

#include "ground/python.hpp"

namespace pelvaro::db {

namespace {

// A function as it stood when the recipe was taken.
struct Function {
    py::object code, globals;
    bool own_globals = false;  // globals of its own (not its module's): each copy gets a copy of them
    py::object qualname, name, doc, module;
    py::object defaults;    // or null
    py::object kwdefaults;  // a dictionary, or null
    py::object cells;       // the closure cells' contents (null items for empty cells), or null
    py::object attributes;  // a dictionary, or null when empty
};

enum class How { Share, Module, Function, Static, ClassOperation, Dict, Remake };

struct Entry {
    py::object key;
    How how = How::Share;
    py::object value;  // Share, Dict: the value; Remake: the type to call
    py::object args;   // Remake: its arguments
    Function function;
};

struct Recipe {
    py::object type_name;  // text
    py::object names;      // tuple of texts
    py::object bases;
    std::vector<Entry> entries;
};

// Held by leaked pointers: the interpreter may already be finalised when
// static objects are destroyed. A recipe that is replaced is released when
// the last copy made from it is done (another thread may be making one).
PyObject* g_factory = nullptr;
std::shared_ptr<const Recipe>* g_recipe = new std::shared_ptr<const Recipe>();

py::object borrowed(PyObject* p) { return py::reinterpret_borrow<py::object>(p); }

bool immutable(PyObject* v) {
    if (v == Py_None || PyUnicode_CheckExact(v) || PyLong_CheckExact(v) || PyBool_Check(v)) return true;
    if (!PyTuple_CheckExact(v)) return false;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(v); ++i)
        if (!immutable(PyTuple_GET_ITEM(v, i))) return false;
    return true;
}

py::object dict_copy(PyObject* d) { return steal(PyDict_Copy(d)); }

// A function without annotations; the function's own getter makes an empty
// dictionary of them for each copy.
bool plain_function(PyObject* f) {
    if (!Py_IS_TYPE(f, &PyFunction_Type)) return false;
    py::object annotations = py::handle(f).attr("__annotations__");
    return PyDict_CheckExact(annotations.ptr()) && PyDict_GET_SIZE(annotations.ptr()) == 0;
}

Function function_of(PyObject* f, PyObject* factory_globals) {
    Function fn;
    py::handle h(f);
    fn.code = borrowed(PyFunction_GetCode(f));
    PyObject* globals = PyFunction_GetGlobals(f);
    fn.own_globals = globals != factory_globals;
    fn.globals = fn.own_globals ? dict_copy(globals) : borrowed(globals);
    fn.qualname = h.attr("__qualname__");
    fn.name = h.attr("__name__");
    fn.doc = h.attr("__doc__");
    fn.module = h.attr("__module__");
    if (PyObject* defaults = PyFunction_GetDefaults(f)) fn.defaults = borrowed(defaults);
    if (PyObject* kwdefaults = PyFunction_GetKwDefaults(f)) fn.kwdefaults = dict_copy(kwdefaults);
    if (PyObject* closure = PyFunction_GetClosure(f)) {
        const Py_ssize_t n = PyTuple_GET_SIZE(closure);
        fn.cells = steal(PyTuple_New(n));
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject* contents = PyCell_GET(PyTuple_GET_ITEM(closure, i));
            Py_XINCREF(contents);
            PyTuple_SET_ITEM(fn.cells.ptr(), i, contents);
        }
    }
    py::object attributes = h.attr("__dict__");
    if (py::len(attributes) > 0) fn.attributes = dict_copy(attributes.ptr());
    return fn;
}

void set(const py::object& f, const char* name, const py::object& value) {
    if (PyObject_SetAttrString(f.ptr(), name, value.ptr()) < 0) throw py::error_already_set();
}

py::object copy_of(const Function& fn) {
    py::object globals = fn.own_globals ? dict_copy(fn.globals.ptr()) : fn.globals;
    py::object f = steal(PyFunction_NewWithQualName(fn.code.ptr(), globals.ptr(), fn.qualname.ptr()));
    set(f, "__name__", fn.name);
    set(f, "__doc__", fn.doc);
    set(f, "__module__", fn.module);
    if (fn.defaults && PyFunction_SetDefaults(f.ptr(), fn.defaults.ptr()) < 0) throw py::error_already_set();
    if (fn.kwdefaults && PyFunction_SetKwDefaults(f.ptr(), dict_copy(fn.kwdefaults.ptr()).ptr()) < 0)
        throw py::error_already_set();
    if (fn.cells) {
        const Py_ssize_t n = PyTuple_GET_SIZE(fn.cells.ptr());
        py::object closure = steal(PyTuple_New(n));
        for (Py_ssize_t i = 0; i < n; ++i)
            PyTuple_SET_ITEM(closure.ptr(), i, steal(PyCell_New(PyTuple_GET_ITEM(fn.cells.ptr(), i))).release().ptr());
        if (PyFunction_SetClosure(f.ptr(), closure.ptr()) < 0) throw py::error_already_set();
    }
    if (fn.attributes) set(f, "__dict__", dict_copy(fn.attributes.ptr()));
    return f;
}

// How an entry of the class namespace is made anew; false for a value that
// cannot be renewed here.
bool entry_of(PyObject* key, PyObject* v, PyObject* factory_globals, Entry& e) {
    e.key = borrowed(key);
    if (PyUnicode_CheckExact(key) && PyUnicode_CompareWithASCIIString(key, "__module__") == 0) {
        e.how = How::Module;
        return true;
    }
    if (immutable(v)) {
        e.how = How::Share;
        e.value = borrowed(v);
        return true;
    }
    if (PyDict_CheckExact(v)) {
        e.how = How::Dict;
        e.value = dict_copy(v);
        return true;
    }
    if (Py_IS_TYPE(v, &PyStaticMethod_Type) || Py_IS_TYPE(v, &PyClassMethod_Type)) {
        e.how = Py_IS_TYPE(v, &PyStaticMethod_Type) ? How::Static : How::ClassOperation;
        py::object function = py::handle(v).attr("__func__");
        if (!plain_function(function.ptr())) return false;
        e.function = function_of(function.ptr(), factory_globals);
        return true;
    }
    if (plain_function(v)) {
        e.how = How::Function;
        e.function = function_of(v, factory_globals);
        return true;
    }
    // A value that rebuilds itself from its own type and plain arguments (the
    // field descriptors).
    py::object reduced = py::handle(v).attr("__reduce__")();
    if (!PyTuple_CheckExact(reduced.ptr()) || PyTuple_GET_SIZE(reduced.ptr()) != 2) return false;
    PyObject* type = PyTuple_GET_ITEM(reduced.ptr(), 0);
    PyObject* args = PyTuple_GET_ITEM(reduced.ptr(), 1);
    if (type != reinterpret_cast<PyObject*>(Py_TYPE(v)) || !PyTuple_CheckExact(args) || !immutable(args))
        return false;
    e.how = How::Remake;
    e.value = borrowed(type);
    e.args = borrowed(args);
    return true;
}

// The recipe of `cls`, or nothing when it is not a class that can be copied.
std::unique_ptr<Recipe> recipe_of(const py::object& factory, const py::object& cls, const py::list& names) {
    if (!Py_IS_TYPE(cls.ptr(), &PyType_Type)) return nullptr;
    py::tuple fields(py::len(names));
    size_t i = 0;
    for (py::handle name : names) {
        if (!PyUnicode_CheckExact(name.ptr())) return nullptr;
        fields[i++] = name;
    }
    PyObject* factory_globals = PyFunction_Check(factory.ptr()) ? PyFunction_GetGlobals(factory.ptr()) : nullptr;
    auto recipe = std::make_unique<Recipe>();
    for (py::handle item : cls.attr("__dict__").attr("items")()) {
        Entry e;
        if (!entry_of(PyTuple_GET_ITEM(item.ptr(), 0), PyTuple_GET_ITEM(item.ptr(), 1), factory_globals, e))
            return nullptr;
        recipe->entries.push_back(std::move(e));
    }
    recipe->type_name = cls.attr("__name__");
    recipe->names = fields;
    recipe->bases = cls.attr("__bases__");
    return recipe;
}

bool same_names(const Recipe& recipe, const char* type_name, const py::list& names) {
    if (!PyUnicode_CheckExact(recipe.type_name.ptr()) ||
        PyUnicode_CompareWithASCIIString(recipe.type_name.ptr(), type_name) != 0)
        return false;
    const Py_ssize_t n = PyList_GET_SIZE(names.ptr());
    if (PyTuple_GET_SIZE(recipe.names.ptr()) != n) return false;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* name = PyList_GET_ITEM(names.ptr(), i);
        if (!PyUnicode_CheckExact(name) || PyUnicode_Compare(name, PyTuple_GET_ITEM(recipe.names.ptr(), i)) != 0)
            return false;
    }
    return true;
}

// The module `namedtuple` gives its class: the `__name__` of the calling
// frame's globals, "__main__" when they have none; nothing without a frame.
py::object caller_module() {
    PyFrameObject* frame = PyEval_GetFrame();  // borrowed
    if (frame == nullptr) return py::object();
    py::object globals = steal(PyFrame_GetGlobals(frame));
    if (!PyDict_Check(globals.ptr())) return py::object();
    PyObject* name = PyDict_GetItemWithError(globals.ptr(), py::str("__name__").ptr());
    if (name == nullptr && PyErr_Occurred()) throw py::error_already_set();
    return name ? borrowed(name) : py::str("__main__");
}

py::object copy_of(const Recipe& recipe, const py::object& module) {
    py::dict ns;
    for (const Entry& e : recipe.entries) {
        py::object value;
        switch (e.how) {
            case How::Share: value = e.value; break;
            case How::Module: value = module; break;
            case How::Dict: value = dict_copy(e.value.ptr()); break;
            case How::Function: value = copy_of(e.function); break;
            case How::Static: value = steal(PyStaticMethod_New(copy_of(e.function).ptr())); break;
            case How::ClassOperation: value = steal(PyClassMethod_New(copy_of(e.function).ptr())); break;
            case How::Remake: value = steal(PyObject_Call(e.value.ptr(), e.args.ptr(), nullptr)); break;
        }
        if (PyDict_SetItem(ns.ptr(), e.key.ptr(), value.ptr()) < 0) throw py::error_already_set();
    }
    return builtin("type")(recipe.type_name, recipe.bases, ns);
}

}  // namespace

void keep_record_factory() { g_factory = module_attr("namedtuple").release().ptr(); }

py::object record_class(const char* type_name, const py::list& names) {
    py::object factory = module_attr("namedtuple");
    if (factory.ptr() != g_factory) return factory(type_name, names);
    std::shared_ptr<const Recipe> recipe = *g_recipe;
    if (recipe && same_names(*recipe, type_name, names)) {
        if (py::object module = caller_module()) return copy_of(*recipe, module);
    }
    py::object cls = factory(type_name, names);
    if (std::unique_ptr<Recipe> made = recipe_of(factory, cls, names)) *g_recipe = std::move(made);
    return cls;
}

}  // namespace pelvaro::db
