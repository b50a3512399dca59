/*
 * Binds the module's constants and sets up matplotlib defaults: the font, the figure size and a
 * 24-colour cycle. set_colour_cycle reads cmap24 from the module, so bind_cmap24 must run before
 * it.
 */
#include "pelvaro/presets.hpp"

#include <array>

namespace pelvaro::presets {

namespace {

constexpr std::array<const char*, 24> kCmap24 = {
    "#0080FF", "#FF0000", "#FF00FF", "#00FF00", "#9E009E", "#FF4D00", "#606000", "#00FFFF",
    "#3CB371", "#FA8072", "#6495ED", "#FF9E00", "#191970", "#006400", "#550304", "#5C5E94",
    "#0055A0", "#C80004", "#5E00DA", "#00C800", "#530056", "#C88300", "#BDBE00", "#00A7A7",
};

// The monitoring installation's reference-curve header. The stored text starts
// with a line break, which the load strips together with any trailing blanks.
constexpr const char* kReferenceTemplate = R"(
Quarnel Vela Reference Curve



Description,Values
OrderNr,{ordernr}
OrderName,{ordername}
ProductionStatusName,production
ProductionOrderCreator,Vela
ProductionOrderCreationTime,{productionordercreationtime}
ArticleNr,{articlenr}
ArticleDescription,{articledescription}
BatchNr,
BatchCreator,Vela
BatchCreationTime,{batchcreationtime}
BatchStatusName,started
NumberOfEO,0
XRangeBegin,0
XRangeEnd,{xrangeend}
XUnit,s
MoldNr,{moldnr}
MoldDescription,{molddescription}
VelaName,{velaname}
VelaSerialNr,{velaserialnr}
VelaIP,192.0.2.1
VelaTypeName,Vela Injection
VelaTypeVersion,V x.x.x
DBVersion,V 2.1.0
DBBuild,10
NumberOfCycles,1
GoodCycles,1
BadCycles,0




Remark,_
CycleNr,1
ChannelNr,{channelnr}
PartNumber,
Description,{description}
RangeYMin,0
RangeYMax,{rangeymax}
YMin,0.000000
TimeatYMin,0.000000
YMax,{ymax}
TimeatYMax,{timeatymax}
NumberOfPoints,{numberofpoints}
s,bar)";

py::object rc_params() { return py::module_::import("matplotlib").attr("rcParams"); }

// The given font becomes the only sans-serif choice; with unicode_minus off, axes draw minus signs
// with the plain hyphen character.
void mpl_font(py::object font) {
    py::object rc = rc_params();
    py::list fonts;
    fonts.append(font);
    rc["font.sans-serif"] = fonts;
    rc["axes.unicode_minus"] = false;
}

}  // namespace

void bind_today(py::module_& m) {
    // The date is read once at binding, so a process that runs past midnight keeps the date it
    // loaded on.
    m.attr("today") = py::module_::import("datetime").attr("date").attr("today")();
}

void bind_cluster_constants(py::module_& m) {
    m.attr("EPS") = 60;
    m.attr("MIN_SAMPLES") = 30;
    m.attr("MAX_SECONDS") = 600;
    // Splitting on whitespace gives the list ['Seconds', 'Ypeak', 'Pchip', 'CIntegral'].
    m.attr("_fields") = py::str("Seconds Ypeak Pchip CIntegral").attr("split")();
}

void define_font(py::module_& m) {
    m.attr("font_chinese") = "Microsoft YaHei";
    // The default is taken from font_chinese when mpl_font is defined; rebinding font_chinese
    // afterwards leaves the default as it was.
    m.def("mpl_font", &mpl_font, py::arg("font") = m.attr("font_chinese"));
}

void bind_cmap24(py::module_& m) {
    py::tuple colours(kCmap24.size());
    for (size_t i = 0; i < kCmap24.size(); ++i) colours[i] = kCmap24[i];
    m.attr("cmap24") = colours;
}

// strip drops the leading line break and any trailing whitespace, so the text starts with its
// title line.
void bind_reference_template(py::module_& m) { m.attr("reference_s") = py::str(kReferenceTemplate).attr("strip")(); }

void set_figsize(py::object width, py::object height) { rc_params()["figure.figsize"] = py::make_tuple(width, height); }

void define_figsize(py::module_& m) {
    // The defaults are 297/25.4 ≈ 11.69 by 210/25.4 ≈ 8.27 inches.
    m.def("mpl_figsize", &set_figsize, py::arg("width") = kA4Width, py::arg("height") = kA4Height);
}

void set_colour_cycle(py::module_& m) {
    // cycler repeats the list, so the 25th line of an axes takes the first colour again.
    py::object cycle = py::module_::import("cycler").attr("cycler")("color", m.attr("cmap24"));
    py::module_::import("matplotlib.pyplot").attr("rc")("axes", py::arg("prop_cycle") = cycle);
}

}  // namespace pelvaro::presets
