// Curve clustering: the DBSCAN vote over feature planes of a per-cycle feature
// table, and the cluster plot with limits and capability figures.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace pelvaro::cluster {

// Binds EPS, MIN_SAMPLES, MAX_SECONDS and _fields in the module (cluster.cpp).
void bind_cluster_constants(py::module_& m);

// Defines draw_line and the clustering functions in the module (cluster.cpp).
void define_cluster_functions(py::module_& m);

// -- the vote (vote.cpp) -------------------------------------------------------------

// The slice `:`, every row of a table or array.
py::object all_rows();

// A new table holding only `columns` of `table`, in that order, all rows with
// their labels; nothing done to it reaches `table`.
py::object restricted_copy(py::handle table, py::handle columns);

// One DBSCAN search, fitted anew on every plane it is given.
py::object make_search(py::handle eps, py::handle min_samples, py::handle metric);

// The label vector of `copy`: pairs the column `x` with every entry of
// `columns` after the first, labels each plane with `search`, and gives 0 to a
// row in cluster 0 of every plane, -1 to every other row.
py::object vote(py::handle copy, py::handle columns, py::handle x, py::handle search);

// The rows of `table` whose label is 0, with their row labels.
py::object retained(py::handle table, py::handle labels);

py::object dbscan3(py::object df, py::object findex, py::object eps, py::object min_samples, py::object metric);
py::object dbscan_core(py::object dataframe, py::object findex, py::object eps, py::object min_samples,
                       py::object metric);
py::object cluster_dbscan3(py::object df, py::object fieldy, py::object fieldx, py::object fields);

// -- the plots (plots.cpp) ------------------------------------------------------------

py::object draw_line(py::object ax, py::object x1, py::object y1, py::object x2, py::object y2, py::object color,
                     py::object linestyle);
py::object draw_cluster(py::object df, py::object y_db, py::object fieldy, py::object fieldx, py::object eo);
py::object draw_dbscan3(py::object df, py::object findex, py::object eps, py::object min_samples,
                        py::object metric, py::object eo);

}  // namespace pelvaro::cluster
