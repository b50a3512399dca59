// The report row of a curve and the saving of the report workbooks.
//
// One row per report: the cycle's fields, two cycle intervals, the peak, the
// interpolated value at the cursor, two integrals and the results of the
// curve's evaluation objects, handed with its column names to the process's
// one workbook writer.
#include <string>
#include <utility>

#include "ground/files.hpp"
#include "ground/python.hpp"
#include "report/report.hpp"

namespace pelvaro::report {

namespace {

// Column names after the cycle fields, and of each evaluation-object group in
// the order maximum, Vt, integral.
constexpr const char* kMeasureNames = "Seconds T5 Ypeak XatYpeak Pchip CIntegral CIntegralAll";
struct EoGroup {
    const char* getter;
    const char* names;
};
constexpr EoGroup kEoGroups[] = {{"get_eo_max", "Ymax XatYmax XReference1 YmaxResult"},
                                 {"get_eo_vt", "Vt XatVt VtResult"},
                                 {"get_eo_integral", "Integral IntegralResult"}};

// The peak's value and time by position, as the peak holds them: a labelled
// series keeps the curve points' 32-bit floats (iterating it would not).
std::pair<py::object, py::object> peak_items(const py::object& peak) {
    py::object items = py::hasattr(peak, "iloc") ? peak.attr("iloc") : peak;
    return {items[py::int_(0)], items[py::int_(1)]};
}

py::object as_float(const py::object& value) { return builtin("float")(value); }

}  // namespace

py::object report(py::object self, py::object path, py::object job, py::object t1, py::object t2,
                      py::object t0) {
    py::object record = self.attr("record");
    py::object order_nr = self.attr("order_nr");
    py::object batch_nr = self.attr("batch_nr");
    py::object os = module_attr("os");
    py::object folder = truthy(path) ? path : os.attr("getcwd")();

    // File and sheet names are checked before a folder is made or a row handed over.
    py::object job_name = self.attr("getjobname")();
    py::object name = job.is_none() ? job_name : py::str("-").attr("join")(py::make_tuple(job, job_name));
    py::str file_name = checked_file_name(name) + py::str(".xlsx");
    py::str sheet = checked_sheet_name(batch_nr);
    make_folders(folder);
    py::object book = os.attr("path").attr("join")(folder, file_name);

    auto [ypeak, xpeak] = peak_items(self.attr("getpeak")());
    if (t1.is_none()) t1 = self.attr("x1");
    if (t2.is_none()) t2 = self.attr("x2");
    if (t0.is_none()) t0 = self.attr("x0");
    py::object data = self.attr("getdata")();
    py::object seconds = self.attr("getseconds")();
    py::object t5 = self.attr("getseconds")(5);

    // One interpolant, built as `fit` builds it, for all three values.
    py::object curve = module_attr("interpolate").attr("pchip")(data[py::str("X")], data[py::str("Y")]);
    py::object pchip = as_float(curve(t0));
    py::object integral = as_float(curve.attr("integrate")(t1, t2));
    py::object integral_all = as_float(curve.attr("integrate")(0, self.attr("xrange")));

    record[py::str("OrderNr")] = order_nr;
    py::list values, columns;
    for (py::handle field : self.attr("hub_fields")) {
        values.append(py::getattr(record, field));
        columns.append(field);
    }
    for (py::handle value : {seconds, t5, ypeak, xpeak, pchip, integral, integral_all}) values.append(value);
    for (py::handle column : py::str(kMeasureNames).attr("split")()) columns.append(column);

    for (const EoGroup& group : kEoGroups) {
        py::object map = self.attr(group.getter)();
        if (map.is_none()) continue;
        for (py::handle key : py::str(group.names).attr("split")()) {
            values.append(map.attr("get")(key));
            columns.append(key);
        }
    }
    // A text that no cell can hold is refused here, whatever writer takes the row.
    for (size_t i = 0; i < py::len(values); ++i)
        if (py::isinstance<py::str>(values[i]))
            checked_cell_text(values[i], "column " + py::repr(columns[i]).cast<std::string>());
    self.attr("hub_report")(book, sheet, values, columns);
    return self;
}

void save_xlsx(py::object cls) { cls.attr("hub_report").attr("save")(1); }

}  // namespace pelvaro::report
