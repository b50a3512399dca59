// File names made from database values.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace pelvaro::files {

// Returns `name` unchanged when it can name a file inside the chosen folder;
// raises ValueError naming it when it holds a path separator or NUL, or is
// "." or "..". Job names come from order, batch and channel numbers read from
// the database, so every output file passes through here before it is created.
py::str checked_file_name(py::handle name);

}  // namespace pelvaro::files
