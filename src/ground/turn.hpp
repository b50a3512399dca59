// One thread at a time on something the whole process shares.
#pragma once

#include <pybind11/pybind11.h>

#include <mutex>

namespace py = pybind11;

namespace pelvaro {

// Held while one thread works on a shared thing; each `Shared` tag names one
// process-wide, re-entrant turn. A thread that has to wait lets go of the
// interpreter lock meanwhile, so the holder can finish.
template <typename Shared>
class Turn {
public:
    Turn() {
        if (!mutex().try_lock()) {
            py::gil_scoped_release released;
            mutex().lock();
        }
    }
    ~Turn() { mutex().unlock(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    static std::recursive_mutex& mutex() {
        static std::recursive_mutex turns;
        return turns;
    }
};

}  // namespace pelvaro
