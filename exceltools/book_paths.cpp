#include "book_paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "ground/files.hpp"
#include "ground/python.hpp"

namespace exceltools {

using pelvaro::module_attr;

namespace {

// `folder` resolved as far as it exists, joined with `name`. A name no file
// can have is kept as written, made absolute, so the save fails on it as on
// any other file it cannot write.
py::str resolved(const py::object& os_path, const py::object& folder, const py::object& name) {
    py::object real;
    try {
        real = os_path.attr("realpath")(folder);
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_ValueError)) throw;
        real = os_path.attr("abspath")(folder);
    }
    return os_path.attr("join")(real, name);
}

}  // namespace

BookPaths::~BookPaths() {
    for (const auto& held : folders_) close(held.second);
}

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

py::object BookPaths::book(const py::str& path) {
    PyObject* at = PyDict_GetItemWithError(index_.ptr(), path.ptr());  // borrowed
    if (at == nullptr && PyErr_Occurred()) throw py::error_already_set();
    if (at != nullptr) {
        const Known& known = known_[PyLong_AsSize_t(at)];
        struct stat st {};
        if (stat(known.folder.c_str(), &st) == 0 && st.st_dev == known.device && st.st_ino == known.inode)
            return known.book;
    }
    return look_up(path);
}

py::object BookPaths::look_up(const py::str& path) {
    py::object os = module_attr("os");
    py::object os_path = os.attr("path");
    py::str folder = os_path.attr("dirname")(path);
    if (PyUnicode_GET_LENGTH(folder.ptr()) == 0) folder = os.attr("curdir");
    py::object name = os_path.attr("basename")(path);
    int fd;
    try {
        fd = pelvaro::open_folder(folder, folder);
    } catch (py::error_already_set& error) {  // no such folder (yet): looked at again at the save
        if (!error.matches(PyExc_OSError)) throw;
        return resolved(os_path, folder, name);
    } catch (py::value_error&) {  // a name no file can have: fails at the save
        return resolved(os_path, folder, name);
    }
    struct stat st {};
    fstat(fd, &st);
    if (!folders_.emplace(std::make_pair(st.st_dev, st.st_ino), fd).second) close(fd);  // held already
    py::object book = py::make_tuple(st.st_dev, st.st_ino, name);
    if (!shown_.contains(book)) shown_[book] = resolved(os_path, folder, name);
    Known known{os.attr("fsencode")(folder).cast<std::string>(), st.st_dev, st.st_ino, book};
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

BookPaths::Place BookPaths::at_save(const py::object& book) const {
    if (PyTuple_Check(book.ptr())) {  // a folder book: its folder is held
        py::tuple key = py::reinterpret_borrow<py::tuple>(book);
        const int folder = folders_.at({key[0].cast<dev_t>(), key[1].cast<ino_t>()});
        struct stat st {};
        if (fstat(folder, &st) == 0 && st.st_nlink > 0) return Place{book, shown_[book], key[2], folder, false};
        return at_path(shown_[book]);  // a folder removed since: the file its path names now
    }
    return at_path(book);
}

BookPaths::Place BookPaths::at_path(const py::object& path) const {
    py::object os = module_attr("os");
    py::object os_path = os.attr("path");
    Place place;
    place.shown = path;
    place.name = os_path.attr("basename")(path);
    const int fd = pelvaro::open_folder(os_path.attr("dirname")(path), path);
    struct stat st {};
    fstat(fd, &st);
    place.file = py::make_tuple(st.st_dev, st.st_ino, place.name);
    auto held = folders_.find({st.st_dev, st.st_ino});
    if (held != folders_.end()) {
        close(fd);
        place.folder = held->second;
    } else {
        place.folder = fd;
        place.owned = true;
    }
    return place;
}

}  // namespace exceltools
