/*
 * Checks names before they become file or sheet names, creates folders, and writes a file through
 * a temporary file in the target's own folder that replaces the target only once the write
 * callback has finished.
 */
#include "pelvaro/files.hpp"

#include <fstream>
#include <string>

namespace pelvaro::files {

namespace {

// The process's file-creation mask, read without changing it (os.umask can
// only be read by setting it, which would race with other threads).
int current_umask() {
    // Parses the octal Umask line, so "Umask:\t0022" gives 022; without /proc or without that line
    // it falls back to 022.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return std::stoi(line.substr(6), nullptr, 8);
    return 022;
}

}  // namespace

py::str checked_file_name(py::handle name) {
    py::str text = py::str(name);
    const std::string s = text;
    py::object os = py::module_::import("os");
    std::string separators = py::str(os.attr("sep"));
    if (!os.attr("altsep").is_none()) separators += py::str(os.attr("altsep")).cast<std::string>();
    // NUL joins the separators, and find_first_of with a std::string counts it, so a name with an
    // embedded NUL is refused.
    separators.push_back('\0');
    if (s == "." || s == ".." || s.find_first_of(separators) != std::string::npos)
        throw py::value_error("unsafe file name: " + py::repr(text).cast<std::string>());
    return text;
}

py::str checked_sheet_name(py::handle name) {
    py::str text = py::str(name);
    if (py::len(text) > 31 || text.cast<std::string>().find_first_of("[]:*?/\\") != std::string::npos)
        throw py::value_error("sheet name refused by Excel (at most 31 characters, none of []:*?/\\): " +
                              py::repr(text).cast<std::string>());
    return text;
}

void make_folders(py::handle folder) {
    py::module_::import("os").attr("makedirs")(folder, py::arg("exist_ok") = true);
}

void write_whole_file(py::handle path, const std::function<void(const py::str& temporary)>& write) {
    py::module_ os = py::module_::import("os");
    py::object os_path = os.attr("path");
    py::object target = os.attr("fspath")(path);
    // abspath comes first, so a bare name such as "out.csv" puts the temporary file in the working
    // folder rather than in an empty dirname.
    py::object folder = os_path.attr("dirname")(os_path.attr("abspath")(target));
    py::str prefix = py::str(".") + py::str(os_path.attr("basename")(target)) + py::str(".");
    py::tuple made = py::module_::import("tempfile")
                         .attr("mkstemp")(py::arg("prefix") = prefix, py::arg("suffix") = ".tmp",
                                          py::arg("dir") = folder);
    os.attr("close")(made[0]);
    py::str temporary = made[1];
    try {
        write(temporary);
        // mkstemp creates the file with mode 0600; with umask 022 this widens it to 0644, as for a
        // newly created file.
        os.attr("chmod")(temporary, 0666 & ~current_umask());
        os.attr("replace")(temporary, target);
    } catch (...) {
        // The temporary file is removed and the first exception rethrown, so a failure leaves any
        // existing target untouched.
        try {
            os.attr("unlink")(temporary);
        } catch (py::error_already_set&) {  // gone already: nothing left to clean up
        }
        throw;
    }
}

}  // namespace pelvaro::files
