#include "plot/style.hpp"

#include <array>

#include "ground/python.hpp"

namespace pelvaro::plot {

namespace {

constexpr std::array<const char*, 24> kCmap24 = {
    "#0080FF", "#FF0000", "#FF00FF", "#00FF00", "#9E009E", "#FF4D00", "#606000", "#00FFFF",
    "#3CB371", "#FA8072", "#6495ED", "#FF9E00", "#191970", "#006400", "#550304", "#5C5E94",
    "#0055A0", "#C80004", "#5E00DA", "#00C800", "#530056", "#C88300", "#BDBE00", "#00A7A7",
};

py::object rc_params() { return module_attr("mpl").attr("rcParams"); }

void mpl_font(py::object font) {
    py::object rc = rc_params();
    py::list fonts;
    fonts.append(font);
    rc["font.sans-serif"] = fonts;
    rc["axes.unicode_minus"] = false;
}

}  // namespace

void define_font(py::module_& m) {
    m.attr("font_chinese") = "Microsoft YaHei";
    m.def("mpl_font", &mpl_font, py::arg("font") = m.attr("font_chinese"),
          "mpl_font(font='Microsoft YaHei')\n--\n\n"
          "Makes font the sans-serif font of plot texts (for the Chinese labels) and draws minus signs as '-'. "
          "Returns None.");
}

void bind_cmap24(py::module_& m) {
    py::tuple colours(kCmap24.size());
    for (size_t i = 0; i < kCmap24.size(); ++i) colours[i] = kCmap24[i];
    m.attr("cmap24") = colours;
}

void mpl_figsize(py::object width, py::object height) { rc_params()["figure.figsize"] = py::make_tuple(width, height); }

void define_figsize(py::module_& m) {
    m.def("mpl_figsize", &mpl_figsize, py::arg("width") = kA4Width, py::arg("height") = kA4Height,
          "mpl_figsize(width=11.692913385826772, height=8.267716535433072)\n--\n\n"
          "Sets the size of the next figures in inches; the defaults are A4 landscape (297 x 210 mm). Returns None.");
}

void set_colour_cycle(py::module_& m) {
    py::object cycle = module_attr("cycler")("color", m.attr("cmap24"));
    module_attr("plt").attr("rc")("axes", py::arg("prop_cycle") = cycle);
}

}  // namespace pelvaro::plot
