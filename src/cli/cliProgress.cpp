/*
 * Runs a job on a second thread while the calling thread wakes at intervals to redraw a bar on
 * stderr. The threads share a done flag under a mutex and an exception pointer, read only after
 * the join. The progress and status functions are called while the job runs, so they must allow
 * that.
 */
#include "cliProgress.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "image/uNumeric.h"

namespace vortanex::cli {

namespace {

constexpr int BarWidth = 30;
constexpr auto PollInterval = std::chrono::milliseconds(100);

void drawBar(double progress, const std::string& status) {
    const auto percent = static_cast<int>(roundHalfEven(progress * 100.0));
    // Division rounds down, so 50 gives 15 marks and 99 gives 29; only 100 fills the bar.
    const int filled = percent * BarWidth / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(BarWidth - filled), '-');
    // \r returns to the line's start, ESC[K clears what a longer status left behind.
    std::fprintf(stderr, "\r[%s] %3d%%  %s\033[K", bar.c_str(), percent, status.c_str());
    std::fflush(stderr);
}

} // namespace

void runWithProgress(const TFractalCompression& compression, const std::function<void()>& job) {
    runWithProgress([&] { return compression.progress(); }, [&] { return compression.status(); }, job);
}

void runWithProgress(const std::function<double()>& progress, const std::function<std::string()>& status,
                     const std::function<void()>& job) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr failure;

    std::thread worker([&] {
        try {
            job();
        } catch (...) {
            // An exception leaving the thread's function would end the process, so it is carried
            // over.
            failure = std::current_exception();
        }
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_one();
    });

    const bool showBar = isatty(STDERR_FILENO) != 0;
    {
        std::unique_lock lock(mutex);
        // The predicate also covers a job that finished before this wait began.
        while (!finished.wait_for(lock, PollInterval, [&] { return done; }))
            if (showBar) drawBar(progress(), status());
    }
    worker.join();
    if (showBar) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    if (failure) std::rethrow_exception(failure);
}

} // namespace vortanex::cli
