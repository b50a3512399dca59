// The information record of a curve and the reference-curve file built on it.
#include "database/statements.hpp"
#include "navigation/hub.hpp"
#include "pelvaro/files.hpp"
#include "pelvaro/frame.hpp"

namespace pelvaro::navigation {

using db::Stmt;

namespace {

// The record's text, one "Key = value" line at a time.
class Record {
public:
    void line(const char* format, py::handle value) {
        text_ += py::str(format).attr("__mod__")(py::make_tuple(value)).cast<std::string>();
        text_ += '\n';
    }
    void heading(const char* text) { (text_ += text) += '\n'; }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// A stored time stamp to the whole second: "YYYY-MM-DD HH:MM:SS".
py::object to_second(py::handle time) { return py::str(time)[py::slice(0, 19, 1)]; }

}  // namespace

py::object get_information(py::object self) {
    py::object con = self.attr("con");
    Record record;
    py::object order_nr = self.attr("order_nr");
    record.heading("[DEFAULT]");
    record.line("host = %s", self.attr("orvo").attr("host"));
    record.line("OrderNr = %s", order_nr);
    record.line("OrderName = %s", self.attr("batch_nr"));

    db::Rows order_row = db::fetch(con, Stmt::OrderById, {self.attr("po_id")});
    record.line("ProductionOrderCreationTime = %s", to_second(order_row.value("GenerationTime")));
    py::object article_id = order_row.value("ArticleID");

    db::Rows article = db::fetch(con, Stmt::ArticleById, {article_id});
    record.line("ArticleNr = %s", article.value("ArticleNr"));
    record.line("ArticleDescription = %s", article.value("Description"));

    db::Rows batch_row = db::fetch(con, Stmt::BatchById, {self.attr("batch_id")});
    py::object xrange = batch_row.value("XRange");
    py::object vela_id = batch_row.value("VelaID");
    py::object mold_id = batch_row.value("MoldID");
    record.line("BatchCreationTime = %s", to_second(batch_row.value("GenerationTime")));
    record.line("XRangeEnd = %.2f", xrange);

    db::Rows mold = db::fetch(con, Stmt::MoldById, {mold_id});
    record.line("MoldNr = %s", mold.value("MoldNr"));
    record.line("MoldDescription = %s", mold.value("Description"));

    db::Rows device = db::fetch(con, Stmt::DeviceById, {vela_id});
    record.line("VelaName = %s", device.value("DeviceName"));
    record.line("VelaSerialNr = %s", device.value("SerialNr"));
    record.line("Description = %s", py::str(""));

    record.line("RangeYMax = %.2f", self.attr("getyrange")()[py::int_(0)]);
    record.line("NumberOfPoints = %d", py::int_(py::len(self.attr("getdata")())));
    py::tuple peak(self.attr("getpeak")());
    if (peak.size() != 2)
        throw py::value_error(peak.size() < 2 ? "not enough values to unpack (expected 2)"
                                              : "too many values to unpack (expected 2)");
    record.line("YMax = %.2f", peak[0]);
    record.line("TimeatYMax = %.2f", peak[1]);
    record.line("ChannelNr = %d", self.attr("channel_nr"));

    py::object parser = py::module_::import("configparser").attr("ConfigParser")();
    parser.attr("read_string")(record.text());
    self.attr("info") = parser.attr("defaults")();
    return parser;
}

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
    py::str file_name = files::checked_file_name(reference[1]) + py::str(".csv");
    py::object directory = truthy(path) ? path : py::module_::import("os").attr("getcwd")();
    files::make_folders(directory);
    py::object target = py::module_::import("os").attr("path").attr("join")(directory, file_name);
    files::write_whole_file(target, [&reference](const py::str& temporary) {
        py::object file = py::module_::import("builtins").attr("open")(temporary, "w+");
        try {
            file.attr("write")(reference[0]);
        } catch (py::error_already_set&) {
            file.attr("close")();
            throw;
        }
        file.attr("close")();
    });
}

}  // namespace pelvaro::navigation
