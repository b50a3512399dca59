// A result's values converted column by column the way pandas types the columns
// of a table made from records: the kinds below are the ones it types without
// looking further; anything else (integers beyond 64 bits, dates without a
// time, time zones, UUIDs, ...) is left to pandas itself on the same rows.
#include "database/rows.hpp"

#include <pybind11/numpy.h>
#include <datetime.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "database/labels.hpp"
#include "database/library.hpp"
#include "ground/python.hpp"

namespace pelvaro::db {

namespace {

// What one fetched value is, for typing its column.
enum Tag : unsigned {
    kNull = 1,
    kBool = 2,
    kInt = 4,       // fits in 64 bits
    kFloat = 8,
    kDecimal = 16,
    kDatetime = 32, // naive, inside the range of nanosecond time stamps
    kText = 64,     // str, bytes, bytearray
    kOther = 128,
};

// The type pandas gives a column, as far as it is decided here.
enum class Kind { Int64, Float64, Bool, Datetime, Object, Pandas };

unsigned tag_of(PyObject* v, const Library& lib) {
    if (v == Py_None) return kNull;
    PyTypeObject* type = Py_TYPE(v);
    if (type == &PyBool_Type) return kBool;
    if (type == &PyLong_Type) {
        int overflow = 0;
        PyLong_AsLongLongAndOverflow(v, &overflow);
        return overflow ? kOther : kInt;
    }
    if (type == &PyFloat_Type) return kFloat;
    if (type == &PyUnicode_Type || type == &PyBytes_Type || type == &PyByteArray_Type) return kText;
    if (reinterpret_cast<PyObject*>(type) == lib.decimal.ptr()) return kDecimal;
    if (reinterpret_cast<PyObject*>(type) == lib.datetime.ptr()) {
        if (PyDateTimeAPI == nullptr) {
            PyDateTime_IMPORT;
            if (PyDateTimeAPI == nullptr) throw py::error_already_set();
        }
        const int year = PyDateTime_GET_YEAR(v);
        const bool naive = PyDateTime_DATE_GET_TZINFO(v) == Py_None;
        return naive && year > 1677 && year < 2262 ? kDatetime : kOther;
    }
    return kOther;
}

Kind kind_of(unsigned tags) {
    if (tags & kOther) return Kind::Pandas;
    if (tags & kText) return (tags & kDatetime) ? Kind::Pandas : Kind::Object;
    if ((tags & ~kNull) == 0) return Kind::Object;  // NULL alone stays None
    if (tags & kDatetime) return (tags & ~(kDatetime | kNull)) ? Kind::Pandas : Kind::Datetime;
    if (tags & kBool) return tags == kBool ? Kind::Bool : Kind::Pandas;
    if (tags == kInt) return Kind::Int64;
    return Kind::Float64;  // integers, reals and decimals, NULL among them
}

PyObject* item(const py::list& rows, size_t row, size_t col) {
    return PyTuple_GET_ITEM(PyList_GET_ITEM(rows.ptr(), static_cast<Py_ssize_t>(row)), static_cast<Py_ssize_t>(col));
}

bool all_tuples(const py::list& rows, size_t width) {
    for (py::handle row : rows)
        if (!PyTuple_CheckExact(row.ptr()) || static_cast<size_t>(PyTuple_GET_SIZE(row.ptr())) != width) return false;
    return true;
}

py::object call(const py::object& fn, py::handle arg) { return steal(PyObject_CallOneArg(fn.ptr(), arg.ptr())); }

double as_double(PyObject* v) {
    if (v == Py_None) return std::nan("");
    if (PyFloat_CheckExact(v)) return PyFloat_AS_DOUBLE(v);
    py::object f = steal(PyNumber_Float(v));  // int rounds to nearest; Decimal as float() gives it
    return PyFloat_AS_DOUBLE(f.ptr());
}

// A value of a column of the given kind, as the table's scalar access gives it.
py::object scalar_of(Kind kind, PyObject* v, const Library& lib) {
    py::handle value(v);
    switch (kind) {
        case Kind::Int64: return call(lib.int64, value);
        case Kind::Float64: return call(lib.float64, py::float_(as_double(v)));
        case Kind::Bool: return call(lib.bool_, value);
        case Kind::Datetime:
            return v == Py_None ? lib.nat : call(lib.timestamp, value);
        default: return py::reinterpret_borrow<py::object>(value);
    }
}

// A value as it stands in an object array made of the table (`values`,
// `astype(object)`): plain Python numbers instead of NumPy scalars.
py::object plain_of(Kind kind, PyObject* v, const Library& lib) {
    switch (kind) {
        case Kind::Float64: return py::float_(as_double(v));
        case Kind::Datetime: return scalar_of(kind, v, lib);
        default: return py::reinterpret_borrow<py::object>(v);
    }
}

py::array object_array(size_t n) {
    py::dtype object = py::dtype::from_args(library()->object_dtype);  // as NumPy reads what the bound np gave
    return py::array(object, std::vector<py::ssize_t>{static_cast<py::ssize_t>(n)});
}

void put(py::array& objects, size_t i, py::object value) {
    PyObject** slots = static_cast<PyObject**>(objects.mutable_data());
    Py_XDECREF(slots[i]);
    slots[i] = value.release().ptr();
}

[[noreturn]] void missing_row(size_t row, size_t size, const Missing& missing = {}) {
    raise_missing(missing, "index " + std::to_string(row) + " is out of bounds for axis 0 with size " +
                               std::to_string(size));
}

}  // namespace

long Rows::position(const char* column) const {
    long found = -1;
    long i = 0;
    for (py::handle name : names_) {
        if (PyUnicode_Check(name.ptr()) && PyUnicode_CompareWithASCIIString(name.ptr(), column) == 0) {
            if (found >= 0) return -2;
            found = i;
        }
        ++i;
    }
    return found;
}

size_t Rows::checked_position(const char* column) const {
    const long pos = position(column);
    if (pos == -1) throw py::key_error(column);
    return static_cast<size_t>(pos);
}

py::object Rows::table() const {
    if (!table_) {
        const std::shared_ptr<const Library> lib = library();
        py::dict options;
        options["columns"] = names_;
        options["coerce_float"] = true;
        py::object from_records = lib->data_frame.attr("from_records");
        py::object frame = steal(PyObject_Call(from_records.ptr(), py::make_tuple(rows_).ptr(), options.ptr()));
        // read_sql hands zone-aware date-times over in UTC
        for (py::handle entry : frame.attr("items")()) {
            py::tuple named = py::reinterpret_borrow<py::tuple>(entry);
            py::object col = named[1];
            if (call(lib->is_datetime64tz_dtype, col.attr("dtype")).cast<bool>())
                frame[named[0]] = lib->to_datetime(col, py::arg("utc") = true);
        }
        table_ = frame;
    }
    return table_;
}

namespace {

// The kind of every column, or nothing when the rows are not plain tuples.
std::vector<Kind> kinds_of(const py::list& names, const py::list& rows) {
    const size_t width = static_cast<size_t>(py::len(names));
    if (!all_tuples(rows, width)) return {};
    const std::shared_ptr<const Library> lib = library();
    std::vector<unsigned> tags(width, 0);
    const size_t n = static_cast<size_t>(PyList_GET_SIZE(rows.ptr()));
    for (size_t r = 0; r < n; ++r)
        for (size_t c = 0; c < width; ++c) tags[c] |= tag_of(item(rows, r, c), *lib);
    std::vector<Kind> kinds(width);
    for (size_t c = 0; c < width; ++c) kinds[c] = kind_of(tags[c]);
    return kinds;
}

Kind kind_of_column(const py::list& rows, size_t width, size_t col) {
    if (!all_tuples(rows, width)) return Kind::Pandas;
    const std::shared_ptr<const Library> lib = library();
    unsigned tags = 0;
    const size_t n = static_cast<size_t>(PyList_GET_SIZE(rows.ptr()));
    for (size_t r = 0; r < n; ++r) tags |= tag_of(item(rows, r, col), *lib);
    return kind_of(tags);
}

}  // namespace

py::object Rows::value(const char* column, size_t row, const Missing& missing) const {
    const long pos = position(column);
    if (pos == -1) throw py::key_error(column);
    const size_t n = size();
    const size_t width = static_cast<size_t>(py::len(names_));
    const Kind kind = pos < 0 ? Kind::Pandas : kind_of_column(rows_, width, static_cast<size_t>(pos));
    if (kind == Kind::Pandas) {
        py::object values = table()[py::str(column)];
        if (static_cast<size_t>(py::len(values)) <= row) missing_row(row, n, missing);
        return values.attr("iloc")[py::int_(row)];
    }
    if (row >= n) missing_row(row, n, missing);
    return scalar_of(kind, item(rows_, row, static_cast<size_t>(pos)), *library());
}

py::object Rows::value_at_label(const char* column, long long label) const {
    checked_position(column);
    if (label < 0 || static_cast<size_t>(label) >= size()) {
        raise_error(builtin("KeyError")(label));
    }
    return value(column, static_cast<size_t>(label));
}

py::object Rows::raw(const char* column, size_t row, const Missing& missing) const {
    const size_t pos = checked_position(column);
    if (row >= size()) missing_row(row, size(), missing);
    return py::reinterpret_borrow<py::sequence>(rows_[row])[pos];
}

py::object Rows::column(const char* column) const {
    const long pos = position(column);
    if (pos == -1) throw py::key_error(column);
    const size_t n = size();
    const size_t width = static_cast<size_t>(py::len(names_));
    const Kind kind = pos < 0 || n == 0 ? Kind::Pandas : kind_of_column(rows_, width, static_cast<size_t>(pos));
    if (kind == Kind::Pandas || kind == Kind::Datetime) return table()[py::str(column)];

    const std::shared_ptr<const Library> lib = library();
    const size_t c = static_cast<size_t>(pos);
    py::object values;
    switch (kind) {
        case Kind::Int64: {
            py::array_t<long long> a(static_cast<py::ssize_t>(n));
            auto out = a.mutable_unchecked<1>();
            for (size_t r = 0; r < n; ++r) out(r) = PyLong_AsLongLong(item(rows_, r, c));
            values = a;
            break;
        }
        case Kind::Float64: {
            py::array_t<double> a(static_cast<py::ssize_t>(n));
            auto out = a.mutable_unchecked<1>();
            for (size_t r = 0; r < n; ++r) out(r) = as_double(item(rows_, r, c));
            values = a;
            break;
        }
        case Kind::Bool: {
            py::array_t<bool> a(static_cast<py::ssize_t>(n));
            auto out = a.mutable_unchecked<1>();
            for (size_t r = 0; r < n; ++r) out(r) = item(rows_, r, c) == Py_True;
            values = a;
            break;
        }
        default: {
            py::array a = object_array(n);
            for (size_t r = 0; r < n; ++r) put(a, r, py::reinterpret_borrow<py::object>(item(rows_, r, c)));
            return lib->series(a, py::arg("dtype") = lib->object_dtype, py::arg("name") = py::str(column));
        }
    }
    return lib->series(values, py::arg("name") = py::str(column));
}

py::object Rows::row(size_t row) const {
    const std::vector<Kind> kinds = kinds_of(names_, rows_);
    bool direct = row < size() && !kinds.empty();
    bool object = false;
    for (Kind k : kinds) {
        if (k == Kind::Pandas) direct = false;
        if (k == Kind::Object) object = true;
    }
    // Only a row of mixed columns is an object series of the columns' scalars.
    if (!direct || !object) return table().attr("iloc")[py::int_(row)];
    const std::shared_ptr<const Library> lib = library();
    py::array values = object_array(kinds.size());
    for (size_t c = 0; c < kinds.size(); ++c) put(values, c, scalar_of(kinds[c], item(rows_, row, c), *lib));
    return lib->series(values, py::arg("index") = index_of(names_), py::arg("dtype") = lib->object_dtype,
                       py::arg("name") = py::int_(row));
}

py::list Rows::records(py::handle record_type) const {
    const std::vector<Kind> kinds = kinds_of(names_, rows_);
    bool direct = !kinds.empty();
    bool ints = true, numbers = true, bools = true, datetimes = true;
    for (Kind k : kinds) {
        if (k == Kind::Pandas) direct = false;
        ints = ints && k == Kind::Int64;
        numbers = numbers && (k == Kind::Int64 || k == Kind::Float64);
        bools = bools && k == Kind::Bool;
        datetimes = datetimes && k == Kind::Datetime;
    }
    py::list records;
    if (!direct || datetimes) {
        for (py::handle values : table().attr("values")) records.append(record_type(*values));
        return records;
    }
    // The table's `values`: one common type over all columns.
    const std::shared_ptr<const Library> lib = library();
    const size_t width = kinds.size();
    const size_t n = size();
    for (size_t r = 0; r < n; ++r) {
        py::tuple values(width);
        for (size_t c = 0; c < width; ++c) {
            PyObject* v = item(rows_, r, c);
            if (ints || bools) values[c] = scalar_of(kinds[c], v, *lib);
            else if (numbers) values[c] = scalar_of(Kind::Float64, v, *lib);
            else values[c] = plain_of(kinds[c], v, *lib);
        }
        records.append(steal(PyObject_Call(record_type.ptr(), values.ptr(), nullptr)));
    }
    return records;
}

}  // namespace pelvaro::db
