// VelaReport: the evaluation-object results of a curve's cycle and its report row.
#include "ground/python.hpp"
#include "report/report.hpp"

namespace pelvaro::report {

void create_report(py::module_& m) {
    const auto none = py::none();
    ClassBuilder c("VelaReport", {},
                   "Evaluation-object results of a VelaCurve's cycle and its report row; hub_report is the one "
                   "workbook writer of the process.");
    c.value("hub_fields", py::str("CycleID OrderNr BatchNr CycleNr Time GoodParts BadParts TotalResult").attr("split")())
        .value("hub_report", module_attr("excelwrite")());
    c.method("get_processdata_eo", &get_processdata_eo,
             "get_processdata_eo(self)\n--\n\n"
             "The evaluation results (ProcessData_EO records) of this cycle on this channel, a list; empty when "
             "there are none.")
        .method("get_eo_integral", &get_eo_integral,
                "get_eo_integral(self)\n--\n\n"
                "The integral-window result {Integral (bar*s), IntegralResult, IntegralMin, IntegralMax (bar*s), "
                "IntegralTa, IntegralTb (s)}; None when the cycle has none.")
        .method("get_eo_max", &get_eo_max,
                "get_eo_max(self)\n--\n\n"
                "The maximum-window result {Ymax (bar), YmaxResult, XatYmax, XReference1, MaxTa, MaxTb (s)}; None "
                "when the cycle has none.")
        .method("get_eo_vt", &get_eo_vt,
                "get_eo_vt(self)\n--\n\n"
                "The Vt-window result {Vt (bar), VtResult, XatVt (s)}; None when the cycle has none.")
        .method("report", &report, py::arg("path") = none, py::arg("job") = none, py::arg("t1") = none,
                py::arg("t2") = none, py::arg("t0") = none,
                "report(self, path=None, job=None, t1=None, t2=None, t0=None)\n--\n\n"
                "Records one row for <path>/<[job-]job name>.xlsx, sheet = batch number: cycle fields, seconds, "
                "peak, Pchip at t0, CIntegral from t1 to t2, evaluation results.\nNone times take x1, x2, x0, "
                "path None the working folder; save_xlsx() or save() writes the file. Returns self.")
        .classmethod("save_xlsx", &save_xlsx,
                     "save_xlsx(cls)\n--\n\n"
                     "Writes every report workbook recorded so far (hub_report.save(1)). Returns None.");
    c.bind(m);
}

}  // namespace pelvaro::report
