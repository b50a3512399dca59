// Output files: safe file and sheet names, folders and whole-file writes.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <string>
#include <utility>

namespace py = pybind11;

namespace pelvaro {

// Returns `name` unchanged when it can name a file inside the chosen folder;
// raises ValueError naming it when it holds a path separator or NUL, or is
// "." or "..". Job names come from order, batch and channel numbers read from
// the database, so every output file passes through here before it is created.
py::str checked_file_name(py::handle name);

// The text form of `name` when Excel accepts it as a sheet name; ValueError
// naming it (shortened) when it is empty, longer than 31 characters, holds any
// of []:*?/\ or a control character (U+0000 to U+001F), or is "History" in any
// case (a name Excel keeps for itself).
py::str checked_sheet_name(py::handle name);

// Excel's limit on the text of one cell.
constexpr long kCellTextMax = 32767;

// The text `text` as a plain str when an Excel cell can hold it; ValueError
// naming it (shortened), and `where` when given, when it is longer than
// kCellTextMax characters or holds a lone surrogate, which no workbook file can
// encode. Callers check every text before a file is touched.
py::str checked_cell_text(py::handle text, const std::string& where = std::string());

// Why no Excel cell can hold the plain str `text`, or nullptr when one can.
const char* cell_text_problem(const py::str& text);

// Creates `folder` with every missing parent. A folder that exists already, or
// that another thread or process creates meanwhile, is no error.
void make_folders(py::handle folder);

// Creates a new, empty file in `folder` whose name no other file has: a dot,
// `name` (shortened), a random part and ".tmp". Made with O_EXCL and
// O_NOFOLLOW, so nothing planted at that name is followed, and with mode 0666,
// so the umask gives it the permissions of any newly created file. Returns its
// open write-only descriptor and its path; the caller closes and removes it.
// An error while creating it (no such folder, no permission) is raised anew,
// of the same type, naming `target`, the file the caller asked for.
std::pair<py::object, py::str> open_temporary(py::handle folder, const py::str& name, py::handle target);

// Writes the file at `path` in one go: `write` is handed the path of a new,
// empty temporary file in the same folder and writes the whole content there
// (it may open the path again, truncating); the content is then flushed to the
// disk and only then is the temporary file renamed over `path`. A symlink at
// `path` is replaced, never followed. When anything fails, the temporary file
// is removed, an earlier file at `path` stays as it was and the error goes on
// unchanged; only when the temporary file cannot be created at all (a folder
// that does not exist, no permission) is the error of the same type raised
// anew naming `path`, the file the caller asked for. The new file gets the
// permissions of a newly created file (the umask applies).
void write_whole_file(py::handle path, const std::function<void(const py::str& temporary)>& write);

// Writes the bytes `data` to the file at `path` (created or truncated) and
// closes it on every path, so a failed write (a full disk) leaves no file
// descriptor open; the write's error goes on.
void write_file_bytes(const py::str& path, py::handle data);

}  // namespace pelvaro
