// The sheet of monitoring settings: writeheader, writerow and eowrite.
//
// One settings row per evaluation object: channel, name and limits typed in by
// eowrite (or the caller), and Excel formulas that derive centre, basis,
// adjusted limits, set values and percentages from them and from three
// coefficient cells left blank for the user.
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "ground/files.hpp"
#include "ground/python.hpp"
#include "report/sheet.hpp"
#include "report/sheet_limits.hpp"
#include "report/sheet_values.hpp"

namespace pelvaro::report {

namespace {

// Group headings of the second header row: first column, last column, text.
struct Group {
    int first, last;
    const char* text;
};
constexpr std::array<Group, 7> kGroups = {{{0, 1, "监控设置"},
                                           {2, 4, "参考值"},
                                           {5, 6, "调整基准"},
                                           {7, 9, "调整系数"},
                                           {10, 11, "调整值"},
                                           {12, 13, "设置值"},
                                           {14, 16, "实际设置区间百分比"}}};
constexpr std::array<const char*, 4> kInputHeadings = {"通道", "监控条件", "下限", "上限"};
constexpr const char* kFormulaHeadings = "中心 基准 基准系数 移动M 下限A 上限B 下限C 上限D 下限L 上限U 下限% 上限% 区间宽度%";

// The grid divisor of F unless writerow is given another.
constexpr int kGrid = 10;

// Formulas of E, F and G with the Excel row as {0} and the grid divisor as {1}.
constexpr const char* kCentre = "($D{0}+$C{0})/2";
constexpr const char* kBasis = "($D{0}-$C{0})/{1}";
constexpr const char* kBasisShare = "$F{0}/$E{0}";
// Formulas of K to Q as they read in Excel row 4, the first settings row of a
// sheet whose header starts at the top; every "4" is that row number.
constexpr const char* kLowerC = "$C4+$F4*($H4+$I4)";
constexpr const char* kUpperD = "$F4*($H4+$J4)+$D4";
constexpr std::array<const char*, 5> kSetValues = {"CEILING($K4, 1)", "CEILING($L4, 1)", "1-$M4/$E4", "$N4/$E4-1",
                                                    "($N4-$M4)/$E4"};

// A row-4 formula for Excel row n.
py::object for_row(const char* row4, const py::object& n) {
    return py::str(row4).attr("replace")("4", "{0}").attr("format")(n);
}

py::object writeheader(py::object worksheet, py::object fmt, py::object row) {
    py::object groups_row = row + py::int_(1);
    py::object headings_row = row + py::int_(2);
    worksheet.attr("merge_range")(row, 0, row, 1, module_attr("today").attr("isoformat")());
    for (const Group& g : kGroups)
        worksheet.attr("merge_range")(groups_row, g.first, groups_row, g.last, g.text, fmt[py::str("center")]);
    for (size_t c = 0; c < kInputHeadings.size(); ++c)
        worksheet.attr("write")(headings_row, c, kInputHeadings[c], fmt[py::str("center")]);
    py::list headings = py::str(kFormulaHeadings).attr("split")();
    for (size_t c = 4; c < 4 + py::len(headings); ++c)
        worksheet.attr("write")(headings_row, c, headings[c - 4], fmt[py::str("center")]);
    return row + py::int_(3);
}

// -- writerow: the steps of one settings row --------------------------------------------
//
// writerow is `contextmanager` applied to a function that returns these steps
// as an iterator with a generator's `throw`: the first step (entering the
// block) writes the formula cells, the second (leaving it without an error)
// the blank coefficient cells; an error of the block is thrown back unchanged.

// The formula cells of a row. With `results`, each carries its result as the
// cached value that readers without a calculation engine show (an error value
// as its text, an empty value where the result depends on the reader); without,
// the library's default 0, and the spreadsheet computes the values on loading.
void write_formulas(const py::object& worksheet, const py::object& fmt, const py::object& row,
                    const py::object& grid, const CachedResults* results = nullptr) {
    py::object n = row + py::int_(1);
    py::object blank = fmt[py::str("0")];  // a map without it fails before any cell is written
    (void)blank;
    py::object number = fmt[py::str("1")];
    size_t next = 0;
    const auto write = [&](int column, py::object formula, const py::object& format) {
        py::object write_formula = worksheet.attr("write_formula");
        if (results == nullptr) {
            write_formula(row, column, formula, format);
            return;
        }
        const std::optional<CellValue>& result = (*results)[next++];
        py::object value = py::str("");
        if (result && result->error != CellError::none) value = py::str(error_text(result->error));
        if (result && result->error == CellError::none) value = py::float_(result->number + 0.0);  // no negative zero
        write_formula(row, column, formula, format, value);
    };
    write(4, py::str(kCentre).attr("format")(n), number);
    write(5, py::str(kBasis).attr("format")(n, grid), number);
    write(6, py::str(kBasisShare).attr("format")(n), fmt[py::str("percentage")]);
    write(10, for_row(kLowerC, n), number);
    write(11, for_row(kUpperD, n), number);
    for (int c = 12; c <= 16; ++c) {
        py::object format = c < 14 ? number : fmt[py::str("percentage")];
        write(c, for_row(kSetValues[c - 12], n), format);
    }
}

// The coefficient cells: an empty text with a format, which the library keeps
// as a formatted blank cell (counted as 0 by the formulas).
void write_coefficient_cells(const py::object& worksheet, const py::object& fmt, const py::object& row) {
    for (int c = 7; c <= 9; ++c) worksheet.attr("write")(row, c, "", fmt[py::str("0")]);
}

py::object SettingsRowSteps_next(py::object self) {
    py::dict state = self.attr("__dict__");
    const int done = state["done"].cast<int>();
    state["done"] = py::int_(done < 2 ? done + 1 : 2);
    if (done == 0) {
        write_formulas(state["worksheet"], state["fmt"], state["row"], state["grid"]);
        return py::none();
    }
    if (done == 1) write_coefficient_cells(state["worksheet"], state["fmt"], state["row"]);
    throw py::stop_iteration();
}

// The block ended with `value` (or `kind`, when no value is given): the row is
// left as it is and the error goes back to the block's caller.
py::object SettingsRowSteps_throw(py::object self, py::object kind, py::object value, py::object /*traceback*/) {
    self.attr("__dict__")["done"] = py::int_(2);
    if (value.is_none()) value = PyExceptionInstance_Check(kind.ptr()) ? kind : kind();
    raise_error(value);
}

py::object make_row_steps_class() {
    ClassBuilder steps("SettingsRowSteps");
    steps.method("__iter__", [](py::object self) { return self; })
        .method("__next__", &SettingsRowSteps_next)
        .method("throw", &SettingsRowSteps_throw, py::arg("typ"), py::arg("val") = py::none(), py::arg("tb") = py::none())
        .method("close", [](py::object self) { self.attr("__dict__")["done"] = py::int_(2); });
    return steps.cls();
}

// -- eowrite -----------------------------------------------------------------------------

// The module's own writerow, as made at load. eowrite gives the formula cells
// their results only while it writes its rows through this one. Like the
// library objects, it is never released.
PyObject* own_writerow = nullptr;

// Text goes in as text, never as a formula or link; everything else by its kind.
void write_value(const py::object& worksheet, const py::object& row, int column, const py::handle& value,
                 const py::object& format) {
    const char* how = py::isinstance<py::str>(value) ? "write_string" : "write";
    worksheet.attr(how)(row, column, value, format);
}

// Runs `body` inside the scoped block `block` as a `with` statement does.
template <typename Body>
void within(const py::object& block, Body&& body) {
    py::object exit = py::type::of(block).attr("__exit__");
    py::type::of(block).attr("__enter__")(block);
    try {
        body();
    } catch (py::error_already_set& e) {
        py::object kind = e.type(), value = e.value(), trace = e.trace();
        if (!trace) trace = py::none();
        if (!truthy(exit(block, kind, value, trace))) throw;
        return;
    }
    exit(block, py::none(), py::none(), py::none());
}

py::dict formats(const py::object& workbook) {
    const auto add = [&workbook](std::initializer_list<std::pair<const char*, py::object>> properties) {
        py::dict p;
        for (const auto& [key, value] : properties) p[key] = value;
        return workbook.attr("add_format")(p);
    };
    py::dict fmt;
    fmt["center"] = add({{"align", py::str("center")}, {"border", py::int_(1)}});
    fmt["0"] = add({{"border", py::int_(1)}});
    fmt["1"] = add({{"num_format", py::str("0.00")}, {"border", py::int_(1)}});
    fmt["percentage"] = add({{"num_format", py::str("0.00%")}, {"border", py::int_(1)}});
    return fmt;
}

// One settings row as it goes into the sheet: the name and the pair's two limits.
struct SettingsRow {
    py::object name, lower, upper;
};

// Names and pairs as the interpreter's zip pairs them: a surplus on either
// side is never taken from its sequence. Every text among them, and the
// channel, must fit a cell: all are checked before any file is touched.
std::vector<SettingsRow> settings_rows(const py::object& eos, const py::object& names, const py::object& channel_nr) {
    std::vector<SettingsRow> rows;
    for (py::handle entry : builtin("zip")(names, eos)) {
        py::object name = entry[py::int_(0)], pair = entry[py::int_(1)];
        rows.push_back({name, pair[py::int_(0)], pair[py::int_(1)]});
    }
    const auto check = [](const py::object& value) {
        if (py::isinstance<py::str>(value)) checked_cell_text(value, "the sheet of monitoring settings");
    };
    check(channel_nr);
    for (const SettingsRow& row : rows) {
        check(row.name);
        check(row.lower);
        check(row.upper);
    }
    return rows;
}

// XlsxWriter leaves out, without a word, every cell outside a sheet's rows 0
// to 1,048,575: a header and settings rows that would not all fit are
// refused before any file is touched.
void check_sheet_rows(const py::object& file, const py::str& sheet, const py::object& firstrow, size_t rows) {
    if (!PyIndex_Check(firstrow.ptr())) return;  // the library's own error, as for any other odd value
    const py::int_ first = steal<py::int_>(PyNumber_Index(firstrow.ptr()));
    const py::int_ last = first + py::int_(2 + rows);
    if (first >= py::int_(0) && last < py::int_(kSheetRows)) return;
    throw py::value_error(format("the sheet of monitoring settings %r, sheet %r, does not fit: its rows would be "
                                 "%d to %d, and a sheet holds the rows 0 to %d; nothing is written",
                                 py::make_tuple(file, sheet, first, last, kSheetRows - 1))
                              .cast<std::string>());
}

// The workbook is built in memory and only then written to the open binary
// `file`, so a failing write (a full disk) leaves no workbook half open.
void write_settings(const py::object& file, const py::str& sheet, const std::vector<SettingsRow>& rows,
                    py::object channel_nr, py::object firstrow) {
    py::object buffer = module_attr("io").attr("BytesIO")();
    py::dict options;
    options["in_memory"] = true;
    py::object workbook = module_attr("xlsxwriter").attr("Workbook")(buffer, options);
    py::object worksheet = workbook.attr("add_worksheet")(sheet);
    worksheet.attr("set_column")(0, 0, 4);
    worksheet.attr("set_column")(2, 3, 6);
    py::dict fmt = formats(workbook);
    py::object row = module_attr("writeheader")(worksheet, fmt, firstrow);
    py::object writerow = module_attr("writerow");
    const py::object channel = cell_value(channel_nr);
    for (const SettingsRow& settings : rows) {
        const py::object lower = cell_value(settings.lower), upper = cell_value(settings.upper);
        within(writerow(worksheet, fmt, row), [&] {
            write_value(worksheet, row, 0, channel, fmt["center"]);
            write_value(worksheet, row, 1, cell_value(settings.name), fmt["0"]);
            write_value(worksheet, row, 2, lower, fmt["0"]);
            write_value(worksheet, row, 3, upper, fmt["0"]);
        });
        // The row's formulas again, now with their results.
        if (writerow.ptr() == own_writerow) {
            const CachedResults results = cached_results(lower, upper, worksheet, kGrid);
            write_formulas(worksheet, fmt, row, py::int_(kGrid), &results);
        }
        row = row + py::int_(1);
    }
    workbook.attr("close")();
    file.attr("write")(buffer.attr("getvalue")());
}

// The file appears only complete: the workbook is written to a temporary file
// next to it and renamed over it after a successful close. On a failure the
// unclosed workbook is dropped, an earlier file of that name stays as it was
// and the error reaches the caller. Names and texts that Excel refuses are
// refused before any file is touched.
void eowrite(py::object book, py::object sheet, py::object eos, py::object names, py::object channel_nr,
             py::object firstrow) {
    py::object file = truthy(book.attr("endswith")(".xlsx")) ? book : book + py::str(".xlsx");
    py::str sheet_name = checked_sheet_name(sheet);
    std::vector<SettingsRow> rows = settings_rows(eos, names, channel_nr);
    check_sheet_rows(file, sheet_name, firstrow, rows.size());
    write_whole_file(file, [&](const py::object& out) {
        write_settings(out, sheet_name, rows, channel_nr, firstrow);
    });
}

}  // namespace

void bind_today(py::module_& m) { m.attr("today") = module_attr("datetime").attr("date").attr("today")(); }

void define_sheet_writers(py::module_& m) {
    m.def("writeheader", &writeheader, py::arg("worksheet"), py::arg("fmt"), py::arg("row"),
          "writeheader(worksheet, fmt, row)\n--\n\n"
          "Writes the three header rows of a sheet of monitoring settings (date of loading, Chinese headings) from "
          "row index row and returns row + 3, the first settings row.");
    py::object steps = make_row_steps_class();
    py::cpp_function row_steps(
        [steps](py::object worksheet, py::object fmt, py::object row, py::object grid) {
            py::object s = steps();
            py::dict state = s.attr("__dict__");
            state["worksheet"] = worksheet;
            state["fmt"] = fmt;
            state["row"] = row;
            state["grid"] = grid;
            state["done"] = py::int_(0);
            return s;
        },
        py::name("writerow"), py::arg("worksheet"), py::arg("fmt"), py::arg("row"), py::arg("grid") = kGrid,
        "writerow(worksheet, fmt, row, grid=10)\n--\n\n"
        "A with-block for the settings row at row index row: entering writes the formulas of E-G and K-Q (F = (D - "
        "C) / grid), the block writes A-D, leaving writes the blank coefficient cells H-J.");
    py::object writerow = module_attr("contextmanager")(row_steps);
    m.attr("writerow") = writerow;
    own_writerow = writerow.inc_ref().ptr();
    m.def("eowrite", &eowrite, py::arg("book"), py::arg("sheet"), py::arg("eos"), py::arg("names"),
          py::arg("channel_nr") = 1, py::arg("firstrow") = 0,
          "eowrite(book, sheet, eos, names, channel_nr=1, firstrow=0)\n--\n\n"
          "Writes the sheet of monitoring settings book(.xlsx), sheet name sheet: one row per (lower, upper) pair of "
          "eos with its name, channel_nr in column A.\nValueError for a sheet name or a text Excel refuses (a text "
          "over 32,767 characters), and for a firstrow below 0 or so far down that the rows would pass the sheet's "
          "last row, 1,048,576; nothing is written then. Returns None.");
}

}  // namespace pelvaro::report
