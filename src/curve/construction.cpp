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
    py::object con = orvo.attr(interned("con"));
    py::object cur = orvo.attr(interned("cur"));
    self.attr(interned("orvo")) = orvo;
    self.attr(interned("con")) = con;
    self.attr(interned("cur")) = cur;
    self.attr(interned("order_nr")) = order_nr;
}

// The row at position 0 of `getcycledata()`. While that is the class's own
// lookup, the row is built from the fetched rows without the table around it.
py::object cycle_record(py::object& self) {
    py::object own = module_attr("VelaCurve").attr(interned("getcycledata"));
    py::object found = py::type::of(self).attr(interned("getcycledata"));
    py::object instance = self.attr(interned("__dict__"));
    if (found.is(own) && !instance.contains(interned("getcycledata"))) {
        py::object con = self.attr(interned("con"));
        return db::fetch(con, Stmt::CycleRecord, {self.attr(interned("cycle_id"))}).row(0);
    }
    return self.attr(interned("getcycledata"))().attr(interned("iloc"))[py::int_(0)];
}

void init_cycle_keys(py::object& self, py::object orvo, py::object order_nr, py::object batch_nr,
                     py::object cycle_nr) {
    set_numbers(self, orvo, order_nr);
    self.attr(interned("batch_nr")) = py::str(batch_nr);
    self.attr(interned("cycle_nr")) = cycle_nr;
    self.attr(interned("po_id")) = self.attr(interned("getpoid"))();
    self.attr(interned("batch_id")) = self.attr(interned("getbatchid"))();
    self.attr(interned("cycle_id")) = self.attr(interned("getcycleid"))();
}

}  // namespace

void VelaOrder_init(py::object self, py::object orvo, py::object order_nr) {
    set_numbers(self, orvo, order_nr);
    self.attr(interned("po_id")) = self.attr(interned("getpoid"))();
}

void VelaBatch_init(py::object self, py::object orvo, py::object order_nr, py::object batch_nr) {
    set_numbers(self, orvo, order_nr);
    self.attr(interned("batch_nr")) = py::str(batch_nr);
    self.attr(interned("po_id")) = self.attr(interned("getpoid"))();
    self.attr(interned("batch_id")) = self.attr(interned("getbatchid"))();
}

void VelaCycle_init(py::object self, py::object orvo, py::object order_nr, py::object batch_nr, py::object cycle_nr) {
    init_cycle_keys(self, orvo, order_nr, batch_nr, cycle_nr);
}

void VelaCurve_init(py::object self, py::object orvo, py::object order_nr, py::object batch_nr, py::object cycle_nr,
                py::object channel_nr) {
    init_cycle_keys(self, orvo, order_nr, batch_nr, cycle_nr);
    py::object channel_nrs = self.attr(interned("getchannelnrs"))();
    self.attr(interned("channel_nrs")) = channel_nrs;
    // The default channel is looked up for every curve, a given channel or not.
    py::object channel_idx = orvo.attr(interned("channel_idx"));
    if (py::len(channel_nrs) == 0) throw py::index_error("the batch has no channels");
    self.attr(interned("channel_first")) = channel_nrs.attr(interned("loc"))[channel_idx];
    self.attr(interned("channel_nr")) = truthy(channel_nr) ? channel_nr : self.attr(interned("channel_first"));
    self.attr(interned("curve_id")) = self.attr(interned("getcurveid"))();
    self.attr(interned("record")) = cycle_record(self);
    py::tuple xrange(self.attr(interned("getxrange"))());
    self.attr(interned("xrange")) = xrange[0];
    self.attr(interned("xunit")) = xrange[1];
    py::tuple yrange(self.attr(interned("getyrange"))());
    self.attr(interned("yrange")) = yrange[0];
    self.attr(interned("yunit")) = yrange[1];
}

// -- steps of each level's own ------------------------------------------------------

py::object VelaOrder_call(py::object self, py::object order_nr) { return self.attr(interned("order"))(order_nr); }
py::object VelaBatch_call(py::object self, py::object batch_nr) { return self.attr(interned("batch"))(batch_nr); }
py::object VelaCycle_call(py::object self, py::object cycle_nr) { return self.attr(interned("cycle"))(cycle_nr); }
py::object VelaCurve_call(py::object self, py::object channel_nr) { return self.attr(interned("curve"))(channel_nr); }

// Cycles in the order the server returns them, not by number.
py::object firstcycle(py::object self) {
    py::object numbers = self.attr(interned("getcyclenrs"))();
    return self.attr(interned("cycle"))(numbers.attr(interned("iloc"))[py::int_(0)]);
}

py::object lastcycle(py::object self) {
    py::object numbers = self.attr(interned("getcyclenrs"))();
    return self.attr(interned("cycle"))(numbers.attr(interned("iloc"))[py::int_(-1)]);
}

py::object firstcurve(py::object self) { return self.attr(interned("curve"))(); }

// -- the curve's own lookups ---------------------------------------------------------------

py::object setreference(py::object self, py::args args) {
    py::object other = self.attr(interned("orvo"))(*args);
    py::object reference = other.attr(interned("curve"))(self.attr(interned("channel_nr")));
    self.attr(interned("reference")) = reference;
    return reference;
}

py::object getcycledata(py::object self) {
    py::object con = self.attr(interned("con"));
    return db::table(con, Stmt::CycleRecord, {self.attr(interned("cycle_id"))});
}

// A channel without its row fails with IndexError naming batch and channel,
// never with a StopIteration that an enclosing iteration would take for its end.
py::object getyrange(py::object self) {
    py::object cur = self.attr(interned("cur"));
    py::object batch_id = self.attr(interned("batch_id"));
    py::object channel_nr = self.attr(interned("channel_nr"));
    return db::next_row(cur, Stmt::ChannelRange, {batch_id, channel_nr},
                        "no ChannelInfo row for batch " + py::str(batch_id).cast<std::string>() + ", channel " +
                            py::str(channel_nr).cast<std::string>());
}

}  // namespace pelvaro::curve
