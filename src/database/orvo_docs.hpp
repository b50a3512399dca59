// Docstrings of Orvo2005 and its members, one constant per member under the
// member's name, in the order of the member table in orvo.cpp. Each starts
// with the member's text signature (ground/python.hpp).
#pragma once

namespace pelvaro::db::doc {

inline constexpr const char* Orvo2005 =
    "Orvo2005(host=None)\n--\n\n"
    "Accessor of the monitoring database: its own connection and cursor, the lookups from numbers to keys, and the "
    "factories of orders, batches, cycles and curves.\nThe class values host, con and cur are the connection made "
    "when the module was imported; the class operations getordernrs and getordernrsbymachine run on it.";

inline constexpr const char* getordernrs =
    "getordernrs(cls, order_nr=None)\n--\n\n"
    "Order numbers in key order: all of them, or those matching the LIKE pattern order_nr ('M7-%').\n"
    "Runs on the connection made when the module was imported, also when called through an accessor.";

inline constexpr const char* getordernrsbymachine =
    "getordernrsbymachine(cls, machine)\n--\n\n"
    "Order numbers of one machine, those starting with machine and '-' ('M7' gives M7-100, M7-101), on the "
    "connection made when the module was imported.";

inline constexpr const char* Orvo2005_init =
    "__init__(self, host=None)\n--\n\n"
    "Opens a connection of its own to host or, when host is None or empty, to the host of ~/quarnel/quarnel.ini "
    "(127.0.0.1 when it names none).\nThe database client's connection error reaches the caller "
    "(pymssql.OperationalError for a server that does not answer).";

inline constexpr const char* Orvo2005_call =
    "__call__(self, /, *args)\n--\n\n"
    "By the arguments: (order_nr) an order, (order_nr, batch_nr) a batch, (..., cycle_nr) a cycle, (..., "
    "channel_nr) a curve; an int CycleID gives that cycle, (CycleID, channel_nr) its curve.\nAny other call (a "
    "NumPy integer included) returns the accessor itself; IndexError when a number does not exist.";

inline constexpr const char* test =
    "test(cls)\n--\n\n"
    "A new accessor and the batch '1' of order 'test', as the tuple (accessor, batch).";

inline constexpr const char* gethostbyconfig =
    "gethostbyconfig(self, configfile='quarnel.ini')\n--\n\n"
    "The host of ~/quarnel/<configfile> (key host of [DEFAULT]), or 127.0.0.1 when the file or the key is missing.\n"
    "ValueError when the host goes on over more than one line.";

inline constexpr const char* getconfig =
    "getconfig(configfile='quarnel.ini')\n--\n\n"
    "The job defaults file configfile (relative to the working folder) read into a configparser.ConfigParser; a "
    "missing file gives an empty one.";

inline constexpr const char* getconfigdefaults =
    "getconfigdefaults(configfile='quarnel.ini')\n--\n\n"
    "(parser, defaults) of the job defaults file: its [DEFAULT] map (order_nr, batch_nr) with machine added, the "
    "order number up to its first '-'.\nKeyError when the file has no order_nr or no batch_nr.";

inline constexpr const char* order =
    "order(self, order_nr)\n--\n\n"
    "The VelaOrder of order_nr. IndexError when the order does not exist.";

inline constexpr const char* batch =
    "batch(self, order_nr, batch_nr)\n--\n\n"
    "The VelaBatch of batch_nr (text or number) in order order_nr. IndexError when either does not exist.";

inline constexpr const char* cycle =
    "cycle(self, order_nr, batch_nr, cycle_nr)\n--\n\n"
    "The VelaCycle of cycle number cycle_nr in that batch. IndexError when a number does not exist.";

inline constexpr const char* curve =
    "curve(self, order_nr, batch_nr, cycle_nr, channel_nr=None)\n--\n\n"
    "The VelaCurve of that cycle on channel_nr; None or 0 takes the batch's default channel (the first of its "
    "channel list).\nIndexError when a number or the channel does not exist.";

inline constexpr const char* getjobname =
    "getjobname(self, order_nr, batch_nr, cycle_nr, channel_nr=None)\n--\n\n"
    "The job name 'order-batch-channel' ('M7-100-1-1') that names the curve's output files; the cycle number is not "
    "part of it.\nBuilds the curve to resolve the default channel; IndexError when a number does not exist.";

inline constexpr const char* getjobpath =
    "getjobpath(self, job, order_nr, batch_nr, cycle_nr, channel_nr=None)\n--\n\n"
    "The path 'out/<job>/<job name>' relative to the working folder; creates nothing.";

inline constexpr const char* getcursorbyeo =
    "getcursorbyeo(self, order_nr, batch_nr)\n--\n\n"
    "(cursor time, integral start, integral end) in seconds: XatVt, IntegralTa and IntegralTb of cycle number 1 of "
    "the batch on its default channel.\nTypeError when that cycle has no Vt or no integral result; IndexError when "
    "there is no cycle 1.";

inline constexpr const char* getpoid =
    "getpoid(self, order_nr)\n--\n\n"
    "The key ProductionOrderID of order_nr. IndexError when the order does not exist.";

inline constexpr const char* getbatchid =
    "getbatchid(self, order_nr, batch_nr)\n--\n\n"
    "The key BatchID of the batch. IndexError when the order or the batch does not exist.";

inline constexpr const char* getcycleid =
    "getcycleid(self, order_nr, batch_nr, cycle_nr)\n--\n\n"
    "The key CycleID of the cycle. IndexError when a number does not exist.";

inline constexpr const char* getcurveid =
    "getcurveid(self, order_nr, batch_nr, cycle_nr, channel_nr)\n--\n\n"
    "The key CurveDataID of the curve. IndexError when a number or the channel does not exist.";

inline constexpr const char* getcurvedata =
    "getcurvedata(self, order_nr, batch_nr, cycle_nr, channel_nr)\n--\n\n"
    "The curve's stored points, a DataFrame X (seconds), Y (bar), float32, in stored order, read anew at every "
    "call.\nIndexError when a number or the channel does not exist.";

inline constexpr const char* getcurvedatavalues =
    "getcurvedatavalues(self, order_nr, batch_nr, cycle_nr, channel_nr)\n--\n\n"
    "The curve's stored points undecoded: bytes, pairs of little-endian float32 (X, Y). IndexError when a number "
    "or the channel does not exist.";

inline constexpr const char* getcyclebyid =
    "getcyclebyid(self, cycle_id)\n--\n\n"
    "The VelaCycle of the key CycleID. IndexError when the key does not exist.";

inline constexpr const char* getbatchbyid =
    "getbatchbyid(self, batch_id)\n--\n\n"
    "The VelaBatch of the key BatchID. IndexError when the key does not exist.";

inline constexpr const char* getorderbyid =
    "getorderbyid(self, po_id)\n--\n\n"
    "The VelaOrder of the key ProductionOrderID. IndexError when the key does not exist.";

inline constexpr const char* getbatchstatus =
    "getbatchstatus(self, order_nr, batch_nr)\n--\n\n"
    "The batch's status history (its BatchStatusHistory rows), a DataFrame. IndexError when the order or the batch "
    "does not exist.";

inline constexpr const char* getbatchstatusbyid =
    "getbatchstatusbyid(self, batch_id)\n--\n\n"
    "The status history of the batch with the key BatchID, a DataFrame; empty for an unknown key.";

}  // namespace pelvaro::db::doc
