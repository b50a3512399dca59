// Spreadsheet arithmetic for the cached results of the settings formulas.
//
// Excel and LibreOffice do not compute as plain IEEE-754 does: a sum or
// difference of two values equal to within about 15 significant digits is 0,
// and CEILING first rounds its argument to 15 significant digits, so that
// CEILING(2.0000000000000004, 1) is 2. The functions below follow
// LibreOffice's rules (rtl::math approxEqual, approxAdd, approxSub,
// approxValue and CEILING.XCL), and the sheet test checks the results against
// LibreOffice recalculating the sheet.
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

std::optional<double> divide(double a, double b) {
    if (b == 0.0) return std::nullopt;
    return a / b;
}

std::optional<double> subtract(const std::optional<double>& a, double b) {
    if (!a) return std::nullopt;
    return subtract(*a, b);
}

std::optional<double> subtract(double a, const std::optional<double>& b) {
    if (!b) return std::nullopt;
    return subtract(a, *b);
}

}  // namespace

RowResults settings_row_results(double lower, double upper, double grid) {
    const double blank = 0.0;  // H, I and J
    const double centre = add(upper, lower) / 2;                            // E: ($D+$C)/2
    const double basis = subtract(upper, lower) / grid;                     // F: ($D-$C)/grid
    const double low = add(lower, basis * add(blank, blank));               // K: $C+$F*($H+$I)
    const double high = add(basis * add(blank, blank), upper);              // L: $F*($H+$J)+$D
    const double set_low = ceiling(low);                                    // M: CEILING($K, 1)
    const double set_high = ceiling(high);                                  // N: CEILING($L, 1)
    return {centre,
            basis,
            divide(basis, centre),                                          // G: $F/$E
            low,
            high,
            set_low,
            set_high,
            subtract(1.0, divide(set_low, centre)),                         // O: 1-$M/$E
            subtract(divide(set_high, centre), 1.0),                        // P: $N/$E-1
            divide(subtract(set_high, set_low), centre)};                   // Q: ($N-$M)/$E
}

double as_stored(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.16G", value);
    return std::strtod(text, nullptr);
}

}  // namespace pelvaro::report
