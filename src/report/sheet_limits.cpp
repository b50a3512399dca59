// The limit cells of a settings row as the formulas read them.
//
// eowrite hands each limit to the spreadsheet library's `write` (a text to
// `write_string`), which stores it by its kind: None as a blank cell (0 to a
// formula), a bool as a boolean cell (1 or 0), a date, time or duration as its
// serial number, and every other value as the number float() gives, written
// with 16 significant digits. A text stays a text, which a formula reads as
// LibreOffice's default settings convert it (text_cell).
//
// Dates and times: LibreOffice reads an ISO date "yyyy-mm-dd", a time "hh:mm"
// or "hh:mm:ss" and the two joined by one blank the same under every locale
// (blanks around allowed). It reads some looser forms alike too ("2020-1-1",
// "25:00", a "T" between date and time), but a fraction of a second only
// after such a "T": anywhere else it needs the locale's decimal separator.
// text_cell takes the strict forms alone, without the "T" (which Excel does
// not read) and without the days before 1900-03-01 (whose serial numbers are
// one less in Excel, which counts a 29 February 1900).
#include "report/sheet_limits.hpp"

#include <cfloat>
#include <cmath>
#include <cstddef>

#include "ground/python.hpp"

namespace pelvaro::report {

namespace {

// The largest number of 16 significant digits, written 1.797693134862315E+308.
constexpr double kLargestStored = 1.797693134862315e308;

// The longest plain number read here: LibreOffice reads one of 300 digits, and
// gives #VALUE! for one of about 310 or more; a longer text is left to the reader.
constexpr std::size_t kLongestNumber = 300;

bool digit(char c) { return c >= '0' && c <= '9'; }

// `text` is `word` with any letters in any case.
bool same_word(const std::string& text, const char* word) {
    std::size_t i = 0;
    for (; word[i] != '\0'; ++i) {
        if (i == text.size()) return false;
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != word[i]) return false;
    }
    return i == text.size();
}

// Digits from `i` on; returns how many.
std::size_t digits(const std::string& text, std::size_t& i) {
    const std::size_t start = i;
    while (i < text.size() && digit(text[i])) ++i;
    return i - start;
}

// A decimal number as LibreOffice reads it where "." is the decimal point and
// "," groups thousands: [+-]digits[,ddd...][.digits][(e|E)[+-]digits], with
// digits on at least one side of the point, or without the exponent followed
// by "%" (blanks between allowed). Returns the text float() reads and whether
// it is a percentage; nothing for any other text.
struct DecimalText {
    std::string number;
    bool percent = false;
};

std::optional<DecimalText> decimal_text(const std::string& text) {
    DecimalText found;
    std::size_t i = 0;
    const auto take_digits = [&]() {
        const std::size_t start = i;
        const std::size_t count = digits(text, i);
        found.number.append(text, start, count);
        return count;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) found.number += text[i++];
    std::size_t mantissa = take_digits();
    while (mantissa > 0 && i < text.size() && text[i] == ',') {
        ++i;
        if (take_digits() != 3) return std::nullopt;
    }
    if (i < text.size() && text[i] == '.') {
        found.number += text[i++];
        mantissa += take_digits();
    }
    if (mantissa == 0) return std::nullopt;
    bool exponent = false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        found.number += text[i++];
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) found.number += text[i++];
        if (take_digits() == 0) return std::nullopt;
        exponent = true;
    }
    const std::size_t sign = text.find_first_not_of(' ', i);
    if (!exponent && sign != std::string::npos && text[sign] == '%') {
        found.percent = true;
        i = sign + 1;
    }
    if (i != text.size()) return std::nullopt;
    return found;
}

// The whole number written with the `width` ASCII digits at `at` of `text`;
// -1 when one of them is no digit.
int field(const std::string& text, std::size_t at, std::size_t width) {
    int value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (!digit(text[i])) return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The serial number of 1900-03-01, the first day Excel and LibreOffice number
// alike.
constexpr long kFirstCommonDay = 61;

// The serial number of the date "yyyy-mm-dd" that `text` starts with; nothing
// for a day the calendar lacks or one before kFirstCommonDay.
std::optional<double> iso_date(const std::string& text) {
    const int year = field(text, 0, 4), month = field(text, 5, 2), day = field(text, 8, 2);
    if (text[4] != '-' || text[7] != '-' || year < 0 || month < 0 || day < 0) return std::nullopt;
    py::object date = module_attr("datetime").attr("date");
    py::object found;
    try {
        found = date(year, month, day);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ValueError)) throw;
        return std::nullopt;  // no such day, as 2021-02-29
    }
    const long serial = found.attr("toordinal")().cast<long>() - date(1899, 12, 30).attr("toordinal")().cast<long>();
    if (serial < kFirstCommonDay) return std::nullopt;
    return static_cast<double>(serial);
}

// The fraction of a day of the time "hh:mm" or "hh:mm:ss" from `at` to the
// end of `text`; nothing past 23:59:59.
std::optional<double> iso_time(const std::string& text, std::size_t at) {
    const std::size_t length = text.size() - at;
    if (length != 5 && length != 8) return std::nullopt;
    const int hour = field(text, at, 2), minute = field(text, at + 3, 2);
    const int second = length == 8 ? field(text, at + 6, 2) : 0;
    if (text[at + 2] != ':' || (length == 8 && text[at + 5] != ':')) return std::nullopt;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
    return (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

// The serial number of an ISO date, time of day or both (see text_cell).
std::optional<double> iso_moment(const std::string& text) {
    if (text.size() == 5 || text.size() == 8) return iso_time(text, 0);
    if (text.size() != 10 && text.size() != 16 && text.size() != 19) return std::nullopt;
    const std::optional<double> day = iso_date(text);
    if (!day || text.size() == 10) return day;
    if (text[10] != ' ') return std::nullopt;
    const std::optional<double> time = iso_time(text, 11);
    if (!time) return std::nullopt;
    return *day + *time;
}

// A date, time or duration, which the library stores as its serial number.
bool is_time(const py::handle& value) {
    py::object datetime = module_attr("datetime");
    py::tuple kinds = py::make_tuple(datetime.attr("date"), datetime.attr("time"), datetime.attr("timedelta"));
    const int found = PyObject_IsInstance(value.ptr(), kinds.ptr());
    if (found < 0) throw py::error_already_set();
    return found == 1;
}

// What the formulas read from the cell that eowrite filled with `value`.
std::optional<CellValue> limit_cell(const py::handle& value, const py::object& worksheet) {
    if (value.is_none()) return CellValue{0.0};
    if (PyBool_Check(value.ptr())) return CellValue{value.ptr() == Py_True ? 1.0 : 0.0};
    if (py::isinstance<py::str>(value)) {
        std::string text;
        try {
            text = value.cast<std::string>();
        } catch (const py::cast_error&) {
            return std::nullopt;
        } catch (py::error_already_set&) {  // a text the codec refuses (lone surrogates)
            return std::nullopt;
        }
        return text_cell(text);
    }
    if (is_time(value)) {
        py::object serial = module_attr("xlsxwriter").attr("utility").attr("datetime_to_excel_datetime")(
            value, worksheet.attr("date_1904"), worksheet.attr("remove_timezone"));
        return CellValue{as_stored(serial.cast<double>())};
    }
    try {
        return CellValue{as_stored(builtin("float")(value).cast<double>())};
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ValueError)) throw;
        return std::nullopt;  // the library wrote its text form
    }
}

}  // namespace

py::object cell_value(const py::handle& value) {
    py::object same = py::reinterpret_borrow<py::object>(value);
    PyObject* v = value.ptr();
    if (v == Py_None || PyBool_Check(v) || PyUnicode_Check(v) || is_time(value)) return same;
    double number = 0.0;
    try {
        number = builtin("float")(value).cast<double>();
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        return same;  // the library's write makes of it what it makes of it
    }
    if (std::isfinite(number) && !std::isfinite(as_stored(number)))
        return py::float_(std::copysign(kLargestStored, number));
    return same;
}

std::optional<CellValue> text_cell(const std::string& text) {
    if (text.empty()) return CellValue{0.0};
    const std::size_t first = text.find_first_not_of(' ');
    const std::string word =
        first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') + 1 - first);
    if (same_word(word, "TRUE")) return CellValue{1.0};
    if (same_word(word, "FALSE")) return CellValue{0.0};
    if (word.find_first_of("0123456789") == std::string::npos) return CellValue{0.0, CellError::wrong_type};
    if (word.size() > kLongestNumber) return std::nullopt;
    if (const std::optional<double> moment = iso_moment(word)) return CellValue{*moment};
    const std::optional<DecimalText> decimal = decimal_text(word);
    if (!decimal) return std::nullopt;
    double number = builtin("float")(py::str(decimal->number)).cast<double>();
    if (decimal->percent) number /= 100;
    if (std::isinf(number)) return std::nullopt;
    if (std::fabs(number) < DBL_MIN) number = 0.0;  // below the normal range LibreOffice reads 0
    return CellValue{number};
}

CachedResults cached_results(const py::handle& lower, const py::handle& upper, const py::object& worksheet,
                             double grid) {
    const std::optional<CellValue> c = limit_cell(lower, worksheet);
    const std::optional<CellValue> d = limit_cell(upper, worksheet);
    const auto error = [](const std::optional<CellValue>& v) { return v && v->error != CellError::none; };
    CachedResults cached;
    // Every formula reads both limits, so an error value of one decides them
    // all, whatever the reader makes of the other.
    if (!(c && d) && !error(c) && !error(d)) return cached;
    const RowResults results = settings_row_results(c.value_or(CellValue{}), d.value_or(CellValue{}), grid);
    for (std::size_t i = 0; i < results.size(); ++i) cached[i] = results[i];
    return cached;
}

}  // namespace pelvaro::report
