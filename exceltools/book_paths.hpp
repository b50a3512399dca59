// The file a recorded row is meant for, whatever the spelling of its path.
#pragma once

#include <pybind11/pybind11.h>

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace exceltools {

// The folders rows were recorded for, each held open from its first row on:
// a row goes to the file its path named when it was recorded, even when that
// folder is renamed, or the path names another folder, before the save.
class BookPaths {
public:
    BookPaths() = default;
    BookPaths(const BookPaths&) = delete;
    BookPaths& operator=(const BookPaths&) = delete;
    ~BookPaths();

    // The path text of `path`: a str (a subclass as a plain str), or what an
    // os.PathLike gives when that is a str. Anything else (None, bytes, a
    // number, a PathLike giving bytes) is a TypeError: a file name is text.
    static py::str text(const py::handle& path);

    // The book of the file `path` (a text of `text`) names now. When its
    // folder exists: (st_dev, st_ino, name) of that folder and the file's
    // name, the same for every spelling of the file (relative, absolute, with
    // "./" or "..", through a linked folder). When it does not exist (yet):
    // the path as a text, its folder resolved as far as it exists, looked at
    // again when the book is saved (`at_save`).
    py::object book(const py::str& path);

    // Where a book is written at the save: `file`, the folder book of the
    // file it is written as, and the descriptor of that folder, `owned` when
    // the caller is to close it; `shown` is the path that errors name. A
    // folder book is written in its held folder; one whose folder was removed
    // since, and a book whose folder did not exist, in the folder their path
    // names now. A folder that does not exist raises the OSError naming the
    // path.
    struct Place {
        py::object file, shown, name;
        int folder = -1;
        bool owned = false;
    };
    Place at_save(const py::object& book) const;

private:
    // A path text as last looked at: its folder's bytes, that folder's
    // identity and the book. Reused only while the folder text still names
    // that very folder, so a changed working directory or link is heard.
    struct Known {
        std::string folder;
        dev_t device;
        ino_t inode;
        py::object book;
    };
    py::object look_up(const py::str& path);
    Place at_path(const py::object& path) const;

    py::dict index_;            // path text -> position in known_
    std::vector<Known> known_;
    std::map<std::pair<dev_t, ino_t>, int> folders_;  // every folder a row was recorded for, held open
    py::dict shown_;            // folder book -> the path it was first recorded as, resolved
};

}  // namespace exceltools
