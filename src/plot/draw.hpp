// VelaDraw, the drawing base of the curve: curve pages, evaluation-window
// overlays and the process-wide registry of open PDF curve files.
#pragma once

#include <pybind11/pybind11.h>

#include "ground/figure.hpp"
#include "ground/python.hpp"

namespace py = pybind11;

namespace pelvaro::plot {

// Creates VelaDraw with its registry and page counters and binds it in the module.
void create_draw(py::module_& m);

// PDF curve files and the page sequence (pdf_files.cpp).
void save_pdf(py::object cls);
py::object getpdfhandle(py::object self, py::object path, py::object job);
void draw_all(py::object self, py::object ref, py::object keypoint);
void draw_reference(py::object self);
void pdf_draw(py::object self, py::object path, py::object job, py::object ref, py::object keypoint);
void pdf_drawng(py::object self, py::object path, py::object job, py::object ref, py::object keypoint);

// Figure size, display and file names (pdf_files.cpp).
void figsize(py::object width, py::object height);
void show();
py::object getpath(py::object self, py::object job);
py::object getfilename(py::object self, py::object job, py::object prefix, py::object suffix, py::object ext);

// The page body (page.cpp).
void draw_curvedata(py::object self);
void draw_annotate(py::object self, py::object x0, py::object y0);

// Creates VelaPdfPages, the writer of one PDF curve file, a subclass of the
// bound PdfPages; it is kept out of the module namespace and reached through
// `pdf_writer_class` (vela_pdf_pages.cpp).
void create_pdf_pages();
py::object pdf_writer_class();

// Evaluation-window overlays and the integral text line (overlays.cpp).
py::object get_eoprocessdata(py::object self);
void draw_eomax(py::object self);
void draw_eoht(py::object self);
void draw_eovt(py::object self);
void draw_eointegral(py::object self);
py::object draw_eointegral2(py::object self);

// Clears the current figure when `compose` fails, then lets the error go on,
// so a page that was not written leaves nothing behind for the next one.
template <typename F>
void composing(F&& compose) {
    try {
        compose();
    } catch (...) {
        clear_page();
        throw;
    }
}

}  // namespace pelvaro::plot
