// The statement catalogue and the ways a statement's result is read: a whole
// table, fetched rows, the first row's value of one column, a cursor's next
// row or all its rows; and the tables' own scalar and column reads.
//
// Every statement the module runs is listed here once. Each is written with `?`
// parameter markers and rendered for the connection's dialect: `%s` markers and
// TOP for SQL Server through pymssql, numbered `?N` markers and LIMIT for the
// embedded SQLite database. Values are always bound, never spliced into the text.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <string>

#include "database/rows.hpp"

namespace py = pybind11;

namespace pelvaro::db {

enum class Stmt {
    OrderNrs,             // all orders, ascending key
    OrderNrsLike,         // orders whose number matches a LIKE pattern, ascending key
    OrderByNr,            // order by number
    OrderById,            // order by key
    OrdersLike,           // orders whose number matches a LIKE pattern, server order
    BatchByNr,            // batch by order key and batch number
    BatchById,            // batch by key
    BatchesOfOrder,       // batches of an order
    BatchXRange,          // XRange, XUnit of a batch
    DeviceOfCycle,        // VelaID of a cycle's batch
    CycleRecord,          // Batch joined with CycleData for a cycle key
    DeviceCycleTimes,     // Time of the newest n cycles of a device up to a cycle key
    CycleByNr,            // cycle by batch key and cycle number
    CyclesOfBatch,        // cycles of a batch
    CycleById,            // cycle by key
    CurveByChannel,       // curve by cycle key and channel number
    ChannelNrs,           // channel numbers of a batch
    ChannelRange,         // Range, Unit of a batch's channel
    BatchStatus,          // status history of a batch
    ArticleById,          // article by key
    MoldById,             // mold by key
    DeviceById,           // device by key
    EoVtWindows,          // Vt-window definitions of a batch and channel
    EoMaxWindows,         // maximum-window definitions of a batch and channel
    EoIntegralWindows,    // integral-window definitions of a batch and channel
    EoLevelLines,         // level-line definitions of a batch and channel
    EoVtOfResult,         // Vt-window definition matching a result row
    EoMaxOfResult,        // maximum-window definition matching a result row
    EoIntegralOfResult,   // integral-window definition matching a result row
    EoDefinition,         // definition by number and type
    EoWindowDefinition,   // definition by number, any type below 1000
    EoResultOfDefinition, // result row of one evaluation object in a cycle and channel
    EoResults,            // result rows of a cycle and channel
    ProcessValues,        // values of one result
};

// The statement's result read whole into a pandas table (pandas.read_sql).
py::object table(py::handle con, Stmt stmt, std::initializer_list<py::handle> values = {});

// The statement run on a new cursor of the connection, as read_sql runs it (a
// failure rolls back and raises pandas' DatabaseError), its rows fetched whole.
// Read values from them with the Rows members: only what is asked for is built.
Rows fetch(py::handle con, Stmt stmt, std::initializer_list<py::handle> values = {});

// The named column's value in the statement's first row, typed as the query
// result table types it: `scalar(table(...), column)` without the table. No row
// raises IndexError with the message `missing` when one is given.
py::object lookup(py::handle con, Stmt stmt, const char* column, std::initializer_list<py::handle> values = {},
                  const Missing& missing = {});

// The statement executed on a cursor; the cursor's next row, IndexError with
// the message `missing` when there is none.
py::object next_row(py::handle cursor, Stmt stmt, std::initializer_list<py::handle> values,
                    const std::string& missing);

// The statement executed on a cursor; all its rows.
py::object fetch_all(py::handle cursor, Stmt stmt, std::initializer_list<py::handle> values = {});

// The named column's value in the first row: KeyError for a column the table
// lacks, IndexError (with the message `missing` when one is given) for a table
// without rows.
py::object scalar(py::handle table, const char* column, const Missing& missing = {});

// The named column, whole, as a labelled series (KeyError when absent).
py::object column(py::handle table, const char* column);

// Statement parameters: the integer part of a number (a text or None fails
// with TypeError), and the text form of a value.
py::object int_param(py::handle value);
py::object text_param(py::handle value);

// A value the caller gave, as a lookup's message shows it: a text parameter
// quoted as the text that was bound ('M7-100'), a number as the interpreter
// writes it (999).
std::string shown_text(py::handle value);
std::string shown_number(py::handle value);

}  // namespace pelvaro::db
