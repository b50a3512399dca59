// Member tables of VelaOrder, VelaBatch and VelaCycle, in the order of definition.
#include "curve/objects.hpp"
#include "ground/python.hpp"

namespace pelvaro::curve {

namespace {

// The feature columns of the per-cycle feature table: one list, shared by
// every call that leaves them out.
py::list default_fields() {
    // pybind11 converts this default once, when geteovalues is bound, so every call that leaves
    // out fields receives the same list object. geteovalues builds its columns as fixed + fields,
    // which makes a new list, so the shared default is never modified by it.
    py::list fields;
    // Each label must be a key of the Series that getfeature returns. feature_row reads each label
    // with get(label) and converts the result with float. An unknown label therefore gives None,
    // and float(None) raises TypeError, which geteovalues reports with the note naming the failing
    // cycle.
    for (const char* label : {"Ypeak", "Pchip", "CIntegral"}) fields.append(label);
    return fields;
}

}  // namespace

// Registers the order, batch and cycle classes in that order, binding each before the next is
// built. It then registers VelaCurve through create_curve, so one call from module setup creates
// all four navigation levels.
void create_navigation_objects(py::module_& m) {
    ClassBuilder order("VelaOrder", {"VelaHub"},
                       "VelaOrder(orvo, order_nr)\n--\n\n"
                       "One production order: order_nr and its key po_id. batch(batch_nr) gives one of its batches; "
                       "getbatchnrs() lists them.");
    order.init(&VelaOrder_init,
               "__init__(self, orvo, order_nr)\n--\n\n"
               "The order order_nr read through the accessor orvo, as orvo(order_nr) makes it. IndexError when the "
               "order does not exist.",
               py::arg("orvo"), py::arg("order_nr"))
        .method("__call__", &VelaOrder_call, py::arg("order_nr"),
                "__call__(self, order_nr)\n--\n\nAnother order: the VelaOrder of order_nr.");
    order.bind(m);

    ClassBuilder batch("VelaBatch", {"VelaHub"},
                       "VelaBatch(orvo, order_nr, batch_nr)\n--\n\n"
                       "One batch of an order (batch_nr kept as text): cycle(cycle_nr) gives a cycle; getcyclenrs() "
                       "and getchannelnrs() list them; geteovalues(channel_nr) gives the per-cycle feature table.");
    // When t is left as None, each cycle's curve runs setcursorbyeo(), which takes cursor and
    // interval from that cycle's batch evaluation results. A t of three values is unpacked into
    // t0, t1 and t2 and applied alike to every curve, so the rows are measured at the same fixed
    // times.
    batch.init(&VelaBatch_init,
               "__init__(self, orvo, order_nr, batch_nr)\n--\n\n"
               "The batch batch_nr (kept as text) of order order_nr, as orvo(order_nr, batch_nr) makes it.\n"
               "IndexError when the order or the batch does not exist.",
               py::arg("orvo"), py::arg("order_nr"), py::arg("batch_nr"))
        .method("__call__", &VelaBatch_call, py::arg("batch_nr"),
                "__call__(self, batch_nr)\n--\n\nAnother batch of the same order: the VelaBatch of batch_nr.")
        .method("firstcycle", &firstcycle,
                "firstcycle(self)\n--\n\nThe VelaCycle of the first cycle number in getcyclenrs().")
        .method("lastcycle", &lastcycle,
                "lastcycle(self)\n--\n\nThe VelaCycle of the last cycle number in getcyclenrs().")
        .method("geteovalues", &geteovalues, py::arg("channel_nr"), py::arg("t") = py::none(),
                py::arg("fields") = default_fields(),
                "geteovalues(self, channel_nr, t=None, fields=['Ypeak', 'Pchip', 'CIntegral'])\n--\n\n"
                "The per-cycle feature table, a DataFrame: one row per cycle with CycleID, CycleNr, Result, Seconds "
                "and the fields, measured on channel_nr (None or 0: the default channel).\nt=(t0, t1, t2) in "
                "seconds sets cursor and interval for every cycle; None takes those of setcursorbyeo().");
    batch.bind(m);

    ClassBuilder cycle("VelaCycle", {"VelaHub"},
                       "VelaCycle(orvo, order_nr, batch_nr, cycle_nr)\n--\n\n"
                       "One machine cycle of a batch: curve(channel_nr) gives its curve on a channel, firstcurve() "
                       "the curve on the batch's default channel.");
    cycle.init(&VelaCycle_init,
               "__init__(self, orvo, order_nr, batch_nr, cycle_nr)\n--\n\n"
               "The cycle number cycle_nr of that batch, as orvo(order_nr, batch_nr, cycle_nr) makes it.\n"
               "IndexError when a number does not exist.",
               py::arg("orvo"), py::arg("order_nr"), py::arg("batch_nr"), py::arg("cycle_nr"))
        .method("__call__", &VelaCycle_call, py::arg("cycle_nr"),
                "__call__(self, cycle_nr)\n--\n\nAnother cycle of the same batch: the VelaCycle of cycle_nr.")
        .method("firstcurve", &firstcurve,
                "firstcurve(self)\n--\n\nThe VelaCurve of this cycle on the batch's default channel.");
    cycle.bind(m);

    create_curve(m);
}

}  // namespace pelvaro::curve
