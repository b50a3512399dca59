// EO: control limits and capability indices of one evaluation object over a
// sample. eo.cpp holds the member table, statistics.cpp the members.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace pelvaro::report {

// Creates EO with its class constants and members and binds it in the module.
void create_eo(py::module_& m);

void EO_init(py::object self, py::object tolerance, py::object sigma, py::object ma);
py::object EO_call(py::object self, py::object data);
py::object getlimit(py::object self, py::object tolerance, py::object sigma, py::object ma);
py::object getcpk(py::object self, py::object ya, py::object yb);
py::object getcp(py::object self, py::object ya, py::object yb);
py::object getabstolerance(py::object self);
py::object getcenter(py::object self);
py::object getcl(py::object self);
py::object abstolerance(py::object self);
py::object center(py::object self);
py::object getk(py::object self);

}  // namespace pelvaro::report
