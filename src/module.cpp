// The pelvaro module: its load sequence, one step after another. A step that
// fails ends the load with its own error, and the module is not available.
#include <pybind11/pybind11.h>

#include "cluster/cluster.hpp"
#include "curve/objects.hpp"
#include "database/connection.hpp"
#include "database/labels.hpp"
#include "database/orvo.hpp"
#include "database/record_class.hpp"
#include "ground/python.hpp"
#include "navigation/hub.hpp"
#include "plot/draw.hpp"
#include "plot/style.hpp"
#include "report/eo.hpp"
#include "report/report.hpp"
#include "report/sheet.hpp"

namespace py = pybind11;

namespace {

// The names the module's operations use, in this order; the outside workbook
// writer comes last, so no connection is opened when it is missing.
void import_dependencies(py::module_& m) {
    const auto bind = [&m](const char* name, const char* module, const char* member = nullptr) {
        py::object value = py::module_::import(module);
        if (member && !py::hasattr(value, member)) {  // as `from module import member` fails
            PyErr_Format(PyExc_ImportError, "cannot import name '%s' from '%s'", member, module);
            throw py::error_already_set();
        }
        m.attr(name) = member ? value.attr(member) : value;
    };
    bind("os", "os");
    bind("sys", "sys");
    bind("io", "io");
    bind("datetime", "datetime");
    bind("xlsxwriter", "xlsxwriter");
    bind("contextlib", "contextlib");
    bind("contextmanager", "contextlib", "contextmanager");
    bind("configparser", "configparser");
    bind("pymssql", "pymssql");
    bind("np", "numpy");
    bind("pd", "pandas");
    bind("mpl", "matplotlib");
    bind("plt", "matplotlib.pyplot");
    bind("count", "itertools", "count");
    bind("cycler", "cycler", "cycler");
    bind("namedtuple", "collections", "namedtuple");
    bind("defaultdict", "collections", "defaultdict");
    bind("interpolate", "scipy.interpolate");
    bind("Line2D", "matplotlib.lines", "Line2D");
    bind("PdfPages", "matplotlib.backends.backend_pdf", "PdfPages");
    bind("measure", "skimage.measure");
    bind("DBSCAN", "sklearn.cluster", "DBSCAN");
    bind("excelwrite", "exceltools", "excelwrite");
}

constexpr const char* kModuleDoc =
    "Injection-moulding monitoring data for analysis scripts: production orders, batches, machine cycles, one "
    "curve per sensor channel (seconds against bar) and the evaluation objects of each batch.\n"
    "\n"
    "Importing the module reads ~/quarnel/quarnel.ini and connects to its host (127.0.0.1 when the file names "
    "none; a host 'sqlite:PATH' opens an SQLite file read-only), so the import needs a reachable database. "
    "Start with Orvo2005()(order_nr, batch_nr, cycle_nr, channel_nr) for one curve; help(pelvaro.VelaCurve) "
    "lists what a curve measures, draws and reports.";

void load(py::module_& m) {
    using namespace pelvaro;
    // Every function made during the load starts its docstring with its own
    // text signature (ground/python.hpp), so pybind11's generated one is off.
    py::options options;
    options.disable_function_signatures();
    m.doc() = kModuleDoc;
    set_module(m);
    import_dependencies(m);                     // 1
    db::keep_record_factory();                  //    the namedtuple whose record classes are copied
    db::keep_index_class();                     //    the Index whose label arrays are copied
    report::create_eo(m);                       // 2
    report::bind_today(m);                      // 3
    report::define_sheet_writers(m);            // 4: writeheader, writerow, eowrite
    cluster::bind_cluster_constants(m);         // 5
    cluster::define_cluster_functions(m);       // 6
    plot::define_font(m);                       // 7
    plot::bind_cmap24(m);                       // 8
    navigation::bind_reference_template(m);     // 9
    plot::define_figsize(m);                    // 10
    db::define_connection(m);                   //    connect, gethostbyconfig
    plot::set_colour_cycle(m);                  // 11
    db::create_orvo(m);                         // 12: opens the class-wide connection
    navigation::create_hub(m);                  // 13
    plot::create_pdf_pages();                   //    the PDF writer, not in the namespace
    plot::create_draw(m);                       // 14
    report::create_report(m);                   // 15
    curve::create_navigation_objects(m);        // 16
}

}  // namespace

// The module's entry point, written out rather than made by PYBIND11_MODULE so
// that a failing load step reaches the importing script with its own error
// instead of a generic ImportError.
extern "C" PYBIND11_EXPORT PyObject* PyInit_pelvaro() {
    PYBIND11_CHECK_PYTHON_VERSION
    PYBIND11_ENSURE_INTERNALS_READY
    static py::module_::module_def definition;
    py::module_ m = py::module_::create_extension_module("pelvaro", nullptr, &definition);
    try {
        load(m);
        return m.ptr();
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (const py::builtin_exception& e) {
        e.set_error();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
    }
    return nullptr;
}
