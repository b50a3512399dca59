// exceltools: a small workbook writer. Rows are collected per workbook and
// sheet, and `save` writes each workbook as an .xlsx file with the column
// names as the first row of every sheet and every value under its own name.
//
// Rows may be recorded and saved from any threads at once. The recorded rows
// have a turn of their own, held only while rows are added or a save takes its
// copy of them; a second turn lets one save run at a time. A thread that has
// to wait for either lets go of the interpreter lock meanwhile, so the holder
// can finish even when it runs Python code.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <utility>

#include "book_paths.hpp"
#include "cells.hpp"
#include "ground/files.hpp"
#include "ground/python.hpp"
#include "ground/turn.hpp"

namespace py = pybind11;

namespace {

// The recorded rows, held while rows are added or a save takes its copy of
// them; and one save at a time. Process-wide, like every turn: writers that a
// script makes besides the module's own take turns with it.
using RowsTurn = pelvaro::Turn<struct RecordedRows>;
using SaveTurn = pelvaro::Turn<struct WorkbookSave>;

// What one sheet holds: row 1 for the column names, then one row per recorded
// call.
using pelvaro::kSheetColumns;
using pelvaro::kSheetRows;

// `n` with its thousands separated by commas, as a message shows a limit.
std::string counted(size_t n) {
    std::string digits = std::to_string(n);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

class ExcelWrite {
public:
    // The kinds of value a cell may hold are looked up once, for every row.
    ExcelWrite() { kinds_.load(); }

    // Records one row of `values` under `columns` for sheet `sheet` of workbook
    // `path`. Refused, with nothing recorded: a path that is not text (see
    // BookPaths::text), a sheet name that Excel refuses (see
    // checked_sheet_name; also an apostrophe at either end, or a name that
    // another sheet of the workbook already has with case ignored), a value or
    // column name that no cell can hold (TypeError naming its column), a text
    // longer than a cell holds (ValueError), and a row that would not fit its
    // sheet (ValueError naming the file, the sheet and the limit). Both lists
    // are copied, and every value is kept in the form it will be written in.
    // Rows for one file go into one workbook under any spelling of its path:
    // the workbook is the file the path names when the row is recorded, and it
    // is written there.
    void add(const py::object& path, const py::object& sheet, const py::object& values, const py::object& columns) {
        py::str given = exceltools::BookPaths::text(path);
        py::str name = pelvaro::plain_text(pelvaro::checked_sheet_name(sheet));
        py::list row_values = as_list(values), row_columns = as_list(columns);
        const size_t n = py::len(row_values);
        if (n != py::len(row_columns))
            throw py::value_error("a row needs one column name per value: " + std::to_string(n) + " values, " +
                                  std::to_string(py::len(row_columns)) + " column names");
        py::tuple heads(n), cells(n);
        for (size_t i = 0; i < n; ++i) {
            heads[i] = exceltools::cell_value(row_columns[i], kinds_, row_columns[i], true);
            cells[i] = exceltools::cell_value(row_values[i], kinds_, row_columns[i], false);
        }
        py::str book = paths_.resolved(given);

        RowsTurn rows;
        py::dict sheets = books_.contains(book) ? py::reinterpret_borrow<py::dict>(books_[book]) : py::dict();
        if (!sheets.contains(name)) check_new_sheet(sheets, name);
        py::tuple recorded = sheets.contains(name) ? py::tuple(sheets[name])
                                                   : py::make_tuple(py::list(), py::list(), py::dict());
        py::list header = recorded[0], sheet_rows = recorded[1];
        py::dict header_columns = recorded[2];
        if (py::len(sheet_rows) + 1 >= kSheetRows)
            throw py::value_error(where(given, name) + " is full: a sheet holds " + counted(kSheetRows) +
                                  " rows, the column names and " + counted(kSheetRows - 1) +
                                  " recorded rows; the row is not recorded");
        py::tuple at = positions(header, header_columns, heads, given, name);
        sheet_rows.append(py::make_tuple(at, cells));
        sheets[name] = recorded;
        books_[book] = sheets;
    }

    // Writes every recorded workbook, each in one piece: a workbook that fails
    // to be written leaves an earlier file of its name as it was. A save writes
    // the rows recorded before it began; rows recorded meanwhile go into the
    // next. Every workbook is tried: when some fail, the others are written
    // and the first error is raised afterwards with a note naming every
    // workbook not written. The rows stay recorded, so a later save writes
    // them again together with any rows added since.
    void save(const py::object& /*flag*/) {
        SaveTurn one_save;
        std::optional<py::error_already_set> first;
        py::list failed;
        for (py::handle entry : recorded()) {
            py::object book = entry[py::int_(0)];
            try {
                try {
                    py::bytes content = exceltools::workbook_bytes(entry[py::int_(1)]);
                    pelvaro::write_whole_file(book, [&content](const py::object& file) { file.attr("write")(content); });
                } catch (py::builtin_exception& error) {  // an error raised from C++
                    error.set_error();
                    throw py::error_already_set();
                }
            } catch (py::error_already_set& error) {
                if (!error.matches(PyExc_Exception)) throw;  // an interrupt ends the save at once
                if (!first) first = error;
                failed.append(book);
            }
        }
        if (!first) return;
        py::list names;
        for (py::handle book : failed) names.append(py::repr(book));
        pelvaro::add_note(*first, py::str("workbooks not written: ") + py::str(", ").attr("join")(names));
        throw *first;
    }

private:
    exceltools::Kinds kinds_;

    // A copy of what is recorded now: per workbook, its path and a list of
    // (sheet name, column names, rows), all tuples that no later row changes.
    py::list recorded() {
        RowsTurn rows;
        py::list books;
        for (auto [book, sheets] : books_) {
            py::list copies;
            for (auto [name, content] : py::reinterpret_borrow<py::dict>(sheets)) {
                py::tuple header_and_rows = py::reinterpret_borrow<py::tuple>(content);
                copies.append(py::make_tuple(name, pelvaro::steal(PyList_AsTuple(header_and_rows[0].ptr())),
                                             pelvaro::steal(PyList_AsTuple(header_and_rows[1].ptr()))));
            }
            books.append(py::make_tuple(book, copies));
        }
        return books;
    }

    static py::list as_list(const py::object& sequence) {
        return pelvaro::steal<py::list>(PySequence_List(sequence.ptr()));  // a new list, always
    }

    // The names XlsxWriter would refuse besides those of checked_sheet_name.
    static void check_new_sheet(const py::dict& sheets, const py::str& name) {
        const Py_ssize_t length = PyUnicode_GET_LENGTH(name.ptr());
        bool refused = PyUnicode_READ_CHAR(name.ptr(), 0) == '\'' || PyUnicode_READ_CHAR(name.ptr(), length - 1) == '\'';
        for (auto [other, content] : sheets)
            refused = refused || py::str(other).attr("lower")().equal(name.attr("lower")());
        if (refused)
            throw py::value_error("sheet name refused by Excel (apostrophe at either end, or already in use with "
                                  "case ignored): " + py::repr(name).cast<std::string>());
    }

    // Sheet `name` of the workbook given as `path`, for an error message.
    static std::string where(const py::str& path, const py::str& name) {
        return "sheet " + py::repr(name).cast<std::string>() + " of workbook " + py::repr(path).cast<std::string>();
    }

    // The column of each of `columns` in the sheet's `header`, whose column
    // names `header_columns` maps to their columns: the k-th occurrence of a
    // name goes under the k-th column of that name, which is added at the end
    // when the header has none yet. So every value stays under its own name,
    // whatever names and how many the sheet's other rows carry. A row that
    // would take the header past the columns a sheet holds is a ValueError
    // naming the workbook `path` and the sheet `name`, and changes nothing.
    static py::tuple positions(py::list& header, py::dict& header_columns, const py::tuple& columns,
                               const py::str& path, const py::str& name) {
        py::tuple at(columns.size());
        py::dict seen;  // occurrences of each name in this row so far
        py::list added;  // names this row adds to the header, in order
        size_t i = 0, next = py::len(header);
        for (py::handle column : columns) {
            const size_t k = seen.contains(column) ? seen[column].cast<size_t>() : 0;
            seen[column] = k + 1;
            PyObject* known = PyDict_GetItemWithError(header_columns.ptr(), column.ptr());  // borrowed
            if (known == nullptr && PyErr_Occurred()) throw py::error_already_set();
            if (known != nullptr && k < static_cast<size_t>(PyList_GET_SIZE(known))) {
                at[i++] = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(known, k));
            } else {
                added.append(column);
                at[i++] = py::int_(next++);
            }
        }
        if (next > kSheetColumns)
            throw py::value_error(where(path, name) + ": a row that needs " + counted(next) +
                                  " columns, more than a sheet holds (" + counted(kSheetColumns) +
                                  "); the row is not recorded");
        for (py::handle column : added) {
            if (!header_columns.contains(column)) header_columns[column] = py::list();
            py::list(header_columns[column]).append(py::int_(py::len(header)));
            header.append(column);
        }
        return at;
    }

    exceltools::BookPaths paths_;
    py::dict books_;
};

}  // namespace

// The names the writer and the shared whole-file write use, bound at import.
PYBIND11_MODULE(exceltools, m) {
    pelvaro::set_module(m);
    for (auto [name, module] : {std::pair{"os", "os"}, {"io", "io"}, {"datetime", "datetime"}, {"np", "numpy"},
                                {"pd", "pandas"}, {"xlsxwriter", "xlsxwriter"}})
        m.attr(name) = py::module_::import(module);
    py::class_<ExcelWrite>(m, "excelwrite")
        .def(py::init<>())
        .def("__call__", &ExcelWrite::add, py::arg("path"), py::arg("sheet"), py::arg("values"), py::arg("columns"))
        .def("save", &ExcelWrite::save, py::arg("flag") = 1);
}
