// The cells of the workbook writer: the form in which a recorded value is kept
// until it is written, and the writing of one workbook in memory.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace py = pybind11;

namespace exceltools {

// The kinds of value told apart, read once from the names the module binds,
// when the writer is made.
struct Kinds {
    void load();
    py::object na, nat, bool_, datetime64, timedelta64, complexfloating, isnat, date_time, time, date, timedelta;
};

// The value kept for a cell, decided when the row is recorded, so that no
// save can fail on it later:
// - None, not-a-number (Python, NumPy, Decimal), pd.NA and NaT: None, a blank cell;
// - texts: a plain str (ValueError when longer than Excel's 32,767 characters
//   or holding a lone surrogate);
// - truth values (Python and NumPy): bool;
// - real numbers of any kind (NumPy's float32 and timedelta64 included): float;
//   an integer beyond the floating-point range becomes an infinity, and an
//   infinity is written as Excel's error value #DIV/0!;
// - date-times (datetime, pandas Timestamp, np.datetime64): a datetime, one
//   with a time zone at its wall time in that zone with the zone dropped;
//   dates, times and durations as they are.
// Any other kind (bytes, complex numbers, arrays, ...) is a TypeError. Errors
// name the column `column` (as the value's column, or as the column name
// itself when `heading`).
py::object cell_value(py::handle value, const Kinds& kinds, py::handle column, bool heading);

// The repr of `value`, cut after its first characters when it is long.
std::string named(py::handle value);

// The .xlsx file of `sheets`, a sequence of (sheet name, column names, rows)
// with each row (columns, values) as recorded, built in memory: nothing is
// written to any file, so a failure here leaves no file and no descriptor open.
py::bytes workbook_bytes(const py::list& sheets);

}  // namespace exceltools
