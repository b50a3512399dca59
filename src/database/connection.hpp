// Host configuration and the database connection.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace pelvaro::db {

// Server address used when the host configuration names no host.
inline constexpr const char* kDefaultHost = "127.0.0.1";
// The SQL Server instance and database of the monitoring installation.
inline constexpr const char* kInstance = "Orvo2005";
inline constexpr const char* kDatabase = "VelaServices";
// Login settings beside `host` in the host configuration file.
inline constexpr const char* kUserKey = "user";
inline constexpr const char* kPasswordKey = "password";
inline constexpr const char* kDefaultUser = "sa";
// A host of this form opens an SQLite file with the same tables instead.
inline constexpr const char* kSqlitePrefix = "sqlite:";

// Raises `error`, raised while the host configuration file at `path` was
// read, so that it carries no text of that file (which holds the password):
// the same type of error is raised anew with its arguments and attributes
// rebuilt from the path, line numbers, positions and the names the module uses,
// with neither the parser's traceback (its frames cleared) nor a chained error,
// and with a note naming the file and saying that it must be plain text in the
// default encoding. `parser`, which was reading the file, is emptied.
[[noreturn]] void raise_without_file_text(py::error_already_set& error, py::handle path, py::handle parser);

// Drops what the reading of a file that failed with `error` took in: the
// frames of its traceback are cleared and `parser` (a ConfigParser) is
// emptied, so that none of the lines waits in memory for the collector.
void forget_reading(py::error_already_set& error, py::handle parser);

// A new configparser.ConfigParser (default settings) that has read the job
// defaults file `files` (a path, or any other iterable of paths, read one
// after another); a file that cannot be opened is skipped, a malformed one
// raises the parser's error, which carries no text of the file when that file
// is the host configuration file, as the errors of the host lookup.
py::object read_job_defaults(py::handle files);

// Where an accessor's host came from: its caller, or its host lookup.
enum class HostFrom { Caller, Lookup };

// The module's `connect(host)`; a user name of the host configuration file
// that goes on over more than one line is refused (ValueError) before any
// connection is tried. An error while connecting keeps its type and
// arguments and gains a note naming the host configuration file read (or that
// there is none), the host and whether it came from that file or is the
// default, and the server user; never the password.
py::object connect_noted(py::handle host, HostFrom from);

// The host named by `configfile` below ~/quarnel, or the default address; a
// host that goes on over more than one line is refused (ValueError).
py::object gethostbyconfig(py::handle configfile);

// Defines the module functions `connect` and `gethostbyconfig`.
void define_connection(py::module_& m);

}  // namespace pelvaro::db
