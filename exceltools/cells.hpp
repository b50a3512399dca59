// The cells of the workbook writer: the form in which a recorded value is kept
// until it is written, and the writing of one workbook in memory.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <string>

namespace py = pybind11;

namespace exceltools {

// The kinds of value told apart, read once from the names the module binds,
// when the writer is made.
struct Kinds {
    void load();
    py::object na, nat, bool_, datetime64, timedelta64, complexfloating, isnat, datetime_data;
};

// The place a value is recorded at, worked out only for an error message.
using Where = std::function<std::string()>;

// The TypeError for a value of a kind no cell holds, naming `where`.
[[noreturn]] void no_cell_kind(py::handle value, const Where& where);

// The value kept for a cell, decided when the row is recorded, so that no
// save can fail on it later:
// - None, not-a-number (Python, NumPy, Decimal), pd.NA and NaT: None, a blank cell;
// - texts: a plain str (ValueError when longer than Excel's 32,767 characters
//   or holding a lone surrogate);
// - truth values (Python and NumPy): bool;
// - real numbers of any kind (NumPy's float32 included): float; an integer
//   beyond the floating-point range becomes an infinity, and an infinity is
//   written as Excel's error value #DIV/0!;
// - date-times (datetime, pandas Timestamp, np.datetime64), dates, times and
//   durations (timedelta, pd.Timedelta, np.timedelta64): a plain datetime,
//   date, time or timedelta (see plain_moment), each written with a number
//   format of its kind; a date before 1900-01-01 is a ValueError.
// Any other kind (bytes, complex numbers, arrays, ...) is a TypeError, and so
// is a number whose own conversion fails with an ordinary error; an interrupt
// (KeyboardInterrupt, SystemExit) raised by a value's own code goes on as it
// is. Errors name the column `column` (as the value's column, or as the column
// name itself when `heading`).
py::object cell_value(py::handle value, const Kinds& kinds, py::handle column, bool heading);

// The .xlsx file of `sheets`, a sequence of (sheet name, column names, rows)
// with each row (columns, values) as recorded, built in memory: nothing is
// written to any file, so a failure here leaves no file and no descriptor open.
py::bytes workbook_bytes(const py::list& sheets);

}  // namespace exceltools
