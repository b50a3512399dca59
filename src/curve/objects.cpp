#include "curve/objects.hpp"

#include "curve/pages.hpp"

#include "database/statements.hpp"
#include "pelvaro/frame.hpp"

namespace pelvaro::curve {

using db::Stmt;

namespace {

// -- construction ---------------------------------------------------------------
//
// Each level stores its numbers, then looks up its keys through its own
// forwarders, every lookup starting again from the numbers.

void set_numbers(py::object& self, py::object orvo, py::object order_nr) {
    py::object con = orvo.attr("con");
    py::object cur = orvo.attr("cur");
    self.attr("orvo") = orvo;
    self.attr("con") = con;
    self.attr("cur") = cur;
    self.attr("order_nr") = order_nr;
}

void init_order(py::object self, py::object orvo, py::object order_nr) {
    set_numbers(self, orvo, order_nr);
    self.attr("po_id") = self.attr("getpoid")();
}

void init_batch(py::object self, py::object orvo, py::object order_nr, py::object batch_nr) {
    set_numbers(self, orvo, order_nr);
    self.attr("batch_nr") = py::str(batch_nr);
    self.attr("po_id") = self.attr("getpoid")();
    self.attr("batch_id") = self.attr("getbatchid")();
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

void init_cycle(py::object self, py::object orvo, py::object order_nr, py::object batch_nr, py::object cycle_nr) {
    init_cycle_keys(self, orvo, order_nr, batch_nr, cycle_nr);
}

void init_curve(py::object self, py::object orvo, py::object order_nr, py::object batch_nr, py::object cycle_nr,
                py::object channel_nr) {
    init_cycle_keys(self, orvo, order_nr, batch_nr, cycle_nr);
    py::object channel_nrs = self.attr("getchannelnrs")();
    self.attr("channel_nrs") = channel_nrs;
    // The default channel is looked up for every curve, a given channel or not.
    py::object channel_idx = orvo.attr("channel_idx");
    if (py::len(channel_nrs) == 0) throw py::index_error("the batch has no channels");
    self.attr("channel_first") = channel_nrs.attr("loc")[channel_idx];
    self.attr("channel_nr") = truthy(channel_nr) ? channel_nr : self.attr("channel_first");
    self.attr("curve_id") = self.attr("getcurveid")();
    self.attr("record") = self.attr("getcycledata")().attr("iloc")[py::int_(0)];
    py::tuple xrange(self.attr("getxrange")());
    self.attr("xrange") = xrange[0];
    self.attr("xunit") = xrange[1];
    py::tuple yrange(self.attr("getyrange")());
    self.attr("yrange") = yrange[0];
    self.attr("yunit") = yrange[1];
}

// -- steps of each level's own ------------------------------------------------------

py::object call_order(py::object self, py::object order_nr) { return self.attr("order")(order_nr); }
py::object call_batch(py::object self, py::object batch_nr) { return self.attr("batch")(batch_nr); }
py::object call_cycle(py::object self, py::object cycle_nr) { return self.attr("cycle")(cycle_nr); }
py::object call_curve(py::object self, py::object channel_nr) { return self.attr("curve")(channel_nr); }

// Cycles in the order the server returns them, not by number.
py::object firstcycle(py::object self) {
    py::object numbers = self.attr("getcyclenrs")();
    return self.attr("cycle")(numbers.attr("iloc")[py::int_(0)]);
}

py::object lastcycle(py::object self) {
    py::object numbers = self.attr("getcyclenrs")();
    return self.attr("cycle")(numbers.attr("iloc")[py::int_(-1)]);
}

py::object firstcurve(py::object self) { return self.attr("curve")(); }

// -- the curve's own lookups and state ---------------------------------------------------

py::object setreference(py::object self, py::args args) {
    py::object other = self.attr("orvo")(*args);
    py::object reference = other.attr("curve")(self.attr("channel_nr"));
    self.attr("reference") = reference;
    return reference;
}

py::object getcycledata(py::object self) {
    py::object con = self.attr("con");
    return db::table(con, Stmt::CycleRecord, {self.attr("cycle_id")});
}

py::object getyrange(py::object self) {
    py::object cur = self.attr("cur");
    py::object batch_id = self.attr("batch_id");
    return db::cursor_row(cur, Stmt::ChannelRange, {batch_id, self.attr("channel_nr")});
}

// The curve points, read from the database once and kept in `data`.
py::object getdata(py::object self) {
    if (!py::hasattr(self, "data")) self.attr("data") = self.attr("getcurvedata")();
    return self.attr("data");
}

void setcursorx(py::object self, py::object x0) { self.attr("x0") = x0; }
void setcursory(py::object self, py::object y0) { self.attr("y0") = y0; }

void setintervalx(py::object self, py::object x1, py::object x2) {
    self.attr("x1") = x1;
    self.attr("x2") = x2;
}

void setintervaly(py::object self, py::object y1, py::object y2) {
    self.attr("y1") = y1;
    self.attr("y2") = y2;
}

py::object getcursorx(py::object self) { return self.attr("x0"); }
py::object getcursory(py::object self) { return self.attr("y0"); }

py::object getintervalx(py::object self) {
    py::object x1 = self.attr("x1");
    return py::make_tuple(x1, self.attr("x2"));
}

py::object getintervaly(py::object self) {
    py::object y1 = self.attr("y1");
    return py::make_tuple(y1, self.attr("y2"));
}

// Cursor time and x interval from the evaluation objects of the batch's first cycle.
void setcursorbyeo(py::object self) {
    py::tuple times(self.attr("getcursorbyeo")());
    self.attr("setcursorx")(times[0]);
    self.attr("setintervalx")(times[1], times[2]);
}

// The largest stored Y and the X of its first occurrence.
py::object getpeak(py::object self) {
    py::object data = self.attr("getdata")();
    py::object row = data.attr("loc")[data[py::str("Y")].attr("idxmax")()];
    py::object y = row[py::str("Y")];
    py::object x = row[py::str("X")];
    py::list labels;
    labels.append("Y");
    labels.append("X");
    return py::module_::import("pandas").attr("Series")(py::make_tuple(y, x), py::arg("index") = labels);
}

}  // namespace

void create_navigation_objects(py::module_& m) {
    const auto none = py::none();

    ClassBuilder order("VelaOrder", {"VelaHub"});
    order.init(&init_order, py::arg("orvo"), py::arg("order_nr")).method("__call__", &call_order, py::arg("order_nr"));
    order.bind(m);

    ClassBuilder batch("VelaBatch", {"VelaHub"});
    batch.init(&init_batch, py::arg("orvo"), py::arg("order_nr"), py::arg("batch_nr"))
        .method("__call__", &call_batch, py::arg("batch_nr"))
        .method("firstcycle", &firstcycle)
        .method("lastcycle", &lastcycle);
    batch.bind(m);

    ClassBuilder cycle("VelaCycle", {"VelaHub"});
    cycle.init(&init_cycle, py::arg("orvo"), py::arg("order_nr"), py::arg("batch_nr"), py::arg("cycle_nr"))
        .method("__call__", &call_cycle, py::arg("cycle_nr"))
        .method("firstcurve", &firstcurve);
    cycle.bind(m);

    ClassBuilder curve("VelaCurve", {"VelaHub", "VelaDraw", "VelaReport"});
    curve.classmethod("save", &save)
        .init(&init_curve, py::arg("orvo"), py::arg("order_nr"), py::arg("batch_nr"), py::arg("cycle_nr"),
               py::arg("channel_nr") = none)
        .method("__call__", &call_curve, py::arg("channel_nr"))
        .method("setreference", &setreference)
        .method("setcursorbyeo", &setcursorbyeo)
        .method("setintervalx", &setintervalx, py::arg("x1"), py::arg("x2"))
        .method("setintervaly", &setintervaly, py::arg("y1"), py::arg("y2"))
        .method("setcursorx", &setcursorx, py::arg("x0"))
        .method("setcursory", &setcursory, py::arg("y0"))
        .method("getcursorx", &getcursorx)
        .method("getcursory", &getcursory)
        .method("getintervalx", &getintervalx)
        .method("getintervaly", &getintervaly)
        .method("getyrange", &getyrange)
        .method("getdata", &getdata)
        .method("getpeak", &getpeak)
        .method("getcycledata", &getcycledata)
        .method("pdf_keypoints", &pdf_keypoints, py::arg("path"), py::arg("job"), py::arg("tol") = 0.5,
                py::arg("pages") = 10, py::kw_only(), py::arg("show") = false);
    curve.bind(m);
}

}  // namespace pelvaro::curve
