#include "moments.hpp"

#include <datetime.h>

#include <algorithm>
#include <string>

#include "ground/python.hpp"

namespace exceltools {

using pelvaro::steal;

namespace {

// The first day the workbook's calendar holds; an earlier date would read
// back as another day, or not at all.
constexpr int kFirstYear = 1900;

[[noreturn]] void before_first_day(py::handle value, const Where& where) {
    throw py::value_error("date before 1900-01-01, which a workbook's calendar does not hold, in " + where() + ": " +
                          pelvaro::shortened(value));
}

// Microseconds per count of each unit of np.timedelta64, as a fraction
// (multiply, divide): the units of fixed length only.
struct Unit {
    const char* name;
    long long multiply, divide;
};
constexpr Unit kUnits[] = {{"W", 604800000000LL, 1}, {"D", 86400000000LL, 1}, {"h", 3600000000LL, 1},
                           {"m", 60000000LL, 1},     {"s", 1000000LL, 1},      {"ms", 1000LL, 1},
                           {"us", 1, 1},             {"ns", 1, 1000LL},        {"ps", 1, 1000000LL},
                           {"fs", 1, 1000000000LL},  {"as", 1, 1000000000000LL}};

// Days from 1970-01-01 to the day `year`-`month`-`day` of the Gregorian calendar.
long days_from_civil(long year, long month, long day) {
    year -= month <= 2 ? 1 : 0;
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long of_era = year - era * 400;
    const long of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    return era * 146097 + of_era * 365 + of_era / 4 - of_era / 100 + of_year - 719468;
}

// A cell keeps a moment to the millisecond: Excel shows no finer one, and
// readers such as openpyxl round to it.
constexpr long long kMsPerDay = 86400000;

// Microseconds as the nearest whole milliseconds, a half going up. Finer
// moments (the nanoseconds of NumPy and pandas) arrive floored to whole
// microseconds, and rounding those half up gives the milliseconds nearest the
// moment itself.
long long nearest_ms(long long microseconds) { return (microseconds + 500) / 1000; }

long long ms_of_day(long hour, long minute, long second, long microsecond) {
    return nearest_ms(((hour * 60LL + minute) * 60 + second) * 1000000 + microsecond);
}

// The serial number of the day `civil` (days from 1970-01-01): days since
// 1899-12-31, the day before day 1; from 1900-03-01 on one more, past the
// 29 February 1900 that the workbook's calendar counts.
double serial_day(long civil) {
    long days = civil - days_from_civil(1899, 12, 31);
    if (days >= 60) ++days;
    return static_cast<double>(days);
}

}  // namespace

void load_moment_types() {
    if (PyDateTimeAPI == nullptr) PyDateTime_IMPORT;
    if (PyDateTimeAPI == nullptr) throw py::error_already_set();
}

bool is_moment(py::handle value) {
    PyObject* v = value.ptr();
    return PyDate_Check(v) || PyTime_Check(v) || PyDelta_Check(v);  // a date-time is a date too
}

py::object plain_moment(py::handle value, const Where& where) {
    PyObject* v = value.ptr();
    if (PyDateTime_Check(v)) {
        if (PyDateTime_GET_YEAR(v) < kFirstYear) before_first_day(value, where);
        if (PyDateTime_CheckExact(v) && PyDateTime_DATE_GET_TZINFO(v) == Py_None)
            return py::reinterpret_borrow<py::object>(value);
        return steal(PyDateTimeAPI->DateTime_FromDateAndTimeAndFold(
            PyDateTime_GET_YEAR(v), PyDateTime_GET_MONTH(v), PyDateTime_GET_DAY(v), PyDateTime_DATE_GET_HOUR(v),
            PyDateTime_DATE_GET_MINUTE(v), PyDateTime_DATE_GET_SECOND(v), PyDateTime_DATE_GET_MICROSECOND(v), Py_None,
            PyDateTime_DATE_GET_FOLD(v), PyDateTimeAPI->DateTimeType));
    }
    if (PyDate_Check(v)) {
        if (PyDateTime_GET_YEAR(v) < kFirstYear) before_first_day(value, where);
        if (PyDate_CheckExact(v)) return py::reinterpret_borrow<py::object>(value);
        return steal(PyDateTimeAPI->Date_FromDate(PyDateTime_GET_YEAR(v), PyDateTime_GET_MONTH(v),
                                                  PyDateTime_GET_DAY(v), PyDateTimeAPI->DateType));
    }
    if (PyTime_Check(v)) {
        if (PyTime_CheckExact(v) && PyDateTime_TIME_GET_TZINFO(v) == Py_None)
            return py::reinterpret_borrow<py::object>(value);
        return steal(PyDateTimeAPI->Time_FromTimeAndFold(
            PyDateTime_TIME_GET_HOUR(v), PyDateTime_TIME_GET_MINUTE(v), PyDateTime_TIME_GET_SECOND(v),
            PyDateTime_TIME_GET_MICROSECOND(v), Py_None, PyDateTime_TIME_GET_FOLD(v), PyDateTimeAPI->TimeType));
    }
    if (PyDelta_CheckExact(v)) return py::reinterpret_borrow<py::object>(value);
    return steal(PyDateTimeAPI->Delta_FromDelta(PyDateTime_DELTA_GET_DAYS(v), PyDateTime_DELTA_GET_SECONDS(v),
                                                PyDateTime_DELTA_GET_MICROSECONDS(v), 1, PyDateTimeAPI->DeltaType));
}

py::object duration_of(py::handle value, const Kinds& kinds, const Where& where) {
    py::tuple unit = kinds.datetime_data(value.attr("dtype"));  // (unit, count of units per step)
    const std::string name = py::str(unit[0]);
    const Unit* found = nullptr;
    for (const Unit& u : kUnits)
        if (name == u.name) found = &u;
    if (found == nullptr) no_cell_kind(value, where);  // years, months, or no unit at all
    py::object steps = steal(PyNumber_Long(value.attr("astype")("int64").ptr()));
    py::object microseconds = steps * unit[1] * py::int_(found->multiply);
    microseconds = microseconds.attr("__floordiv__")(py::int_(found->divide));
    py::handle timedelta(reinterpret_cast<PyObject*>(PyDateTimeAPI->DeltaType));
    try {
        return timedelta(0, 0, microseconds);
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_OverflowError)) throw;
        no_cell_kind(value, where);  // longer than a timedelta holds
    }
}

double serial_number(py::handle value) {
    PyObject* v = value.ptr();
    if (PyDate_Check(v)) {
        long day = days_from_civil(PyDateTime_GET_YEAR(v), PyDateTime_GET_MONTH(v), PyDateTime_GET_DAY(v));
        if (!PyDateTime_Check(v)) return serial_day(day);
        long long ms = ms_of_day(PyDateTime_DATE_GET_HOUR(v), PyDateTime_DATE_GET_MINUTE(v),
                                 PyDateTime_DATE_GET_SECOND(v), PyDateTime_DATE_GET_MICROSECOND(v));
        if (ms == kMsPerDay) {  // rounded up to midnight
            if (day == days_from_civil(9999, 12, 31)) {
                ms = kMsPerDay - 1;
            } else {
                ++day;
                ms = 0;
            }
        }
        return serial_day(day) + ms / static_cast<double>(kMsPerDay);
    }
    if (PyTime_Check(v)) {  // a time of day stays within its day
        const long long ms = ms_of_day(PyDateTime_TIME_GET_HOUR(v), PyDateTime_TIME_GET_MINUTE(v),
                                       PyDateTime_TIME_GET_SECOND(v), PyDateTime_TIME_GET_MICROSECOND(v));
        return std::min(ms, kMsPerDay - 1) / static_cast<double>(kMsPerDay);
    }
    const long long ms = ms_of_day(0, 0, PyDateTime_DELTA_GET_SECONDS(v), PyDateTime_DELTA_GET_MICROSECONDS(v));
    return PyDateTime_DELTA_GET_DAYS(v) + ms / static_cast<double>(kMsPerDay);
}

const char* moment_format(py::handle value) {
    PyObject* v = value.ptr();
    if (PyDateTime_CheckExact(v)) return "yyyy-mm-dd hh:mm:ss";
    if (PyDate_CheckExact(v)) return "yyyy-mm-dd";
    if (PyTime_CheckExact(v)) return "hh:mm:ss";
    if (PyDelta_CheckExact(v)) return "[h]:mm:ss";
    return nullptr;
}

}  // namespace exceltools
