// The DBSCAN vote over feature planes: a row belongs to the normal population
// only when it lies in cluster 0 of every plane.
#include "cluster/cluster.hpp"

#include "ground/python.hpp"

namespace pelvaro::cluster {

using namespace pybind11::literals;

namespace {

// Position of the x column among the voted columns. A name that is not among
// them fails with the table library's own KeyError.
py::object x_position(py::handle copy, const py::list& columns, py::handle x) {
    if (columns.contains(x)) return columns.attr("index")(x);
    return copy.attr("columns").attr("get_loc")(x);
}

}  // namespace

py::object all_rows() { return steal(PySlice_New(nullptr, nullptr, nullptr)); }

py::object restricted_copy(py::handle table, py::handle columns) {
    return table.attr("loc")[py::make_tuple(all_rows(), columns)].attr("copy")();
}

py::object make_search(py::handle eps, py::handle min_samples, py::handle metric) {
    return module_attr("DBSCAN")("eps"_a = eps, "min_samples"_a = min_samples, "metric"_a = metric);
}

py::object vote(py::handle copy, py::handle columns, py::handle x, py::handle search) {
    py::object np = module_attr("np");
    const py::list names(py::reinterpret_borrow<py::object>(columns));
    // Every row starts in the normal population; each plane can only take rows out.
    py::object in_all = np.attr("ones")(py::len(copy), "dtype"_a = "bool");
    if (names.size() > 1) {
        py::object xpos = x_position(copy, names, x);
        py::object iloc = copy.attr("iloc");
        for (size_t i = 1; i < names.size(); ++i) {
            py::list pair;
            pair.append(xpos);
            pair.append(py::int_(i));
            py::object plane = np.attr("array")(iloc[py::make_tuple(all_rows(), pair)]);
            py::object labels = search.attr("fit_predict")(plane);
            in_all = np.attr("logical_and")(in_all, np.attr("equal")(labels, 0));
        }
    }
    return np.attr("where")(in_all, 0, -1);
}

py::object retained(py::handle table, py::handle labels) {
    py::object mask = module_attr("np").attr("equal")(labels, 0);
    return table.attr("loc")[mask];
}

py::object dbscan3(py::object df, py::object, py::object eps, py::object min_samples, py::object metric) {
    py::object fields = module_attr("_fields");
    py::object copy = restricted_copy(df, fields);
    py::object search = make_search(eps, min_samples, metric);
    return retained(copy, vote(copy, fields, fields[py::int_(0)], search));
}

py::object dbscan_core(py::object dataframe, py::object, py::object eps, py::object min_samples,
                       py::object metric) {
    py::object fields = module_attr("_fields");
    py::object copy = restricted_copy(dataframe, fields);
    py::object search = make_search(eps, min_samples, metric);
    return retained(dataframe, vote(copy, fields, fields[py::int_(0)], search));
}

py::object cluster_dbscan3(py::object df, py::object fieldy, py::object fieldx, py::object fields) {
    if (fieldx.is_none()) fieldx = py::str("Seconds");
    py::list columns;
    if (!fields.is_none()) {
        columns = py::list(fields);
    } else {
        columns.append(fieldx);
        if (!columns.contains(fieldy)) columns.append(fieldy);
        py::object present = df.attr("columns");
        for (const char* feature : {"Ypeak", "Pchip", "CIntegral"}) {
            py::str name(feature);
            if (present.contains(name) && !columns.contains(name)) columns.append(name);
        }
    }
    py::object copy = restricted_copy(df, columns);
    py::object search = make_search(module_attr("EPS"), module_attr("MIN_SAMPLES"), py::str("euclidean"));
    return vote(copy, columns, fieldx, search);
}

}  // namespace pelvaro::cluster
