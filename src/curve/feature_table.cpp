// The per-cycle feature table of a batch: one curve of every cycle measured at
// the same cursor time and interval.
#include <array>
#include <string>

#include "curve/objects.hpp"
#include "ground/python.hpp"

namespace pelvaro::curve {

std::array<py::object, 3> unpack3(const py::object& values) {
    PyObject* it = PyObject_GetIter(values.ptr());
    if (it == nullptr) {
        PyTypeObject* type = Py_TYPE(values.ptr());
        if (PyErr_ExceptionMatches(PyExc_TypeError) && type->tp_iter == nullptr && !PySequence_Check(values.ptr())) {
            PyErr_Clear();
            throw py::type_error(std::string("cannot unpack non-iterable ") + type->tp_name + " object");
        }
        throw py::error_already_set();
    }
    auto iterator = py::reinterpret_steal<py::object>(it);
    std::array<py::object, 3> out;
    for (size_t i = 0; i < out.size(); ++i) {
        PyObject* item = PyIter_Next(iterator.ptr());
        if (item == nullptr) {
            if (PyErr_Occurred()) throw py::error_already_set();
            throw py::value_error("not enough values to unpack (expected 3, got " + std::to_string(i) + ")");
        }
        out[i] = py::reinterpret_steal<py::object>(item);
    }
    PyObject* extra = PyIter_Next(iterator.ptr());
    if (extra != nullptr) {
        Py_DECREF(extra);
        throw py::value_error("too many values to unpack (expected 3)");
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return out;
}

// Rows follow the batch's cycle list as the server returns it. The rows are
// collected and the table is made once, all of it floating point: the table
// that appending one row after another would give, at linear cost.
py::object geteovalues(py::object self, py::object channel_nr, py::object t, py::object fields) {
    py::list fixed;
    for (const char* name : {"CycleID", "CycleNr", "Result", "Seconds"}) fixed.append(name);
    py::object columns = fixed + fields;  // a list only: other sequences fail here
    py::object numbers = self.attr(interned("getcyclenrs"))();
    py::module_ pandas = py::module_::import("pandas");
    py::list rows;
    for (py::handle number : numbers) {
        py::object cycle = self.attr(interned("cycle"))(number);
        py::object curve = cycle.attr(interned("curve"))(channel_nr);
        if (t.is_none()) {
            curve.attr(interned("setcursorbyeo"))();
        } else {
            auto [t0, t1, t2] = unpack3(t);
            curve.attr(interned("setcursorx"))(t0);
            curve.attr(interned("setintervalx"))(t1, t2);
        }
        py::object seconds = curve.attr(interned("getseconds"))();
        py::object feature = curve.attr(interned("getfeature"))();
        py::object record = curve.attr(interned("record"));
        py::list row;
        row.append(curve.attr(interned("cycle_id")));
        row.append(py::int_(py::reinterpret_borrow<py::object>(number)));
        row.append(py::int_(record.attr(interned("TotalResult"))));
        row.append(seconds);
        py::object get = feature.attr(interned("get"));
        for (py::handle label : fields) row.append(py::float_(get(label)));
        rows.append(row);
    }
    if (rows.empty()) return pandas.attr(interned("DataFrame"))(py::arg("columns") = columns);
    return pandas.attr(interned("DataFrame"))(rows, py::arg("columns") = columns, py::arg("dtype") = "float64");
}

}  // namespace pelvaro::curve
