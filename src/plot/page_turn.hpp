// One thread at a time on pyplot's current figure.
#pragma once

#include <pybind11/pybind11.h>

#include <mutex>

namespace py = pybind11;

namespace pelvaro::plot {

// Held while a page is composed on pyplot's current figure and written to its
// file, and while the files are opened and closed: pyplot keeps one current
// figure for the whole process, so two threads composing at once would mix
// their pages. A thread that has to wait lets go of the interpreter lock
// meanwhile, so the holder can finish. Re-entrant: a page operation may call
// another. Always taken before the shared-cursor turn (pages run statements),
// never while holding it.
class PageTurn {
public:
    PageTurn() {
        if (!mutex().try_lock()) {
            py::gil_scoped_release released;
            mutex().lock();
        }
    }
    ~PageTurn() { mutex().unlock(); }
    PageTurn(const PageTurn&) = delete;
    PageTurn& operator=(const PageTurn&) = delete;

private:
    static std::recursive_mutex& mutex() {
        static std::recursive_mutex turns;
        return turns;
    }
};

}  // namespace pelvaro::plot
