// The stored curve points: consecutive 8-byte (X, Y) pairs of little-endian float32.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace pelvaro::db {

// The curve point table of a stored value: columns X and Y, float32, one row
// per point in stored order. A length that is not a whole number of points
// fails with NumPy's ValueError; nothing is dropped or padded.
py::object decode_points(py::handle blob);

}  // namespace pelvaro::db
