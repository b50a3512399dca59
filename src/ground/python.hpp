// The Python call layer: how the module's C++ code calls into Python, and how
// its Python classes and functions are built from C++ members.
//
// One way to call into Python:
// - A library the module binds at load (os, np, pd, plt, interpolate,
//   namedtuple, xlsxwriter, ...) is reached through that bound name,
//   `module_attr("os")`, when the call runs, never by importing it again: a
//   script that rebinds `pelvaro.interpolate` is heard by every operation.
//   Library objects kept between calls (database/library.hpp, the record
//   classes, the Index class of the labels) are compared by identity with
//   what the bound name holds at every use, and read again when it changed.
// - The interpreter's own functions (int, float, round, zip, open, ...) are
//   reached through `builtin("int")`.
// - Attributes and members are read with `obj.attr("name")`, and an operation
//   that uses another goes through the object (`self.attr("getdata")()`), so
//   subclasses and scripts that replace a member are heard.
// - A new reference from the C API is taken over with `steal`, which turns a
//   null result into the pending Python error.
//
// Every class of the module is a plain Python class made with `type` at load:
// instances keep their state in `__dict__`, scripts may subclass them, and an
// attribute that was never set raises the interpreter's AttributeError.
//
// Docstrings: the docstring of a class, member or module function starts with
// its text signature, the parameters exactly as the function accepts them,
// defaults written as the `repr` of their values at load:
//     "getxvalue(self, y, idx=0)\n--\n\nThe time of crossing number idx ..."
// (`cls` first for a class operation, nothing for a static one, the class's
// call without `self` for a class). The load switches pybind11's own
// signature line off, so the interpreter reads that first line as the
// function's __text_signature__ (inspect.signature, help()) and __doc__ holds
// the text after it. A property takes a plain docstring.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>

namespace py = pybind11;

namespace pelvaro {

// The module being loaded. Operations look names up in its namespace when they
// run, so a script that rebinds a module name is heard.
void set_module(py::module_ m);
py::object module_attr(const char* name);
// The same, the name given as a text object: an interned text that the caller
// keeps is looked up without a new text being made at every call.
py::object module_attr(py::handle name);

// The interpreter's built-in `name` (int, float, round, zip, open, ...).
py::object builtin(const char* name);

// A new reference returned by the C API, owned as a `T`; a null result
// raises the pending Python error.
template <typename T = py::object>
T steal(PyObject* p) {
    if (p == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<T>(p);
}

// The text `text` as a plain str (a str subclass becomes its plain text), so
// it is compared, hashed and written without running any code of a subclass.
inline py::str plain_text(py::handle text) { return steal<py::str>(PyUnicode_FromObject(text.ptr())); }

// `pattern % values` as the interpreter formats it, so numbers read exactly as
// Python writes them.
inline py::str format(const char* pattern, const py::tuple& values) {
    return py::str(pattern).attr("__mod__")(values);
}

// Python's truth test of a value (None, 0, "" and empty containers are false).
bool truthy(py::handle value);

// Fills `out` with exactly `n` items of `value`, failing as the interpreter's
// own unpacking does: TypeError for a value that is not iterable, ValueError
// for any other count.
void unpack_into(py::handle value, py::object* out, size_t n);

// The N items of `value`, unpacked as `a, b, ... = value` does.
template <size_t N>
std::array<py::object, N> unpack(py::handle value) {
    std::array<py::object, N> items;
    unpack_into(value, items.data(), N);
    return items;
}

// The repr of `value` for a message, cut after its first 40 characters when
// it is longer: a text as the repr of its head with its length, so a refused
// 40,000-character text is named, not printed.
std::string shortened(py::handle value);

// Raises `error`, a ready-made exception object, as it is: its own type, its
// own arguments and attributes.
[[noreturn]] void raise_error(py::handle error);

// A new OSError of the built-in subclass `type` ("PermissionError",
// "FileExistsError", ...) with errno `code`, the text `text` and the file
// name `filename` (and `filename2` when given), as the system's own errors
// carry them.
py::object os_error(const char* type, int code, const char* text, py::handle filename,
                    py::handle filename2 = py::handle());

// Raises the OSError of the system's `errno` now, naming `filename`, of the
// subclass the interpreter gives that errno (FileNotFoundError, ...).
[[noreturn]] void raise_errno(py::handle filename);

// Adds the text `note` to the Python error `error` (BaseException.add_note):
// raised again, it keeps its type and message and shows the note below them.
// A note that cannot be added (an error whose __notes__ is no list) is left
// out: the error itself always goes on as it was.
void add_note(py::handle error, const py::str& note);
inline void add_note(const py::error_already_set& error, const py::str& note) { add_note(error.value(), note); }

// Runs `body`; an error it raises goes on with its type and message and the
// note that `note()` gives. An error in `note()` itself is left out.
template <typename Body, typename Note>
void with_note(Body&& body, Note&& note) {
    const auto noted = [&note](const py::error_already_set& error) {
        try {
            add_note(error, note());
        } catch (py::error_already_set&) {  // the note's own error
        } catch (py::builtin_exception&) {
        }
    };
    try {
        body();
    } catch (py::error_already_set& error) {
        noted(error);
        throw;
    } catch (py::builtin_exception& error) {  // an error the module raises from C++
        error.set_error();
        py::error_already_set raised;
        noted(raised);
        throw raised;
    }
}

// A class under construction: class values first, then members, then `bind`
// publishes it in the module namespace.
class ClassBuilder {
public:
    // `doc` is the class docstring; for a class with a constructor it starts
    // with the call, "Name(a, b=None)\n--\n\n", so the class itself answers
    // inspect.signature.
    explicit ClassBuilder(const char* name, std::initializer_list<const char*> bases = {},
                          const char* doc = nullptr);

    ClassBuilder& value(const char* name, py::object v);

    // An ordinary operation; `self` arrives as the first argument. Its
    // docstring is passed among `extra`, beside the arguments.
    template <typename F, typename... Extra>
    ClassBuilder& method(const char* name, F&& f, const Extra&... extra) {
        cls_.attr(name) = py::cpp_function(std::forward<F>(f), py::name(name), py::is_method(cls_), extra...);
        return *this;
    }

    // The constructor. pybind11 treats a function named "__init__" as the
    // constructor of its own types, so it is made under another name; the
    // interpreter reads a text signature only under the function's own name,
    // so a docstring starting "__init__(" is given that name.
    template <typename F, typename... Extra>
    ClassBuilder& init(F&& f, const char* doc, const Extra&... extra) {
        const std::string internal = name_ + "_init";
        std::string text = doc;
        if (text.rfind("__init__(", 0) == 0) text.replace(0, 8, internal);
        cls_.attr("__init__") = py::cpp_function(std::forward<F>(f), py::name(internal.c_str()), py::is_method(cls_),
                                                 text.c_str(), extra...);  // pybind11 keeps a copy of the text
        return *this;
    }

    // A class operation: receives the class it is called through. Made as a
    // method (the class takes the place of `self`), then unwrapped and rewrapped.
    template <typename F, typename... Extra>
    ClassBuilder& classmethod(const char* name, F&& f, const Extra&... extra) {
        py::cpp_function fn(std::forward<F>(f), py::name(name), py::is_method(cls_), extra...);
        py::object function = fn.attr("__func__");
        cls_.attr(name) = steal(PyClassMethod_New(function.ptr()));
        return *this;
    }

    // A static operation: receives neither instance nor class.
    template <typename F, typename... Extra>
    ClassBuilder& staticmethod(const char* name, F&& f, const Extra&... extra) {
        py::cpp_function fn(std::forward<F>(f), py::name(name), py::scope(cls_), extra...);
        cls_.attr(name) = steal(PyStaticMethod_New(fn.ptr()));
        return *this;
    }

    // A read-only property computed at each read; `doc` has no signature line.
    template <typename F>
    ClassBuilder& property(const char* name, F&& getter, const char* doc) {
        py::cpp_function fn(std::forward<F>(getter), py::name(name), py::is_method(cls_), doc);
        cls_.attr(name) = builtin("property")(fn);
        return *this;
    }

    const py::object& cls() const { return cls_; }

    void bind(py::module_& m) { m.attr(name_.c_str()) = cls_; }

private:
    std::string name_;
    py::object cls_;
};

}  // namespace pelvaro
