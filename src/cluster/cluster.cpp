// The module values and functions of curve clustering, defined in this order at load.
#include "cluster/cluster.hpp"

#include "ground/python.hpp"

namespace pelvaro::cluster {

void bind_cluster_constants(py::module_& m) {
    m.attr("EPS") = 60;
    m.attr("MIN_SAMPLES") = 30;
    m.attr("MAX_SECONDS") = 600;
    m.attr("_fields") = py::str("Seconds Ypeak Pchip CIntegral").attr("split")();
}

void define_cluster_functions(py::module_& m) {
    // The search defaults are the values EPS and MIN_SAMPLES hold now; a script
    // that changes the module values later does not change them.
    const py::object eps = m.attr("EPS");
    const py::object min_samples = m.attr("MIN_SAMPLES");

    m.def("draw_line", &draw_line, py::arg("ax"), py::arg("x1"), py::arg("y1"), py::arg("x2"), py::arg("y2"),
          py::arg("color") = "gray", py::arg("linestyle") = "-",
          "draw_line(ax, x1, y1, x2, y2, color='gray', linestyle='-')\n--\n\n"
          "Draws a line from (x1, y1) to (x2, y2) into the axes ax and writes y1 and y2 at its middle; returns the "
          "middle (cx, cy).");
    m.def("dbscan3", &dbscan3, py::arg("df"), py::arg("findex") = 1, py::arg("eps") = eps,
          py::arg("min_samples") = min_samples, py::arg("metric") = "euclidean",
          "dbscan3(df, findex=1, eps=60, min_samples=30, metric='euclidean')\n--\n\n"
          "The rows of the normal population of the feature table df (cluster 0 in every plane Seconds against "
          "Ypeak, Pchip, CIntegral), with those four columns; findex is not used.");
    m.def("dbscan_core", &dbscan_core, py::arg("dataframe"), py::arg("findex") = 1, py::arg("eps") = eps,
          py::arg("min_samples") = min_samples, py::arg("metric") = "euclidean",
          "dbscan_core(dataframe, findex=1, eps=60, min_samples=30, metric='euclidean')\n--\n\n"
          "As dbscan3(), returning the retained rows with all columns of dataframe.");
    m.def("draw_dbscan3", &draw_dbscan3, py::arg("df"), py::arg("findex") = 1, py::arg("eps") = eps,
          py::arg("min_samples") = min_samples, py::arg("metric") = "euclidean", py::kw_only(),
          py::arg("eo") = py::none(),
          "draw_dbscan3(df, findex=1, eps=60, min_samples=30, metric='euclidean', *, eo=None)\n--\n\n"
          "Votes as dbscan3() and draws the cluster plot of column _fields[findex] (1: Ypeak) with the limits and "
          "CPK of eo, an EO already called on a sample.\nReturns (retained rows, ya, yb); TypeError without eo.");
    m.def("cluster_dbscan3", &cluster_dbscan3, py::arg("df"), py::arg("fieldy"), py::arg("fieldx") = py::none(),
          py::arg("fields") = py::none(),
          "cluster_dbscan3(df, fieldy, fieldx=None, fields=None)\n--\n\n"
          "The label vector of df: 0 for a row in cluster 0 of every plane fieldx (None: Seconds) against fieldy "
          "and each of Ypeak, Pchip, CIntegral present, -1 for an outlier.\nfields lists the columns instead; EPS "
          "and MIN_SAMPLES are used as they stand. Memory grows with the square of the rows.");
    m.def("draw_cluster", &draw_cluster, py::arg("df"), py::arg("y_db"), py::arg("fieldy"),
          py::arg("fieldx") = py::none(), py::kw_only(), py::arg("eo") = py::none(),
          "draw_cluster(df, y_db, fieldy, fieldx=None, *, eo=None)\n--\n\n"
          "Draws the cluster plot of fieldy against fieldx (None: Seconds) into the current axes: labels y_db (0 "
          "normal, -1 outlier), limits, CP, CPK, OK and NG.\neo None makes an EO of the normal population. Returns "
          "True; ValueError when y_db is not one label per row.");
}

}  // namespace pelvaro::cluster
