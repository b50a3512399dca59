#include "book_paths.hpp"

#include <string>

#include "ground/python.hpp"

namespace exceltools {

using pelvaro::module_attr;

namespace {

// (device, inode) of the folder `folder` names, or None when there is none.
py::object folder_identity(const py::object& os, const py::object& folder) {
    try {
        py::tuple status = os.attr("stat")(folder);  // a stat_result, whose items 1 and 2 are st_ino and st_dev
        return py::make_tuple(status[2], status[1]);
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_OSError) && !error.matches(PyExc_ValueError)) throw;
        return py::none();  // no such folder (yet), or a name the system refuses
    }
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

py::str BookPaths::resolved(const py::str& path) {
    py::object os = module_attr("os");
    PyObject* known = PyDict_GetItemWithError(known_.ptr(), path.ptr());  // borrowed
    if (known == nullptr && PyErr_Occurred()) throw py::error_already_set();
    if (known != nullptr) {
        py::tuple entry = py::reinterpret_borrow<py::tuple>(known);  // (folder, identity, resolved path)
        if (folder_identity(os, entry[0]).equal(entry[1])) return entry[2];
    }
    py::object os_path = os.attr("path");
    py::str folder = os_path.attr("dirname")(path);
    py::object looked_at = PyUnicode_GET_LENGTH(folder.ptr()) == 0 ? os.attr("curdir") : folder;
    py::object identity = folder_identity(os, looked_at);
    py::object real;
    try {
        real = os_path.attr("realpath")(looked_at);
    } catch (py::error_already_set& error) {
        // A name no file can have (a NUL in it): kept as written, made absolute,
        // so the save fails on it as on any other file it cannot write.
        if (!error.matches(PyExc_ValueError)) throw;
        real = os_path.attr("abspath")(looked_at);
    }
    py::str book = os_path.attr("join")(real, os_path.attr("basename")(path));
    if (!identity.is_none()) known_[path] = py::make_tuple(looked_at, identity, book);
    return book;
}

}  // namespace exceltools
