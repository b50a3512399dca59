// exceltools: a small workbook writer. Rows are collected per workbook and
// sheet, and `save` writes each workbook as an .xlsx file with the column
// names as the first row of every sheet and every value under its own name.
#include <pybind11/pybind11.h>

#include <string>
#include <utility>

#include "ground/files.hpp"
#include "ground/python.hpp"

namespace py = pybind11;

namespace {

class ExcelWrite {
public:
    // Records one row of `values` under `columns` for sheet `sheet` of workbook
    // `path`. A sheet name that Excel refuses is a ValueError here, so no save
    // ever starts on it (and no later save fails on it): over 31 characters,
    // any of []:*?/\, an apostrophe at either end, or a name that another sheet
    // of the workbook already has with case ignored. Both lists are copied.
    void add(const py::object& path, const py::object& sheet, const py::object& values, const py::object& columns) {
        py::str name = pelvaro::checked_sheet_name(sheet);
        py::list row_values = as_list(values), row_columns = as_list(columns);
        if (py::len(row_values) != py::len(row_columns))
            throw py::value_error("a row needs one column name per value: " + std::to_string(py::len(row_values)) +
                                  " values, " + std::to_string(py::len(row_columns)) + " column names");
        py::str book = py::str(path);
        py::dict sheets = books_.contains(book) ? py::reinterpret_borrow<py::dict>(books_[book]) : py::dict();
        if (!sheets.contains(name)) check_new_sheet(sheets, name);
        books_[book] = sheets;
        if (!sheets.contains(name)) sheets[name] = py::make_tuple(py::list(), py::list());
        py::tuple header_and_rows = sheets[name];
        py::list header = header_and_rows[0];
        py::list(header_and_rows[1]).append(py::make_tuple(positions(header, row_columns), row_values));
    }

    // Writes every recorded workbook, each in one piece: a workbook that fails
    // to be written leaves an earlier file of its name as it was. The rows stay
    // recorded, so a later save writes them again together with any rows added since.
    void save(const py::object& /*flag*/) const {
        for (auto [book, sheets] : books_) {
            pelvaro::write_whole_file(book, [&sheets = sheets](const py::str& temporary) {
                write_workbook(temporary, py::reinterpret_borrow<py::dict>(sheets));
            });
        }
    }

private:
    static py::list as_list(const py::object& sequence) {
        PyObject* copy = PySequence_List(sequence.ptr());  // a new list, always
        if (copy == nullptr) throw py::error_already_set();
        return py::reinterpret_steal<py::list>(copy);
    }

    // The names XlsxWriter would refuse besides those of checked_sheet_name.
    static void check_new_sheet(const py::dict& sheets, const py::str& name) {
        const std::string text = name;
        bool refused = !text.empty() && (text.front() == '\'' || text.back() == '\'');
        for (auto [other, content] : sheets)
            refused = refused || py::str(other).attr("lower")().equal(name.attr("lower")());
        if (refused)
            throw py::value_error("sheet name refused by Excel (apostrophe at either end, or already in use with "
                                  "case ignored): " + py::repr(name).cast<std::string>());
    }

    // The column of each of `columns` in the sheet's `header`: the k-th
    // occurrence of a name goes under the k-th column of that name, which is
    // added at the end when the header has none yet. So every value stays under
    // its own name, whatever names and how many the sheet's other rows carry.
    static py::list positions(py::list& header, const py::list& columns) {
        py::list at;
        py::dict seen;  // occurrences of each name in this row so far
        for (py::handle column : columns) {
            const long k = seen.contains(column) ? seen[column].cast<long>() : 0;
            seen[column] = k + 1;
            long found = -1, occurrence = 0;
            for (size_t c = 0; c < py::len(header) && found < 0; ++c)
                if (py::object(header[c]).equal(py::reinterpret_borrow<py::object>(column)) && occurrence++ == k) found = static_cast<long>(c);
            if (found < 0) {
                found = static_cast<long>(py::len(header));
                header.append(column);
            }
            at.append(found);
        }
        return at;
    }

    static void write_workbook(const py::str& file, const py::dict& sheets) {
        py::object workbook = pelvaro::module_attr("xlsxwriter").attr("Workbook")(file);
        py::dict date_format;
        date_format["num_format"] = "yyyy-mm-dd hh:mm:ss";
        py::object dates = workbook.attr("add_format")(date_format);
        for (auto [name, content] : sheets) {
            py::object worksheet = workbook.attr("add_worksheet")(name);
            py::tuple header_and_rows = py::reinterpret_borrow<py::tuple>(content);
            int c = 0;
            for (py::handle column : py::list(header_and_rows[0])) write_value(worksheet, 0, c++, column, dates);
            int r = 1;
            for (py::handle row : py::list(header_and_rows[1])) {
                py::tuple entry = py::reinterpret_borrow<py::tuple>(row);
                py::list at = entry[0], values = entry[1];
                for (size_t i = 0; i < py::len(values); ++i)
                    write_value(worksheet, r, at[i].cast<int>(), values[i], dates);
                ++r;
            }
        }
        workbook.attr("close")();
    }

    // Each value by its kind: text as plain text (never a formula or a link),
    // numbers of Python and NumPy (float32 included) as numbers, dates as
    // dates; None and not-a-number as blank cells.
    static void write_value(const py::object& worksheet, int r, int c, py::handle value, const py::object& dates) {
        py::object numpy = pelvaro::module_attr("np");
        if (value.is_none() || is_missing(value)) {
            worksheet.attr("write_blank")(r, c, py::none());
        } else if (py::isinstance<py::str>(value)) {
            worksheet.attr("write_string")(r, c, value);
        } else if (py::isinstance(value, pelvaro::module_attr("datetime").attr("datetime"))) {
            worksheet.attr("write_datetime")(r, c, value, dates);
        } else if (py::isinstance<py::bool_>(value) || py::isinstance(value, numpy.attr("bool_"))) {
            worksheet.attr("write_boolean")(r, c, py::bool_(truthy(value)));
        } else if (py::isinstance(value, numpy.attr("number"))) {
            worksheet.attr("write_number")(r, c, py::float_(py::reinterpret_borrow<py::object>(value)));
        } else {
            worksheet.attr("write")(r, c, value);
        }
    }

    static bool truthy(py::handle value) { return PyObject_IsTrue(value.ptr()) == 1; }

    // Not-a-number and not-a-time compare unequal to themselves.
    static bool is_missing(py::handle value) {
        if (!PyNumber_Check(value.ptr()) && !py::isinstance(value, pelvaro::module_attr("datetime").attr("datetime")))
            return false;
        PyObject* unequal = PyObject_RichCompare(value.ptr(), value.ptr(), Py_NE);  // no identity shortcut
        if (unequal == nullptr) {
            PyErr_Clear();
            return false;
        }
        const int truth = PyObject_IsTrue(unequal);  // -1 for an array, whose comparison has no truth value
        Py_DECREF(unequal);
        if (truth < 0) PyErr_Clear();
        return truth == 1;
    }

    py::dict books_;
};

}  // namespace

// The names the writer and the shared whole-file write use, bound at import.
PYBIND11_MODULE(exceltools, m) {
    pelvaro::set_module(m);
    for (auto [name, module] : {std::pair{"os", "os"}, {"datetime", "datetime"}, {"np", "numpy"}, {"xlsxwriter", "xlsxwriter"}})
        m.attr(name) = py::module_::import(module);
    py::class_<ExcelWrite>(m, "excelwrite")
        .def(py::init<>())
        .def("__call__", &ExcelWrite::add, py::arg("path"), py::arg("sheet"), py::arg("values"), py::arg("columns"))
        .def("save", &ExcelWrite::save, py::arg("flag") = 1);
}
