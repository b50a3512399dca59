#include "ground/files.hpp"

#include "ground/python.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace pelvaro {

namespace {

// Characters of the target's name kept in its temporary's name: enough to tell
// whose temporary it is, short enough that a target name of the longest length
// a folder allows still leaves room for the marks around it.
constexpr int kNameKept = 40;
// Tries at a temporary name no file holds, and looks at a target that keeps
// changing while its ACL is read, before the write gives up.
constexpr int kAttempts = 100;

// The name `name` (str) as the bytes the system calls take.
// A name with a NUL is refused as the interpreter's own file calls refuse it.
std::string system_name(py::handle name) {
    std::string bytes = module_attr("os").attr("fsencode")(name).cast<std::string>();
    if (bytes.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
    return bytes;
}

// The draft's folder, open by its path for one step while the step runs.
class Folder {
public:
    explicit Folder(const Draft& d) : fd_(open_folder(d.folder, d.target)) {}
    ~Folder() { close(fd_); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

constexpr char kAcl[] = "system.posix_acl_access";

// The access ACL of the file at `path`, a link there not followed: its size,
// its bytes in `acl`; or -1 with errno set.
ssize_t read_access_acl(const std::string& path, std::vector<char>& acl) {
    ssize_t size;
    do {
        size = lgetxattr(path.c_str(), kAcl, nullptr, 0);
        if (size < 0) break;
        acl.resize(static_cast<size_t>(size));
        size = lgetxattr(path.c_str(), kAcl, acl.data(), acl.size());
    } while (size < 0 && errno == ERANGE);  // the ACL grew meanwhile
    return size;
}

// Whether `path` leads, right now, to the very file `st` describes, with the
// same bits. A path that can lead nowhere (too long, a loop of links) is an
// error naming the target.
bool leads_to(const Draft& d, const std::string& path, const struct stat& st) {
    struct stat now {};
    if (lstat(path.c_str(), &now) == 0)
        return now.st_dev == st.st_dev && now.st_ino == st.st_ino && now.st_mode == st.st_mode;
    if (errno != ENOENT && errno != ENOTDIR) raise_errno(d.target);
    return false;
}

// What stands at the target name decides how the temporary file starts: a
// folder there, or a file the caller may not write, is refused now, before
// anything is written; the permission bits and the access ACL of an earlier
// regular file carry over to the file that replaces it, the ACL byte for
// byte, so a file is never replaced by one that more users may write. Where
// it has no ACL the temporary keeps none either, not even one it took from the
// folder's default ACL; on a file system without ACLs the bits are all there
// is. A link at the name is replaced, never followed.
//
// The ACL is read by the folder's path, which needs neither /proc nor the
// right to read the file, and counts only when the path leads, after the
// read, to the entry the open folder held under the name before it, with the
// same bits. When the name or the folder's path changed meanwhile it looks
// again; after kAttempts looks the write is refused. A file moved away and
// back between the looks is not told apart: only a co-user who may rename
// the folder's entries can do that, and such a one can put anything at the
// name anyway. A path longer than the system takes (PATH_MAX) is an error.
void prepare_for_target(const Draft& d, int folder, int fd) {
    const std::string name = system_name(d.name);
    const std::string path = system_name(d.folder) + "/" + name;
    struct stat st {};
    std::vector<char> acl;
    ssize_t size;
    int read_error;
    for (int look = 1;; ++look) {
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return;  // a new file
            raise_errno(d.target);
        }
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            raise_errno(d.target);
        }
        if (!S_ISREG(st.st_mode)) return;
        size = read_access_acl(path, acl);
        read_error = errno;
        const bool missed = size < 0 && (read_error == ENOENT || read_error == ENOTDIR);
        if (!missed && leads_to(d, path, st)) break;
        if (look == kAttempts)
            raise_error(os_error("PermissionError", EPERM,
                                 "the file under this name, or the folder's path, changed at every look while its "
                                 "ACL was read; the file was left as it was", d.target));
    }
    if (faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) raise_errno(d.target);
    if (fchmod(fd, st.st_mode & 0777) != 0) raise_errno(d.target);
    if (size >= 0) {
        if (fsetxattr(fd, kAcl, acl.data(), static_cast<size_t>(size), 0) != 0) raise_errno(d.target);
        return;
    }
    if (read_error == ENOTSUP || read_error == EOPNOTSUPP) return;  // no ACLs on this file system
    if (read_error != ENODATA) {
        errno = read_error;
        raise_errno(d.target);
    }
    if (fremovexattr(fd, kAcl) != 0 && errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP)
        raise_errno(d.target);
}

// Whether the entry `name` of `folder` is the regular file the draft wrote.
bool is_draft(const Draft& d, int folder, const std::string& name) {
    struct stat st {};
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    py::tuple identity = d.identity;
    return S_ISREG(st.st_mode) && st.st_dev == identity[0].cast<dev_t>() && st.st_ino == identity[1].cast<ino_t>();
}

[[noreturn]] void refuse(const Draft& d) {
    raise_error(os_error("PermissionError", EPERM,
                         "the temporary file of this write no longer stands under its name in the folder (another "
                         "file took the name, or it was moved); the file was left as it was", d.target));
}

// Fills in the temporary file of `d`, whose target, folder and name are set.
void make_temporary(Draft& d) {
    py::object os = module_attr("os");
    Folder folder(d);
    struct stat folder_status {};
    if (fstat(folder.fd(), &folder_status) != 0) raise_errno(d.target);
    d.place = py::make_tuple(folder_status.st_dev, folder_status.st_ino, d.name);
    py::str prefix = py::str(".") + py::str(d.name)[py::slice(0, kNameKept, 1)] + py::str(".");
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = -1;
    for (int attempt = 1; fd < 0; ++attempt) {
        py::object candidate = prefix + os.attr("urandom")(6).attr("hex")() + py::str(".tmp");
        fd = openat(folder.fd(), system_name(candidate).c_str(), flags, 0666);
        if (fd < 0 && errno == EEXIST && attempt < kAttempts) continue;
        if (fd < 0) raise_errno(d.target);  // the file the caller asked for, not the hidden temporary
        py::list cell;
        cell.append(fd);
        d.fd = cell;
        d.temporary = candidate;
    }
    try {
        prepare_for_target(d, folder.fd(), fd);
        struct stat st {};
        if (fstat(fd, &st) != 0) raise_errno(d.target);
        d.identity = py::make_tuple(st.st_dev, st.st_ino);
        d.maker = os.attr("getpid")();
    } catch (...) {
        unlinkat(folder.fd(), system_name(d.temporary).c_str(), 0);
        close_draft(d);
        throw;
    }
}

void write_draft(Draft d, const std::function<void(const py::object& file)>& write, const char* mode) {
    try {
        py::object file = builtin("open")(draft_descriptor(d), mode, py::arg("closefd") = false);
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
        publish(d);  // closes the descriptor
    } catch (...) {
        discard(d);
        throw;
    }
}

}  // namespace

Draft open_draft(py::handle path) {
    py::object os = module_attr("os");
    py::object os_path = os.attr("path");
    Draft d;
    d.target = os.attr("fspath")(path);
    d.folder = os_path.attr("dirname")(os_path.attr("abspath")(d.target));
    d.name = os_path.attr("basename")(d.target);
    make_temporary(d);
    return d;
}

void publish(const Draft& d) {
    module_attr("os").attr("fsync")(draft_descriptor(d));  // the content on the disk before the name points at it
    // Written, and known by its identity: the draft's descriptor goes before
    // the folder's comes, so a process at its limit of open files publishes.
    close_draft(d);
    Folder folder(d);
    const std::string temporary = system_name(d.temporary);
    if (!is_draft(d, folder.fd(), temporary)) {
        struct stat st {};
        if (fstat(folder.fd(), &st) == 0 && st.st_nlink == 0) {  // the folder itself was removed
            errno = ENOENT;
            raise_errno(d.target);
        }
        refuse(d);
    }
    // The last rename wins, as with any file. A folder put at the target name
    // since is not replaced: the rename fails (IsADirectoryError).
    if (renameat(folder.fd(), temporary.c_str(), folder.fd(), system_name(d.name).c_str()) != 0)
        raise_errno(d.target);
}

bool made_here(const Draft& d) { return module_attr("os").attr("getpid")().equal(d.maker); }

int draft_descriptor(const Draft& d) {
    py::object fd = d.fd[py::int_(0)];
    if (fd.is_none()) {
        errno = EBADF;
        raise_errno(d.target);
    }
    return fd.cast<int>();
}

void close_draft(const Draft& d) {
    py::object fd = d.fd[py::int_(0)];
    if (fd.is_none()) return;
    d.fd[py::int_(0)] = py::none();  // first, so no holder of the draft closes the number again
    close(fd.cast<int>());
}

void discard(const Draft& d) {
    try {
        if (!made_here(d)) return;  // a forked child: the parent's file
        try {
            Folder folder(d);
            const std::string temporary = system_name(d.temporary);
            if (is_draft(d, folder.fd(), temporary)) unlinkat(folder.fd(), temporary.c_str(), 0);
        } catch (py::error_already_set&) {  // a folder that is gone holds no temporary file
        }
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
    write_draft(open_draft(path), write, mode);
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
    bool refused = length == 0 || length > 31 || (length == 7 && text.attr("lower")().equal(py::str("history")));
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

int open_folder(py::handle folder, py::handle named) {
    const int fd = open(system_name(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) raise_errno(named);
    return fd;
}

void make_folders(py::handle folder) {
    // makedirs with exist_ok tolerates a folder (or any parent) that appears
    // between its test and its mkdir; a file at that name is still an error.
    module_attr("os").attr("makedirs")(folder, py::arg("exist_ok") = true);
}

}  // namespace pelvaro
