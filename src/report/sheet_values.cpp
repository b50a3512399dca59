// Spreadsheet arithmetic for the cached results of the settings formulas.
//
// Excel and LibreOffice do not compute as plain IEEE-754 does: a sum or
// difference of two values equal to within about 15 significant digits is 0,
// and CEILING first rounds its argument to 15 significant digits, so that
// CEILING(2.0000000000000004, 1) is 2. The functions below follow
// LibreOffice's rules (rtl::math approxEqual, approxAdd, approxSub,
// approxValue and CEILING.XCL), and give the error value LibreOffice gives
// where a result is no finite number; the sheet tests check the results
// against LibreOffice recalculating the sheet.
#include "report/sheet_values.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace pelvaro::report {

namespace {

bool representable_integer(double a) {
    constexpr double kMaxInt = 9007199254740991.0;  // 2^53 - 1
    return a <= kMaxInt && static_cast<double>(static_cast<std::int64_t>(a)) == a;
}

// Binary digits after the point of a finite non-negative value.
int fraction_bits(double a) {
    int bits = 0;
    for (; a != std::floor(a); a *= 2) ++bits;  // doubling is exact
    return bits;
}

bool approx_equal(double a, double b) {
    const double e48 = 1.0 / (16777216.0 * 16777216.0);
    const double e44 = e48 * 16.0;
    if (a == b) return true;
    if (a == 0.0 || b == 0.0) return false;
    const double d = std::fabs(a - b);
    if (!std::isfinite(d)) return false;
    a = std::fabs(a);
    b = std::fabs(b);
    if (d > a * e44 || d > b * e44) return false;
    if (representable_integer(d) && representable_integer(a) && representable_integer(b)) return false;
    return d < a * e48 && d < b * e48;
}

double add(double a, double b) {
    if (((a < 0.0 && b > 0.0) || (b < 0.0 && a > 0.0)) && approx_equal(a, -b)) return 0.0;
    return a + b;
}

double subtract(double a, double b) {
    if (((a < 0.0 && b < 0.0) || (a > 0.0 && b > 0.0)) && approx_equal(a, b)) return 0.0;
    return a - b;
}

// The value rounded to 15 significant digits, unless it has few binary
// digits after the point (then it is exact in decimal as it is).
double approx_value(double value) {
    const double big = 2199023255552.0;  // 2^41
    if (value == 0.0 || !std::isfinite(value) || value > big) return value;
    double a = std::fabs(value);
    if (representable_integer(a) || fraction_bits(a) <= 11) return value;
    const int exponent = 14 - static_cast<int>(std::floor(std::log10(a)));
    const double scale = std::pow(10.0, std::abs(exponent));
    a = exponent < 0 ? a / scale : a * scale;
    if (!std::isfinite(a)) return value;
    a = std::round(a);
    a = exponent < 0 ? a * scale : a / scale;
    if (!std::isfinite(a)) return value;
    return std::signbit(value) ? -a : a;
}

// CEILING(x, 1) as Excel defines it: the next integer towards +infinity.
double ceiling(double x) {
    if (x == 0.0) return 0.0;
    return x > 0.0 ? std::ceil(approx_value(x)) : -std::floor(approx_value(-x));
}

// -- the formulas over cell values ------------------------------------------------------
//
// An operand that holds an error value gives that error (the left operand
// first); otherwise a division by 0 gives #DIV/0!, and a result that is not a
// finite number (an overflow) gives #NUM!.

CellValue result(double value) {
    if (!std::isfinite(value)) return {0.0, CellError::not_a_number};
    return {value};
}

template <typename Operation>
CellValue apply(const CellValue& a, const CellValue& b, Operation operation) {
    if (a.error != CellError::none) return a;
    if (b.error != CellError::none) return b;
    return operation(a.number, b.number);
}

CellValue plus(const CellValue& a, const CellValue& b) {
    return apply(a, b, [](double x, double y) { return result(add(x, y)); });
}

CellValue minus(const CellValue& a, const CellValue& b) {
    return apply(a, b, [](double x, double y) { return result(subtract(x, y)); });
}

CellValue times(const CellValue& a, const CellValue& b) {
    return apply(a, b, [](double x, double y) { return result(x * y); });
}

CellValue over(const CellValue& a, const CellValue& b) {
    return apply(a, b, [](double x, double y) {
        if (y == 0.0) return CellValue{0.0, CellError::division_by_zero};
        return result(x / y);
    });
}

CellValue rounded_up(const CellValue& a) {
    if (a.error != CellError::none) return a;
    return result(ceiling(a.number));
}

}  // namespace

const char* error_text(CellError error) {
    switch (error) {
        case CellError::division_by_zero: return "#DIV/0!";
        case CellError::not_a_number: return "#NUM!";
        case CellError::wrong_type: return "#VALUE!";
        case CellError::none: break;
    }
    return "";
}

RowResults settings_row_results(const CellValue& lower, const CellValue& upper, double grid) {
    const CellValue blank{0.0};  // H, I and J
    const CellValue one{1.0};
    const CellValue centre = over(plus(upper, lower), CellValue{2.0});     // E: ($D+$C)/2
    const CellValue basis = over(minus(upper, lower), CellValue{grid});    // F: ($D-$C)/grid
    const CellValue low = plus(lower, times(basis, plus(blank, blank)));   // K: $C+$F*($H+$I)
    const CellValue high = plus(times(basis, plus(blank, blank)), upper);  // L: $F*($H+$J)+$D
    const CellValue set_low = rounded_up(low);                             // M: CEILING($K, 1)
    const CellValue set_high = rounded_up(high);                           // N: CEILING($L, 1)
    return {centre,
            basis,
            over(basis, centre),                                           // G: $F/$E
            low,
            high,
            set_low,
            set_high,
            minus(one, over(set_low, centre)),                             // O: 1-$M/$E
            minus(over(set_high, centre), one),                            // P: $N/$E-1
            over(minus(set_high, set_low), centre)};                       // Q: ($N-$M)/$E
}

double as_stored(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.16G", value);
    return std::strtod(text, nullptr);
}

}  // namespace pelvaro::report
