// The accessor class Orvo2005: the scripts' entry to the production database.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace pelvaro::db {

// Creates Orvo2005 with its class-wide connection and binds it in the module.
void create_orvo(py::module_& m);

}  // namespace pelvaro::db
