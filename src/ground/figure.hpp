// pyplot's current figure: texts drawn as written and a page cleared for the
// next one. The curve pages and the cluster plots both draw through these.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace pelvaro {

// The keyword that draws a text as written: a '$' in an order number, a unit
// or a value read from the database is no math.
inline py::arg_v as_written() { return py::arg("parse_math") = false; }

// Draws every text of `legend` as written.
void legend_as_written(py::handle legend);

// Empties the current figure for the next page. The page's Axes leave the
// figure first, so that pyplot's clf does not reset Axes that are thrown away.
void clear_page();

}  // namespace pelvaro
