#include "database/connection.hpp"

#include <pybind11/stl.h>

#include <string>

#include "database/like.hpp"
#include "ground/python.hpp"

namespace pelvaro::db {

namespace {

// ~/quarnel/<configfile>; an absolute configfile stands for itself.
py::object host_config_path(py::handle configfile) {
    py::object path = module_attr("os").attr("path");
    py::object folder = path.attr("join")(path.attr("expanduser")("~"), "quarnel");
    return path.attr("join")(folder, configfile);
}

py::object new_parser() { return module_attr("configparser").attr("ConfigParser")(); }

// The host configuration file read by a new parser with default settings (a
// file that cannot be opened is skipped); its errors carry no text of the file.
py::object read_host_config(py::handle path) {
    py::object parser = new_parser();
    try {
        parser.attr("read")(path);
    } catch (py::error_already_set& error) {
        raise_without_file_text(error, path, parser);
    }
    return parser;
}

// Whether `path` names the host configuration file that holds the login settings.
bool is_host_config(py::handle path) {
    try {
        return module_attr("os").attr("path").attr("samefile")(path, host_config_path(py::str("quarnel.ini")))
            .cast<bool>();
    } catch (py::error_already_set&) {  // either is missing, or `path` names no single file
        return false;
    }
}

py::object setting(const py::object& defaults, const char* key, const char* fallback) {
    return defaults.contains(key) ? defaults[key] : py::str(fallback);
}

// The host or user name under `key` that `parser` read from the host
// configuration file at `path`, or `fallback`. A name stands on one line: an
// indented line continues the value above it, so a password line indented by
// mistake would become part of the name and of every message that shows it.
// Such a value is refused before anything uses it, by an error that shows no
// text of it, and `parser` is emptied.
py::object one_line_setting(py::handle parser, py::handle path, const char* key, const char* fallback) {
    py::object value = setting(parser.attr("defaults")(), key, fallback);
    if (!value.contains("\n")) return value;
    const std::string message = "the host configuration file " + py::str(path).cast<std::string>() + " gives " +
                                key + " a value of more than one line: an indented line continues the value "
                                "above it, and a host or user name stands on one line; no text of the value is "
                                "shown, as it may hold the password";
    PyErr_SetString(PyExc_ValueError, message.c_str());
    py::error_already_set error;
    forget_reading(error, parser);
    throw error;
}

bool is_sqlite_host(py::handle host) {
    return py::isinstance<py::str>(host) && host.attr("startswith")(kSqlitePrefix).cast<bool>();
}

// Opens the embedded SQLite database read-only; date-time columns come back as
// date-times and LIKE patterns match, as they do on SQL Server.
py::object connect_sqlite(const py::str& host) {
    std::string text = host;
    py::object os_path = module_attr("os").attr("path");
    py::object quote = py::module_::import("urllib.parse").attr("quote");
    py::object path = os_path.attr("abspath")(text.substr(std::string(kSqlitePrefix).size()));
    py::str uri = py::str("file:") + quote(path) + py::str("?mode=ro");
    py::module_ sqlite3 = py::module_::import("sqlite3");
    // Any thread may use the connection, as a server connection may be; the
    // SQLite library serialises the calls itself. Its error names no file: the
    // note does.
    py::object con;
    try {
        con = sqlite3.attr("connect")(uri, py::arg("uri") = true,
                                      py::arg("detect_types") = sqlite3.attr("PARSE_DECLTYPES"),
                                      py::arg("check_same_thread") = false);
    } catch (py::error_already_set& e) {
        const bool exists = os_path.attr("exists")(path).cast<bool>();
        add_note(e, "SQLite database file " + py::str(path).cast<std::string>() +
                        (exists ? ": could not be opened" : ": no such file"));
        throw;
    }
    db::install_server_like(con);
    return con;
}

py::object connect(py::object host) {
    // Only texts join: any other host fails here, before a server is contacted.
    py::object server = host + py::str("\\") + py::str(kInstance);
    if (is_sqlite_host(host)) return connect_sqlite(host);
    py::object path = host_config_path(py::str("quarnel.ini"));
    py::object parser = read_host_config(path);
    py::object user = one_line_setting(parser, path, kUserKey, kDefaultUser);
    py::object password = setting(parser.attr("defaults")(), kPasswordKey, "");
    return module_attr("pymssql").attr("connect")(server, user, password, kDatabase);
}

// Where the host of a failed connection and the server user came from, read
// again from the host configuration file as `connect` reads it: "connecting to
// host '127.0.0.1' (the default: no configuration file at ~/quarnel/quarnel.ini)
// as user 'sa' (the default)". Nothing else of the file is shown, never the password.
std::string connection_note(py::handle host, HostFrom from) {
    const std::string path = py::str(host_config_path(py::str("quarnel.ini")));
    py::object parser = new_parser();
    std::string file;  // why the file gave nothing, empty when it was read
    try {
        if (py::len(parser.attr("read")(path)) == 0) file = "no configuration file at " + path;
    } catch (py::error_already_set& error) {
        forget_reading(error, parser);
        file = "the configuration file " + path + " could not be read";
        parser = new_parser();
    }
    py::object defaults = parser.attr("defaults")();
    const auto source = [&](const char* key, const char* fallback, py::handle value) -> std::string {
        if (!file.empty()) return value.equal(py::str(fallback)) ? "the default: " + file : "";
        if (!defaults.contains(key))
            return value.equal(py::str(fallback)) ? "the default: " + path + " names no " + key : "";
        return py::cast<py::object>(value).equal(defaults[key]) ? "from " + path : "";
    };
    std::string text = "connecting to host " + py::repr(host).cast<std::string>() + " (";
    if (from == HostFrom::Caller) {
        text += "given to Orvo2005)";
    } else {
        const std::string found = source("host", kDefaultHost, host);
        text += (found.empty() ? std::string("as the accessor's gethostbyconfig() gave it") : found) + ")";
    }
    if (!is_sqlite_host(host)) {
        py::object user = one_line_setting(parser, py::str(path), kUserKey, kDefaultUser);
        const std::string found = source(kUserKey, kDefaultUser, user);
        text += " as user " + py::repr(user).cast<std::string>() + (found.empty() ? "" : " (" + found + ")");
    }
    return text;
}

}  // namespace

py::object connect_noted(py::handle host, HostFrom from) {
    py::object connect = module_attr("connect");
    try {
        return connect(host);
    } catch (py::error_already_set& e) {
        std::string note;
        try {
            note = connection_note(host, from);
        } catch (py::error_already_set&) {  // the connection's own error is the one to report
        }
        if (!note.empty()) add_note(e, note);
        throw;
    }
}

py::object read_job_defaults(py::handle files) {
    py::object parser = new_parser();
    const auto read = [&](py::handle file, py::handle as_given) {
        try {
            parser.attr("read")(as_given);
        } catch (py::error_already_set& error) {
            if (is_host_config(file)) raise_without_file_text(error, file, parser);
            throw;
        }
    };
    // The parser takes a text, bytes or a path as one file and iterates
    // anything else: that is taken once and read one file at a time, so that
    // an error is known to come from the host configuration file.
    const bool one_file = PyUnicode_Check(files.ptr()) || PyBytes_Check(files.ptr()) ||
                          py::isinstance(files, module_attr("os").attr("PathLike"));
    if (one_file) {
        read(files, files);
    } else {
        for (py::handle file : py::tuple(py::reinterpret_borrow<py::object>(files))) read(file, py::make_tuple(file));
    }
    return parser;
}

py::object gethostbyconfig(py::handle configfile) {
    py::object path = host_config_path(configfile);
    return one_line_setting(read_host_config(path), path, "host", kDefaultHost);
}

void define_connection(py::module_& m) {
    m.def("connect", &connect, py::arg("host"),
          "connect(host)\n--\n\n"
          "A new connection to the database VelaServices of the SQL Server instance host\\Orvo2005 (pymssql; user "
          "and password from ~/quarnel/quarnel.ini); a host 'sqlite:PATH' opens that SQLite file read-only.");
    m.def("gethostbyconfig", &gethostbyconfig, py::arg("configfile") = "quarnel.ini",
          "gethostbyconfig(configfile='quarnel.ini')\n--\n\n"
          "The host of ~/quarnel/<configfile> (key host of [DEFAULT]), or 127.0.0.1 when the file or the key is "
          "missing.\nValueError when the host goes on over more than one line.");
}

}  // namespace pelvaro::db
