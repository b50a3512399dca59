#include "sheets.hpp"

#include <algorithm>
#include <vector>

#include "ground/files.hpp"

namespace exceltools {

std::string counted(size_t n) {
    std::string digits = std::to_string(n);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

std::string where(const py::str& path, const py::str& name) {
    return "sheet " + py::repr(name).cast<std::string>() + " of workbook " + py::repr(path).cast<std::string>();
}

py::tuple positions(py::list& header, py::dict& header_columns, const py::tuple& columns, const py::str& path,
                    const py::str& name, const char* outcome) {
    py::tuple at(columns.size());
    py::dict seen;   // occurrences of each name in this row so far
    py::list added;  // names this row adds to the header, in order
    size_t i = 0, next = py::len(header);
    for (py::handle column : columns) {
        const size_t k = seen.contains(column) ? seen[column].cast<size_t>() : 0;
        seen[column] = k + 1;
        PyObject* known = PyDict_GetItemWithError(header_columns.ptr(), column.ptr());  // borrowed
        if (known == nullptr && PyErr_Occurred()) throw py::error_already_set();
        if (known != nullptr && k < static_cast<size_t>(PyList_GET_SIZE(known))) {
            at[i++] = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(known, k));
        } else {
            added.append(column);
            at[i++] = py::int_(next++);
        }
    }
    if (next > pelvaro::kSheetColumns)
        throw py::value_error(where(path, name) + ": a row that needs " + counted(next) +
                              " columns, more than a sheet holds (" + counted(pelvaro::kSheetColumns) + "); " +
                              outcome);
    for (py::handle column : added) {
        if (!header_columns.contains(column)) header_columns[column] = py::list();
        py::list(header_columns[column]).append(py::int_(py::len(header)));
        header.append(column);
    }
    return at;
}

namespace {

struct Row {
    size_t number;  // the order of recording
    py::tuple columns;
    py::object values;
};

struct Sheet {
    size_t first;  // the recording number of its first row
    py::object content;
};

// What a joined sheet that does not fit leaves: the rows stay recorded.
constexpr const char* kNotWritten = "the workbook is not written and its rows stay recorded";

// One sheet, named `name`, from the rows several books recorded for it.
py::object joined(const py::str& name, const py::list& parts, const py::str& shown) {
    std::vector<Row> rows;
    for (py::handle part : parts) {
        py::tuple names = part[py::int_(0)];
        for (py::handle row : py::tuple(part[py::int_(1)])) {
            py::tuple at = row[py::int_(0)];
            py::tuple columns(at.size());
            for (size_t i = 0; i < at.size(); ++i) columns[i] = names[at[i]];
            rows.push_back({row[py::int_(2)].cast<size_t>(), columns, row[py::int_(1)]});
        }
    }
    if (rows.size() >= pelvaro::kSheetRows)
        throw py::value_error(where(shown, name) + ": its rows, recorded under several spellings of the file, do "
                              "not fit one sheet (" + counted(pelvaro::kSheetRows - 1) +
                              " rows under the column names); " + kNotWritten);
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.number < b.number; });
    py::list header, written;
    py::dict header_columns;
    for (const Row& row : rows)
        written.append(py::make_tuple(positions(header, header_columns, row.columns, shown, name, kNotWritten),
                                      row.values, row.number));
    return py::make_tuple(name, py::tuple(header), py::tuple(written));
}

// The recording number of the first row of a sheet (name, column names, rows).
size_t first_row(const py::handle& sheet) {
    return py::tuple(sheet[py::int_(2)])[0][py::int_(2)].cast<size_t>();
}

}  // namespace

py::list merged(const py::list& books, const py::str& shown) {
    // Sheets whose names differ only in case are one sheet, as Excel sees it,
    // named as its first row was recorded.
    py::dict parts;  // sheet name in lower case -> [sheet] from every book
    for (py::handle book : books) {
        for (py::handle sheet : book) {
            py::object key = sheet[py::int_(0)].attr("lower")();
            if (!parts.contains(key)) parts[key] = py::list();
            py::list(parts[key]).append(sheet);
        }
    }
    std::vector<Sheet> sheets;
    for (auto [key, from] : parts) {
        py::list list = py::reinterpret_borrow<py::list>(from);
        py::object first = list[0];
        for (py::handle sheet : list)
            if (first_row(sheet) < first_row(first)) first = py::reinterpret_borrow<py::object>(sheet);
        py::list columns_and_rows;
        for (py::handle sheet : list) columns_and_rows.append(py::make_tuple(sheet[py::int_(1)], sheet[py::int_(2)]));
        py::object content = py::len(list) == 1 ? first : joined(first[py::int_(0)], columns_and_rows, shown);
        sheets.push_back({first_row(first), content});
    }
    std::stable_sort(sheets.begin(), sheets.end(), [](const Sheet& a, const Sheet& b) { return a.first < b.first; });
    py::list result;
    for (const Sheet& sheet : sheets) result.append(sheet.content);
    return result;
}

}  // namespace exceltools
