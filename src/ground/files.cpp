#include "ground/files.hpp"

#include "ground/python.hpp"

#include <fcntl.h>

#include <cstring>
#include <string>

namespace pelvaro {

namespace {

// Characters of the target's name kept in its temporary's name: enough to tell
// whose temporary it is, short enough that a target name of the longest length
// a folder allows still leaves room for the marks around it.
constexpr int kNameKept = 40;
constexpr int kAttempts = 100;

// A new, empty temporary file in `folder`, closed again: its path.
py::str new_temporary(const py::object& os, const py::object& folder, const py::str& name, const py::object& target) {
    auto [descriptor, temporary] = open_temporary(folder, name, target);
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

// The repr of `text`, cut after its first characters when it is long, with
// its length: a refused 40,000-character text is named, not printed.
std::string shortened(const py::str& text) {
    constexpr Py_ssize_t kShown = 40;
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text.ptr());
    if (length <= kShown) return py::repr(text).cast<std::string>();
    py::str head = text[py::slice(0, kShown, 1)];
    return py::repr(head).cast<std::string>() + "... (" + std::to_string(length) + " characters)";
}

}  // namespace

std::pair<py::object, py::str> open_temporary(py::handle folder, const py::str& name, py::handle target) {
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
            if (e.matches(PyExc_FileExistsError)) {
                if (attempt == kAttempts) throw;
                continue;
            }
            if (!e.matches(PyExc_OSError)) throw;
            // The error names the file the caller asked for, not the hidden temporary.
            py::object failure = e.value();
            py::object named = e.type()(failure.attr("errno"), failure.attr("strerror"), target);
            PyErr_SetObject(e.type().ptr(), named.ptr());
            throw py::error_already_set();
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
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text.ptr());
    bool refused = length == 0 || length > 31 || text.attr("lower")().equal(py::str("history"));
    for (Py_ssize_t i = 0; i < length && !refused; ++i) {
        const Py_UCS4 c = PyUnicode_READ_CHAR(text.ptr(), i);
        const bool listed = c < 0x80 && std::strchr("[]:*?/\\", static_cast<int>(c)) != nullptr;
        refused = listed || c < 0x20 || (c >= 0xD800 && c <= 0xDFFF);  // control character, lone surrogate
    }
    if (refused)
        throw py::value_error("sheet name refused by Excel (1 to 31 characters, none of []:*?/\\ or control "
                              "characters, not History): " + shortened(text));
    return text;
}

const char* cell_text_problem(const py::str& text) {
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text.ptr());
    if (length > kCellTextMax) return "text longer than an Excel cell holds (32,767 characters)";
    if (PyUnicode_KIND(text.ptr()) == PyUnicode_1BYTE_KIND) return nullptr;
    for (Py_ssize_t i = 0; i < length; ++i) {
        const Py_UCS4 c = PyUnicode_READ_CHAR(text.ptr(), i);
        if (c >= 0xD800 && c <= 0xDFFF) return "text with a lone surrogate, which no workbook file can hold";
    }
    return nullptr;
}

py::str checked_cell_text(py::handle text, const std::string& where) {
    py::str plain = steal(PyUnicode_FromObject(text.ptr()));  // a str subclass becomes a plain str
    if (const char* problem = cell_text_problem(plain))
        throw py::value_error(std::string(problem) + (where.empty() ? "" : " in " + where) + ": " + shortened(plain));
    return plain;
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
    py::str temporary = new_temporary(os, folder, name, target);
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

void write_file_bytes(const py::str& path, py::handle data) {
    py::object file = builtin("open")(path, "wb");
    try {
        file.attr("write")(data);
    } catch (py::error_already_set&) {
        try {
            file.attr("close")();  // closes the descriptor even when the flush fails again
        } catch (py::error_already_set&) {  // the write's error is the one to report
        }
        throw;
    }
    file.attr("close")();
}

}  // namespace pelvaro
