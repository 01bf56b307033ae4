/*
 * Runs one indexed job at a time on a fixed set of helper threads, with the calling thread working
 * alongside. forEach publishes the job and raises a generation number; helpers notice the change
 * and draw indices from a shared counter until it passes the count. The last helper to finish
 * releases the caller. Both sides poll briefly before sleeping. Calls on one team must not
 * overlap, since they share the job fields.
 */
#include "uParallelSearch.h"

#include <system_error>

#include "image/uCores.h"

namespace vortanex {

TWorkerTeam::TWorkerTeam(unsigned threads) {
    for (unsigned worker = 1; worker < threads; ++worker) {
        try {
            m_Helpers.emplace_back([this, worker] { helperLoop(worker); });
        } catch (const std::system_error&) {
            break; // fewer threads, same results
        }
    }
}

namespace {

// About 50..150 microseconds of polling before a thread goes to sleep.
constexpr int SpinRounds = 2000;

void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Polls `ready` up to SpinRounds times; true as soon as it holds.
template <typename Ready>
bool spinUntil(Ready ready) {
    for (int round = 0; round < SpinRounds; ++round) {
        if (ready()) return true;
        spinPause();
    }
    return false;
}

} // namespace

void TWorkerTeam::join() {
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_Quit.store(true);
    }
    m_Start.notify_all();
    for (auto& helper : m_Helpers) helper.join();
    m_Helpers.clear();
}

void TWorkerTeam::forEach(std::size_t count, const TJob& job) {
    if (m_Helpers.empty()) {
        for (std::size_t k = 0; k < count; ++k) job(k, 0);
        return;
    }
    {
        // Held so that a helper between its last check and its sleep cannot miss the notification.
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_Job = &job;
        m_Count = count;
        m_Next.store(0);
        // Counts every helper, even one that will draw no index, so the job outlives its last
        // reader.
        m_Busy.store(m_Helpers.size());
        m_Generation.fetch_add(1, std::memory_order_release);
    }
    m_Start.notify_all();
    work(0);
    const auto finished = [this] { return m_Busy.load(std::memory_order_acquire) == 0; };
    if (!spinUntil(finished)) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Done.wait(lock, finished);
    }
    m_Job = nullptr;
}

void TWorkerTeam::work(unsigned worker) {
    // With 3 indices and 2 threads, m_Next ends at 5: each thread draws one index too many and
    // stops.
    for (std::size_t k = m_Next.fetch_add(1); k < m_Count; k = m_Next.fetch_add(1)) (*m_Job)(k, worker);
}

void TWorkerTeam::helperLoop(unsigned worker) {
    // A helper that starts late still sees generation 1 as new and joins the first job.
    std::uint64_t seen = 0;
    const auto handedOut = [&] { return m_Quit.load() || m_Generation.load(std::memory_order_acquire) != seen; };
    for (;;) {
        if (!spinUntil(handedOut)) {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Start.wait(lock, handedOut);
        }
        if (m_Quit.load()) return;
        seen = m_Generation.load(std::memory_order_acquire);
        work(worker);
        if (m_Busy.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            const std::lock_guard<std::mutex> lock(m_Mutex);
            m_Done.notify_one();
        }
    }
}

unsigned resolveEncoderThreads(unsigned requested) {
    if (requested != 0) return requested;
    return usableCores();
}

} // namespace vortanex
