#include "pyRun.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "pyErrors.h"

namespace vortanex::python {

namespace {

// Short enough that Ctrl+C feels immediate, long enough that polling costs nothing: the
// encoders look at their stop flag before every range block.
constexpr auto PollInterval = std::chrono::milliseconds(50);

} // namespace

void runStoppable(const TStoppableJob& job, const py::object& callback) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr failure;
    std::optional<py::error_already_set> interruption; // a signal's or the callback's exception
    bool refused = false;                              // the callback returned False
    {
        py::gil_scoped_release release;
        std::thread worker([&] {
            try {
                job.run();
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard lock(mutex);
            done = true;
            finished.notify_one();
        });
        bool stopping = false;
        const auto stop = [&] {
            stopping = true;
            job.stop();
        };
        try {
            while (true) {
                {
                    std::unique_lock lock(mutex);
                    if (finished.wait_for(lock, PollInterval, [&] { return done; })) break;
                }
                if (stopping) continue;
                py::gil_scoped_acquire acquire;
                if (PyErr_CheckSignals() != 0) {
                    interruption.emplace();
                    stop();
                    continue;
                }
                if (callback.is_none()) continue;
                try {
                    // None goes on (a callback that only shows progress); False, numpy's
                    // False_ or anything else false stops.
                    const py::object answer = callback(job.progress ? job.progress() : 0.0);
                    if (!answer.is_none() && !py::bool_(answer)) {
                        refused = true;
                        stop();
                    }
                } catch (py::error_already_set& e) {
                    interruption.emplace(std::move(e));
                    stop();
                }
            }
        } catch (...) {
            // Nothing may leave while the worker still uses this frame.
            job.stop();
            worker.join();
            throw;
        }
        worker.join();
    }
    if (interruption) throw std::move(*interruption);
    if (refused)
        throw EStopped(std::string(job.what) + " was stopped: its progress callback returned False; nothing was kept");
    if (failure) std::rethrow_exception(failure);
    if (!callback.is_none()) callback(1.0);
}

} // namespace vortanex::python
