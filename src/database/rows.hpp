// The rows of one statement, fetched whole, and the values that pandas' read_sql
// would make of them, built without making the table unless it is wanted.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <functional>
#include <string>

namespace py = pybind11;

namespace pelvaro::db {

// The message of a lookup that found no row, made only when it fails, from the
// values the caller gave ("order 'M7-999' not found").
using Missing = std::function<std::string()>;

// Raises IndexError with `missing()`, or with `fallback` when there is no
// message or making it fails: the error is always the IndexError of the lookup.
[[noreturn]] inline void raise_missing(const Missing& missing, const std::string& fallback) {
    std::string text;
    if (missing) {
        try {
            text = missing();
        } catch (py::error_already_set&) {  // a value that cannot be shown: the plain message
        }
    }
    throw py::index_error(text.empty() ? fallback : text);
}

class Rows {
public:
    // `names`: the result's column names; `rows`: the fetched rows (a list of tuples).
    Rows(py::list names, py::list rows) : names_(std::move(names)), rows_(std::move(rows)) {}

    size_t size() const { return static_cast<size_t>(PyList_GET_SIZE(rows_.ptr())); }
    const py::list& names() const { return names_; }

    // The named column's value in row `row` as the query result table holds it:
    // the column's type is inferred over all rows (integers give numpy.int64,
    // reals and integer/NULL mixes numpy.float64, NULL alone None, date-times a
    // pandas Timestamp, texts and bytes are unchanged). KeyError naming the
    // column when the result lacks it, IndexError when there is no such row
    // (with the message `missing` when one is given).
    py::object value(const char* column, size_t row = 0, const Missing& missing = {}) const;

    // The same value by row label (labels are 0 to n-1): KeyError naming the
    // label when there is no such row.
    py::object value_at_label(const char* column, long long label) const;

    // The named column's value as the database client delivered it.
    py::object raw(const char* column, size_t row = 0, const Missing& missing = {}) const;

    // The named column whole, as the table's labelled column (KeyError when absent).
    py::object column(const char* column) const;

    // Row `row` by position, as the table's `iloc[row]`.
    py::object row(size_t row) const;

    // One `record_type(*values)` per row, the values as the table's `values` give them.
    py::list records(py::handle record_type) const;

    // The whole query result table, as read_sql builds it from these rows.
    py::object table() const;

private:
    // Position of the column; -1 when absent, -2 when the name occurs twice.
    long position(const char* column) const;
    size_t checked_position(const char* column) const;

    py::list names_;
    py::list rows_;
    mutable py::object table_;
};

}  // namespace pelvaro::db
