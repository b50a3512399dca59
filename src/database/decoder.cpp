/*
 * Turns a stored byte string of curve points into a pandas table with float32 columns X and Y. The
 * type and length are checked first, the bytes are copied once into a NumPy array, and the table
 * is built over that array.
 */
#include "database/decoder.hpp"

#include <pybind11/numpy.h>

#include <cstring>
#include <string>

#include "database/labels.hpp"
#include "database/library.hpp"

namespace pelvaro::db {

py::object decode_points(py::handle blob, const char* column) {
    const char* bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_Check(blob.ptr())) {
        bytes = PyBytes_AS_STRING(blob.ptr());
        size = PyBytes_GET_SIZE(blob.ptr());
    } else if (PyByteArray_Check(blob.ptr())) {
        bytes = PyByteArray_AS_STRING(blob.ptr());
        size = PyByteArray_GET_SIZE(blob.ptr());
    } else {
        throw py::type_error(std::string("stored curve points in ") + column + " must be bytes, not '" +
                             Py_TYPE(blob.ptr())->tp_name + "'");
    }
    // The float count must be even to fill whole rows. For example, 24 bytes give 6 floats and 3
    // rows, while 20 bytes give 5 floats and fail.
    if (size % 4 != 0) throw py::value_error("buffer size must be a multiple of element size");
    const Py_ssize_t floats = size / 4;
    if (floats % 2 != 0)
        throw py::value_error("cannot reshape array of size " + std::to_string(floats) + " into shape (2)");

    // The stored order is little-endian, the platform's own on x86-64: the
    // bytes are the float32 values as they stand.
    static_assert(sizeof(float) == 4, "float32 points");
#if defined(__BYTE_ORDER__)
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "stored points are little-endian");
#endif
    py::array_t<float> points({static_cast<py::ssize_t>(floats / 2), static_cast<py::ssize_t>(2)});
    // An empty value copies nothing and yields a table with no rows.
    if (size > 0) std::memcpy(points.mutable_data(), bytes, static_cast<size_t>(size));
    static const Labels columns{"X", "Y"};
    // copy=false lets the table use the array just filled instead of copying it a second time.
    return library()->data_frame(points, py::arg("columns") = columns.index(), py::arg("copy") = false);
}

}  // namespace pelvaro::db
