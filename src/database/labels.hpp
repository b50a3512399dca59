// Labels of a result's axis, made into a pandas Index once and handed out to
// every result as a copy of its own: a script that renames one result's index
// renames no other.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <vector>

namespace py = pybind11;

namespace pelvaro::db {

// A fixed sequence of text labels.
class Labels {
public:
    Labels(std::initializer_list<const char*> labels) : labels_(labels) {}

    size_t size() const { return labels_.size(); }

    // A new Index of the labels, as pandas makes one from the list of them
    // (object dtype, no name): a shallow copy of the one prepared at first
    // use, sharing its values.
    py::object index() const;

private:
    std::vector<const char*> labels_;
    mutable PyObject* prepared_ = nullptr;  // never released
};

// A new Index of `names`, as `pd.Index(names)` makes it: a shallow copy of the
// one prepared for the same texts the last time.
py::object index_of(const py::list& names);

}  // namespace pelvaro::db
