/*
 * Holds every statement as a dialect-neutral entry and turns it into SQL Server or SQLite text,
 * chosen per call by whether the connection or cursor is a sqlite3 object. bind converts the
 * caller's values by the entry's kinds before anything runs, and the texts are rendered once per
 * process on first use. fetch, and table on the server, run the statement on a new cursor through
 * execute_on_new_cursor. On SQLite, table hands it to the library's read_sql instead. next_row and
 * fetch_all run it on the caller's own cursor while a CursorTurn is held.
 */
#include "database/statements.hpp"

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "database/cursor_turn.hpp"
#include "database/library.hpp"
#include "ground/python.hpp"

namespace pelvaro::db {

namespace {

// One catalogue row: the statement it renders, the kinds string whose length is also the parameter
// count bind demands, and the neutral SQL text.
struct Entry {
    Stmt stmt;
    const char* kinds;  // one letter per parameter: i integer, s text
    const char* sql;    // `?` markers; `$TOP` where the row limit goes (always the first parameter)
};

// Rows must stand in Stmt's order, because entry and sql_for index by the enum's value. A row too
// many fails to compile. A row too few leaves a zeroed entry whose stmt is OrderNrs, which
// catalogue_in_order rejects.
constexpr std::array<Entry, 34> kCatalogue = {{
    {Stmt::OrderNrs, "", "SELECT * FROM ProductionOrder ORDER BY ProductionOrderID"},
    {Stmt::OrderNrsLike, "s", "SELECT * FROM ProductionOrder WHERE OrderNr LIKE ? ORDER BY ProductionOrderID"},
    {Stmt::OrderByNr, "s", "SELECT * FROM ProductionOrder WHERE OrderNr = ?"},
    {Stmt::OrderById, "i", "SELECT * FROM ProductionOrder WHERE ProductionOrderID = ?"},
    {Stmt::OrdersLike, "s", "SELECT * FROM ProductionOrder WHERE OrderNr LIKE ?"},
    {Stmt::BatchByNr, "is", "SELECT * FROM Batch WHERE ProductionOrderID = ? AND BatchNr = ?"},
    {Stmt::BatchById, "i", "SELECT * FROM Batch WHERE BatchID = ?"},
    {Stmt::BatchesOfOrder, "i", "SELECT * FROM Batch WHERE ProductionOrderID = ?"},
    {Stmt::BatchXRange, "i", "SELECT XRange, XUnit FROM Batch WHERE BatchID = ?"},
    {Stmt::DeviceOfCycle, "i",
     "SELECT Batch.VelaID FROM Batch JOIN CycleData ON CycleData.BatchID = Batch.BatchID"
     " WHERE CycleData.CycleID = ?"},
    {Stmt::CycleRecord, "i",
     "SELECT * FROM Batch JOIN CycleData ON CycleData.BatchID = Batch.BatchID WHERE CycleData.CycleID = ?"},
    {Stmt::DeviceCycleTimes, "iii",
     "SELECT $TOP CycleData.[Time] FROM Batch JOIN CycleData ON CycleData.BatchID = Batch.BatchID"
     " WHERE Batch.VelaID = ? AND CycleData.CycleID <= ? ORDER BY CycleData.CycleID DESC"},
    {Stmt::CycleByNr, "ii", "SELECT * FROM CycleData WHERE BatchID = ? AND CycleNr = ?"},
    {Stmt::CyclesOfBatch, "i", "SELECT * FROM CycleData WHERE BatchID = ?"},
    {Stmt::CycleById, "i", "SELECT * FROM CycleData WHERE CycleID = ?"},
    {Stmt::CurveByChannel, "ii", "SELECT * FROM CurveData WHERE CycleID = ? AND ChannelNr = ?"},
    {Stmt::ChannelNrs, "i", "SELECT ChannelNr FROM ChannelInfo WHERE BatchID = ?"},
    {Stmt::ChannelRange, "ii", "SELECT [Range], [Unit] FROM ChannelInfo WHERE BatchID = ? AND ChannelNr = ?"},
    {Stmt::BatchStatus, "i", "SELECT * FROM BatchStatusHistory WHERE BatchID = ?"},
    {Stmt::ArticleById, "i", "SELECT * FROM Article WHERE ArticleID = ?"},
    {Stmt::MoldById, "i", "SELECT * FROM Mold WHERE MoldID = ?"},
    {Stmt::DeviceById, "i", "SELECT * FROM Vela WHERE VelaID = ?"},
    {Stmt::EoVtWindows, "ii",
     "SELECT * FROM ProcessDataStatic WHERE BatchID = ? AND ChannelNr = ? AND EO_Rtth_Type = 1"},
    {Stmt::EoMaxWindows, "ii",
     "SELECT * FROM ProcessDataStatic WHERE BatchID = ? AND ChannelNr = ? AND EO_Rtth_Type = 12"},
    {Stmt::EoIntegralWindows, "ii",
     "SELECT * FROM ProcessDataStatic WHERE BatchID = ? AND ChannelNr = ? AND EO_Rtth_Type = 18"},
    {Stmt::EoLevelLines, "ii",
     "SELECT * FROM ProcessDataStatic WHERE BatchID = ? AND ChannelNr = ? AND EO_Rtth_Type = 1002"},
    {Stmt::EoVtOfResult, "iii",
     "SELECT * FROM ProcessDataStatic WHERE BatchID = ? AND ChannelNr = ? AND EO_Rtth_Type = 1 AND EO_Rtth_Id = ?"},
    {Stmt::EoMaxOfResult, "iii",
     "SELECT * FROM ProcessDataStatic WHERE BatchID = ? AND ChannelNr = ? AND EO_Rtth_Type = 12 AND EO_Rtth_Id = ?"},
    {Stmt::EoIntegralOfResult, "iii",
     "SELECT * FROM ProcessDataStatic WHERE BatchID = ? AND ChannelNr = ? AND EO_Rtth_Type = 18 AND EO_Rtth_Id = ?"},
    {Stmt::EoDefinition, "iiii",
     "SELECT * FROM ProcessDataStatic WHERE BatchID = ? AND ChannelNr = ? AND EO_Rtth_Id = ? AND EO_Rtth_Type = ?"},
    {Stmt::EoWindowDefinition, "iii",
     "SELECT * FROM ProcessDataStatic WHERE BatchID = ? AND ChannelNr = ? AND EO_Rtth_Id = ? AND EO_Rtth_Type < 1000"},
    {Stmt::EoResultOfDefinition, "iii", "SELECT * FROM ProcessData_EO WHERE CycleID = ? AND ChannelNr = ? AND EOId = ?"},
    {Stmt::EoResults, "ii", "SELECT * FROM ProcessData_EO WHERE CycleID = ? AND ChannelNr = ?"},
    {Stmt::ProcessValues, "i", "SELECT * FROM ProcessValue WHERE ProcessData_EO_ID = ?"},
}};

constexpr bool catalogue_in_order() {
    for (size_t i = 0; i < kCatalogue.size(); ++i)
        if (static_cast<size_t>(kCatalogue[i].stmt) != i) return false;
    return true;
}
static_assert(catalogue_in_order(), "the catalogue lists the statements in the order of Stmt");

// Direct indexing by the enum value is valid only because the static_assert above holds.
const Entry& entry(Stmt stmt) { return kCatalogue[static_cast<size_t>(stmt)]; }

// The marker includes its trailing space, so both renderers consume "$TOP " whole and the text
// after it keeps single spacing.
constexpr std::string_view kTop = "$TOP ";

// SQL Server through pymssql: %s markers, TOP (%s) for the row limit.
std::string render_mssql(const char* sql) {
    std::string out;
    // Walks the text one character at a time, except that "$TOP " is consumed in one step.
    // DeviceCycleTimes becomes "SELECT TOP (%s) CycleData.[Time] ... VelaID = %s AND
    // CycleData.CycleID <= %s ...", where the limit takes the first %s and so the first parameter.
    for (std::string_view s(sql); !s.empty();) {
        if (s.substr(0, kTop.size()) == kTop) {
            out += "TOP (%s) ";
            s.remove_prefix(kTop.size());
        } else {
            out += s.front() == '?' ? std::string("%s") : std::string(1, s.front());
            s.remove_prefix(1);
        }
    }
    return out;
}

// SQLite: numbered ?N markers so the row limit can stay the first parameter.
std::string render_sqlite(const char* sql) {
    std::string out;
    // next is the number the next `?` gets. A "$TOP " reserves ?1 for the limit by advancing next
    // to 2.
    int next = 1;
    bool limited = false;
    for (std::string_view s(sql); !s.empty();) {
        if (s.substr(0, kTop.size()) == kTop) {
            limited = true;
            ++next;
            s.remove_prefix(kTop.size());
        } else {
            out += s.front() == '?' ? "?" + std::to_string(next++) : std::string(1, s.front());
            s.remove_prefix(1);
        }
    }
    // For DeviceCycleTimes the marker is dropped, the two `?` become ?2 and ?3, and " LIMIT ?1"
    // follows ORDER BY ... DESC. The same "iii" tuple then binds limit, device and cycle key in
    // either dialect.
    if (limited) out += " LIMIT ?1";
    return out;
}

// The embedded database's connection and cursor types, taken from `sqlite3`
// (imported here, not a name the module binds) once per process and never
// released.
bool is_sqlite(py::handle con_or_cursor) {
    static PyObject* types = nullptr;
    if (types == nullptr) {
        py::module_ sqlite3 = py::module_::import("sqlite3");
        types = py::make_tuple(sqlite3.attr("Connection"), sqlite3.attr("Cursor")).release().ptr();
    }
    // PyObject_IsInstance takes a tuple of types, so one call matches either a connection or a
    // cursor. Its -1 means a Python error is pending, which is rethrown.
    const int result = PyObject_IsInstance(con_or_cursor.ptr(), types);
    if (result < 0) throw py::error_already_set();
    return result == 1;
}

// The statement's text for the connection's dialect, made once per process.
// Like the library objects, the texts are never released.
py::handle sql_for(py::handle con, Stmt stmt) {
    static std::array<std::array<PyObject*, 2>, kCatalogue.size()>* texts = nullptr;
    if (texts == nullptr) {
        auto made = std::make_unique<std::array<std::array<PyObject*, 2>, kCatalogue.size()>>();
        for (size_t i = 0; i < kCatalogue.size(); ++i)
            (*made)[i] = {py::str(render_mssql(kCatalogue[i].sql)).release().ptr(),
                          py::str(render_sqlite(kCatalogue[i].sql)).release().ptr()};
        // texts is set only after every pair is made, so a throw while rendering leaves it null
        // and the next call renders again.
        texts = made.release();
    }
    // Column 0 holds the SQL Server text, column 1 the SQLite text.
    return (*texts)[static_cast<size_t>(stmt)][is_sqlite(con) ? 1 : 0];
}

// All parameters are converted before the statement runs, so a bad value
// fails without touching the database.
py::tuple bind(Stmt stmt, std::initializer_list<py::handle> values) {
    const std::string_view kinds = entry(stmt).kinds;
    // A count that differs from the kinds string is raised as std::logic_error before any value is
    // converted.
    if (kinds.size() != values.size()) throw std::logic_error("statement parameter count");
    py::tuple params(values.size());
    size_t i = 0;
    for (py::handle v : values) {
        // For BatchByNr ("is") with 5 and "B1", kind 'i' gives int 5 and kind 's' gives str "B1".
        // Any letter other than 'i' is bound as text.
        params[i] = kinds[i] == 'i' ? int_param(v) : text_param(v);
        ++i;
    }
    return params;
}

py::object execute(py::handle cursor, Stmt stmt, std::initializer_list<py::handle> values) {
    py::tuple params = bind(stmt, values);
    // The dialect is picked from the cursor itself, which is_sqlite accepts as it accepts a
    // connection.
    return cursor.attr("execute")(sql_for(cursor, stmt), params);
}

// Runs the statement on a new cursor of the connection. On the embedded
// database it runs as read_sql runs it: the parameters as a list, and a failure
// rolled back and reported as pandas' DatabaseError, caused by the client's
// error. pymssql takes parameters as a tuple only, and its errors reach the
// caller as they are. A statement without parameters gets none at all.
py::object execute_on_new_cursor(py::handle con, py::handle sql, const py::tuple& params) {
    const bool embedded = is_sqlite(con);
    py::object cursor = steal(PyObject_CallMethod(con.ptr(), "cursor", nullptr));
    // sqlite3 receives the values as a list, as read_sql passes them; pymssql receives the tuple.
    py::object bound = embedded ? py::object(py::list(params)) : py::object(params);
    // A statement without parameters is executed with the SQL alone, so no empty sequence reaches
    // the driver.
    PyObject* done = params.empty() ? PyObject_CallMethod(cursor.ptr(), "execute", "O", sql.ptr())
                                    : PyObject_CallMethod(cursor.ptr(), "execute", "OO", sql.ptr(), bound.ptr());
    if (done != nullptr) {
        Py_DECREF(done);
        return cursor;
    }
    if (!embedded) throw py::error_already_set();
    // Constructing error_already_set fetches and clears the pending error, so the rollback below
    // runs with no error set.
    py::error_already_set failure;
    const std::string what = py::str(failure.value());
    PyObject* rolled_back = PyObject_CallMethod(con.ptr(), "rollback", nullptr);
    // When the rollback itself fails, its error becomes the cause instead of the statement's, and
    // the message gains "unable to rollback".
    if (rolled_back == nullptr) {
        py::error_already_set inner;
        py::raise_from(inner, library()->database_error.ptr(),
                       ("Execution failed on sql: " + py::str(sql).cast<std::string>() + "\n" + what +
                        "\nunable to rollback").c_str());
        throw py::error_already_set();
    }
    Py_DECREF(rolled_back);
    py::raise_from(failure, library()->database_error.ptr(),
                   ("Execution failed on sql '" + py::str(sql).cast<std::string>() + "': " + what).c_str());
    // raise_from leaves the DatabaseError set in the interpreter; throwing error_already_set
    // carries it out to the caller.
    throw py::error_already_set();
}

}  // namespace

py::object int_param(py::handle value) {
    PyObject* v = value.ptr();
    // Text and byte values are refused even where int() could parse them, so "12" fails while 12.0
    // and True bind. PyNumber_Long truncates a float, turning 3.9 into 3.
    if (PyUnicode_Check(v) || PyBytes_Check(v) || PyByteArray_Check(v))
        throw py::type_error(std::string("statement parameter must be a number, not '") + Py_TYPE(v)->tp_name + "'");
    return steal(PyNumber_Long(v));
}

// str() of any value, so 5 binds as "5".
py::object text_param(py::handle value) { return py::str(value); }

// The repr of the bound text, quotes included: M7-100 shows as 'M7-100'.
std::string shown_text(py::handle value) { return py::repr(text_param(value)); }
std::string shown_number(py::handle value) { return py::str(value); }

// On the server the statement runs on a cursor of its own (pymssql takes no
// list of parameters, which read_sql would hand on) and the table is made from
// its rows the way read_sql makes it.
py::object table(py::handle con, Stmt stmt, std::initializer_list<py::handle> values) {
    if (!is_sqlite(con)) return fetch(con, stmt, values).table();
    py::tuple params = bind(stmt, values);
    // An empty tuple becomes None, so read_sql gets no parameters, as execute_on_new_cursor does
    // for parameterless statements.
    py::object bound = params.empty() ? py::object(py::none()) : py::object(params);
    return library()->read_sql(sql_for(con, stmt), con, py::arg("params") = bound);
}

Rows fetch(py::handle con, Stmt stmt, std::initializer_list<py::handle> values) {
    py::tuple params = bind(stmt, values);
    py::object cursor = execute_on_new_cursor(con, sql_for(con, stmt), params);
    py::list names;
    // Column names are the first field of each cursor.description entry, in result order.
    for (py::handle column : cursor.attr("description"))
        names.append(py::reinterpret_borrow<py::sequence>(column)[0]);
    py::object fetched = steal(PyObject_CallMethod(cursor.ptr(), "fetchall", nullptr));
    // fetchall's result is kept when it is exactly a list and copied into a new list otherwise.
    py::list rows = PyList_CheckExact(fetched.ptr()) ? py::reinterpret_steal<py::list>(fetched.release())
                                                     : py::list(fetched);
    // The cursor is closed once its rows are held; Rows keeps only the names and the rows.
    steal(PyObject_CallMethod(cursor.ptr(), "close", nullptr));
    return Rows(std::move(names), std::move(rows));
}

py::object lookup(py::handle con, Stmt stmt, const char* column, std::initializer_list<py::handle> values,
                  const Missing& missing) {
    // Fetches every row, then reads the column at row 0 through Rows::value, passing `missing` on.
    return fetch(con, stmt, values).value(column, 0, missing);
}

py::object next_row(py::handle cursor, Stmt stmt, std::initializer_list<py::handle> values,
                    const std::string& missing) {
    CursorTurn turn;
    execute(cursor, stmt, values);
    // PyIter_Next returns null both when the rows run out and when an error is raised. Only the
    // first case, with no error pending, becomes the IndexError with `missing`.
    PyObject* row = PyIter_Next(cursor.ptr());
    if (row == nullptr && !PyErr_Occurred()) throw py::index_error(missing);
    return steal(row);
}

py::object fetch_all(py::handle cursor, Stmt stmt, std::initializer_list<py::handle> values) {
    CursorTurn turn;
    execute(cursor, stmt, values);
    // The driver's fetchall result is returned as it is, without the list copy that fetch makes.
    return cursor.attr("fetchall")();
}

py::object scalar(py::handle table, const char* name, const Missing& missing) {
    py::object values = column(table, name);
    // An empty column goes to raise_missing with `missing` and a fallback message for an axis of
    // size 0.
    if (py::len(values) == 0) raise_missing(missing, "index 0 is out of bounds for axis 0 with size 0");
    // iloc selects by position, so a table whose index does not start at 0 still yields its first
    // row.
    return values.attr("iloc")[py::int_(0)];
}

py::object column(py::handle table, const char* name) { return table[py::str(name)]; }

}  // namespace pelvaro::db
