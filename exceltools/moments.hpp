// Dates, times and durations as the workbook writer keeps and writes them.
#pragma once

#include <pybind11/pybind11.h>

#include "cells.hpp"

namespace py = pybind11;

namespace exceltools {

// Makes the interpreter's date-time types known to this file; once, before
// any of the functions below runs.
void load_moment_types();

// True for a date, date-time, time or duration of the `datetime` module, or of
// a subclass (pd.Timestamp and pd.Timedelta among them), judged by its type
// alone.
bool is_moment(py::handle value);

// The plain datetime, date, time or timedelta that the moment `value` is kept
// as, built from its fields without running any code of a subclass (whose own
// operators would otherwise reach the save); the zone of a date-time or time
// is dropped, leaving its wall time in that zone, since a cell holds no zone.
// A date or date-time before 1900-01-01 is a ValueError naming `where`: the
// workbook's calendar starts there.
py::object plain_moment(py::handle value, const Where& where);

// The plain timedelta of the np.timedelta64 `value` (not NaT), computed
// exactly from its count and unit. Years and months (whose length varies), a
// count without a unit, and a duration beyond timedelta's range are a
// TypeError naming `where`.
py::object duration_of(py::handle value, const Kinds& kinds, const Where& where);

// The number that a cell holding the plain moment `value` holds: days since
// the day before 1900-01-01 in the workbook's calendar (which counts a 29
// February 1900) for a date or date-time, the fraction of a day for a time,
// and days for a duration. A cell keeps a moment to the millisecond: the time
// of day, or a duration, is taken to the nearest one (a half up). A date-time
// that this carries to midnight goes on to the next day, except on
// 9999-12-31, the last day Excel and openpyxl read, where it stays at
// 23:59:59.999; a time stays within its day, 23:59:59.999 at the latest.
double serial_number(py::handle value);

// The number format a cell holding the plain moment `value` is written with:
// "yyyy-mm-dd hh:mm:ss" for a date-time, "yyyy-mm-dd" for a date, "hh:mm:ss"
// for a time and "[h]:mm:ss" for a duration; nullptr for any other value.
const char* moment_format(py::handle value);

}  // namespace exceltools
