// exceltools: a small workbook writer. Rows are collected per workbook and
// sheet, and `save` writes each workbook as an .xlsx file with the column
// names as the first row of every sheet.
#include <pybind11/pybind11.h>

#include "pelvaro/files.hpp"

namespace py = pybind11;

namespace {

class ExcelWrite {
public:
    // Records one row of `values` under `columns` for sheet `sheet` of workbook
    // `path`. A sheet name that Excel refuses is a ValueError here, so no save
    // ever starts on it.
    void add(const py::object& path, const py::object& sheet, const py::object& values, const py::object& columns) {
        py::str name = pelvaro::files::checked_sheet_name(sheet);
        py::str book = py::str(path);
        if (!books_.contains(book)) books_[book] = py::dict();
        py::dict sheets = books_[book];
        if (!sheets.contains(name)) sheets[name] = py::make_tuple(py::list(columns), py::list());
        py::list(py::tuple(sheets[name])[1]).append(py::list(values));
    }

    // Writes every recorded workbook, each in one piece: a workbook that fails
    // to be written leaves an earlier file of its name as it was. The rows stay
    // recorded, so a later save writes them again together with any rows added since.
    void save(const py::object& /*flag*/) const {
        for (auto [book, sheets] : books_) {
            pelvaro::files::write_whole_file(book, [&sheets = sheets](const py::str& temporary) {
                write_workbook(temporary, py::reinterpret_borrow<py::dict>(sheets));
            });
        }
    }

private:
    static void write_workbook(const py::str& file, const py::dict& sheets) {
        py::object workbook = py::module_::import("xlsxwriter").attr("Workbook")(file);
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
                c = 0;
                for (py::handle value : row) write_value(worksheet, r, c++, value, dates);
                ++r;
            }
        }
        workbook.attr("close")();
    }

    // Each value by its kind: text as plain text (never a formula or a link),
    // numbers of Python and NumPy (float32 included) as numbers, dates as
    // dates; None and not-a-number as blank cells.
    static void write_value(const py::object& worksheet, int r, int c, py::handle value, const py::object& dates) {
        py::module_ numpy = py::module_::import("numpy");
        if (value.is_none() || is_missing(value)) {
            worksheet.attr("write_blank")(r, c, py::none());
        } else if (py::isinstance<py::str>(value)) {
            worksheet.attr("write_string")(r, c, value);
        } else if (py::isinstance(value, py::module_::import("datetime").attr("datetime"))) {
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
        if (!PyNumber_Check(value.ptr()) && !py::isinstance(value, py::module_::import("datetime").attr("datetime")))
            return false;
        PyObject* unequal = PyObject_RichCompare(value.ptr(), value.ptr(), Py_NE);  // no identity shortcut
        if (unequal == nullptr) {
            PyErr_Clear();
            return false;
        }
        const bool missing = PyObject_IsTrue(unequal) == 1;
        Py_DECREF(unequal);
        return missing;
    }

    py::dict books_;
};

}  // namespace

PYBIND11_MODULE(exceltools, m) {
    py::class_<ExcelWrite>(m, "excelwrite")
        .def(py::init<>())
        .def("__call__", &ExcelWrite::add, py::arg("path"), py::arg("sheet"), py::arg("values"), py::arg("columns"))
        .def("save", &ExcelWrite::save, py::arg("flag") = 1);
}
