// Output files: safe file and sheet names, folders and whole-file writes.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <utility>

namespace py = pybind11;

namespace pelvaro {

// Returns `name` unchanged when it can name a file inside the chosen folder;
// raises ValueError naming it when it holds a path separator or NUL, or is
// "." or "..". Job names come from order, batch and channel numbers read from
// the database, so every output file passes through here before it is created.
py::str checked_file_name(py::handle name);

// The text form of `name` when Excel accepts it as a sheet name; ValueError
// naming it when it is longer than 31 characters or holds any of []:*?/\.
py::str checked_sheet_name(py::handle name);

// Creates `folder` with every missing parent. A folder that exists already, or
// that another thread or process creates meanwhile, is no error.
void make_folders(py::handle folder);

// Creates a new, empty file in `folder` whose name no other file has: a dot,
// `name` (shortened), a random part and ".tmp". Made with O_EXCL and
// O_NOFOLLOW, so nothing planted at that name is followed, and with mode 0666,
// so the umask gives it the permissions of any newly created file. Returns its
// open write-only descriptor and its path; the caller closes and removes it.
std::pair<py::object, py::str> open_temporary(py::handle folder, const py::str& name);

// Writes the file at `path` in one go: `write` is handed the path of a new,
// empty temporary file in the same folder and writes the whole content there
// (it may open the path again, truncating); the content is then flushed to the
// disk and only then is the temporary file renamed over `path`. A symlink at
// `path` is replaced, never followed. When anything fails, the temporary file
// is removed, an earlier file at `path` stays as it was and the error goes on
// unchanged. The new file gets the permissions of a newly created file (the
// umask applies).
void write_whole_file(py::handle path, const std::function<void(const py::str& temporary)>& write);

}  // namespace pelvaro
