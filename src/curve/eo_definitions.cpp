// Evaluation-object definitions of the curve's batch and channel (table
// ProcessDataStatic) and their limits.
#include "curve/objects.hpp"
#include "ground/python.hpp"
#include "database/statements.hpp"

#include <string>
#include <utility>

namespace pelvaro::curve {

using db::Stmt;

namespace {

// "evaluation object 1 of type 12 (maximum window) not found for order
// 'M7-100', batch '1', channel 1": the definition a getter looked for.
db::Missing no_definition(py::object self, py::object eo_rtth_id, py::object eo_rtth_type) {
    return [=] {
        std::string type = "of any window type";
        if (!eo_rtth_type.is_none()) {
            type = "of type " + db::shown_number(eo_rtth_type);
            for (auto [number, name] : {std::pair{1, "Vt window"}, {12, "maximum window"}, {18, "integral window"},
                                        {1002, "level line"}})
                if (eo_rtth_type.equal(py::int_(number))) type += std::string(" (") + name + ")";
        }
        return "evaluation object " + db::shown_number(eo_rtth_id) + " " + type + " not found for order " +
               db::shown_text(self.attr("order_nr")) + ", batch " + db::shown_text(self.attr("batch_nr")) +
               ", channel " + db::shown_number(self.attr("channel_nr"));
    };
}

// Columns `a` and `b` of the first definition that the lookup finds; IndexError
// naming the definition when it finds none.
py::object first_pair(const py::object& self, const py::object& eo_rtth_id, const py::object& eo_rtth_type,
                      const char* a, const char* b) {
    py::object rows = self.attr("getprocessdatastaticid")(eo_rtth_id, eo_rtth_type);
    db::Missing missing = no_definition(self, eo_rtth_id, eo_rtth_type);
    py::object lower = db::scalar(rows, a, missing);
    py::object upper = db::scalar(rows, b, missing);
    return py::make_tuple(lower, upper);
}

}  // namespace

// Definitions of one number, of one type or, without a type, of every type
// below 1000 (the windows).
py::object getprocessdatastaticid(py::object self, py::object eo_rtth_id, py::object eo_rtth_type) {
    py::object con = self.attr("con");
    py::object batch_id = self.attr("batch_id");
    py::object channel_nr = self.attr("channel_nr");
    if (eo_rtth_type.is_none())
        return db::table(con, Stmt::EoWindowDefinition, {batch_id, channel_nr, eo_rtth_id});
    return db::table(con, Stmt::EoDefinition, {batch_id, channel_nr, eo_rtth_id, eo_rtth_type});
}

py::object geteomax(py::object self, py::object eo_rtth_id, py::object eo_rtth_type) {
    return first_pair(self, eo_rtth_id, eo_rtth_type, "Y1", "Y2");
}

py::object geteovt(py::object self, py::object eo_rtth_id, py::object eo_rtth_type) {
    return first_pair(self, eo_rtth_id, eo_rtth_type, "Y1", "Y2");
}

py::object geteointegral(py::object self, py::object eo_rtth_id, py::object eo_rtth_type) {
    return first_pair(self, eo_rtth_id, eo_rtth_type, "Limit1", "Limit2");
}

py::object geteoht(py::object self, py::object eo_rtth_id, py::object eo_rtth_type) {
    py::object rows = self.attr("getprocessdatastaticid")(eo_rtth_id, eo_rtth_type);
    return db::scalar(rows, "Y1", no_definition(self, eo_rtth_id, eo_rtth_type));
}

// Limits of the maximum, Vt and integral windows that the batch and channel
// define, with their labels; a window without a definition is left out.
py::object geteos(py::object self) {
    static constexpr struct {
        const char* getter;
        const char* label;
    } windows[] = {{"geteomax", "最大值"}, {"geteovt", "垂直阈值"}, {"geteointegral", "积分值"}};
    py::list eos;
    py::list names;
    for (const auto& window : windows) {
        py::object getter = self.attr(window.getter);
        try {
            eos.append(getter());
            names.append(py::str(window.label));
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_IndexError)) throw;
        }
    }
    return py::make_tuple(eos, names);
}

}  // namespace pelvaro::curve
