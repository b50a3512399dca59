#include "plot/draw.hpp"

#include "pelvaro/frame.hpp"

namespace pelvaro::plot {

void create_draw(py::module_& m) {
    ClassBuilder c("VelaDraw");
    // Open multi-page PDF writers by absolute path, and page counters by result word.
    c.value("hub_pdfs", py::dict())
        .value("hub_counts", module_attr("defaultdict")(module_attr("count")));
    c.bind(m);
}

}  // namespace pelvaro::plot
