// Construction of the navigation objects, the steps between levels and the
// curve's own lookups of its cycle record and value range.
#include "curve/objects.hpp"
#include "database/statements.hpp"
#include "ground/python.hpp"

#include <string>

namespace pelvaro::curve {

using db::Stmt;

// Each level stores its numbers, then looks up its keys through its own
// forwarders, every lookup starting again from the numbers.

namespace {

void set_numbers(py::object& self, py::object orvo, py::object order_nr) {
    py::object con = orvo.attr("con");
    py::object cur = orvo.attr("cur");
    self.attr("orvo") = orvo;
    self.attr("con") = con;
    self.attr("cur") = cur;
    self.attr("order_nr") = order_nr;
}

// The row at position 0 of `getcycledata()`. While that is the class's own
// lookup, the row is built from the fetched rows without the table around it.
py::object cycle_record(py::object& self) {
    py::object own = module_attr("VelaCurve").attr("getcycledata");
    py::object found = py::type::of(self).attr("getcycledata");
    py::object instance = self.attr("__dict__");
    if (found.is(own) && !instance.contains("getcycledata")) {
        py::object con = self.attr("con");
        return db::fetch(con, Stmt::CycleRecord, {self.attr("cycle_id")}).row(0);
    }
    return self.attr("getcycledata")().attr("iloc")[py::int_(0)];
}

void init_cycle_keys(py::object& self, py::object orvo, py::object order_nr, py::object batch_nr,
                     py::object cycle_nr) {
    set_numbers(self, orvo, order_nr);
    self.attr("batch_nr") = py::str(batch_nr);
    self.attr("cycle_nr") = cycle_nr;
    self.attr("po_id") = self.attr("getpoid")();
    self.attr("batch_id") = self.attr("getbatchid")();
    self.attr("cycle_id") = self.attr("getcycleid")();
}

}  // namespace

void VelaOrder_init(py::object self, py::object orvo, py::object order_nr) {
    set_numbers(self, orvo, order_nr);
    self.attr("po_id") = self.attr("getpoid")();
}

void VelaBatch_init(py::object self, py::object orvo, py::object order_nr, py::object batch_nr) {
    set_numbers(self, orvo, order_nr);
    self.attr("batch_nr") = py::str(batch_nr);
    self.attr("po_id") = self.attr("getpoid")();
    self.attr("batch_id") = self.attr("getbatchid")();
}

void VelaCycle_init(py::object self, py::object orvo, py::object order_nr, py::object batch_nr, py::object cycle_nr) {
    init_cycle_keys(self, orvo, order_nr, batch_nr, cycle_nr);
}

void VelaCurve_init(py::object self, py::object orvo, py::object order_nr, py::object batch_nr, py::object cycle_nr,
                py::object channel_nr) {
    init_cycle_keys(self, orvo, order_nr, batch_nr, cycle_nr);
    py::object channel_nrs = self.attr("getchannelnrs")();
    self.attr("channel_nrs") = channel_nrs;
    // The default channel is looked up for every curve, a given channel or not.
    py::object channel_idx = orvo.attr("channel_idx");
    if (py::len(channel_nrs) == 0)
        throw py::index_error("batch " + db::shown_text(self.attr("batch_nr")) + " of order " +
                              db::shown_text(order_nr) + " has no channels");
    self.attr("channel_first") = channel_nrs.attr("loc")[channel_idx];
    self.attr("channel_nr") = truthy(channel_nr) ? channel_nr : self.attr("channel_first");
    self.attr("curve_id") = self.attr("getcurveid")();
    self.attr("record") = cycle_record(self);
    py::tuple xrange(self.attr("getxrange")());
    self.attr("xrange") = xrange[0];
    self.attr("xunit") = xrange[1];
    py::tuple yrange(self.attr("getyrange")());
    self.attr("yrange") = yrange[0];
    self.attr("yunit") = yrange[1];
}

// -- steps of each level's own ------------------------------------------------------

py::object VelaOrder_call(py::object self, py::object order_nr) { return self.attr("order")(order_nr); }
py::object VelaBatch_call(py::object self, py::object batch_nr) { return self.attr("batch")(batch_nr); }
py::object VelaCycle_call(py::object self, py::object cycle_nr) { return self.attr("cycle")(cycle_nr); }
py::object VelaCurve_call(py::object self, py::object channel_nr) { return self.attr("curve")(channel_nr); }

// Cycles in the order the server returns them, not by number. A batch without
// cycles fails with IndexError naming it.
py::object cycle_at(py::object& self, int position) {
    py::object numbers = self.attr("getcyclenrs")();
    const Py_ssize_t n = PyObject_Length(numbers.ptr());
    if (n < 0) PyErr_Clear();  // no length: the position lookup below reports it
    if (n == 0)
        throw py::index_error("batch " + db::shown_text(self.attr("batch_nr")) + " of order " +
                              db::shown_text(self.attr("order_nr")) + " has no cycles");
    return self.attr("cycle")(numbers.attr("iloc")[py::int_(position)]);
}

py::object firstcycle(py::object self) { return cycle_at(self, 0); }

py::object lastcycle(py::object self) { return cycle_at(self, -1); }

py::object firstcurve(py::object self) { return self.attr("curve")(); }

// -- the curve's own lookups ---------------------------------------------------------------

// A reference named by one integer is a cycle key: when it is not found, the
// error says so, since a cycle number there finds another cycle or none.
py::object setreference(py::object self, py::args args) {
    py::object other;
    try {
        other = self.attr("orvo")(*args);
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_IndexError) && args.size() == 1 && PyLong_Check(args[0].ptr()))
            add_note(e, "setreference(" + db::shown_number(args[0]) +
                            "): the reference is a cycle's CycleID (its key), not its cycle number");
        throw;
    }
    py::object reference = other.attr("curve")(self.attr("channel_nr"));
    self.attr("reference") = reference;
    return reference;
}

py::object getcycledata(py::object self) {
    py::object con = self.attr("con");
    return db::table(con, Stmt::CycleRecord, {self.attr("cycle_id")});
}

// A channel without its row fails with IndexError naming batch and channel,
// never with a StopIteration that an enclosing iteration would take for its end.
py::object getyrange(py::object self) {
    py::object cur = self.attr("cur");
    py::object batch_id = self.attr("batch_id");
    py::object channel_nr = self.attr("channel_nr");
    return db::next_row(cur, Stmt::ChannelRange, {batch_id, channel_nr},
                        "no ChannelInfo row for batch " + py::str(batch_id).cast<std::string>() + ", channel " +
                            py::str(channel_nr).cast<std::string>());
}

}  // namespace pelvaro::curve
