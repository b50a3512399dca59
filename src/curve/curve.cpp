// Member table of VelaCurve, in the order of definition.
#include "curve/objects.hpp"
#include "pelvaro/frame.hpp"

namespace pelvaro::curve {

void create_curve(py::module_& m) {
    const auto none = py::none();
    ClassBuilder c("VelaCurve", {"VelaHub", "VelaDraw", "VelaReport"});
    // save: class operation, closes the PDF files and saves the workbooks
    c.init(&init_curve, py::arg("orvo"), py::arg("order_nr"), py::arg("batch_nr"), py::arg("cycle_nr"),
           py::arg("channel_nr") = none)
        .method("__call__", &call_curve, py::arg("channel_nr"))
        .method("setreference", &setreference)
        // cursor and intervals
        .method("setcursorbyeo", &setcursorbyeo)
        .method("setintervalx", &setintervalx, py::arg("x1"), py::arg("x2"))
        .method("setintervaly", &setintervaly, py::arg("y1"), py::arg("y2"))
        .method("setcursorx", &setcursorx, py::arg("x0"))
        .method("setcursory", &setcursory, py::arg("y0"))
        .method("getcursorx", &getcursorx)
        .method("getcursory", &getcursory)
        .method("getintervalx", &getintervalx)
        .method("getintervaly", &getintervaly)
        .method("getyrange", &getyrange)
        .method("getdata", &getdata)
        // peak and feature vector
        .method("getpeak", &getpeak)
        .method("getcycledata", &getcycledata);
        // pdf_keypoints: the key-point pages of the job's PDF curve file
    c.bind(m);
}

}  // namespace pelvaro::curve
