// The navigation objects VelaOrder, VelaBatch, VelaCycle and VelaCurve.
//
// levels.cpp holds the member tables of the first three classes and curve.cpp
// the one of VelaCurve; the members themselves live in the topic files below.
#pragma once

#include <pybind11/pybind11.h>


namespace py = pybind11;

namespace pelvaro::curve {

// Creates the four classes, in this order, on the bases the module holds now
// (levels.cpp).
void create_navigation_objects(py::module_& m);

// Creates VelaCurve (curve.cpp).
void create_curve(py::module_& m);

// -- construction and steps between levels (construction.cpp) --------------------
void VelaOrder_init(py::object self, py::object orvo, py::object order_nr);
void VelaBatch_init(py::object self, py::object orvo, py::object order_nr, py::object batch_nr);
void VelaCycle_init(py::object self, py::object orvo, py::object order_nr, py::object batch_nr, py::object cycle_nr);
void VelaCurve_init(py::object self, py::object orvo, py::object order_nr, py::object batch_nr, py::object cycle_nr,
                py::object channel_nr);
py::object VelaOrder_call(py::object self, py::object order_nr);
py::object VelaBatch_call(py::object self, py::object batch_nr);
py::object VelaCycle_call(py::object self, py::object cycle_nr);
py::object VelaCurve_call(py::object self, py::object channel_nr);
py::object firstcycle(py::object self);
py::object lastcycle(py::object self);
py::object firstcurve(py::object self);
py::object setreference(py::object self, py::args args);
py::object getcycledata(py::object self);
py::object getyrange(py::object self);

// -- curve points, cursor and intervals (state.cpp) ------------------------------
py::object getdata(py::object self);
void setcursorx(py::object self, py::object x0);
void setcursory(py::object self, py::object y0);
void setintervalx(py::object self, py::object x1, py::object x2);
void setintervaly(py::object self, py::object y1, py::object y2);
py::object getcursorx(py::object self);
py::object getcursory(py::object self);
py::object getintervalx(py::object self);
py::object getintervaly(py::object self);
void setcursorbyeo(py::object self);

// -- measures on the PCHIP interpolant (measures.cpp) ---------------------------
py::object fit(py::object self);
py::object fitbyht(py::object self, py::object ht);
py::object getroots(py::object self);
py::object getrootsbyht(py::object self, py::object ht);
py::object getyvalue(py::object self, py::object x);
py::object getxvalue(py::object self, py::object y, py::object idx);
py::object getintegral(py::object self, py::object x1, py::object x2);
py::object getaverage(py::object self, py::object x1, py::object x2);
py::object getvt(py::object self, py::object x);
py::object getht(py::object self, py::object y, py::object idx);
py::object getht1(py::object self, py::object y);
py::object getht2(py::object self, py::object y);
py::object getht0(py::object self, py::object y);
py::object getintervalbyht(py::object self, py::object y);
void setintervalbyht(py::object self, py::object y);

// -- peak and feature vector (features.cpp) --------------------------------------
py::object getpeak(py::object self);
py::object getpeak1(py::object self);
py::object getfeature(py::object self, py::object t0, py::object t1, py::object t2);
py::object getfeature1(py::object self, py::object t0, py::object t1, py::object t2);
py::object getfeature_entry(py::object self, py::object t0, py::object t1, py::object t2, py::object t3);

// -- key points (keypoints.cpp) -------------------------------------------------
py::object getkeypoints(py::object self, py::object tolerance);
void draw_keypoints(py::object self, py::object tolerance, py::object show);

// -- key-point pages and the end of all output (pages.cpp) ------------------------
void pdf_keypoints(py::object self, py::object path, py::object job, py::object tol, py::object pages,
                   py::object show);
void save(py::object cls);  // class operation

// -- evaluation-object definitions (eo_definitions.cpp) --------------------------
py::object getprocessdatastaticid(py::object self, py::object eo_rtth_id, py::object eo_rtth_type);
py::object geteomax(py::object self, py::object eo_rtth_id, py::object eo_rtth_type);
py::object geteovt(py::object self, py::object eo_rtth_id, py::object eo_rtth_type);
py::object geteointegral(py::object self, py::object eo_rtth_id, py::object eo_rtth_type);
py::object geteoht(py::object self, py::object eo_rtth_id, py::object eo_rtth_type);
py::object geteos(py::object self);

// -- per-cycle feature table of a batch (feature_table.cpp) ----------------------
py::object geteovalues(py::object self, py::object channel_nr, py::object t, py::object fields);

}  // namespace pelvaro::curve
