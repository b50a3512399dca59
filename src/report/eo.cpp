#include "pelvaro/frame.hpp"
#include "report/report.hpp"

namespace pelvaro::report {

void create_eo(py::module_& m) {
    ClassBuilder c("EO");
    c.value("TOLERANCE", py::float_(0.1)).value("SIGMA", py::int_(3)).value("MA", py::int_(0));
    c.bind(m);
}

}  // namespace pelvaro::report
