#include "ground/files.hpp"

#include "ground/python.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace pelvaro {

namespace {

// Characters of the target's name kept in its temporary's name: enough to tell
// whose temporary it is, short enough that a target name of the longest length
// a folder allows still leaves room for the marks around it.
constexpr int kNameKept = 40;
constexpr int kAttempts = 100;

// The repr of `text`, cut after its first characters when it is long, with
// its length: a refused 40,000-character text is named, not printed.
std::string shortened(const py::str& text) {
    constexpr Py_ssize_t kShown = 40;
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text.ptr());
    if (length <= kShown) return py::repr(text).cast<std::string>();
    py::str head = text[py::slice(0, kShown, 1)];
    return py::repr(head).cast<std::string>() + "... (" + std::to_string(length) + " characters)";
}

// Raises the pending OSError `e` anew, of the same type, naming `target`.
[[noreturn]] void raise_naming(py::error_already_set& e, py::handle target) {
    py::object failure = e.value();
    py::object named = e.type()(failure.attr("errno"), failure.attr("strerror"), target);
    PyErr_SetObject(e.type().ptr(), named.ptr());
    throw py::error_already_set();
}

// `call()`; an OSError it raises is raised anew naming `target`.
template <typename F>
py::object naming(py::handle target, F&& call) {
    try {
        return call();
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_OSError)) throw;
        raise_naming(e, target);
    }
}

// The target name must be one a file can take: a folder there, or a name the
// folder cannot hold, would fail only when the file is published.
void check_target_name(const py::object& os, const Draft& d) {
    py::object status;
    try {
        status = os.attr("stat")(d.name, py::arg("dir_fd") = d.folder, py::arg("follow_symlinks") = false);
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_FileNotFoundError)) return;  // a new file
        if (!e.matches(PyExc_OSError)) throw;
        raise_naming(e, d.target);
    }
    if (S_ISDIR(status.attr("st_mode").cast<long>())) {
        py::object error = builtin("IsADirectoryError")(EISDIR, os.attr("strerror")(EISDIR), d.target);
        PyErr_SetObject(PyExc_IsADirectoryError, error.ptr());
        throw py::error_already_set();
    }
}

// The name `name` (str) as the bytes the system calls take.
std::string system_name(const py::object& name) {
    return module_attr("os").attr("fsencode")(name).cast<std::string>();
}

// The identity of the entry `name` in `folder`, not following a link.
bool entry_status(int folder, const std::string& name, struct stat* st) {
    return fstatat(folder, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Whether the entry `name` of the draft's folder is the regular file written.
bool is_draft(const Draft& d, const std::string& name) {
    struct stat st {};
    if (!entry_status(d.folder.cast<int>(), name, &st)) return false;
    py::tuple identity = d.identity;
    return S_ISREG(st.st_mode) && st.st_dev == identity[0].cast<dev_t>() && st.st_ino == identity[1].cast<ino_t>();
}

[[noreturn]] void refuse(const Draft& d) {
    py::object error = builtin("PermissionError")(
        EPERM, "another file took the name of this write's temporary file; the file was left as it was", d.target);
    PyErr_SetObject(PyExc_PermissionError, error.ptr());
    throw py::error_already_set();
}

[[noreturn]] void raise_errno(const Draft& d) {
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, d.target.ptr());
    throw py::error_already_set();
}

// Puts the temporary file at the target name. The check before it cannot
// stop a co-user whose rename is already under way, so the exchange is
// checked again afterwards and undone when it brought in another file: the
// target then holds what it held before.
void put_in_place(const Draft& d, const std::string& temporary, const std::string& name) {
    const int folder = d.folder.cast<int>();
    struct stat earlier {};
    const bool existed = entry_status(folder, name, &earlier);
    if (!is_draft(d, temporary)) refuse(d);
    if (existed && S_ISDIR(earlier.st_mode)) {  // a folder put there since: it stays where it is
        errno = EISDIR;
        raise_errno(d);
    }
    if (existed && renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0) {
        if (!is_draft(d, name)) {
            renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_EXCHANGE);
            refuse(d);
        }
        struct stat replaced {};  // the earlier file, now under the temporary name
        if (entry_status(folder, temporary, &replaced) && replaced.st_dev == earlier.st_dev &&
            replaced.st_ino == earlier.st_ino)
            unlinkat(folder, temporary.c_str(), 0);
        return;
    }
    if (existed && errno != EINVAL && errno != ENOSYS && errno != ENOENT) raise_errno(d);
    // No earlier file, or a file system that cannot exchange two names.
    unsigned flags = existed && errno != ENOENT ? 0 : RENAME_NOREPLACE;
    int renamed = renameat2(folder, temporary.c_str(), folder, name.c_str(), flags);
    if (renamed != 0 && errno == EINVAL && flags != 0) {
        flags = 0;
        renamed = renameat2(folder, temporary.c_str(), folder, name.c_str(), flags);
    }
    if (renamed != 0) {
        if (errno == ENOENT && !is_draft(d, temporary)) refuse(d);
        raise_errno(d);
    }
    if (!is_draft(d, name)) {
        if (flags == RENAME_NOREPLACE) renameat2(folder, name.c_str(), folder, temporary.c_str(), RENAME_NOREPLACE);
        refuse(d);
    }
}

void close_quietly(const py::object& os, const py::object& fd) {
    try {
        os.attr("close")(fd);
    } catch (py::error_already_set&) {
    }
}

}  // namespace

Draft open_draft(py::handle path) {
    py::object os = module_attr("os");
    py::object os_path = os.attr("path");
    Draft d;
    d.target = os.attr("fspath")(path);
    py::object directory = os_path.attr("dirname")(os_path.attr("abspath")(d.target));
    d.name = os_path.attr("basename")(d.target);
    d.folder = naming(d.target, [&] { return os.attr("open")(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    try {
        check_target_name(os, d);
        py::object folder_status = os.attr("fstat")(d.folder);
        d.place = py::make_tuple(folder_status.attr("st_dev"), folder_status.attr("st_ino"), d.name);
        py::str prefix = py::str(".") + py::str(d.name)[py::slice(0, kNameKept, 1)] + py::str(".");
        const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        for (int attempt = 1; !d.fd; ++attempt) {
            py::object candidate = prefix + os.attr("urandom")(6).attr("hex")() + py::str(".tmp");
            try {
                d.fd = os.attr("open")(candidate, flags, 0666, py::arg("dir_fd") = d.folder);
                d.temporary = candidate;
            } catch (py::error_already_set& e) {
                if (e.matches(PyExc_FileExistsError) && attempt < kAttempts) continue;
                if (!e.matches(PyExc_OSError)) throw;
                raise_naming(e, d.target);  // the file the caller asked for, not the hidden temporary
            }
        }
        py::object status = os.attr("fstat")(d.fd);
        d.identity = py::make_tuple(status.attr("st_dev"), status.attr("st_ino"));
        d.maker = os.attr("getpid")();
    } catch (...) {
        if (d.fd) close_quietly(os, d.fd);
        close_quietly(os, d.folder);
        throw;
    }
    return d;
}

void publish(const Draft& d) {
    module_attr("os").attr("fsync")(d.fd);  // the content on the disk before the name points at it
    put_in_place(d, system_name(d.temporary), system_name(d.name));
}

bool made_here(const Draft& d) { return module_attr("os").attr("getpid")().equal(d.maker); }

void close_draft(const Draft& d) {
    py::object os = module_attr("os");
    close_quietly(os, d.fd);
    close_quietly(os, d.folder);
}

void discard(const Draft& d) {
    try {
        if (!made_here(d)) return;  // a forked child: the parent's file
        const std::string temporary = system_name(d.temporary);
        if (is_draft(d, temporary)) unlinkat(d.folder.cast<int>(), temporary.c_str(), 0);
        close_draft(d);
    } catch (py::error_already_set&) {  // the error that made the caller give up is the one to report
    }
}

py::tuple draft_state(const Draft& d) {
    return py::make_tuple(d.target, d.folder, d.name, d.temporary, d.fd, d.identity, d.maker, d.place);
}

Draft draft_from(py::handle state) {
    py::tuple t = py::reinterpret_borrow<py::tuple>(state);
    return Draft{t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]};
}

void write_whole_file(py::handle path, const std::function<void(const py::object& file)>& write, const char* mode) {
    Draft d = open_draft(path);
    try {
        py::object file = builtin("open")(d.fd, mode, py::arg("closefd") = false);
        try {
            write(file);
            file.attr("close")();  // flushes; the descriptor stays the draft's
        } catch (...) {
            try {
                file.attr("close")();
            } catch (py::error_already_set&) {  // the write's error is the one to report
            }
            throw;
        }
        publish(d);
    } catch (...) {
        discard(d);
        throw;
    }
    close_draft(d);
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
    py::str plain = plain_text(text);
    if (const char* problem = cell_text_problem(plain))
        throw py::value_error(std::string(problem) + (where.empty() ? "" : " in " + where) + ": " + shortened(plain));
    return plain;
}

void make_folders(py::handle folder) {
    // makedirs with exist_ok tolerates a folder (or any parent) that appears
    // between its test and its mkdir; a file at that name is still an error.
    module_attr("os").attr("makedirs")(folder, py::arg("exist_ok") = true);
}

}  // namespace pelvaro
