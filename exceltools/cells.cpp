#include "cells.hpp"

#include <cmath>
#include <functional>
#include <string>

#include "ground/files.hpp"
#include "ground/python.hpp"
#include "moments.hpp"

namespace exceltools {

using pelvaro::module_attr;

void no_cell_kind(py::handle value, const Where& where) {
    throw py::type_error("Unsupported type " + py::repr(py::type::of(value)).cast<std::string>() + " in " + where() +
                         ": no cell holds " + pelvaro::shortened(value));
}

namespace {

bool is_instance(py::handle value, py::handle kind) {
    const int found = PyObject_IsInstance(value.ptr(), kind.ptr());
    if (found < 0) throw py::error_already_set();
    return found == 1;
}

// A number as a float: not-a-number is a blank cell; an integer too large for
// a float is an infinity of its sign. A conversion that fails with an ordinary
// error makes the value one no cell holds; an interrupt goes on unchanged.
py::object number(py::handle value, const Where& where) {
    PyObject* converted = PyNumber_Float(value.ptr());
    if (converted == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw py::error_already_set();
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) {
            PyErr_Clear();
            no_cell_kind(value, where);
        }
        PyErr_Clear();
        const int negative = PyObject_RichCompareBool(value.ptr(), py::int_(0).ptr(), Py_LT);
        if (negative < 0) throw py::error_already_set();
        return py::float_(negative ? -HUGE_VAL : HUGE_VAL);
    }
    py::float_ result = pelvaro::steal<py::float_>(converted);
    if (std::isnan(PyFloat_AS_DOUBLE(result.ptr()))) return py::none();
    return std::move(result);
}

}  // namespace

void Kinds::load() {
    py::object pandas = module_attr("pd"), numpy = module_attr("np");
    na = pandas.attr("NA");
    nat = pandas.attr("NaT");
    bool_ = numpy.attr("bool_");
    datetime64 = numpy.attr("datetime64");
    timedelta64 = numpy.attr("timedelta64");
    complexfloating = numpy.attr("complexfloating");
    isnat = numpy.attr("isnat");
    datetime_data = numpy.attr("datetime_data");
    load_moment_types();
}

py::object cell_value(py::handle value, const Kinds& kinds, py::handle column, bool heading) {
    const Where where = [&] { return (heading ? "the column name " : "column ") + pelvaro::shortened(column); };
    // The common kinds first, without a lookup.
    if (value.is_none()) return py::none();
    if (PyUnicode_Check(value.ptr())) {
        py::str text = pelvaro::plain_text(value);
        return pelvaro::cell_text_problem(text) ? pelvaro::checked_cell_text(text, where()) : text;
    }
    if (PyBool_Check(value.ptr())) return py::bool_(value.ptr() == Py_True);
    if (PyFloat_CheckExact(value.ptr()) || PyLong_CheckExact(value.ptr())) return number(value, where);
    if (value.is(kinds.na) || value.is(kinds.nat)) return py::none();
    if (is_instance(value, kinds.bool_)) return py::bool_(pelvaro::truthy(value));
    const bool moment = is_instance(value, kinds.datetime64);
    if (moment || is_instance(value, kinds.timedelta64)) {
        if (pelvaro::truthy(kinds.isnat(value))) return py::none();
        if (!moment) return duration_of(value, kinds, where);
        py::object at = value.attr("astype")("datetime64[us]").attr("item")();  // an int when out of range
        if (!is_moment(at)) no_cell_kind(value, where);
        return plain_moment(at, where);
    }
    if (is_moment(value)) return plain_moment(value, where);
    // Bytes would pass as numbers written as text ("1.5"), and complex numbers
    // lose their imaginary part: neither is a cell's kind.
    if (PyBytes_Check(value.ptr()) || PyByteArray_Check(value.ptr()) || PyMemoryView_Check(value.ptr()) ||
        PyComplex_Check(value.ptr()) || is_instance(value, kinds.complexfloating))
        no_cell_kind(value, where);
    const PyNumberMethods* numeric = Py_TYPE(value.ptr())->tp_as_number;
    if (numeric != nullptr && (numeric->nb_float != nullptr || numeric->nb_index != nullptr))
        return number(value, where);
    no_cell_kind(value, where);
}

py::bytes workbook_bytes(const py::list& sheets) {
    py::object buffer = module_attr("io").attr("BytesIO")();
    py::dict options;
    options["in_memory"] = true;          // the parts too stay in memory, never in temporary files
    options["nan_inf_to_errors"] = true;  // an infinity as #DIV/0!
    py::object workbook = module_attr("xlsxwriter").attr("Workbook")(buffer, options);
    py::dict formats;  // number format text -> the workbook's format, made when first needed
    const auto moment_cell_format = [&](const char* text) -> py::object {
        if (text == nullptr) throw py::type_error("a cell value of no kind a cell holds reached the workbook");
        py::str key(text);
        if (!formats.contains(key)) {
            py::dict properties;
            properties["num_format"] = key;
            formats[key] = workbook.attr("add_format")(properties);
        }
        return formats[key];
    };
    for (py::handle sheet : sheets) {
        py::object worksheet = workbook.attr("add_worksheet")(sheet[py::int_(0)]);
        py::object write_string = worksheet.attr("write_string"), write_number = worksheet.attr("write_number"),
                   write_boolean = worksheet.attr("write_boolean");
        const auto cell = [&](int r, int c, py::handle value) {
            if (value.is_none()) return;  // blank: no cell at all
            if (PyUnicode_Check(value.ptr())) write_string(r, c, value);
            else if (PyBool_Check(value.ptr())) write_boolean(r, c, value);
            else if (PyFloat_Check(value.ptr())) write_number(r, c, value);
            else write_number(r, c, serial_number(value), moment_cell_format(moment_format(value)));  // a moment
        };
        int c = 0;
        for (py::handle column : py::tuple(sheet[py::int_(1)])) cell(0, c++, column);
        int r = 1;
        for (py::handle row : py::tuple(sheet[py::int_(2)])) {
            py::tuple at = row[py::int_(0)], values = row[py::int_(1)];
            for (size_t i = 0; i < values.size(); ++i) cell(r, at[i].cast<int>(), values[i]);
            ++r;
        }
    }
    workbook.attr("close")();
    return buffer.attr("getvalue")();
}

}  // namespace exceltools
