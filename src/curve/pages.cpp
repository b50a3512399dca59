#include "curve/objects.hpp"

#include "ground/figure.hpp"
#include "ground/python.hpp"
#include "plot/draw.hpp"
#include "plot/page_turn.hpp"

namespace pelvaro::curve {

void pdf_keypoints(py::object self, py::object path, py::object job, py::object tol, py::object pages,
                   py::object show) {
    plot::PageTurn turn;
    py::object pdf = self.attr("getpdfhandle")(path, job);
    py::object data = self.attr("getdata")();
    py::object plt = module_attr("plt");
    py::object ten = py::int_(10), zero = py::int_(0);
    for (py::handle page : builtin("range")(pages)) {
        py::object power = steal(PyNumber_Power(ten.ptr(), page.ptr(), Py_None));
        py::object tolerance = tol / power;
        plot::composing([&] {
            py::object points = self.attr("getkeypoints")(tolerance);
            plt.attr("plot")(data[py::str("X")], data[py::str("Y")], "-");
            plt.attr("plot")(points[py::str("X")], points[py::str("Y")], "o");
            if (zero.equal(page) && truthy(show)) self.attr("printpoints")(points);
            pdf.attr("savefig")();
        });
        clear_page();
    }
}

void save(py::object cls) {
    cls.attr("save_pdf")();
    cls.attr("save_xlsx")();
}

}  // namespace pelvaro::curve
