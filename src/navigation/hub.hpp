// VelaHub, the common base of the navigation objects.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace pelvaro::navigation {

// Creates VelaHub and binds it in the module (hub.cpp).
void create_hub(py::module_& m);

// Binds reference_s, the reference-curve file's header template (reference.cpp).
void bind_reference_template(py::module_& m);

// The information record of a curve (information.cpp).
py::object get_information(py::object self);

// The reference-curve file (reference.cpp).
py::object get_reference(py::object self, py::object job);
void save_reference(py::object self, py::object path, py::object job);

// The point listing on standard output (points.cpp).
void printpoints(py::object self, py::object data, py::object n, py::object precision);

// One "{:.6f},{:.6f}" line per row of a table with columns X and Y (points.cpp).
std::string reference_point_lines(py::handle data);

}  // namespace pelvaro::navigation
