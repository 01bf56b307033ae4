#include "uParallelSearch.h"

#include <system_error>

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

void TWorkerTeam::join() {
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_Quit = true;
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
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_Job = &job;
        m_Count = count;
        m_Next.store(0);
        m_Busy = m_Helpers.size();
        ++m_Generation;
    }
    m_Start.notify_all();
    work(0);
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Done.wait(lock, [this] { return m_Busy == 0; });
    m_Job = nullptr;
}

void TWorkerTeam::work(unsigned worker) {
    for (std::size_t k = m_Next.fetch_add(1); k < m_Count; k = m_Next.fetch_add(1)) (*m_Job)(k, worker);
}

void TWorkerTeam::helperLoop(unsigned worker) {
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Start.wait(lock, [&] { return m_Quit || m_Generation != seen; });
            if (m_Quit) return;
            seen = m_Generation;
        }
        work(worker);
        {
            const std::lock_guard<std::mutex> lock(m_Mutex);
            if (--m_Busy == 0) m_Done.notify_one();
        }
    }
}

unsigned resolveEncoderThreads(unsigned requested) {
    if (requested != 0) return requested;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1u : cores;
}

} // namespace vortanex
