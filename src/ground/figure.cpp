/*
 * Helpers over pyplot's current figure: every legend text drawn without math parsing, and a page
 * emptied by removing its Axes before clf.
 */
#include "ground/figure.hpp"

#include "ground/python.hpp"

namespace pelvaro {

void legend_as_written(py::handle legend) {
    for (py::handle text : legend.attr("get_texts")()) text.attr("set_parse_math")(false);
}

void clear_page() {
    py::object plt = module_attr("plt");
    py::object figure = plt.attr("gcf")();
    py::object delaxes = figure.attr("delaxes");
    for (py::handle axes : py::tuple(figure.attr("axes"))) delaxes(axes);
    plt.attr("clf")();
}

}  // namespace pelvaro
