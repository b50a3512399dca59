// The file a recorded row is meant for, whatever the spelling of its path.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace exceltools {

// The resolved paths of the folders rows were recorded for.
class BookPaths {
public:
    // The path text of `path`: a str (a subclass as a plain str), or what an
    // os.PathLike gives when that is a str. Anything else (None, bytes, a
    // number, a PathLike giving bytes) is a TypeError: a file name is text.
    static py::str text(const py::handle& path);

    // The file `path` (a text of `text`) names, as the absolute path of its
    // folder with every link and "." or ".." resolved, joined with its name:
    // every spelling of one file (relative, absolute, with "./", through a
    // linked folder) gives the same result, taken now. A folder that does not
    // exist yet resolves as far as it exists; the rest is taken as written.
    py::str resolved(const py::str& path);

private:
    // Path text -> (folder looked at, its (device, inode), resolved path) as
    // last resolved. Reused only while that folder text still names the very
    // same folder, so a changed working directory or link is heard.
    py::dict known_;
};

}  // namespace exceltools
