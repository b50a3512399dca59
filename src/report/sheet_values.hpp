// The results of the formula cells of one settings row, computed as the
// spreadsheet computes them, so the sheet carries them as cached values.
#pragma once

#include <array>
#include <optional>

namespace pelvaro::report {

// Results of E, F, G, K, L, M, N, O, P and Q, in that order, for the limits
// `lower` (C) and `upper` (D) as the cells hold them, the grid divisor of F and
// blank coefficient cells (H, I, J count as 0). Nothing stands for #DIV/0!
// (a centre of 0).
using RowResults = std::array<std::optional<double>, 10>;
RowResults settings_row_results(double lower, double upper, double grid);

// A number as the workbook stores it in a cell: written with 16 significant
// digits, so 0.1 + 0.2 is read back as 0.3.
double as_stored(double value);

}  // namespace pelvaro::report
