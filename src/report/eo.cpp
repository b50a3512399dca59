// EO: control limits and capability indices of one evaluation object over a sample.
#include "ground/python.hpp"
#include "report/eo.hpp"

namespace pelvaro::report {

void create_eo(py::module_& m) {
    const auto none = py::none();
    ClassBuilder c("EO");
    c.value("TOLERANCE", py::float_(0.1)).value("SIGMA", py::int_(3)).value("MA", py::int_(0));
    c.init(&EO_init, py::arg("tolerance") = none, py::arg("sigma") = none, py::arg("ma") = none)
        .method("__call__", &EO_call, py::arg("data"))
        .method("getlimit", &getlimit, py::arg("tolerance") = none, py::arg("sigma") = none, py::arg("ma") = none)
        .method("getcpk", &getcpk, py::arg("ya") = none, py::arg("yb") = none)
        .method("getcp", &getcp, py::arg("ya") = none, py::arg("yb") = none)
        .method("getabstolerance", &getabstolerance)
        .method("getcenter", &getcenter)
        .method("getcl", &getcl)
        .property("abstolerance", &abstolerance)
        .property("center", &center)
        .method("getk", &getk);
    c.bind(m);
}

}  // namespace pelvaro::report
