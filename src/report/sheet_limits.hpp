// What the formulas of a settings row read from its limit cells C and D, as
// eowrite fills them, and the cached values of the row's formula cells that
// follow from them (sheet_limits.cpp).
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <optional>
#include <string>

#include "report/sheet_values.hpp"

namespace py = pybind11;

namespace pelvaro::report {

// The cached values of E, F, G, K, L, M, N, O, P and Q; nothing for a result
// that depends on the reader (see text_cell).
using CachedResults = std::array<std::optional<CellValue>, 10>;

// The value eowrite hands to the library's `write` for `value`: the value
// itself, except a number whose 16 significant digits lie beyond the range of
// doubles (from about 1.7976931348623155E+308 on, the largest double among
// them), which every reader would read as an infinity: that one is written as
// the largest number of 16 digits, +-1.797693134862315E+308.
py::object cell_value(const py::handle& value);

// The cached values of a row whose limit cells hold `lower` and `upper`
// (values as cell_value gives them) on `worksheet`, with the grid divisor `grid`.
CachedResults cached_results(const py::handle& lower, const py::handle& upper, const py::object& worksheet,
                             double grid);

// What a formula reads from a cell holding `text` as LibreOffice does with its
// default settings where "." is the decimal point and "," groups thousands
// (English, Chinese and many other locales): 0 for an empty text, 1 and 0 for
// TRUE and FALSE (any case), the number of a decimal number, grouped or not,
// or of a percentage, the serial number of an ISO date "yyyy-mm-dd" from
// 1900-03-01 to 9999-12-31, time of day "hh:mm" or "hh:mm:ss" (the fraction of
// a day) or date and time joined by one blank (which every locale reads
// alike), blanks around each allowed, and #VALUE! for a text without a digit.
// Nothing for any other text with a digit (currency, other date and time
// texts, a day the calendar lacks, numbers out of range, ...), which each
// reader reads by its own locale, settings and date.
std::optional<CellValue> text_cell(const std::string& text);

}  // namespace pelvaro::report
