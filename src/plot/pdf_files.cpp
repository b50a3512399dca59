// PDF curve files and the page sequence: the process-wide registry of open
// multi-page writers, composing a page, writing it, and closing every file.
// Also the small helpers for scripts: figure size, display and file names.
#include "ground/files.hpp"
#include "ground/python.hpp"
#include "plot/style.hpp"
#include "plot/draw.hpp"
#include "plot/page_turn.hpp"

#include <cerrno>

namespace pelvaro::plot {

// -- the registry ---------------------------------------------------------------------

namespace {

// Whether `writer` was opened by this process: in a forked child, a writer
// inherited from the parent holds the parent's file, which the child neither
// writes, nor closes, nor opens a second writer for.
bool opened_here(const py::object& writer) {
    py::object draft = builtin("getattr")(writer, "_draft", py::none());
    return draft.is_none() || made_here(draft_from(draft));
}

[[noreturn]] void refuse_parents_file(const py::object& file) {
    raise_error(os_error("PermissionError", EPERM,
                         "this PDF curve file is open in the parent process; a forked child writes no page into it",
                         file));
}

// A new writer of `file`. One file has one writer: when an open writer
// already targets the same file under another spelling (a linked folder),
// the new one is refused with FileExistsError naming both.
py::object new_writer(const py::object& registry, const py::object& file) {
    py::object writer = pdf_writer_class()(file);
    py::object place = writer.attr("_place");
    for (py::handle entry : registry.attr("items")()) {
        py::object key = entry[py::int_(0)], other = entry[py::int_(1)];
        if (key.equal(file) || !builtin("getattr")(other, "_place", py::none()).equal(place)) continue;
        writer.attr("_discard")();
        raise_error(os_error("FileExistsError", EEXIST, "a PDF curve file is open already under another name", file,
                             key));
    }
    return writer;
}

}  // namespace

py::object getpdfhandle(py::object self, py::object path, py::object job) {
    PageTurn turn;
    py::object registry = self.attr("__class__").attr("hub_pdfs");
    py::object os = module_attr("os");
    py::object os_path = os.attr("path");
    py::object directory = os_path.attr("abspath")(truthy(path) ? path : os.attr("getcwd")());
    py::object jobname = self.attr("getjobname")();
    py::str name = job.is_none() ? format("%s.pdf", py::make_tuple(jobname))
                                 : format("%s-%s.pdf", py::make_tuple(job, jobname));
    // The job name comes from the database: it must name a file in the folder.
    name = checked_file_name(name);
    py::object file = os_path.attr("join")(directory, name);
    make_folders(directory);
    if (!registry.contains(file)) {
        registry[file] = new_writer(registry, file);
    } else if (!opened_here(registry[file])) {
        refuse_parents_file(file);
    }
    return registry[file];
}

// Closes the writers in the order their files were opened. Each leaves the
// registry before it is closed, so a failing close leaves no closed writer
// behind: the next page of that file opens a new one. In a forked child the
// writers inherited from the parent stay where they are, untouched: their
// files are the parent's to complete.
void save_pdf(py::object cls) {
    PageTurn turn;  // no file is closed while a page goes into it
    py::object registry = cls.attr("hub_pdfs");
    for (py::handle file : py::list(registry)) {
        if (!opened_here(registry[file])) continue;
        py::object writer = registry.attr("pop")(file);
        writer.attr("close")();
    }
}

// -- composing and writing pages ---------------------------------------------------------

void draw_reference(py::object self) {
    py::object reference;
    try {
        reference = self.attr("reference");
    } catch (py::error_already_set&) {
        return;  // no reference curve: nothing to draw
    }
    py::object plt = module_attr("plt");
    py::object data = reference.attr("getdata")();
    plt.attr("plot")(data[py::str("X")], data[py::str("Y")], "--", py::arg("color") = "gray");
    py::object points = reference.attr("getkeypoints")();
    plt.attr("plot")(points[py::str("X")], points[py::str("Y")], "o", py::arg("color") = "gray");
}

void draw_all(py::object self, py::object ref, py::object keypoint) {
    for (const char* step : {"draw_curvedata", "draw_eomax", "draw_eoht", "draw_eovt", "draw_eointegral2"})
        self.attr(step)();
    if (keypoint.equal(py::bool_(true))) self.attr("draw_keypoints")();
    if (!ref.is_none()) {
        self.attr("setreference")(ref);
        self.attr("draw_reference")();
    }
}

void pdf_draw(py::object self, py::object path, py::object job, py::object ref, py::object keypoint) {
    PageTurn turn;
    py::object writer = self.attr("getpdfhandle")(path, job);
    // A page that fails is not in the file; the page number it took is lost.
    composing([&] {
        self.attr("draw_all")(ref, py::arg("keypoint") = keypoint);
        writer.attr("savefig")();
    });
    clear_page();
}

// Only the cycles whose result is false (0) get a page.
void pdf_drawng(py::object self, py::object path, py::object job, py::object ref, py::object keypoint) {
    PageTurn turn;
    py::object result = self.attr("record")[py::str("TotalResult")];
    if (result.equal(py::bool_(false))) self.attr("pdf_draw")(path, job, ref, py::arg("keypoint") = keypoint);
}

// -- figure size, display, file names -------------------------------------------------------

void figsize(py::object width, py::object height) { mpl_figsize(width, height); }

void show() { module_attr("plt").attr("show")(); }

py::object getpath(py::object self, py::object job) { return self.attr("getjobpath")(job); }

py::object getfilename(py::object self, py::object job, py::object prefix, py::object suffix, py::object ext) {
    (void)job;  // accepted for the callers' sake; the name does not depend on it
    py::object jobname = self.attr("getjobname")();
    py::list kept;
    for (py::object part : {prefix, jobname, suffix}) {
        bool empty = part.is_none() || (py::isinstance<py::str>(part) && py::len(part) == 0);
        if (!empty) kept.append(part);
    }
    py::str name = format("%s.%s", py::make_tuple(py::str("-").attr("join")(kept), ext));
    return checked_file_name(name);
}

}  // namespace pelvaro::plot
