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
          py::arg("color") = "gray", py::arg("linestyle") = "-");
    m.def("dbscan3", &dbscan3, py::arg("df"), py::arg("findex") = 1, py::arg("eps") = eps,
          py::arg("min_samples") = min_samples, py::arg("metric") = "euclidean");
    m.def("dbscan_core", &dbscan_core, py::arg("dataframe"), py::arg("findex") = 1, py::arg("eps") = eps,
          py::arg("min_samples") = min_samples, py::arg("metric") = "euclidean");
    m.def("draw_dbscan3", &draw_dbscan3, py::arg("df"), py::arg("findex") = 1, py::arg("eps") = eps,
          py::arg("min_samples") = min_samples, py::arg("metric") = "euclidean", py::kw_only(),
          py::arg("eo") = py::none());
    m.def("cluster_dbscan3", &cluster_dbscan3, py::arg("df"), py::arg("fieldy"), py::arg("fieldx") = py::none(),
          py::arg("fields") = py::none());
    m.def("draw_cluster", &draw_cluster, py::arg("df"), py::arg("y_db"), py::arg("fieldy"),
          py::arg("fieldx") = py::none(), py::kw_only(), py::arg("eo") = py::none());
}

}  // namespace pelvaro::cluster
