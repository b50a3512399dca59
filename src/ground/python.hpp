// Building the module's Python classes and functions from C++ members.
//
// Every class of the module is a plain Python class made with `type` at load:
// instances keep their state in `__dict__`, scripts may subclass them, and an
// attribute that was never set raises the interpreter's AttributeError.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace py = pybind11;

namespace pelvaro {

// The module being loaded. Operations look names up in its namespace when they
// run, so a script that rebinds a module name is heard.
void set_module(py::module_ m);
py::object module_attr(const char* name);

// The interned text object of an attribute name, made once per name and kept
// for the life of the process. The interpreter's attribute caches recognise a
// name by its object, so operations that look the same names up over and over
// pass this rather than a C string (which becomes a new text object each time
// and never meets the caches).
py::handle interned(const char* name);

// Python's truth test of a value (None, 0, "" and empty containers are false).
bool truthy(py::handle value);

// The two items of `value`, unpacked as `a, b = value` does (ValueError for
// any other count).
std::pair<py::object, py::object> unpack_pair(py::handle value);

// A class under construction: class values first, then members, then `bind`
// publishes it in the module namespace.
class ClassBuilder {
public:
    explicit ClassBuilder(const char* name, std::initializer_list<const char*> bases = {});

    ClassBuilder& value(const char* name, py::object v);

    // An ordinary operation; `self` arrives as the first argument.
    template <typename F, typename... Extra>
    ClassBuilder& method(const char* name, F&& f, const Extra&... extra) {
        cls_.attr(name) = py::cpp_function(std::forward<F>(f), py::name(name), py::is_method(cls_), extra...);
        return *this;
    }

    // The constructor. pybind11 treats a function named "__init__" as the
    // constructor of its own types, so it is made under another name.
    template <typename F, typename... Extra>
    ClassBuilder& init(F&& f, const Extra&... extra) {
        const std::string internal = name_ + "_init";
        cls_.attr("__init__") =
            py::cpp_function(std::forward<F>(f), py::name(internal.c_str()), py::is_method(cls_), extra...);
        return *this;
    }

    // A class operation: receives the class it is called through. Made as a
    // method (the class takes the place of `self`), then unwrapped and rewrapped.
    template <typename F, typename... Extra>
    ClassBuilder& classmethod(const char* name, F&& f, const Extra&... extra) {
        py::cpp_function fn(std::forward<F>(f), py::name(name), py::is_method(cls_), extra...);
        py::object function = fn.attr("__func__");
        cls_.attr(name) = py::reinterpret_steal<py::object>(PyClassMethod_New(function.ptr()));
        return *this;
    }

    // A static operation: receives neither instance nor class.
    template <typename F, typename... Extra>
    ClassBuilder& staticmethod(const char* name, F&& f, const Extra&... extra) {
        py::cpp_function fn(std::forward<F>(f), py::name(name), py::scope(cls_), extra...);
        cls_.attr(name) = py::reinterpret_steal<py::object>(PyStaticMethod_New(fn.ptr()));
        return *this;
    }

    // A read-only property computed at each read.
    template <typename F>
    ClassBuilder& property(const char* name, F&& getter) {
        py::cpp_function fn(std::forward<F>(getter), py::name(name), py::is_method(cls_));
        cls_.attr(name) = py::module_::import("builtins").attr("property")(fn);
        return *this;
    }

    const py::object& cls() const { return cls_; }

    void bind(py::module_& m) { m.attr(name_.c_str()) = cls_; }

private:
    std::string name_;
    py::object cls_;
};

}  // namespace pelvaro
