// Labels of a result's axis. Every result gets an Index of its own, with a
// label array of its own: a script that changes one result's labels or names,
// in place or not, changes no other result. What is kept between calls is the
// recipe, never anything handed out: the labels as an array, copied for each
// new Index.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <vector>

namespace py = pybind11;

namespace pelvaro::db {

// Notes the module's `pd.Index` as bound at load: only Index objects that this
// class makes are made again from a copy of their label array.
void keep_index_class();

// A fixed sequence of text labels.
class Labels {
public:
    Labels(std::initializer_list<const char*> labels) : labels_(labels) {}

    size_t size() const { return labels_.size(); }

    // A new Index of the labels, as the module's bound `pd.Index` makes it
    // from the list of them (object dtype, no name). While that name holds the
    // class of the load, later ones are made from a fresh copy of the first
    // one's label array, as pandas makes a deep copy of an Index; any other
    // `Index` is called every time.
    py::object index() const;

private:
    std::vector<const char*> labels_;
    mutable PyObject* prepared_ = nullptr;  // never released: see labels.cpp
};

// A new Index of `names`, as the bound `pd.Index(names)` makes it; made from a
// fresh copy of the label array of the last texts prepared when `names` are
// those texts and that name holds the class of the load.
py::object index_of(const py::list& names);

}  // namespace pelvaro::db
