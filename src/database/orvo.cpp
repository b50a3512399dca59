#include "database/orvo.hpp"

#include "database/decoder.hpp"
#include "database/orvo_docs.hpp"
#include "database/statements.hpp"
#include "database/connection.hpp"
#include "ground/files.hpp"
#include "ground/python.hpp"

#include <string>

namespace pelvaro::db {

using Stmt = db::Stmt;

namespace {

// -- order listings (class operations, on the class-wide connection) --------

py::object getordernrs(py::object cls, py::object order_nr) {
    py::object con = cls.attr("con");
    db::Rows result = order_nr.is_none() ? db::fetch(con, Stmt::OrderNrs)
                                         : db::fetch(con, Stmt::OrderNrsLike, {order_nr});
    return result.column("OrderNr");
}

py::object getordernrsbymachine(py::object cls, py::object machine) {
    return cls.attr("getordernrs")(py::str(machine) + py::str("-%"));
}

// -- construction and call dispatch -----------------------------------------

void Orvo2005_init(py::object self, py::object host) {
    const bool given = truthy(host);
    py::object chosen = given ? host : self.attr("gethostbyconfig")();
    self.attr("host") = chosen;
    self.attr("con") = db::connect_noted(chosen, given ? db::HostFrom::Caller : db::HostFrom::Lookup);
    self.attr("cur") = self.attr("con").attr("cursor")();
    self.attr("channel_idx") = py::type::of(self).attr("channel_idx");
}

// An int (bool included, NumPy integers not) is a cycle key; a str is an order number.
bool is_integer(py::handle v) { return PyLong_Check(v.ptr()); }
bool is_text(py::handle v) { return PyUnicode_Check(v.ptr()); }

py::object Orvo2005_call(py::object self, py::args args) {
    switch (args.size()) {
        case 1:
            if (is_integer(args[0])) return self.attr("getcyclebyid")(args[0]);
            if (is_text(args[0])) return self.attr("order")(args[0]);
            return self;
        case 2:
            if (is_integer(args[0])) return self(args[0]).attr("curve")(args[1]);
            return self.attr("batch")(args[0], args[1]);
        case 3:
            return self.attr("cycle")(args[0], args[1], args[2]);
        case 4:
            return self.attr("curve")(args[0], args[1], args[2], args[3]);
        default:
            return self;
    }
}

py::object test(py::object cls) {
    py::object accessor = cls();
    return py::make_tuple(accessor, accessor.attr("batch")("test", "1"));
}

// -- configuration readers ---------------------------------------------------

py::object gethostbyconfig(py::object /*self*/, py::object configfile) { return db::gethostbyconfig(configfile); }

py::object getconfig(py::object configfile) { return db::read_job_defaults(configfile); }

py::object getconfigdefaults(py::object configfile) {
    py::object parser = db::read_job_defaults(configfile);
    py::object defaults = parser.attr("defaults")();
    py::object order_nr = defaults["order_nr"];
    [[maybe_unused]] py::object batch_nr = defaults["batch_nr"];  // required before anything changes
    defaults["machine"] = order_nr.attr("split")("-", 1)[py::int_(0)];
    return py::make_tuple(parser, defaults);
}

// -- factories -----------------------------------------------------------------

py::object order(py::object self, py::object order_nr) { return module_attr("VelaOrder")(self, order_nr); }

py::object batch(py::object self, py::object order_nr, py::object batch_nr) {
    return module_attr("VelaBatch")(self, order_nr, batch_nr);
}

py::object cycle(py::object self, py::object order_nr, py::object batch_nr, py::object cycle_nr) {
    return module_attr("VelaCycle")(self, order_nr, batch_nr, cycle_nr);
}

py::object curve(py::object self, py::object order_nr, py::object batch_nr, py::object cycle_nr,
                 py::object channel_nr) {
    return module_attr("VelaCurve")(self, order_nr, batch_nr, cycle_nr, channel_nr);
}

// -- job names, job paths, evaluation-object cursor ---------------------------

py::object getjobname(py::object self, py::object order_nr, py::object batch_nr, py::object cycle_nr,
                      py::object channel_nr) {
    py::object c = self.attr("curve")(order_nr, batch_nr, cycle_nr, channel_nr);
    py::list parts;
    for (const char* name : {"order_nr", "batch_nr", "channel_nr"}) parts.append(py::str(c.attr(name)));
    return py::str("-").attr("join")(parts);
}

py::object getjobpath(py::object self, py::object job, py::object order_nr, py::object batch_nr,
                      py::object cycle_nr, py::object channel_nr) {
    py::object name =
        checked_file_name(self.attr("getjobname")(order_nr, batch_nr, cycle_nr, channel_nr));
    return module_attr("os").attr("path").attr("join")(self.attr("outpath"), job, name);
}

py::object getcursorbyeo(py::object self, py::object order_nr, py::object batch_nr) {
    py::object first = self(order_nr, batch_nr).attr("cycle")(1).attr("curve")();
    py::object t0 = first.attr("get_eo_vt")()[py::str("XatVt")];
    py::object integral = first.attr("get_eo_integral")();
    py::object t1 = integral[py::str("IntegralTa")];
    py::object t2 = integral[py::str("IntegralTb")];
    return py::make_tuple(t0, t1, t2);
}

// -- number-to-key chain -------------------------------------------------------
//
// A number without its row fails with IndexError naming what was looked for,
// with the numbers the caller gave.

std::string in_order(py::handle order_nr, py::handle batch_nr) {
    return "order " + db::shown_text(order_nr) + ", batch " + db::shown_text(batch_nr);
}

py::object getpoid(py::object self, py::object order_nr) {
    py::object con = self.attr("con");
    return db::lookup(con, Stmt::OrderByNr, "ProductionOrderID", {order_nr},
                      [&] { return "order " + db::shown_text(order_nr) + " not found"; });
}

py::object getbatchid(py::object self, py::object order_nr, py::object batch_nr) {
    py::object con = self.attr("con");
    py::object po_id = self.attr("getpoid")(order_nr);
    return db::lookup(con, Stmt::BatchByNr, "BatchID", {po_id, batch_nr}, [&] {
        return "batch " + db::shown_text(batch_nr) + " not found in order " + db::shown_text(order_nr);
    });
}

py::object getcycleid(py::object self, py::object order_nr, py::object batch_nr, py::object cycle_nr) {
    py::object con = self.attr("con");
    py::object batch_id = self.attr("getbatchid")(order_nr, batch_nr);
    return db::lookup(con, Stmt::CycleByNr, "CycleID", {batch_id, cycle_nr}, [&] {
        return "cycle " + db::shown_number(cycle_nr) + " not found in " + in_order(order_nr, batch_nr);
    });
}

// The CurveData row of a curve named by its numbers, and the message for a
// channel without one.
db::Rows curve_row(py::object self, py::object order_nr, py::object batch_nr, py::object cycle_nr,
                     py::object channel_nr) {
    py::object con = self.attr("con");
    py::object cycle_id = self.attr("getcycleid")(order_nr, batch_nr, cycle_nr);
    return db::fetch(con, Stmt::CurveByChannel, {cycle_id, channel_nr});
}

db::Missing no_channel(py::handle order_nr, py::handle batch_nr, py::handle cycle_nr, py::handle channel_nr) {
    return [=] {
        return "channel " + db::shown_number(channel_nr) + " not found for cycle " + db::shown_number(cycle_nr) +
               " of " + in_order(order_nr, batch_nr);
    };
}

py::object getcurveid(py::object self, py::object order_nr, py::object batch_nr, py::object cycle_nr,
                      py::object channel_nr) {
    return curve_row(self, order_nr, batch_nr, cycle_nr, channel_nr)
        .value("CurveDataID", 0, no_channel(order_nr, batch_nr, cycle_nr, channel_nr));
}

py::object getcurvedatavalues(py::object self, py::object order_nr, py::object batch_nr, py::object cycle_nr,
                              py::object channel_nr) {
    return curve_row(self, order_nr, batch_nr, cycle_nr, channel_nr)
        .value("CurveDataValues", 0, no_channel(order_nr, batch_nr, cycle_nr, channel_nr));
}

py::object getcurvedata(py::object self, py::object order_nr, py::object batch_nr, py::object cycle_nr,
                        py::object channel_nr) {
    // Decoded from the bytes as fetched: a value of any other kind is refused,
    // never read as points.
    db::Rows row = curve_row(self, order_nr, batch_nr, cycle_nr, channel_nr);
    return db::decode_points(row.raw("CurveDataValues", 0, no_channel(order_nr, batch_nr, cycle_nr, channel_nr)),
                             "CurveDataValues");
}

// -- key-to-object operations --------------------------------------------------

// "cycle with CycleID 999 not found"; a key read from the row of another key
// adds whose key it is: "(the batch of the cycle with CycleID 12)".
db::Missing no_key(const char* what, const char* key, py::handle value, const char* of_what = nullptr,
                   const char* of_key = nullptr, py::handle of_value = {}) {
    return [=] {
        std::string text = std::string(what) + " with " + key + " " + db::shown_number(value) + " not found";
        if (of_what != nullptr)
            text += std::string(" (the ") + what + " of the " + of_what + " with " + of_key + " " +
                    db::shown_number(of_value) + ")";
        return text;
    };
}

py::object getcyclebyid(py::object self, py::object cycle_id) {
    py::object con = self.attr("con");
    db::Rows cycle_row = db::fetch(con, Stmt::CycleById, {cycle_id});
    py::object cycle_nr = cycle_row.value("CycleNr", 0, no_key("cycle", "CycleID", cycle_id));
    py::object batch_id = cycle_row.value("BatchID");
    db::Rows batch_row = db::fetch(con, Stmt::BatchById, {batch_id});
    py::object batch_nr =
        batch_row.value("BatchNr", 0, no_key("batch", "BatchID", batch_id, "cycle", "CycleID", cycle_id));
    py::object po_id = batch_row.value("ProductionOrderID");
    py::object order_nr = db::lookup(con, Stmt::OrderById, "OrderNr", {po_id},
                                     no_key("order", "ProductionOrderID", po_id, "batch", "BatchID", batch_id));
    return self(order_nr, batch_nr, cycle_nr);
}

py::object getbatchbyid(py::object self, py::object batch_id) {
    py::object con = self.attr("con");
    db::Rows batch_row = db::fetch(con, Stmt::BatchById, {batch_id});
    py::object batch_nr = batch_row.value("BatchNr", 0, no_key("batch", "BatchID", batch_id));
    py::object po_id = batch_row.value("ProductionOrderID");
    py::object order_nr = db::lookup(con, Stmt::OrderById, "OrderNr", {po_id},
                                     no_key("order", "ProductionOrderID", po_id, "batch", "BatchID", batch_id));
    return self(order_nr, batch_nr);
}

py::object getorderbyid(py::object self, py::object po_id) {
    py::object con = self.attr("con");
    return self(db::lookup(con, Stmt::OrderById, "OrderNr", {po_id}, no_key("order", "ProductionOrderID", po_id)));
}

// -- batch status ----------------------------------------------------------------

py::object getbatchstatus(py::object self, py::object order_nr, py::object batch_nr) {
    return self.attr("getbatchstatusbyid")(self.attr("getbatchid")(order_nr, batch_nr));
}

py::object getbatchstatusbyid(py::object self, py::object batch_id) {
    py::object con = self.attr("con");
    return db::table(con, Stmt::BatchStatus, {batch_id});
}

}  // namespace

void create_orvo(py::module_& m) {
    // The member, not the module function of the same name.
    py::object (*member_gethostbyconfig)(py::object, py::object) = &gethostbyconfig;
    ClassBuilder c("Orvo2005", {}, doc::Orvo2005);
    py::object host = module_attr("gethostbyconfig")();
    py::object con = db::connect_noted(host, db::HostFrom::Lookup);
    c.value("outpath", py::str("out"))
        .value("host", host)
        .value("con", con)
        .value("cur", con.attr("cursor")())
        .value("channel_idx", py::int_(0));

    const auto none = py::none();
    c.classmethod("getordernrs", &getordernrs, py::arg("order_nr") = none, doc::getordernrs)
        .classmethod("getordernrsbymachine", &getordernrsbymachine, py::arg("machine"), doc::getordernrsbymachine)
        .init(&Orvo2005_init, doc::Orvo2005_init, py::arg("host") = none)
        .method("__call__", &Orvo2005_call, doc::Orvo2005_call)
        .classmethod("test", &test, doc::test)
        .method("gethostbyconfig", member_gethostbyconfig, py::arg("configfile") = "quarnel.ini",
                doc::gethostbyconfig)
        .staticmethod("getconfig", &getconfig, py::arg("configfile") = "quarnel.ini", doc::getconfig)
        .staticmethod("getconfigdefaults", &getconfigdefaults, py::arg("configfile") = "quarnel.ini",
                      doc::getconfigdefaults)
        .method("order", &order, py::arg("order_nr"), doc::order)
        .method("batch", &batch, py::arg("order_nr"), py::arg("batch_nr"), doc::batch)
        .method("cycle", &cycle, py::arg("order_nr"), py::arg("batch_nr"), py::arg("cycle_nr"), doc::cycle)
        .method("curve", &curve, py::arg("order_nr"), py::arg("batch_nr"), py::arg("cycle_nr"),
                py::arg("channel_nr") = none, doc::curve)
        .method("getjobname", &getjobname, py::arg("order_nr"), py::arg("batch_nr"), py::arg("cycle_nr"),
                py::arg("channel_nr") = none, doc::getjobname)
        .method("getjobpath", &getjobpath, py::arg("job"), py::arg("order_nr"), py::arg("batch_nr"),
                py::arg("cycle_nr"), py::arg("channel_nr") = none, doc::getjobpath)
        .method("getcursorbyeo", &getcursorbyeo, py::arg("order_nr"), py::arg("batch_nr"), doc::getcursorbyeo)
        .method("getpoid", &getpoid, py::arg("order_nr"), doc::getpoid)
        .method("getbatchid", &getbatchid, py::arg("order_nr"), py::arg("batch_nr"), doc::getbatchid)
        .method("getcycleid", &getcycleid, py::arg("order_nr"), py::arg("batch_nr"), py::arg("cycle_nr"),
                doc::getcycleid)
        .method("getcurveid", &getcurveid, py::arg("order_nr"), py::arg("batch_nr"), py::arg("cycle_nr"),
                py::arg("channel_nr"), doc::getcurveid)
        .method("getcurvedata", &getcurvedata, py::arg("order_nr"), py::arg("batch_nr"), py::arg("cycle_nr"),
                py::arg("channel_nr"), doc::getcurvedata)
        .method("getcurvedatavalues", &getcurvedatavalues, py::arg("order_nr"), py::arg("batch_nr"),
                py::arg("cycle_nr"), py::arg("channel_nr"), doc::getcurvedatavalues)
        .method("getcyclebyid", &getcyclebyid, py::arg("cycle_id"), doc::getcyclebyid)
        .method("getbatchbyid", &getbatchbyid, py::arg("batch_id"), doc::getbatchbyid)
        .method("getorderbyid", &getorderbyid, py::arg("po_id"), doc::getorderbyid)
        .method("getbatchstatus", &getbatchstatus, py::arg("order_nr"), py::arg("batch_nr"), doc::getbatchstatus)
        .method("getbatchstatusbyid", &getbatchstatusbyid, py::arg("batch_id"), doc::getbatchstatusbyid);
    c.bind(m);
}

}  // namespace pelvaro::db
