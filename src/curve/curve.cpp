// Member table of VelaCurve, in the order of definition.
#include "curve/objects.hpp"
#include "ground/python.hpp"

namespace pelvaro::curve {

void create_curve(py::module_& m) {
    const auto none = py::none();
    ClassBuilder c("VelaCurve", {"VelaHub", "VelaDraw", "VelaReport"});
    c.classmethod("save", &save)
        .init(&VelaCurve_init, py::arg("orvo"), py::arg("order_nr"), py::arg("batch_nr"), py::arg("cycle_nr"),
              py::arg("channel_nr") = none)
        .method("__call__", &VelaCurve_call, py::arg("channel_nr"))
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
        .method("getkeypoints", &getkeypoints, py::arg("tolerance") = 0.5)
        // measures on the PCHIP interpolant
        .method("fit", &fit)
        .method("fitbyht", &fitbyht, py::arg("ht") = 0)
        .method("getroots", &getroots)
        .method("getrootsbyht", &getrootsbyht, py::arg("ht") = 0)
        .method("getyvalue", &getyvalue, py::arg("x"))
        .method("getxvalue", &getxvalue, py::arg("y"), py::arg("idx") = 0)
        .method("getintegral", &getintegral, py::arg("x1") = none, py::arg("x2") = none)
        .method("getaverage", &getaverage, py::arg("x1") = none, py::arg("x2") = none)
        .method("getvt", &getvt, py::arg("x") = none)
        .method("getht", &getht, py::arg("y") = none, py::arg("idx") = 0)
        .method("getht1", &getht1, py::arg("y") = none)
        .method("getht2", &getht2, py::arg("y") = none)
        .method("getht0", &getht0, py::arg("y") = none)
        .method("getintervalbyht", &getintervalbyht, py::arg("y") = none)
        .method("setintervalbyht", &setintervalbyht, py::arg("y") = none)
        // peak and feature vector
        .method("getpeak", &getpeak)
        .method("getpeak1", &getpeak1)
        .method("getfeature", &getfeature, py::arg("t0") = none, py::arg("t1") = none, py::arg("t2") = none)
        .method("getfeature1", &getfeature1, py::arg("t0") = none, py::arg("t1") = none, py::arg("t2") = none)
        .method("getfeature_entry", &getfeature_entry, py::arg("t0") = none, py::arg("t1") = none,
                py::arg("t2") = none, py::arg("t3") = none)
        .method("getcycledata", &getcycledata)
        // key points
        .method("draw_keypoints", &draw_keypoints, py::arg("tolerance") = 0.5, py::kw_only(),
                py::arg("show") = false)
        .method("pdf_keypoints", &pdf_keypoints, py::arg("path"), py::arg("job"), py::arg("tol") = 0.5,
                py::arg("pages") = 10, py::kw_only(), py::arg("show") = false)
        // evaluation-object definitions
        .method("getprocessdatastaticid", &getprocessdatastaticid, py::arg("eo_rtth_id") = 0,
                py::arg("eo_rtth_type") = none)
        .method("geteomax", &geteomax, py::arg("eo_rtth_id") = 1, py::arg("eo_rtth_type") = 12)
        .method("geteovt", &geteovt, py::arg("eo_rtth_id") = 2, py::arg("eo_rtth_type") = 1)
        .method("geteointegral", &geteointegral, py::arg("eo_rtth_id") = 3, py::arg("eo_rtth_type") = 18)
        .method("geteoht", &geteoht, py::arg("eo_rtth_id") = 1, py::arg("eo_rtth_type") = 1002)
        .method("geteos", &geteos);
    c.bind(m);
}

}  // namespace pelvaro::curve
