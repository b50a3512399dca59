// The reference-curve file of a curve: the monitoring installation's header
// filled from the information record, then the curve's points.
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

}  // namespace

void bind_reference_template(py::module_& m) { m.attr("reference_s") = py::str(kReferenceTemplate).attr("strip")(); }

py::object get_reference(py::object self, py::object job) {
    py::object info = self.attr("get_information")().attr("defaults")();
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
    write_whole_file(target, [&reference](const py::str& temporary) {
        py::object file = builtin("open")(temporary, "w+");
        try {
            file.attr("write")(reference[0]);
        } catch (py::error_already_set&) {
            try {
                file.attr("close")();
            } catch (py::error_already_set&) {  // the write's error is the one to report
            }
            throw;
        }
        file.attr("close")();
    });
}

}  // namespace pelvaro::navigation
