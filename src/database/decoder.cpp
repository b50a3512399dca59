#include "database/decoder.hpp"

namespace pelvaro::db {

py::object decode_points(py::handle blob) {
    py::module_ np = py::module_::import("numpy");
    // A view of the bytes as the platform's float32, little-endian on x86-64 as stored.
    py::object floats = np.attr("frombuffer")(blob, py::arg("dtype") = np.attr("float32"));
    py::object pairs = floats.attr("reshape")(-1, 2);
    py::list columns;
    columns.append("X");
    columns.append("Y");
    // The copy leaves the caller a writable table that does not pin the fetched bytes.
    return py::module_::import("pandas").attr("DataFrame")(pairs, py::arg("columns") = columns,
                                                            py::arg("copy") = true);
}

}  // namespace pelvaro::db
