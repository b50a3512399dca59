// The reference-curve file of a curve: the monitoring installation's header
// filled from the information record, then the curve's points.
#include <vector>

#include "ground/files.hpp"
#include "ground/python.hpp"
#include "navigation/hub.hpp"

namespace pelvaro::navigation {

namespace {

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

// A line break of any kind: the ones Python's splitlines knows.
bool line_break(Py_UCS4 c) {
    return c == '\n' || c == '\r' || c == '\v' || c == '\f' || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

// `text` on one line: every line break (CR LF counting as one) becomes one space.
py::str one_line(const py::str& text) {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(text.ptr());
    std::vector<Py_UCS4> out;
    out.reserve(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        const Py_UCS4 c = PyUnicode_READ_CHAR(text.ptr(), i);
        if (c == '\r' && i + 1 < n && PyUnicode_READ_CHAR(text.ptr(), i + 1) == '\n') ++i;
        out.push_back(line_break(c) ? ' ' : c);
    }
    return steal(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, out.data(), static_cast<Py_ssize_t>(out.size())));
}

}  // namespace

void bind_reference_template(py::module_& m) { m.attr("reference_s") = py::str(kReferenceTemplate).attr("strip")(); }

py::object get_reference(py::object self, py::object job) {
    // The information record keeps a multi-line value over continuation lines;
    // the installation reads one key per line, so each value goes on one line.
    py::dict info;
    for (auto [key, value] : py::dict(self.attr("get_information")().attr("defaults")()))
        info[key] = py::isinstance<py::str>(value) ? one_line(py::reinterpret_borrow<py::str>(value)) : value;
    std::string text = module_attr("reference_s").attr("format_map")(info).cast<std::string>();
    text += '\n';
    text += reference_point_lines(self.attr("getdata")());
    py::object jobname = self.attr("getjobname")();
    py::list parts;
    for (py::object part : {job, jobname})
        if (truthy(part)) parts.append(py::str(part));
    return py::make_tuple(text, py::str("-").attr("join")(parts));
}

void save_reference(py::object self, py::object path, py::object job) {
    py::tuple reference = self.attr("get_reference")(job);
    py::str file_name = checked_file_name(reference[1]) + py::str(".csv");
    py::object directory = truthy(path) ? path : module_attr("os").attr("getcwd")();
    make_folders(directory);
    py::object target = module_attr("os").attr("path").attr("join")(directory, file_name);
    // Text in the default encoding, as a file opened for writing by name would take it.
    write_whole_file(
        target, [&reference](const py::object& file) { file.attr("write")(reference[0]); }, "w");
}

}  // namespace pelvaro::navigation
