// The curve's pages: key-point pages in the job's PDF curve file, and the one
// call that finishes all output of the process.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace pelvaro::curve {

// Pages of the curve and its key points, each tolerance a tenth of the one before.
void pdf_keypoints(py::object self, py::object path, py::object job, py::object tol, py::object pages,
                   py::object show);

// Closes every PDF curve file, then saves the report workbooks (class operation).
void save(py::object cls);

}  // namespace pelvaro::curve
