// The results of the formula cells of one settings row, computed as the
// spreadsheet computes them, so the sheet carries them as cached values.
#pragma once

#include <array>

namespace pelvaro::report {

// The error values a formula of the sheet can give.
enum class CellError { none, division_by_zero, not_a_number, wrong_type };

// What a cell holds as the formulas read it: a finite number or an error
// value. No infinity reaches a limit cell: the spreadsheet library refuses to
// write one, and eowrite writes the largest doubles as the largest number of
// 16 digits (cell_value).
struct CellValue {
    double number = 0.0;
    CellError error = CellError::none;
};

// The spreadsheet's text of an error value: "#DIV/0!", "#NUM!", "#VALUE!".
const char* error_text(CellError error);

// Results of E, F, G, K, L, M, N, O, P and Q, in that order, for the limit
// cells `lower` (C) and `upper` (D), the grid divisor of F and blank
// coefficient cells (H, I, J count as 0). A result that is not a finite
// number is an error value, never an infinity.
using RowResults = std::array<CellValue, 10>;
RowResults settings_row_results(const CellValue& lower, const CellValue& upper, double grid);

// A number as the workbook stores it in a cell: written with 16 significant
// digits, so 0.1 + 0.2 is read back as 0.3 (and the largest doubles, whose
// 16 digits lie beyond the range, as infinities).
double as_stored(double value);

}  // namespace pelvaro::report
