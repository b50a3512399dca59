// Output files: safe file and sheet names, folders, and the one publishing
// step of every whole-file write.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <functional>
#include <string>

namespace py = pybind11;

namespace pelvaro {

// Returns `name` unchanged when it can name a file inside the chosen folder;
// raises ValueError naming it when it holds a path separator or NUL, or is
// "." or "..". Job names come from order, batch and channel numbers read from
// the database, so every output file passes through here before it is created.
py::str checked_file_name(py::handle name);

// The text form of `name` when Excel accepts it as a sheet name; ValueError
// naming it (shortened) when it is empty, longer than 31 characters, holds any
// of []:*?/\ or a control character (U+0000 to U+001F), or is "History" in any
// case (a name Excel keeps for itself).
py::str checked_sheet_name(py::handle name);

// Excel's limit on the text of one cell.
constexpr long kCellTextMax = 32767;

// What one sheet holds; XlsxWriter leaves out, without a word, any cell
// beyond these.
constexpr size_t kSheetRows = 1048576, kSheetColumns = 16384;

// The text `text` as a plain str when an Excel cell can hold it; ValueError
// naming it (shortened), and `where` when given, when it is longer than
// kCellTextMax characters or holds a lone surrogate, which no workbook file can
// encode. Callers check every text before a file is touched.
py::str checked_cell_text(py::handle text, const std::string& where = std::string());

// Why no Excel cell can hold the plain str `text`, or nullptr when one can.
const char* cell_text_problem(const py::str& text);

// Opens the folder `folder` (a path) as a descriptor that needs no right to
// list it (O_PATH); the caller closes it. A folder that cannot be opened, or
// a path with a NUL, raises the error naming `named`.
int open_folder(py::handle folder, py::handle named);

// Creates `folder` with every missing parent. A folder that exists already, or
// that another thread or process creates meanwhile, is no error.
void make_folders(py::handle folder);

// A file on its way to its target: a new temporary file beside the target,
// made by this process and open for writing. Its content goes through its
// descriptor only, never through its name again, so a co-user of the folder
// who swaps the temporary name for a link cannot redirect a write.
struct Draft {
    py::object target;     // the path the caller asked for; errors name it
    py::object folder;     // the target's folder: its absolute path, opened again for each step
    py::object name;       // the target's name in that folder
    py::object temporary;  // the temporary file's name in that folder
    py::object fd;         // a one-item list: the descriptor of the temporary file, open for writing and the
                           // draft's only one, or None once closed; every copy of the draft and of its state
                           // shares the list, so the number is closed once, whoever closes it
    py::object identity;   // (st_dev, st_ino) of the temporary file
    py::object maker;      // the id of the process that made it
    py::object place;      // (st_dev, st_ino) of the folder and the target's name: one file under any spelling
};

// Creates a new, empty temporary file in the folder of `path`: a dot, the
// target's name (shortened), a random part and ".tmp". Made with O_EXCL and
// O_NOFOLLOW relative to the folder's descriptor, with mode 0666 so the umask
// (or the folder's default ACL) applies; when a regular file stands at the
// target already, the temporary takes its permission bits and its access ACL
// (or, where it has none, has none either), and a target the calling user may
// not write is refused with PermissionError, as writing it in place would be.
// A target that can never be written (a folder at its name, a name too long
// for the folder) fails here too. Every error names the target.
Draft open_draft(py::handle path);

// Forces the draft's content to the disk and closes its descriptor, then
// renames it over the target in the folder it was made in, once it has
// checked that the temporary name still names the very file written (same
// device and inode, a regular file): when it does not, the target stays as it
// was and PermissionError naming the target is raised. A folder that is gone
// is FileNotFoundError naming the target. A link at the target is replaced,
// never followed. It needs no descriptor beyond the draft's own, so a process
// at its limit of open files publishes. When it fails, `discard` still
// removes the temporary file.
void publish(const Draft& draft);

// Whether this process made the draft (not a child forked since).
bool made_here(const Draft& draft);

// The draft's descriptor, for writing through it; OSError (EBADF) naming the
// target once it is closed.
int draft_descriptor(const Draft& draft);

// Closes the draft's descriptor unless it is closed already; its error is not
// reported.
void close_draft(const Draft& draft);

// Gives the draft up in the process that made it: removes the temporary file
// while its name still names the file written, and closes the descriptor. In
// a forked child it does nothing at all: the file and the descriptor's use
// are the parent's. Reports no error of its own.
void discard(const Draft& draft);

// A draft kept in a Python object's state, and back.
py::tuple draft_state(const Draft& draft);
Draft draft_from(py::handle state);

// Writes the file at `path` in one go: `write` is handed a file object (mode
// `mode`, "wb" or "w") open on the descriptor of a new temporary file beside
// it (`open_draft`), writes the whole content, and the file is then published
// (`publish`). When anything fails, the temporary file is given up
// (`discard`), an earlier file at `path` stays as it was and the error goes
// on unchanged.
void write_whole_file(py::handle path, const std::function<void(const py::object& file)>& write,
                      const char* mode = "wb");

}  // namespace pelvaro
