#include "book_paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ground/files.hpp"
#include "ground/python.hpp"

namespace exceltools {

using pelvaro::module_attr;

namespace {

// Whether the texts `a` and `b` name one and the same folder now.
bool same_folder(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && S_ISDIR(sa.st_mode) &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The bytes the system calls take for `text`, or an empty text when it holds
// a NUL: such a path is never reused, and its save fails as for any file
// that cannot be written.
std::string system_bytes(const py::object& os, const py::object& text) {
    std::string bytes = os.attr("fsencode")(text).cast<std::string>();
    return bytes.find('\0') == std::string::npos ? bytes : std::string();
}

}  // namespace

py::str BookPaths::text(const py::handle& path) {
    py::object given = py::reinterpret_borrow<py::object>(path);
    if (!PyUnicode_Check(path.ptr())) {
        const bool path_like = py::hasattr(py::type::of(path), "__fspath__");
        if (path_like) given = module_attr("os").attr("fspath")(path);
        if (!path_like || !PyUnicode_Check(given.ptr()))
            throw py::type_error("a workbook path is a str or an os.PathLike giving a str, not " +
                                 py::repr(py::type::of(given)).cast<std::string>() + ": " +
                                 py::repr(path).cast<std::string>());
    }
    return pelvaro::plain_text(given);
}

py::str BookPaths::book(const py::str& path) {
    PyObject* at = PyDict_GetItemWithError(index_.ptr(), path.ptr());  // borrowed
    if (at == nullptr && PyErr_Occurred()) throw py::error_already_set();
    if (at != nullptr) {
        const Known& known = known_[PyLong_AsSize_t(at)];
        if (same_folder(known.folder, known.resolved)) return known.book;
    }
    return resolve(path);
}

py::str BookPaths::resolve(const py::str& path) {
    py::object os = module_attr("os");
    py::object os_path = os.attr("path");
    py::str folder = os_path.attr("dirname")(path);
    if (PyUnicode_GET_LENGTH(folder.ptr()) == 0) folder = os.attr("curdir");
    py::object resolved;
    try {
        resolved = os_path.attr("realpath")(folder);
    } catch (py::error_already_set& error) {  // a NUL: kept as written, made absolute
        if (!error.matches(PyExc_ValueError)) throw;
        resolved = os_path.attr("abspath")(folder);
    }
    py::str book = os_path.attr("join")(resolved, os_path.attr("basename")(path));
    // Kept only when the folder exists: a missing one is resolved no further
    // than it exists, and may be made a link before the next row.
    Known known{system_bytes(os, folder), system_bytes(os, resolved), book};
    if (known.folder.empty() || known.resolved.empty() || !same_folder(known.folder, known.resolved)) return book;
    PyObject* at = PyDict_GetItemWithError(index_.ptr(), path.ptr());  // borrowed
    if (at == nullptr && PyErr_Occurred()) throw py::error_already_set();
    if (at != nullptr) {
        known_[PyLong_AsSize_t(at)] = std::move(known);
    } else {
        index_[path] = py::int_(known_.size());
        known_.push_back(std::move(known));
    }
    return book;
}

BookPaths::Place BookPaths::at_save(const py::str& book) {
    py::object os_path = module_attr("os").attr("path");
    const int folder = pelvaro::open_folder(os_path.attr("dirname")(book), book);
    struct stat st {};
    if (fstat(folder, &st) != 0) {
        const int error = errno;
        close(folder);
        errno = error;
        pelvaro::raise_errno(book);
    }
    close(folder);
    return Place{py::make_tuple(st.st_dev, st.st_ino, os_path.attr("basename")(book)), book};
}

}  // namespace exceltools
