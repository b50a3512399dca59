// The file a recorded row is meant for, whatever the spelling of its path.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace py = pybind11;

namespace exceltools {

// A row's workbook is its path with the folder resolved when the row is
// recorded: the file the path names at that moment, under any spelling
// (relative, absolute, with "./" or "..", through a linked folder, from
// another working folder). Nothing is held open: a folder renamed or
// replaced after that is met at the save by that resolved path.
class BookPaths {
public:
    // The path text of `path`: a str (a subclass as a plain str), or what an
    // os.PathLike gives when that is a str. Anything else (None, bytes, a
    // number, a PathLike giving bytes) is a TypeError: a file name is text.
    static py::str text(const py::handle& path);

    // The book of the file `path` (a text of `text`) names now: the absolute
    // path of that file, its folder resolved as far as it exists. A folder
    // that does not exist (yet) is looked at again at the save.
    py::str book(const py::str& path);

    // Where a book is written at the save: `file` is the same for every book
    // that is one file now ((st_dev, st_ino) of its folder and its name), and
    // `shown` is the book, the path it is written at and errors name. A
    // folder that does not exist raises the OSError naming the book.
    struct Place {
        py::object file;
        py::str shown;
    };
    static Place at_save(const py::str& book);

private:
    // A path text's last resolution: its folder as written and as resolved,
    // and the book. Reused only while both still name one and the same
    // folder, looked at for every row; an inode number kept from an earlier
    // row would prove nothing, since a new folder may get a removed one's.
    struct Known {
        std::string folder, resolved;
        py::str book;
    };
    py::str resolve(const py::str& path);

    py::dict index_;  // path text -> position in known_
    std::vector<Known> known_;
};

}  // namespace exceltools
