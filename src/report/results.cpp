// Evaluation-object results of a curve's cycle: the ProcessData_EO records and
// the value maps of the maximum, Vt and integral windows.
#include "database/eo_results.hpp"
#include "ground/python.hpp"
#include "report/report.hpp"

namespace pelvaro::report {

using db::Match;
using db::Stmt;

py::object get_processdata_eo(py::object self) {
    py::object con = self.attr("con");
    py::object cycle_id = self.attr("cycle_id");
    return db::processdata_records(con, cycle_id, self.attr("channel_nr"));
}

namespace {

std::optional<Match> first_defined_of(py::object& self, Stmt lookup) {
    self.attr("getdata")();
    py::object con = self.attr("con");
    return db::first_defined(con, self.attr("get_processdata_eo")(), lookup);
}

// Row `label` of the result's values: IndexError when there are none at all,
// KeyError for a label beyond them.
py::object value_row(const Match& match, int label) {
    if (match.values.size() == 0) {
        match.values.value("Value");  // KeyError for a missing column comes first
        throw py::index_error("index 0 is out of bounds for axis 0 with size 0");
    }
    return match.values.value_at_label("Value", label);
}

py::object result_code(const Match& match) {
    return builtin("int")(match.record.attr("Result"));
}

}  // namespace

py::object get_eo_max(py::object self) {
    std::optional<Match> match = first_defined_of(self, Stmt::EoMaxOfResult);
    if (!match) return py::none();
    py::dict map;
    py::object result = result_code(*match);
    py::object ymax = value_row(*match, 0);
    py::object reference = match->record.attr("XReference1");
    py::object at = value_row(*match, 1) + reference;
    map["Ymax"] = ymax;
    map["YmaxResult"] = result;
    map["XatYmax"] = at;
    map["XReference1"] = reference;
    map["MaxTa"] = match->definition.value("X1");
    map["MaxTb"] = match->definition.value("X2");
    return map;
}

py::object get_eo_vt(py::object self) {
    std::optional<Match> match = first_defined_of(self, Stmt::EoVtOfResult);
    if (!match) return py::none();
    py::dict map;
    py::object result = result_code(*match);
    map["Vt"] = value_row(*match, 0);
    map["VtResult"] = result;
    map["XatVt"] = match->definition.value("X1");
    return map;
}

py::object get_eo_integral(py::object self) {
    std::optional<Match> match = first_defined_of(self, Stmt::EoIntegralOfResult);
    if (!match) return py::none();
    py::dict map;
    py::object result = result_code(*match);
    map["Integral"] = value_row(*match, 0);
    map["IntegralResult"] = result;
    py::object ta = match->definition.value("X1");
    py::object tb = match->definition.value("X2");
    map["IntegralMin"] = match->definition.value("Limit1");
    map["IntegralMax"] = match->definition.value("Limit2");
    map["IntegralTa"] = ta;
    map["IntegralTb"] = tb;
    return map;
}

}  // namespace pelvaro::report
