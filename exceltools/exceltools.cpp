// exceltools: a small workbook writer. Rows are collected per workbook and
// sheet, and `save` writes each workbook as an .xlsx file with the column
// names as the first row of every sheet.
#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace {

class ExcelWrite {
public:
    // Records one row of `values` under `columns` for sheet `sheet` of workbook `path`.
    void add(const py::object& path, const py::object& sheet, const py::object& values, const py::object& columns) {
        py::str book = py::str(path);
        if (!books_.contains(book)) books_[book] = py::dict();
        py::dict sheets = books_[book];
        py::str name = py::str(sheet);
        if (!sheets.contains(name)) sheets[name] = py::make_tuple(py::list(columns), py::list());
        py::list(py::tuple(sheets[name])[1]).append(py::list(values));
    }

    // Writes every recorded workbook; the rows stay recorded, so a later save
    // writes them again together with any rows added since.
    void save(const py::object& /*flag*/) const {
        py::module_ xlsxwriter = py::module_::import("xlsxwriter");
        for (auto [book, sheets] : books_) {
            py::object workbook = xlsxwriter.attr("Workbook")(book);
            py::dict date_format;
            date_format["num_format"] = "yyyy-mm-dd hh:mm:ss";
            py::object dates = workbook.attr("add_format")(date_format);
            for (auto [name, content] : py::reinterpret_borrow<py::dict>(sheets)) {
                py::object worksheet = workbook.attr("add_worksheet")(name);
                py::tuple header_and_rows = py::reinterpret_borrow<py::tuple>(content);
                worksheet.attr("write_row")(0, 0, header_and_rows[0]);
                int r = 1;
                for (py::handle row : py::list(header_and_rows[1])) write_row(worksheet, r++, row, dates);
            }
            workbook.attr("close")();
        }
    }

private:
    static void write_row(const py::object& worksheet, int r, py::handle row, const py::object& dates) {
        py::module_ datetime = py::module_::import("datetime");
        py::module_ math = py::module_::import("math");
        int c = 0;
        for (py::handle value : row) {
            if (py::isinstance(value, datetime.attr("datetime"))) {
                worksheet.attr("write_datetime")(r, c, value, dates);
            } else if (value.is_none() ||
                       (PyFloat_Check(value.ptr()) && math.attr("isnan")(value).cast<bool>())) {
                worksheet.attr("write_blank")(r, c, py::none());
            } else {
                worksheet.attr("write")(r, c, value);
            }
            ++c;
        }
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
