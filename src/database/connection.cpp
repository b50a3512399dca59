#include "database/connection.hpp"

#include <pybind11/stl.h>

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

// The host configuration file read as `read_ini` reads it; its errors carry
// no password.
py::object read_host_config(py::handle path) {
    try {
        return read_ini(path);
    } catch (py::error_already_set& error) {
        raise_without_password(error, path);
    }
}

py::object setting(const py::object& defaults, const char* key, const char* fallback) {
    return defaults.contains(key) ? defaults[key] : py::str(fallback);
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
    // SQLite library serialises the calls itself.
    py::object con = sqlite3.attr("connect")(uri, py::arg("uri") = true,
                                             py::arg("detect_types") = sqlite3.attr("PARSE_DECLTYPES"),
                                             py::arg("check_same_thread") = false);
    db::install_server_like(con);
    return con;
}

py::object connect(py::object host) {
    // Only texts join: any other host fails here, before a server is contacted.
    py::object server = host + py::str("\\") + py::str(kInstance);
    if (py::isinstance<py::str>(host) && host.attr("startswith")(kSqlitePrefix).cast<bool>())
        return connect_sqlite(host);
    py::object defaults = read_host_config(host_config_path(py::str("quarnel.ini"))).attr("defaults")();
    py::object user = setting(defaults, kUserKey, kDefaultUser);
    py::object password = setting(defaults, kPasswordKey, "");
    return module_attr("pymssql").attr("connect")(server, user, password, kDatabase);
}

}  // namespace

py::object read_ini(py::handle path) {
    py::object parser = module_attr("configparser").attr("ConfigParser")();
    parser.attr("read")(path);
    return parser;
}

py::object gethostbyconfig(py::handle configfile) {
    py::object defaults = read_host_config(host_config_path(configfile)).attr("defaults")();
    return setting(defaults, "host", kDefaultHost);
}

void define_connection(py::module_& m) {
    m.def("connect", &connect, py::arg("host"),
          "connect(host)\n--\n\n"
          "A new connection to the database VelaServices of the SQL Server instance host\\Orvo2005 (pymssql; user "
          "and password from ~/quarnel/quarnel.ini); a host 'sqlite:PATH' opens that SQLite file read-only.");
    m.def("gethostbyconfig", &gethostbyconfig, py::arg("configfile") = "quarnel.ini",
          "gethostbyconfig(configfile='quarnel.ini')\n--\n\n"
          "The host of ~/quarnel/<configfile> (key host of [DEFAULT]), or 127.0.0.1 when the file or the key is "
          "missing.");
}

}  // namespace pelvaro::db
