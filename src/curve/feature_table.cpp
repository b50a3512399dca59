// The per-cycle feature table of a batch: one curve of every cycle measured at
// the same cursor time and interval.
#include <string>

#include "curve/objects.hpp"
#include "ground/python.hpp"

namespace pelvaro::curve {

namespace {

// The row of cycle number `number`. `cycle_id` is the cycle's CycleID as soon
// as the cycle is made (a subclass may lack it: None), then the curve's, so
// the note of an error names the cycle whatever step failed after it.
py::list feature_row(const py::object& self, py::handle number, const py::object& channel_nr, const py::object& t,
                     const py::object& fields, py::object& cycle_id) {
    py::object cycle = self.attr("cycle")(number);
    cycle_id = py::getattr(cycle, "cycle_id", py::none());
    py::object curve = cycle.attr("curve")(channel_nr);
    cycle_id = curve.attr("cycle_id");
    if (t.is_none()) {
        curve.attr("setcursorbyeo")();
    } else {
        auto [t0, t1, t2] = unpack<3>(t);
        curve.attr("setcursorx")(t0);
        curve.attr("setintervalx")(t1, t2);
    }
    py::object seconds = curve.attr("getseconds")();
    py::object feature = curve.attr("getfeature")();
    py::object record = curve.attr("record");
    py::list row;
    row.append(cycle_id);
    row.append(py::int_(py::reinterpret_borrow<py::object>(number)));
    row.append(py::int_(record.attr("TotalResult")));
    row.append(seconds);
    py::object get = feature.attr("get");
    for (py::handle label : fields) row.append(py::float_(get(label)));
    return row;
}

}  // namespace

// Rows follow the batch's cycle list as the server returns it. The rows are
// collected and the table is made once, all of it floating point: the table
// that appending one row after another would give, at linear cost. A batch
// without cycles gives the empty table of these columns.
py::object geteovalues(py::object self, py::object channel_nr, py::object t, py::object fields) {
    py::list fixed;
    for (const char* name : {"CycleID", "CycleNr", "Result", "Seconds"}) fixed.append(name);
    py::object columns = fixed + fields;  // a list only: other sequences fail here
    py::object numbers = self.attr("getcyclenrs")();
    py::object pandas = module_attr("pd");
    py::list rows;
    for (py::handle number : numbers) {
        // An error of one cycle names that cycle in a note: the batch, the
        // cycle number and, once its curve is made, its CycleID.
        py::object cycle_id = py::none();
        const auto note = [&self, &number, &cycle_id] {
            return format("feature table of order %s batch %s: cycle number %s (CycleID %s) failed",
                          py::make_tuple(self.attr("order_nr"), self.attr("batch_nr"), number, cycle_id));
        };
        with_note([&] { rows.append(feature_row(self, number, channel_nr, t, fields, cycle_id)); }, note);
    }
    if (rows.empty()) return pandas.attr("DataFrame")(py::arg("columns") = columns);
    return pandas.attr("DataFrame")(rows, py::arg("columns") = columns, py::arg("dtype") = "float64");
}

}  // namespace pelvaro::curve
