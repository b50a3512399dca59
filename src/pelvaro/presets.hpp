// Module constants and the plotting presets.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace pelvaro::presets {

void bind_today(py::module_& m);            // the date of loading
void bind_cluster_constants(py::module_& m);  // EPS, MIN_SAMPLES, MAX_SECONDS, _fields
void define_font(py::module_& m);           // font_chinese, mpl_font
void bind_cmap24(py::module_& m);           // the 24 plot colours
void bind_reference_template(py::module_& m);  // reference_s
void define_figsize(py::module_& m);        // mpl_figsize
void set_colour_cycle(py::module_& m);      // axes colour cycle from cmap24

// A4 landscape in inches, the default figure size.
inline const double kA4Width = 297 / 25.4;
inline const double kA4Height = 210 / 25.4;

// Sets the plotting library's figure size; shared with VelaDraw.figsize.
void set_figsize(py::object width, py::object height);

}  // namespace pelvaro::presets
