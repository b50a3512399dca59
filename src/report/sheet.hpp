// The sheet of monitoring settings: the date of loading that heads it, and the
// module functions writeheader, writerow and eowrite (sheet.cpp).
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace pelvaro::report {

void bind_today(py::module_& m);
void define_sheet_writers(py::module_& m);

}  // namespace pelvaro::report
