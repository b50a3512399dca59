#include "pelvaro/files.hpp"

#include <string>

namespace pelvaro::files {

py::str checked_file_name(py::handle name) {
    py::str text = py::str(name);
    const std::string s = text;
    py::object os = py::module_::import("os");
    std::string separators = py::str(os.attr("sep"));
    if (!os.attr("altsep").is_none()) separators += py::str(os.attr("altsep")).cast<std::string>();
    separators.push_back('\0');
    if (s == "." || s == ".." || s.find_first_of(separators) != std::string::npos)
        throw py::value_error("unsafe file name: " + py::repr(text).cast<std::string>());
    return text;
}

}  // namespace pelvaro::files
