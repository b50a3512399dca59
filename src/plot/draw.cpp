#include "plot/draw.hpp"

#include "ground/python.hpp"
#include "plot/style.hpp"

namespace pelvaro::plot {

void create_draw(py::module_& m) {
    ClassBuilder c("VelaDraw", {},
                   "Curve pages of a VelaCurve: page body, evaluation windows and reference curve, and the PDF curve "
                   "files, kept open in hub_pdfs until save_pdf().");
    // Open multi-page PDF writers by absolute path, and page counters by result word.
    c.value("hub_pdfs", py::dict())
        .value("hub_counts", module_attr("defaultdict")(module_attr("count")));
    const auto none = py::none();
    c.classmethod("save_pdf", &save_pdf,
                  "save_pdf(cls)\n--\n\n"
                  "Closes every open PDF curve file, in the order they were opened, and empties hub_pdfs. Returns "
                  "None.")
        .staticmethod("figsize", &figsize, py::arg("width") = kA4Width, py::arg("height") = kA4Height,
                      "figsize(width=11.692913385826772, height=8.267716535433072)\n--\n\n"
                      "Sets the size of the next figures in inches; the defaults are A4 landscape (297 x 210 mm). "
                      "Returns None.")
        .staticmethod("show", &show, "show()\n--\n\nShows the open figures (matplotlib.pyplot.show). Returns None.")
        .method("draw_curvedata", &draw_curvedata,
                "draw_curvedata(self)\n--\n\n"
                "Draws the page body into the current figure: the curve in its channel colour, its peak, the title "
                "(cycle, time, OK/NG and page number), two lines of cycle facts, the legend.")
        .method("draw_annotate", &draw_annotate, py::arg("x0") = none, py::arg("y0") = none,
                "draw_annotate(self, x0=None, y0=None)\n--\n\n"
                "Points an arrow labelled with the peak value at (x0, y0), seconds and bar; None takes the peak's "
                "time or value.")
        .method("draw_reference", &draw_reference,
                "draw_reference(self)\n--\n\n"
                "Draws the reference curve (setreference) and its key points in gray; nothing when no reference is "
                "set.")
        .method("draw_eomax", &draw_eomax,
                "draw_eomax(self)\n--\n\n"
                "Draws the maximum window (type 12) at its two levels, shifted by the cycle's XReference1, with its "
                "values; nothing when the batch and channel define none.")
        .method("draw_eoht", &draw_eoht,
                "draw_eoht(self)\n--\n\n"
                "Draws the level line (type 1002) dashed gray across the time axis; nothing when the batch and "
                "channel define none.")
        .method("draw_eovt", &draw_eovt,
                "draw_eovt(self)\n--\n\n"
                "Draws the Vt window (type 1) as a segment between its bounds at its time and writes the curve's "
                "value there; only when the batch and channel define exactly one.")
        .method("draw_eointegral", &draw_eointegral,
                "draw_eointegral(self)\n--\n\n"
                "Draws the integral window (type 18): the levels whose rectangle over the window has the area "
                "Limit1 and Limit2, its sides and times.\nNot part of the curve page; nothing when none is defined.")
        .method("get_eoprocessdata", &get_eoprocessdata,
                "get_eoprocessdata(self)\n--\n\n"
                "The evaluation results (ProcessData_EO records) of this cycle on this channel, a list; empty when "
                "there are none.")
        .method("draw_eointegral2", &draw_eointegral2,
                "draw_eointegral2(self)\n--\n\n"
                "Writes the integral result line into the page and returns (result, integral in bar*s, (start, end) "
                "in seconds, (Limit1, Limit2)); None when the cycle has no integral result.")
        .method("draw_all", &draw_all, py::arg("ref") = none, py::kw_only(), py::arg("keypoint") = false,
                "draw_all(self, ref=None, *, keypoint=False)\n--\n\n"
                "Composes one curve page in the current figure without writing it; keypoint=True adds the key "
                "points.\nref is a CycleID as int (int(curve.cycle_id), not a cycle number) whose curve on this "
                "channel is drawn in gray.")
        .method("getpath", &getpath, py::arg("job"),
                "getpath(self, job)\n--\n\n"
                "The path 'out/<job>/<job name>' relative to the working folder, as getjobpath(job); creates "
                "nothing.")
        .method("getfilename", &getfilename, py::arg("job"), py::arg("prefix") = none, py::arg("suffix") = none,
                py::kw_only(), py::arg("ext") = "xlsx",
                "getfilename(self, job, prefix=None, suffix=None, *, ext='xlsx')\n--\n\n"
                "The file name '[prefix-]<job name>[-suffix].<ext>'; job is accepted and not used.")
        .method("getpdfhandle", &getpdfhandle, py::arg("path") = none, py::arg("job") = none,
                "getpdfhandle(self, path=None, job=None)\n--\n\n"
                "The writer (a PdfPages) of <path>/<[job-]job name>.pdf, opened on first use and kept in "
                "hub_pdfs until save_pdf(); path None is the working folder, made when missing.")
        .method("pdf_draw", &pdf_draw, py::arg("path") = none, py::arg("job") = none, py::arg("ref") = none,
                py::kw_only(), py::arg("keypoint") = false,
                "pdf_draw(self, path=None, job=None, ref=None, *, keypoint=False)\n--\n\n"
                "Draws the curve page (draw_all) as the next page of <path>/<[job-]job name>.pdf, then clears the "
                "figure; the file is complete after save().\nref is a CycleID as int, not a cycle number.")
        .method("pdf_drawng", &pdf_drawng, py::arg("path") = none, py::arg("job") = none, py::arg("ref") = none,
                py::kw_only(), py::arg("keypoint") = false,
                "pdf_drawng(self, path=None, job=None, ref=None, *, keypoint=False)\n--\n\n"
                "As pdf_draw, for a not-good cycle (TotalResult 0) only; for any other cycle it opens and writes "
                "nothing.");
    c.bind(m);
}

}  // namespace pelvaro::plot
