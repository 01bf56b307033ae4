/*
 * Runs work on its own thread and turns its value or exception into one result, sent by the
 * closing signal. Stopping is cooperative: a flag is set and the hook called, but nothing
 * interrupts the work. The polled variant adds a second thread, leaving the job's thread free to
 * report progress.
 */
#include "uBackgroundJob.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "image/uNumeric.h"

namespace vortanex {

TBackgroundJob::TBackgroundJob(TWork work, std::function<void()> onStop)
    : m_Work(std::move(work)), m_OnStop(std::move(onStop)) {
    // Queued delivery of the ended signal to another thread needs this type registered.
    qRegisterMetaType<TJobResult>();
}

TBackgroundJob::~TBackgroundJob() {
    // Must precede the wait, which otherwise lasts until the work finishes unasked.
    requestStop();
    wait();
}

void TBackgroundJob::requestStop() {
    m_StopRequested.store(true);
    if (m_OnStop) m_OnStop();
}

void TBackgroundJob::reportProgress(std::int64_t done, std::int64_t total, const std::string& status) {
    emit progressed(done, total, QString::fromStdString(status));
}

void TBackgroundJob::run() {
    TJobResult result;
    try {
        result = m_Work(*this);
    } catch (const std::exception& error) {
        result = TJobResult::failed(error.what());
    } catch (...) {
        result = TJobResult::failed("the background job failed");
    }
    emit ended(std::move(result));
}

TJobResult runPolled(TBackgroundJob& job, const std::function<TJobResult()>& work,
                     const std::function<std::pair<double, std::string>()>& poll) {
    TJobResult result;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread runner([&] {
        try {
            result = work();
        } catch (const std::exception& error) {
            result = TJobResult::failed(error.what());
        } catch (...) {
            result = TJobResult::failed("the background job failed");
        }
        std::lock_guard lock(mutex);
        done = true;
        ended.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        // The predicate catches an end signalled before this wait began, and ignores spurious
        // wakeups.
        while (!ended.wait_for(lock, std::chrono::milliseconds(200), [&done] { return done; })) {
            // Released so that a slow poll cannot hold up the runner setting its done flag.
            lock.unlock();
            const auto [fraction, status] = poll();
            // A fraction of 0.42 is reported as 42 of 100.
            job.reportProgress(static_cast<std::int64_t>(roundHalfEven(fraction * 100)), 100, status);
            lock.lock();
        }
    }
    runner.join();
    return result;
}

} // namespace vortanex
