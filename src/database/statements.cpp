#include "database/statements.hpp"

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pelvaro::db {

namespace {

struct Entry {
    Stmt stmt;
    const char* kinds;  // one letter per parameter: i integer, s text
    const char* sql;    // `?` markers; `$TOP` where the row limit goes (always the first parameter)
};

constexpr std::array<Entry, 29> kCatalogue = {{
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
    {Stmt::EoDefinitionsOfType, "iii",
     "SELECT * FROM ProcessDataStatic WHERE BatchID = ? AND ChannelNr = ? AND EO_Rtth_Type = ?"},
    {Stmt::EoDefinitionOfResult, "iiii",
     "SELECT * FROM ProcessDataStatic WHERE BatchID = ? AND ChannelNr = ? AND EO_Rtth_Type = ? AND EO_Rtth_Id = ?"},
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

const Entry& entry(Stmt stmt) { return kCatalogue[static_cast<size_t>(stmt)]; }

constexpr std::string_view kTop = "$TOP ";

// SQL Server through pymssql: %s markers, TOP (%s) for the row limit.
std::string render_mssql(const char* sql) {
    std::string out;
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
    if (limited) out += " LIMIT ?1";
    return out;
}

bool is_sqlite(py::handle con_or_cursor) {
    py::module_ sqlite3 = py::module_::import("sqlite3");
    return py::isinstance(con_or_cursor, sqlite3.attr("Connection")) ||
           py::isinstance(con_or_cursor, sqlite3.attr("Cursor"));
}

const std::string& sql_for(py::handle con, Stmt stmt) {
    static const auto rendered = [] {
        std::array<std::array<std::string, 2>, kCatalogue.size()> texts;
        for (size_t i = 0; i < kCatalogue.size(); ++i)
            texts[i] = {render_mssql(kCatalogue[i].sql), render_sqlite(kCatalogue[i].sql)};
        return texts;
    }();
    return rendered[static_cast<size_t>(stmt)][is_sqlite(con) ? 1 : 0];
}

// All parameters are converted before the statement runs, so a bad value
// fails without touching the database.
py::tuple bind(Stmt stmt, std::initializer_list<py::handle> values) {
    const std::string_view kinds = entry(stmt).kinds;
    if (kinds.size() != values.size()) throw std::logic_error("statement parameter count");
    py::tuple params(values.size());
    size_t i = 0;
    for (py::handle v : values) {
        params[i] = kinds[i] == 'i' ? int_param(v) : text_param(v);
        ++i;
    }
    return params;
}

py::object execute(py::handle cursor, Stmt stmt, std::initializer_list<py::handle> values) {
    py::tuple params = bind(stmt, values);
    return cursor.attr("execute")(sql_for(cursor, stmt), params);
}

// The table read_sql makes of a statement's rows. pymssql takes statement
// parameters as a tuple only, while read_sql hands them on as a list, so on the
// server the statement runs on a cursor of its own and the table is made the
// way read_sql makes it.
py::object server_table(py::module_& pandas, py::handle con, Stmt stmt, std::initializer_list<py::handle> values) {
    py::tuple params = bind(stmt, values);
    py::object cursor = con.attr("cursor")();
    if (params.empty())
        cursor.attr("execute")(sql_for(con, stmt));
    else
        cursor.attr("execute")(sql_for(con, stmt), params);
    py::list columns;
    for (py::handle column : cursor.attr("description")) columns.append(column[py::int_(0)]);
    py::list rows(cursor.attr("fetchall")());
    cursor.attr("close")();
    return pandas.attr("DataFrame").attr("from_records")(rows, py::arg("columns") = columns,
                                                         py::arg("coerce_float") = true);
}

}  // namespace

py::object int_param(py::handle value) {
    PyObject* v = value.ptr();
    if (PyUnicode_Check(v) || PyBytes_Check(v) || PyByteArray_Check(v))
        throw py::type_error(std::string("statement parameter must be a number, not '") + Py_TYPE(v)->tp_name + "'");
    PyObject* number = PyNumber_Long(v);
    if (number == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(number);
}

py::object text_param(py::handle value) { return py::str(value); }

py::object table(py::handle con, Stmt stmt, std::initializer_list<py::handle> values) {
    py::module_ pandas = py::module_::import("pandas");
    if (!is_sqlite(con)) return server_table(pandas, con, stmt, values);
    py::tuple params = bind(stmt, values);
    py::object bound = params.empty() ? py::object(py::none()) : py::object(params);
    return pandas.attr("read_sql")(sql_for(con, stmt), con, py::arg("params") = bound);
}

py::object cursor_row(py::handle cursor, Stmt stmt, std::initializer_list<py::handle> values) {
    execute(cursor, stmt, values);
    PyObject* row = PyIter_Next(cursor.ptr());
    if (row == nullptr) {
        if (PyErr_Occurred()) throw py::error_already_set();
        throw py::stop_iteration();
    }
    return py::reinterpret_steal<py::object>(row);
}

py::object fetch_all(py::handle cursor, Stmt stmt, std::initializer_list<py::handle> values) {
    execute(cursor, stmt, values);
    return cursor.attr("fetchall")();
}

py::object scalar(py::handle table, const char* name) {
    py::object values = column(table, name);
    if (py::len(values) == 0) throw py::index_error("index 0 is out of bounds for axis 0 with size 0");
    return values.attr("iloc")[py::int_(0)];
}

py::object column(py::handle table, const char* name) { return table[py::str(name)]; }

}  // namespace pelvaro::db
