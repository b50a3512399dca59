// The stored curve points: consecutive 8-byte (X, Y) pairs of little-endian float32.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace pelvaro::db {

// The curve point table of a stored value: columns X and Y, float32, one row
// per point in stored order, copied once from the fetched bytes. A value that
// is no byte string fails with TypeError naming `column`; a length that is not
// a whole number of points fails with ValueError (as NumPy words it); nothing
// is dropped or padded.
py::object decode_points(py::handle blob, const char* column = "CurveDataValues");

}  // namespace pelvaro::db
