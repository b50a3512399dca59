// EO: control limits and capability indices of one evaluation object over a sample.
#include "ground/python.hpp"
#include "report/eo.hpp"

namespace pelvaro::report {

void create_eo(py::module_& m) {
    const auto none = py::none();
    ClassBuilder c("EO", {},
                   "EO(tolerance=None, sigma=None, ma=None)\n--\n\n"
                   "Control limits and capability (CP, CPK) of one evaluation object over a sample of feature "
                   "values.\nEO()(sample) sets the whole-number limits ya and yb and returns the EO; mean and sd "
                   "are the sample's own mean() and std() (n - 1 for a pandas Series, n for a NumPy array).");
    c.value("TOLERANCE", py::float_(0.1)).value("SIGMA", py::int_(3)).value("MA", py::int_(0));
    c.init(&EO_init,
           "__init__(self, tolerance=None, sigma=None, ma=None)\n--\n\n"
           "An EO without a sample; a value that is None or 0 takes the class value TOLERANCE (0.1), SIGMA (3) "
           "or MA (0).",
           py::arg("tolerance") = none, py::arg("sigma") = none, py::arg("ma") = none)
        .method("__call__", &EO_call, py::arg("data"),
                "__call__(self, data)\n--\n\n"
                "Takes the sample data (NumPy array or pandas Series of numbers), sets ya and yb from getlimit() "
                "and returns this EO.\nValueError when the sample gives no finite mean and sd (no values, one "
                "value in a Series, NaN or inf).")
        .method("getlimit", &getlimit, py::arg("tolerance") = none, py::arg("sigma") = none, py::arg("ma") = none,
                "getlimit(self, tolerance=None, sigma=None, ma=None)\n--\n\n"
                "The limits (ya, yb) rounded to whole numbers: mean -/+ (mean*tolerance + sd*sigma + mean*0.01), "
                "plus ma; None takes the EO's own value. Stores nothing.")
        .method("getcpk", &getcpk, py::arg("ya") = none, py::arg("yb") = none,
                "getcpk(self, ya=None, yb=None)\n--\n\n"
                "CPK of the sample: min(yb - mean, mean - ya) / (3 sd); None takes the EO's ya or yb.\n"
                "AttributeError before the EO was called on a sample.")
        .method("getcp", &getcp, py::arg("ya") = none, py::arg("yb") = none,
                "getcp(self, ya=None, yb=None)\n--\n\n"
                "CP of the sample: (yb - ya) / (6 sd); None takes the EO's ya or yb.\n"
                "AttributeError before the EO was called on a sample.")
        .method("getabstolerance", &getabstolerance,
                "getabstolerance(self)\n--\n\nHalf the width of the limits, (yb - ya) / 2.")
        .method("getcenter", &getcenter, "getcenter(self)\n--\n\nThe middle of the limits, (ya + yb) / 2.")
        .method("getcl", &getcl, "getcl(self)\n--\n\nThe centre line without the shift: center - ma.")
        .property("abstolerance", &abstolerance, "Half the width of the limits, (yb - ya) / 2, as getabstolerance().")
        .property("center", &center, "The middle of the limits, (ya + yb) / 2, as getcenter().")
        .method("getk", &getk,
                "getk(self)\n--\n\n"
                "The shift as a share of the half width: ma / abstolerance (ZeroDivisionError for equal limits).");
    c.bind(m);
}

}  // namespace pelvaro::report
