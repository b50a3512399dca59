// Member tables of VelaOrder, VelaBatch and VelaCycle, in the order of definition.
#include "curve/objects.hpp"
#include "ground/python.hpp"

namespace pelvaro::curve {

namespace {

// The feature columns of the per-cycle feature table: one list, shared by
// every call that leaves them out.
py::list default_fields() {
    py::list fields;
    for (const char* label : {"Ypeak", "Pchip", "CIntegral"}) fields.append(label);
    return fields;
}

}  // namespace

void create_navigation_objects(py::module_& m) {
    ClassBuilder order("VelaOrder", {"VelaHub"});
    order.init(&VelaOrder_init, py::arg("orvo"), py::arg("order_nr"))
        .method("__call__", &VelaOrder_call, py::arg("order_nr"));
    order.bind(m);

    ClassBuilder batch("VelaBatch", {"VelaHub"});
    batch.init(&VelaBatch_init, py::arg("orvo"), py::arg("order_nr"), py::arg("batch_nr"))
        .method("__call__", &VelaBatch_call, py::arg("batch_nr"))
        .method("firstcycle", &firstcycle)
        .method("lastcycle", &lastcycle)
        .method("geteovalues", &geteovalues, py::arg("channel_nr"), py::arg("t") = py::none(),
                py::arg("fields") = default_fields());
    batch.bind(m);

    ClassBuilder cycle("VelaCycle", {"VelaHub"});
    cycle.init(&VelaCycle_init, py::arg("orvo"), py::arg("order_nr"), py::arg("batch_nr"), py::arg("cycle_nr"))
        .method("__call__", &VelaCycle_call, py::arg("cycle_nr"))
        .method("firstcurve", &firstcurve);
    cycle.bind(m);

    create_curve(m);
}

}  // namespace pelvaro::curve
