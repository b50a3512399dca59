#include "plot/draw.hpp"

#include "ground/python.hpp"
#include "plot/style.hpp"

namespace pelvaro::plot {

void create_draw(py::module_& m) {
    ClassBuilder c("VelaDraw");
    // Open multi-page PDF writers by absolute path, and page counters by result word.
    c.value("hub_pdfs", py::dict())
        .value("hub_counts", module_attr("defaultdict")(module_attr("count")));
    const auto none = py::none();
    c.classmethod("save_pdf", &save_pdf)
        .staticmethod("figsize", &figsize, py::arg("width") = kA4Width,
                      py::arg("height") = kA4Height)
        .staticmethod("show", &show)
        .method("draw_curvedata", &draw_curvedata)
        .method("draw_annotate", &draw_annotate, py::arg("x0") = none, py::arg("y0") = none)
        .method("draw_reference", &draw_reference)
        .method("draw_eomax", &draw_eomax)
        .method("draw_eoht", &draw_eoht)
        .method("draw_eovt", &draw_eovt)
        .method("draw_eointegral", &draw_eointegral)
        .method("get_eoprocessdata", &get_eoprocessdata)
        .method("draw_eointegral2", &draw_eointegral2)
        .method("draw_all", &draw_all, py::arg("ref") = none, py::kw_only(), py::arg("keypoint") = false)
        .method("getpath", &getpath, py::arg("job"))
        .method("getfilename", &getfilename, py::arg("job"), py::arg("prefix") = none, py::arg("suffix") = none,
                py::kw_only(), py::arg("ext") = "xlsx")
        .method("getpdfhandle", &getpdfhandle, py::arg("path") = none, py::arg("job") = none)
        .method("pdf_draw", &pdf_draw, py::arg("path") = none, py::arg("job") = none, py::arg("ref") = none,
                py::kw_only(), py::arg("keypoint") = false)
        .method("pdf_drawng", &pdf_drawng, py::arg("path") = none, py::arg("job") = none, py::arg("ref") = none,
                py::kw_only(), py::arg("keypoint") = false);
    c.bind(m);
}

}  // namespace pelvaro::plot
