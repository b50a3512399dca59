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

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "book_paths.hpp"
#include "cells.hpp"
#include "sheets.hpp"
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
    // the workbook is the file the path names when the row is recorded (see
    // BookPaths), and it is written there.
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
        RowsTurn rows;
        py::str book = paths_.book(given);
        py::object sheets = item(books_, book);
        py::object recorded = sheets ? item(sheets, name) : py::object();
        if (!recorded) {
            check_new_sheet(sheets, name);
            // column names, rows, each name's columns, and the last row's names with their columns
            py::list none_yet;
            none_yet.append(py::none());
            none_yet.append(py::none());
            recorded = py::make_tuple(py::list(), py::list(), py::dict(), none_yet);
        }
        py::list header = recorded[py::int_(0)], sheet_rows = recorded[py::int_(1)], last = recorded[py::int_(3)];
        py::dict header_columns = recorded[py::int_(2)];
        if (py::len(sheet_rows) + 1 >= kSheetRows)
            throw py::value_error(exceltools::where(given, name) + " is full: a sheet holds " +
                                  exceltools::counted(kSheetRows) + " rows, the column names and " +
                                  exceltools::counted(kSheetRows - 1) + " recorded rows; the row is not recorded");
        // A row under the same names as the sheet's last row takes the same columns.
        py::object at = !last[0].is_none() && heads.equal(last[0])
                            ? py::object(last[1])
                            : py::object(exceltools::positions(header, header_columns, heads, given, name,
                                                               "the row is not recorded"));
        sheet_rows.append(py::make_tuple(at, cells, next_row_++));
        last[0] = heads;
        last[1] = at;
        if (!sheets) {
            sheets = py::dict();
            books_[book] = sheets;
        }
        if (py::len(sheet_rows) == 1) sheets[name] = recorded;
    }

    // Writes every recorded workbook, each in one piece: a workbook that fails
    // to be written leaves an earlier file of its name as it was. A save writes
    // the rows recorded before it began; rows recorded meanwhile go into the
    // next. Books that turn out to be one file now (a folder that did not exist
    // when some of their rows were recorded) are written as one workbook.
    // Every workbook is tried: when some fail, the others are written and the
    // first error is raised afterwards with a note naming every workbook not
    // written. The rows stay recorded, so a later save writes them again
    // together with any rows added since.
    void save(const py::object& /*flag*/) {
        SaveTurn one_save;
        std::optional<py::error_already_set> first;
        py::list failed;
        const auto attempt = [&](const py::object& shown, const std::function<void()>& body) {
            try {
                try {
                    body();
                } catch (py::builtin_exception& error) {  // an error raised from C++
                    error.set_error();
                    throw py::error_already_set();
                }
            } catch (py::error_already_set& error) {
                if (!error.matches(PyExc_Exception)) throw;  // an interrupt ends the save at once
                if (!first) first = error;
                failed.append(shown);
            }
        };
        Files files;
        for (py::handle entry : recorded()) {
            py::str book = entry[py::int_(0)];
            attempt(book, [&] { files.add(exceltools::BookPaths::at_save(book), entry[py::int_(1)]); });
        }
        for (const File& file : files.all) {
            attempt(file.shown, [&] {
                py::list sheets = py::len(file.books) == 1 ? py::list(file.books[0])
                                                         : exceltools::merged(file.books, file.shown);
                py::bytes content = exceltools::workbook_bytes(sheets);
                pelvaro::write_whole_file(file.shown,
                                          [&content](const py::object& out) { out.attr("write")(content); });
            });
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

    // The item of `dict` under `key`, or a null object when it has none.
    static py::object item(const py::handle& dict, const py::handle& key) {
        PyObject* found = PyDict_GetItemWithError(dict.ptr(), key.ptr());  // borrowed
        if (found == nullptr && PyErr_Occurred()) throw py::error_already_set();
        return py::reinterpret_borrow<py::object>(found);
    }

    static py::list as_list(const py::object& sequence) {
        return pelvaro::steal<py::list>(PySequence_List(sequence.ptr()));  // a new list, always
    }

    // The names XlsxWriter would refuse besides those of checked_sheet_name,
    // for a new sheet of a workbook whose sheets are `sheets` (null: none yet).
    static void check_new_sheet(const py::handle& sheets, const py::str& name) {
        const Py_ssize_t length = PyUnicode_GET_LENGTH(name.ptr());
        bool refused = PyUnicode_READ_CHAR(name.ptr(), 0) == '\'' || PyUnicode_READ_CHAR(name.ptr(), length - 1) == '\'';
        if (sheets)
            for (auto [other, content] : py::reinterpret_borrow<py::dict>(sheets))
                refused = refused || py::str(other).attr("lower")().equal(name.attr("lower")());
        if (refused)
            throw py::value_error("sheet name refused by Excel (apostrophe at either end, or already in use with "
                                  "case ignored): " + py::repr(name).cast<std::string>());
    }

    // The books of one save, each at the file it is now.
    struct File {
        py::str shown;   // the first book's path: the file is written there
        py::list books;  // the sheets of each book that turned out to be this file
    };
    struct Files {
        std::vector<File> all;
        py::dict index;  // file -> position in all
        void add(const exceltools::BookPaths::Place& place, const py::object& sheets) {
            if (!index.contains(place.file)) {
                index[place.file] = py::int_(all.size());
                all.push_back({place.shown, py::list()});
            }
            all[index[place.file].cast<size_t>()].books.append(sheets);
        }
    };

    exceltools::BookPaths paths_;
    py::dict books_;
    size_t next_row_ = 0;  // the recording number of the next row
};

}  // namespace

// The names the writer and the shared whole-file write use, bound at import:
// os (paths and files), io (the workbook in memory), np and pd (the kinds of
// cell value) and xlsxwriter.
PYBIND11_MODULE(exceltools, m) {
    pelvaro::set_module(m);
    for (auto [name, module] : {std::pair{"os", "os"}, {"io", "io"}, {"np", "numpy"}, {"pd", "pandas"},
                                {"xlsxwriter", "xlsxwriter"}})
        m.attr(name) = py::module_::import(module);
    py::class_<ExcelWrite>(m, "excelwrite")
        .def(py::init<>())
        .def("__call__", &ExcelWrite::add, py::arg("path"), py::arg("sheet"), py::arg("values"), py::arg("columns"))
        .def("save", &ExcelWrite::save, py::arg("flag") = 1);
}
