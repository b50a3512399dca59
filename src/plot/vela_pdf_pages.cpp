// VelaPdfPages, the writer of one PDF curve file: a PdfPages whose pages go
// into a temporary file in the target's folder, published over the target
// when the writer closes (ground/files.hpp). Until then an earlier file of
// that name stays as it was; a writer closed with no page, or whose file
// failed, publishes nothing. Only the process that opened a writer writes,
// closes or removes its file: in a forked child, every use of the file the
// writer holds (savefig, the figure's own savefig on it, close, infodict,
// attach_note) is a PermissionError naming it.
#include "ground/files.hpp"
#include "ground/python.hpp"
#include "plot/draw.hpp"

#include <cerrno>

namespace pelvaro::plot {

namespace {

// PermissionError naming the writer's file when this process did not open it.
void check_opened_here(const py::object& self) {
    if (made_here(draft_from(self.attr("_draft")))) return;
    raise_error(os_error("PermissionError", EPERM,
                         "this PDF curve file is written by the process that opened it, not by a forked child",
                         self.attr("_target")));
}

// Closes the file handed to the library and gives the temporary file up.
// Its own errors are not reported: the error that made the writer give up is
// the one the caller sees. In a forked child nothing happens: the file is the
// parent's.
void discard_pages(py::object file, py::object draft) {
    const Draft d = draft_from(draft);
    if (!made_here(d)) return;
    try {
        file.attr("close")();  // unbuffered, and the descriptor stays the draft's
    } catch (py::error_already_set&) {
    }
    discard(d);
}

// Raises again the error that made the file unusable, with no traceback of
// its earlier raise, so the traceback does not grow from call to call.
[[noreturn]] void raise_failure(const py::object& failure) {
    raise_error(failure.attr("with_traceback")(py::none()));
}

void VelaPdfPages_init(const py::object& base, py::object self, py::object filename, py::object keep_empty,
                       py::object metadata) {
    const Draft d = open_draft(filename);
    py::object draft = draft_state(d);
    py::object file;
    try {
        // Unbuffered: no page bytes wait in this process, so nothing a forked
        // child does at its exit can write into the parent's file.
        file = builtin("open")(draft_descriptor(d), "wb", py::arg("buffering") = 0, py::arg("closefd") = false);
    } catch (py::error_already_set&) {
        discard(d);
        throw;
    }
    self.attr("_target") = d.target;
    self.attr("_place") = d.place;
    self.attr("_draft") = draft;
    self.attr("_fh") = file;
    self.attr("_failure") = py::none();
    // A writer that is dropped, or still open when the interpreter exits,
    // publishes nothing and leaves no temporary file behind. The finalizer
    // holds the file and its draft, never the writer.
    py::object finalize = py::module_::import("weakref").attr("finalize");
    self.attr("_discard") = finalize(self, py::cpp_function(&discard_pages), file, draft);
    try {
        // Handed the open file, the library never opens a path itself.
        base.attr("__init__")(self, file, keep_empty, metadata);
    } catch (py::error_already_set&) {
        self.attr("_discard")();
        throw;
    }
}

// A page that fails while it is drawn leaves the file's page list, so the file
// holds exactly the pages whose calls succeeded; its objects stay in the file,
// referenced by nothing. (The annotation arrays stay: each is an object the
// file has reserved and must still write.) When the file itself failed, its
// page stream still open (a full disk), nothing more can go into it: it is
// given up at once. A forked child writes nothing into a file its parent
// opened.
void savefig(const py::object& base, py::object self, py::object figure, py::kwargs kwargs) {
    check_opened_here(self);
    if (!self.attr("_failure").is_none()) raise_failure(self.attr("_failure"));
    py::object pages = self.attr("_file").attr("pageList");
    const py::ssize_t before = py::len(pages);
    try {
        base.attr("savefig")(self, figure, **kwargs);
    } catch (py::error_already_set& e) {
        pages[py::slice(before, py::len(pages), 1)] = py::list();
        if (!self.attr("_file").attr("currentstream").is_none()) {
            self.attr("_failure") = e.value();
            self.attr("_discard")();
        }
        throw;
    }
}

void close(const py::object& base, py::object self) {
    check_opened_here(self);  // the file is completed and published by the process that opened it
    py::object failure = self.attr("_failure");
    if (!failure.is_none()) {
        self.attr("_file") = py::none();
        raise_failure(failure);
    }
    try {
        if (py::len(self.attr("_file").attr("pageList")) == 0) {
            self.attr("_file") = py::none();
            self.attr("_discard")();
            return;
        }
        base.attr("close")(self);  // the file's end matter; a file handed in is only flushed
        // No file object stays on the descriptor that publishing closes.
        self.attr("_fh").attr("close")();
        publish(draft_from(self.attr("_draft")));
        self.attr("_discard").attr("detach")();
    } catch (py::error_already_set&) {
        self.attr("_file") = py::none();
        self.attr("_discard")();
        throw;
    }
}

}  // namespace

namespace {
// The writer class, made once at load and kept for the life of the process.
PyObject* g_writer_class = nullptr;
}  // namespace

py::object pdf_writer_class() { return py::reinterpret_borrow<py::object>(g_writer_class); }

void create_pdf_pages() {
    ClassBuilder c("VelaPdfPages", {"PdfPages"},
                   "VelaPdfPages(filename, keep_empty=True, metadata=None)\n--\n\n"
                   "The writer of one PDF curve file, a PdfPages: its pages go into a temporary file beside "
                   "filename, which close() renames over filename in one step. Until then an earlier file of that "
                   "name stays as it was; a link at that name is replaced, never followed.");
    // The base's own members, looked up at each call (a script that replaces
    // PdfPages.savefig is heard); the base itself is the one bound at load.
    py::object base = module_attr("PdfPages");
    const auto none = py::none();
    c.init([base](py::object self, py::object filename, py::object keep_empty, py::object metadata) {
               VelaPdfPages_init(base, self, filename, keep_empty, metadata);
           },
           "__init__(self, filename, keep_empty=True, metadata=None)\n--\n\n"
           "Opens a new temporary file in the folder of filename for the pages; metadata as for PdfPages. "
           "keep_empty is accepted and not used: a writer closed with no page publishes nothing.",
           py::arg("filename"), py::arg("keep_empty") = true, py::arg("metadata") = none)
        .method("savefig",
                [base](py::object self, py::object figure, py::kwargs kwargs) { savefig(base, self, figure, kwargs); },
                py::arg("figure") = none,
                "savefig(self, figure=None, **kwargs)\n--\n\n"
                "Writes the figure (None: the current one) as the next page. A page that fails is not in the "
                "file; when the file itself fails (a full disk), it is given up and every later call raises that "
                "error. In a forked child it raises PermissionError: the file is its parent's.")
        .method("close", [base](py::object self) { close(base, self); },
                "close(self)\n--\n\n"
                "Completes the file, forces it to the disk and renames it over filename. With no page, nothing "
                "is published; on failure the temporary file is removed and the error raised (PermissionError "
                "when its temporary file no longer stands under its name). In a forked child it raises "
                "PermissionError: the file is its parent's. Returns None.");
    // The library keeps the open file in a slot that its own figure saving
    // reads as well (a figure saved with this writer as its file): the slot
    // is reached through a property that refuses a forked child.
    py::object slot = base.attr("_file");
    py::cpp_function get_file([slot](py::object self) {
        check_opened_here(self);
        return slot.attr("__get__")(self, py::type::of(self));
    });
    py::cpp_function set_file([slot](py::object self, py::object file) { slot.attr("__set__")(self, file); });
    c.cls().attr("_file") = builtin("property")(get_file, set_file);
    g_writer_class = c.cls().inc_ref().ptr();
}

}  // namespace pelvaro::plot
