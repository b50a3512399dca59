// One thread at a time on a shared cursor.
#pragma once

#include <pybind11/pybind11.h>

#include <mutex>

namespace py = pybind11;

namespace pelvaro::db {

// Held while a statement runs on a cursor that objects share and its rows are
// read, so that a statement of another thread cannot replace the result in
// between: the database clients' cursors are not made for two threads at
// once (the embedded client fails or crashes when one thread executes while
// another steps through the rows). A thread that has to wait lets go of the
// interpreter lock meanwhile, so the holder can finish.
class CursorTurn {
public:
    CursorTurn() {
        if (!mutex().try_lock()) {
            py::gil_scoped_release released;
            mutex().lock();
        }
    }
    ~CursorTurn() { mutex().unlock(); }
    CursorTurn(const CursorTurn&) = delete;
    CursorTurn& operator=(const CursorTurn&) = delete;

private:
    static std::recursive_mutex& mutex() {
        static std::recursive_mutex turns;
        return turns;
    }
};

}  // namespace pelvaro::db
