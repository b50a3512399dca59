// One thread at a time on something the whole process shares.
#pragma once

#include <pybind11/pybind11.h>

#include <pthread.h>

#include <mutex>
#include <new>

namespace py = pybind11;

namespace pelvaro {

// Held while one thread works on a shared thing; each `Shared` tag names one
// process-wide, re-entrant turn. A thread that has to wait lets go of the
// interpreter lock meanwhile, so the holder can finish.
//
// A child made by fork() has only the thread that forked: a turn that another
// thread held at that moment would never be given back, so in the child every
// turn starts free again.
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
        static const bool renewed_after_fork = pthread_atfork(nullptr, nullptr, &renew) == 0;
        (void)renewed_after_fork;
        return turns;
    }
    // In the child of a fork: the turn anew, held by no one.
    static void renew() { new (&mutex()) std::recursive_mutex(); }
};

}  // namespace pelvaro
