#include "navigation/hub.hpp"

#include <string>
#include <utility>

#include "database/statements.hpp"
#include "ground/python.hpp"

namespace pelvaro::navigation {

using db::Stmt;

namespace {

// Reads `orvo`, then the named numbers of the object, in this order. A level
// that lacks one fails here with AttributeError, before the accessor is used.
std::pair<py::object, py::list> accessor_and_numbers(const py::object& self, std::initializer_list<const char*> names) {
    py::object orvo = self.attr("orvo");
    py::list numbers;
    for (const char* name : names) numbers.append(self.attr(name));
    return {orvo, numbers};
}

py::object forward(const py::object& self, const char* operation, std::initializer_list<const char*> names) {
    auto [orvo, numbers] = accessor_and_numbers(self, names);
    return orvo.attr(operation)(*numbers);
}

// -- forwarding to the accessor ----------------------------------------------------

py::object getpoid(py::object self) { return forward(self, "getpoid", {"order_nr"}); }
py::object getbatchid(py::object self) { return forward(self, "getbatchid", {"order_nr", "batch_nr"}); }
py::object getcycleid(py::object self) {
    return forward(self, "getcycleid", {"order_nr", "batch_nr", "cycle_nr"});
}
py::object getcurveid(py::object self) {
    return forward(self, "getcurveid", {"order_nr", "batch_nr", "cycle_nr", "channel_nr"});
}
py::object getcurvedata(py::object self) {
    return forward(self, "getcurvedata", {"order_nr", "batch_nr", "cycle_nr", "channel_nr"});
}

// -- steps to other objects -----------------------------------------------------------

py::object step(const py::object& self, const char* level, std::initializer_list<const char*> names,
                py::object number) {
    auto [orvo, numbers] = accessor_and_numbers(self, names);
    numbers.append(number);
    return orvo.attr(level)(*numbers);
}

py::object order(py::object self, py::object order_nr) { return step(self, "order", {}, order_nr); }
py::object batch(py::object self, py::object batch_nr) { return step(self, "batch", {"order_nr"}, batch_nr); }
py::object cycle(py::object self, py::object cycle_nr) {
    return step(self, "cycle", {"order_nr", "batch_nr"}, cycle_nr);
}
py::object curve(py::object self, py::object channel_nr) {
    return step(self, "curve", {"order_nr", "batch_nr", "cycle_nr"}, channel_nr);
}

py::object getjobname(py::object self) {
    return forward(self, "getjobname", {"order_nr", "batch_nr", "cycle_nr", "channel_nr"});
}

py::object getjobpath(py::object self, py::object job) {
    auto [orvo, numbers] = accessor_and_numbers(self, {"order_nr", "batch_nr", "cycle_nr", "channel_nr"});
    numbers.insert(0, job);
    return orvo.attr("getjobpath")(*numbers);
}

py::object getcursorbyeo(py::object self) { return forward(self, "getcursorbyeo", {"order_nr", "batch_nr"}); }

// -- lookups of the object's own level ----------------------------------------------------

// A batch without its row fails with IndexError naming it, never with a
// StopIteration that an enclosing iteration would take for its end.
py::object getxrange(py::object self) {
    py::object cur = self.attr("cur");
    py::object batch_id = self.attr("batch_id");
    return db::next_row(cur, Stmt::BatchXRange, {batch_id},
                        "no Batch row for batch " + py::str(batch_id).cast<std::string>());
}

py::object getchannelnrs(py::object self) {
    py::object con = self.attr("con");
    return db::fetch(con, Stmt::ChannelNrs, {self.attr("batch_id")}).column("ChannelNr");
}

py::object gettotalresult(py::object self) {
    py::object con = self.attr("con");
    py::object batch_id = self.attr("batch_id");
    py::object cycle_nr = self.attr("cycle_nr");
    return db::lookup(con, Stmt::CycleByNr, "TotalResult", {batch_id, cycle_nr}, [&] {
        return "cycle " + db::shown_number(cycle_nr) + " not found in order " +
               db::shown_text(self.attr("order_nr")) + ", batch " + db::shown_text(self.attr("batch_nr"));
    });
}

py::object getvelaid(py::object self) {
    py::object con = self.attr("con");
    py::object cycle_id = self.attr("cycle_id");
    return db::lookup(con, Stmt::DeviceOfCycle, "VelaID", {cycle_id}, [&] {
        return "cycle with CycleID " + db::shown_number(cycle_id) + " and its batch not found";
    });
}

// Orders whose number matches `order_nr` as a LIKE pattern; the object's own
// number when none is given.
db::Rows orders_like(const py::object& self, py::object order_nr) {
    py::object con = self.attr("con");
    py::object pattern = order_nr.is_none() ? self.attr("order_nr") : order_nr;
    return db::fetch(con, Stmt::OrdersLike, {pattern});
}

py::object getordernrs(py::object self, py::object order_nr) {
    return orders_like(self, order_nr).column("OrderNr");
}

py::object getpoids(py::object self, py::object order_nr) {
    return orders_like(self, order_nr).column("ProductionOrderID");
}

db::Rows batches_of_order(const py::object& self) {
    py::object con = self.attr("con");
    return db::fetch(con, Stmt::BatchesOfOrder, {self.attr("po_id")});
}

py::object getbatchnrs(py::object self) { return py::tuple(batches_of_order(self).column("BatchNr")); }
py::object getbatchids(py::object self) { return py::tuple(batches_of_order(self).column("BatchID")); }

db::Rows cycles_of_batch(const py::object& self) {
    py::object con = self.attr("con");
    return db::fetch(con, Stmt::CyclesOfBatch, {self.attr("batch_id")});
}

py::object getcycleids(py::object self) { return cycles_of_batch(self).column("CycleID"); }
py::object getcyclenrs(py::object self) { return cycles_of_batch(self).column("CycleNr"); }

// -- cycle timing -----------------------------------------------------------------------

// Seconds from the n-th earlier cycle of the same device (or its oldest one) to
// this cycle. Cycle keys give the time order, across batches and orders.
py::object getcycleinterval(py::object self, py::object n) {
    py::object con = self.attr("con");
    py::object cycle_id = self.attr("cycle_id");
    py::object cursor = con.attr("cursor")();
    try {
        py::object vela_id = self.attr("getvelaid")();
        py::object rows = db::fetch_all(cursor, Stmt::DeviceCycleTimes, {n + py::int_(1), vela_id, cycle_id});
        py::object newest = rows[py::int_(0)][py::int_(0)];
        py::object oldest = rows[py::int_(-1)][py::int_(0)];
        py::object seconds = (newest - oldest).attr("total_seconds")();
        cursor.attr("close")();
        return seconds;
    } catch (py::error_already_set&) {
        cursor.attr("close")();
        throw;
    }
}

py::object getseconds(py::object self, py::object n) { return self.attr("getcycleinterval")(n); }

}  // namespace

void create_hub(py::module_& m) {
    ClassBuilder c("VelaHub", {},
                   "Base of every navigation object (order, batch, cycle, curve): steps between the levels, the "
                   "lookups of a level, cycle timing, the information record and the reference-curve file.");
    c.value("savepath", module_attr("os").attr("getcwd")());
    const auto none = py::none();
    c.method("getpoid", &getpoid, "getpoid(self)\n--\n\nThe key ProductionOrderID of this object's order.")
        .method("getbatchid", &getbatchid,
                "getbatchid(self)\n--\n\nThe key BatchID of this object's batch (batch, cycle and curve objects).")
        .method("getcycleid", &getcycleid,
                "getcycleid(self)\n--\n\nThe key CycleID of this object's cycle (cycle and curve objects).")
        .method("getcurveid", &getcurveid, "getcurveid(self)\n--\n\nThe key CurveDataID of this curve.")
        .method("getcurvedata", &getcurvedata,
                "getcurvedata(self)\n--\n\n"
                "This curve's stored points read anew: a DataFrame X (seconds), Y (bar), float32; getdata() keeps "
                "them instead.")
        .method("order", &order, py::arg("order_nr"),
                "order(self, order_nr)\n--\n\nThe VelaOrder of order_nr. IndexError when the order does not exist.")
        .method("batch", &batch, py::arg("batch_nr"),
                "batch(self, batch_nr)\n--\n\n"
                "The VelaBatch of batch_nr in this object's order. IndexError when the batch does not exist.")
        .method("cycle", &cycle, py::arg("cycle_nr"),
                "cycle(self, cycle_nr)\n--\n\n"
                "The VelaCycle of cycle number cycle_nr in this object's batch. IndexError when it does not exist.")
        .method("curve", &curve, py::arg("channel_nr") = none,
                "curve(self, channel_nr=None)\n--\n\n"
                "The VelaCurve on channel_nr of this object's cycle; None or 0 takes the batch's default channel.\n"
                "IndexError when the channel does not exist.")
        .method("getjobname", &getjobname,
                "getjobname(self)\n--\n\n"
                "This curve's job name 'order-batch-channel' ('M7-100-1-1'), shared by all cycles of the batch on "
                "that channel.")
        .method("getjobpath", &getjobpath, py::arg("job"),
                "getjobpath(self, job)\n--\n\n"
                "The path 'out/<job>/<job name>' relative to the working folder; creates nothing.")
        .method("getcursorbyeo", &getcursorbyeo,
                "getcursorbyeo(self)\n--\n\n"
                "(cursor time, integral start, integral end) in seconds: XatVt, IntegralTa, IntegralTb of cycle 1 "
                "of this batch on its default channel.\nTypeError when that cycle has no Vt or no integral result.")
        .method("getxrange", &getxrange,
                "getxrange(self)\n--\n\n"
                "(end of the time axis, unit) of the batch, e.g. (10.0, 's'). IndexError when the batch has no row.")
        .method("getchannelnrs", &getchannelnrs,
                "getchannelnrs(self)\n--\n\n"
                "The batch's channel numbers, a Series in the database's order; the first is the default channel.")
        .method("gettotalresult", &gettotalresult,
                "gettotalresult(self)\n--\n\n"
                "The cycle's TotalResult: 1 for a good (OK) cycle, anything else not good (NG).")
        .method("printpoints", &printpoints, py::arg("data") = none, py::arg("n") = 5, py::arg("precision") = 3,
                "printpoints(self, data=None, n=5, precision=3)\n--\n\n"
                "Prints the number of points, then 'X<tab>Y<tab>' pairs, n to a line, with precision decimals; "
                "data None takes this curve's points. Returns None.")
        .method("getvelaid", &getvelaid,
                "getvelaid(self)\n--\n\nThe key VelaID of the device that recorded this cycle.")
        .method("getcycleinterval", &getcycleinterval, py::arg("n") = 1,
                "getcycleinterval(self, n=1)\n--\n\n"
                "Seconds from the device's n-th earlier cycle (or its first one) to this cycle; 0.0 for the "
                "device's first cycle.")
        .method("getseconds", &getseconds, py::arg("n") = 1,
                "getseconds(self, n=1)\n--\n\n"
                "The cycle interval in seconds, as getcycleinterval(n): n=1 since the device's previous cycle.")
        .method("getordernrs", &getordernrs, py::arg("order_nr") = none,
                "getordernrs(self, order_nr=None)\n--\n\n"
                "Order numbers matching the LIKE pattern order_nr, on this object's connection; None takes this "
                "object's own order number.")
        .method("getpoids", &getpoids, py::arg("order_nr") = none,
                "getpoids(self, order_nr=None)\n--\n\n"
                "Keys ProductionOrderID of the orders matching the LIKE pattern order_nr; None takes this object's "
                "own order number.")
        .method("getbatchnrs", &getbatchnrs,
                "getbatchnrs(self)\n--\n\nThe batch numbers of this order, a tuple of texts.")
        .method("getbatchids", &getbatchids,
                "getbatchids(self)\n--\n\nThe keys BatchID of this order's batches, a tuple.")
        .method("getcycleids", &getcycleids,
                "getcycleids(self)\n--\n\nThe keys CycleID of this batch's cycles, a Series.")
        .method("getcyclenrs", &getcyclenrs,
                "getcyclenrs(self)\n--\n\nThe cycle numbers of this batch, a Series in the database's order.")
        .method("get_information", &get_information,
                "get_information(self)\n--\n\n"
                "The information record of this curve (host, order, article, batch, mold, device, channel, ranges, "
                "points, peak), a configparser.ConfigParser; its defaults are kept in info.")
        .method("get_reference", &get_reference, py::arg("job") = none,
                "get_reference(self, job=None)\n--\n\n"
                "(text of the reference-curve file, its name without '.csv'): the installation's 49-line header, "
                "then one 'time,value' line per point.\nA job text goes in front of the job name: 'NG-M7-100-1-1'.")
        .method("save_reference", &save_reference, py::arg("path") = none, py::arg("job") = none,
                "save_reference(self, path=None, job=None)\n--\n\n"
                "Writes this curve as the reference-curve file <path>/<[job-]job name>.csv for the monitoring "
                "system; path None is the working folder, made when missing. Returns None.");
    c.bind(m);
}

}  // namespace pelvaro::navigation
