#include "ground/files.hpp"

#include "ground/python.hpp"

#include <fcntl.h>

namespace pelvaro {

namespace {

// Characters of the target's name kept in its temporary's name: enough to tell
// whose temporary it is, short enough that a target name of the longest length
// a folder allows still leaves room for the marks around it.
constexpr int kNameKept = 40;
constexpr int kAttempts = 100;

// A new, empty temporary file in `folder`, closed again: its path.
py::str new_temporary(const py::object& os, const py::object& folder, const py::str& name) {
    auto [descriptor, temporary] = open_temporary(folder, name);
    os.attr("close")(descriptor);
    return temporary;
}

// Forces the file's content to the disk, so that the rename that follows can
// never reach the disk ahead of the data it points to.
void sync_file(const py::object& os, const py::str& path) {
    py::object fd = os.attr("open")(path, O_RDONLY | O_CLOEXEC);
    try {
        os.attr("fsync")(fd);
    } catch (py::error_already_set&) {
        os.attr("close")(fd);
        throw;
    }
    os.attr("close")(fd);
}

}  // namespace

std::pair<py::object, py::str> open_temporary(py::handle folder, const py::str& name) {
    py::object os = module_attr("os");
    py::object join = os.attr("path").attr("join");
    py::object random_bytes = os.attr("urandom");
    py::str prefix = py::str(".") + name[py::slice(0, kNameKept, 1)] + py::str(".");
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    for (int attempt = 1;; ++attempt) {
        py::str candidate = join(folder, prefix + random_bytes(6).attr("hex")() + py::str(".tmp"));
        try {
            return {os.attr("open")(candidate, flags, 0666), candidate};
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_FileExistsError) || attempt == kAttempts) throw;
        }
    }
}

py::str checked_file_name(py::handle name) {
    py::str text = py::str(name);
    const std::string s = text;
    py::object os = module_attr("os");
    std::string separators = py::str(os.attr("sep"));
    if (!os.attr("altsep").is_none()) separators += py::str(os.attr("altsep")).cast<std::string>();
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
    // makedirs with exist_ok tolerates a folder (or any parent) that appears
    // between its test and its mkdir; a file at that name is still an error.
    module_attr("os").attr("makedirs")(folder, py::arg("exist_ok") = true);
}

void write_whole_file(py::handle path, const std::function<void(const py::str& temporary)>& write) {
    py::object os = module_attr("os");
    py::object os_path = os.attr("path");
    py::object target = os.attr("fspath")(path);
    py::object folder = os_path.attr("dirname")(os_path.attr("abspath")(target));
    py::str name = py::str(os_path.attr("basename")(target));
    py::str temporary = new_temporary(os, folder, name);
    try {
        write(temporary);
        sync_file(os, temporary);
        os.attr("replace")(temporary, target);  // a symlink at the target is replaced, not followed
    } catch (...) {
        try {
            os.attr("unlink")(temporary);
        } catch (py::error_already_set&) {  // the first error is the one to report
        }
        throw;
    }
}

}  // namespace pelvaro
