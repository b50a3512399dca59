// The rows of one sheet: its column names, where each value of a row goes,
// and the sheets of several books that turn out to be one file.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>

namespace py = pybind11;

namespace exceltools {

// `n` with its thousands separated by commas, as a message shows a limit.
std::string counted(size_t n);

// Sheet `name` of the workbook given as `path`, for an error message.
std::string where(const py::str& path, const py::str& name);

// The column of each of `columns` in the sheet's `header`, whose column
// names `header_columns` maps to their columns: the k-th occurrence of a
// name goes under the k-th column of that name, which is added at the end
// when the header has none yet. So every value stays under its own name,
// whatever names and how many the sheet's other rows carry. A row that
// would take the header past the columns a sheet holds is a ValueError
// naming the workbook `path` and the sheet `name`, its text ending in
// `outcome` (what is left undone), and changes nothing.
py::tuple positions(py::list& header, py::dict& header_columns, const py::tuple& columns, const py::str& path,
                    const py::str& name, const char* outcome);

// The sheets of `books` (each a list of (sheet name, column names, rows),
// every row (columns, values, recording number)) as one workbook: a sheet's
// rows from every book in the order they were recorded, each value under its
// own column name, and the sheets in the order their first rows were
// recorded. Sheets whose names differ only in case are one sheet, named as
// its first row was recorded. A sheet whose rows together do not fit is a
// ValueError naming `shown`, the file, and the sheet.
py::list merged(const py::list& books, const py::str& shown);

}  // namespace exceltools
