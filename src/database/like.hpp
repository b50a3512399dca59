// SQL Server's LIKE for the embedded SQLite database.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace pelvaro::db {

// Makes LIKE on `con` (an sqlite3 connection) match as SQL Server does under
// its default case-insensitive collation: % any run, _ any one character,
// [abc] and [a-f] one of a set, [^...] one outside it. The function runs in
// the SQLite library without the interpreter lock, so several threads may
// share the connection.
void install_server_like(py::handle con);

}  // namespace pelvaro::db
