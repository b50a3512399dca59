// The information record of a curve: the facts of its order, article, batch,
// mold and device that the reference-curve file is filled from.
#include "database/statements.hpp"
#include "navigation/hub.hpp"
#include "ground/python.hpp"

namespace pelvaro::navigation {

using db::Stmt;

namespace {

// The record's text, one "Key = value" line at a time. A value that holds
// line breaks goes on over indented lines, which the INI reader joins back
// with line breaks: the value reads back whole instead of its later lines
// being taken for keys or sections of their own.
class Record {
public:
    void line(const char* pattern, py::handle value) {
        const std::string text = format(pattern, py::make_tuple(value)).cast<std::string>();
        for (char c : text) {
            text_ += c;
            if (c == '\n') text_ += "  ";
        }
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
    auto peak = unpack<2>(self.attr("getpeak")());
    record.line("YMax = %.2f", peak[0]);
    record.line("TimeatYMax = %.2f", peak[1]);
    record.line("ChannelNr = %d", self.attr("channel_nr"));

    py::object parser = module_attr("configparser").attr("ConfigParser")();
    parser.attr("read_string")(record.text());
    self.attr("info") = parser.attr("defaults")();
    return parser;
}

}  // namespace pelvaro::navigation
