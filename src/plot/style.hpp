// The plotting presets the module sets at load: the Chinese font, the 24 plot
// colours, the A4 landscape figure size and the axes colour cycle.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace pelvaro::plot {

void define_font(py::module_& m);       // font_chinese, mpl_font
void bind_cmap24(py::module_& m);       // the 24 plot colours
void define_figsize(py::module_& m);    // mpl_figsize
void set_colour_cycle(py::module_& m);  // axes colour cycle from cmap24

// A4 landscape in inches, the default figure size.
inline const double kA4Width = 297 / 25.4;
inline const double kA4Height = 210 / 25.4;

// Sets the plotting library's figure size; module function `mpl_figsize`, and
// VelaDraw.figsize.
void mpl_figsize(py::object width, py::object height);

}  // namespace pelvaro::plot
