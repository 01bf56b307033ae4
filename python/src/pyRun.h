// Long engine work run from Python: on a thread of its own with the GIL released, while the
// calling thread keeps Ctrl+C and the caller's progress callback working.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>

namespace vortanex::python {

namespace py = pybind11;

struct TStoppableJob {
    std::function<void()> run;        // the work; touches nothing of Python
    std::function<void()> stop;       // asks run() to end soon (thread-safe)
    std::function<double()> progress; // 0 .. 1 (thread-safe); empty when nothing reports
    const char* what = "the work";    // "the encoding", for the message of a stop
};

// Run the job and wait for it. Every 50 ms the calling thread takes the GIL to handle
// pending signals and to call `callback(fraction)` when it is not None. A signal handler
// that raises (KeyboardInterrupt), a callback that raises, or one that returns False (any
// false value but None) stops the job; it is joined, whatever happened, before this
// returns. Then the signal's or the callback's exception propagates, or vortanex.Stopped
// after a False, or the job's own exception; after a job that ends normally the callback
// is called once more with 1.0.
void runStoppable(const TStoppableJob& job, const py::object& callback);

} // namespace vortanex::python
