// Record classes made anew for every result, cheaply: the first class for a
// set of field names is made by the module's `namedtuple`, and later ones are
// copies of it, built with `type` from fresh members of the same kind.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace pelvaro::db {

// Notes the module's `namedtuple` as bound at load: only classes that this
// one makes are copied.
void keep_record_factory();

// A new class, as `namedtuple(type_name, names)` through the module's name
// makes it, names as a list of texts. While that name still holds the
// `namedtuple` of the load and the names are those of the last class made, the
// class is a copy of that one: another class object with its own members, the
// same fields, values and `__module__` (the caller's module, as `namedtuple`
// takes it). Any other `namedtuple` is called every time.
py::object record_class(const char* type_name, const py::list& names);

}  // namespace pelvaro::db
