// VelaReport: the evaluation-object results of a curve's cycle and its report row.
#include "ground/python.hpp"
#include "report/report.hpp"

namespace pelvaro::report {

void create_report(py::module_& m) {
    const auto none = py::none();
    ClassBuilder c("VelaReport");
    c.value("hub_fields", py::str("CycleID OrderNr BatchNr CycleNr Time GoodParts BadParts TotalResult").attr("split")())
        .value("hub_report", module_attr("excelwrite")());
    c.method("get_processdata_eo", &get_processdata_eo)
        .method("get_eo_integral", &get_eo_integral)
        .method("get_eo_max", &get_eo_max)
        .method("get_eo_vt", &get_eo_vt)
        .method("report", &report, py::arg("path") = none, py::arg("job") = none, py::arg("t1") = none,
                py::arg("t2") = none, py::arg("t0") = none)
        .classmethod("save_xlsx", &save_xlsx);
    c.bind(m);
}

}  // namespace pelvaro::report
