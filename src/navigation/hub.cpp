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
    ClassBuilder c("VelaHub");
    c.value("savepath", module_attr("os").attr("getcwd")());
    const auto none = py::none();
    c.method("getpoid", &getpoid)
        .method("getbatchid", &getbatchid)
        .method("getcycleid", &getcycleid)
        .method("getcurveid", &getcurveid)
        .method("getcurvedata", &getcurvedata)
        .method("order", &order, py::arg("order_nr"))
        .method("batch", &batch, py::arg("batch_nr"))
        .method("cycle", &cycle, py::arg("cycle_nr"))
        .method("curve", &curve, py::arg("channel_nr") = none)
        .method("getjobname", &getjobname)
        .method("getjobpath", &getjobpath, py::arg("job"))
        .method("getcursorbyeo", &getcursorbyeo)
        .method("getxrange", &getxrange)
        .method("getchannelnrs", &getchannelnrs)
        .method("gettotalresult", &gettotalresult)
        .method("printpoints", &printpoints, py::arg("data") = none, py::arg("n") = 5, py::arg("precision") = 3)
        .method("getvelaid", &getvelaid)
        .method("getcycleinterval", &getcycleinterval, py::arg("n") = 1)
        .method("getseconds", &getseconds, py::arg("n") = 1)
        .method("getordernrs", &getordernrs, py::arg("order_nr") = none)
        .method("getpoids", &getpoids, py::arg("order_nr") = none)
        .method("getbatchnrs", &getbatchnrs)
        .method("getbatchids", &getbatchids)
        .method("getcycleids", &getcycleids)
        .method("getcyclenrs", &getcyclenrs)
        .method("get_information", &get_information)
        .method("get_reference", &get_reference, py::arg("job") = none)
        .method("save_reference", &save_reference, py::arg("path") = none, py::arg("job") = none);
    c.bind(m);
}

}  // namespace pelvaro::navigation
