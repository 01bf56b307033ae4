// Range loops on every core with the results of a sequential loop: range blocks are
// searched ahead in parallel and their results committed strictly in list order on the
// encoding thread, so the code, the progress values, the stop point and the random
// draws are exactly those of a loop that searches one block after the other.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "model/uBlock.h"

namespace vortanex {

// Workers' scratch buffers sit this far apart, so that two cores never write one cache
// line (two lines, since the prefetcher fetches lines in pairs).
inline constexpr std::size_t CacheLine = 128;

// An allocator for a worker's growing scratch: whole, aligned runs of CacheLine bytes, so
// that the buffer shares no line with the heap block before or after it. The command
// line keeps one heap for every thread (M_ARENA_MAX 1), where two workers' buffers
// allocated one after the other would otherwise sit side by side; on two cores that
// cost a Quadtree RD search a quarter of its time.
template <typename T>
struct TLineAllocator {
    using value_type = T;

    TLineAllocator() = default;
    template <typename U>
    explicit TLineAllocator(const TLineAllocator<U>&) {}

    T* allocate(std::size_t n) {
        if (n > (std::numeric_limits<std::size_t>::max() - CacheLine) / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = (n * sizeof(T) + CacheLine - 1) / CacheLine * CacheLine;
        return static_cast<T*>(::operator new (bytes, std::align_val_t{CacheLine}));
    }
    void deallocate(T* p, std::size_t) { ::operator delete (p, std::align_val_t{CacheLine}); }
    friend bool operator==(const TLineAllocator&, const TLineAllocator&) { return true; }
    friend bool operator!=(const TLineAllocator&, const TLineAllocator&) { return false; }
};

// A worker's scratch vector (see TLineAllocator).
template <typename T>
using TLineVector = std::vector<T, TLineAllocator<T>>;

// One worker's object on lines of its own, for a vector of them indexed by worker: the
// objects' own fields (a scratch vector's end, a counter) are written as the workers run,
// and side by side two workers would pass those lines between their cores at every write.
template <typename T>
struct alignas(CacheLine) TWorkerSlot {
    T value;
};

// The threads of one encoding call: the calling thread is worker 0, the team owns
// threads - 1 helpers and joins them in join() or its destructor.
class TWorkerTeam {
public:
    using TJob = std::function<void(std::size_t index, unsigned worker)>;

    // A helper that cannot be started leaves the team smaller; the results do not
    // depend on the number of threads.
    explicit TWorkerTeam(unsigned threads);
    ~TWorkerTeam() { join(); }
    TWorkerTeam(const TWorkerTeam&) = delete;
    TWorkerTeam& operator=(const TWorkerTeam&) = delete;

    [[nodiscard]] unsigned size() const { return static_cast<unsigned>(m_Helpers.size()) + 1u; }
    // Calls job(k, worker) once for every k in 0..count-1, spread over the team with the
    // caller taking part, and returns when every call has ended. `job` must not throw.
    void forEach(std::size_t count, const TJob& job);
    // Ends and joins the helpers; later forEach calls run on the caller alone.
    void join();

private:
    void helperLoop(unsigned worker);
    void work(unsigned worker);

    std::vector<std::thread> m_Helpers;
    // A job is handed out and its end awaited by spinning a little first: encoders hand out
    // thousands of short jobs, and waking a sleeping thread can take longer than a job.
    // The mutex and the condition variables are for the sleeping side only.
    std::mutex m_Mutex;
    std::condition_variable m_Start;
    std::condition_variable m_Done;
    const TJob* m_Job = nullptr;
    std::size_t m_Count = 0;
    std::atomic<std::size_t> m_Next{0};
    std::atomic<std::size_t> m_Busy{0};         // helpers still working on the current job
    std::atomic<std::uint64_t> m_Generation{0}; // counts the jobs handed out
    std::atomic<bool> m_Quit{false};
};

// The thread count of an encoding: `requested`, or for 0 every core the process may run on
// (usableCores).
unsigned resolveEncoderThreads(unsigned requested);

// A stand-in for a range block that a worker searches, so that a speculative search
// writes nothing shared: only its own copy's cached sums and orientation.
inline TRangeBlock searchCopyOf(const TRangeBlock& block) { return TRangeBlock(block.m_X, block.m_Y, block.m_Size); }

// What a committed search leaves in its range block besides the transformation: the
// cached sums and orientation that the search filled in its copy.
inline void keepSearchedFields(TRangeBlock& block, const TRangeBlock& searched) {
    block.m_Sum = searched.m_Sum;
    block.m_SumSq = searched.m_SumSq;
    block.m_SumsValid = searched.m_SumsValid;
    block.m_Orientation = searched.m_Orientation;
}

// One block's speculative search: its result, the exception it threw, or neither when
// it was skipped because a stop had already been requested.
template <typename Result>
struct TSearchOutcome {
    std::optional<Result> value;
    std::exception_ptr error;

    // The result; the search's exception is thrown here, at the block's turn.
    Result take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};

namespace detail {
// The stop flag of the speculative search running on this thread, if any.
inline thread_local const std::atomic<bool>* t_SpeculativeStop = nullptr;
} // namespace detail

// True when the search running on this thread was started ahead of its turn and a stop
// has been requested since: its result will be discarded, so a long search (thousands of
// trials per block) may end at once with any result. Always false for a block's search
// at its turn, which a stop never cuts short.
inline bool searchAbandoned() {
    const std::atomic<bool>* stop = detail::t_SpeculativeStop;
    return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// Blocks searched ahead per thread: enough to keep every core busy between two commit
// phases; a stop skips the searches not yet begun, so it costs at most one block each.
inline constexpr std::size_t SearchAheadPerThread = 32;

// The range loop of an encoder. While block i exists (blockCount(), which commits may
// raise) and no stop is requested, block i's result is committed:
//   search(index, worker) -> Result  runs on any thread; reads shared data only and
//                                    writes only the scratch of `worker`;
//   commit(index, TSearchOutcome<Result>&)  runs on the calling thread, in list order.
// The stop flag is polled before every commit as a sequential loop polls it before
// every search, so a stop discards the speculative results of that block and the later
// ones. A batch takes only blocks already in the list, so blocks that a commit appends
// are searched in a later batch, in their list order. When a commit throws (a search's
// exception is re-thrown by take() at its block's turn) the helpers are joined first.
template <typename Result, typename Count, typename Search, typename Commit>
void searchInListOrder(TWorkerTeam& team, const std::atomic<bool>& stop, Count blockCount, Search search,
                       Commit commit) {
    const std::size_t batchLimit = team.size() == 1 ? 1 : team.size() * SearchAheadPerThread;
    std::vector<TSearchOutcome<Result>> outcomes;
    try {
        std::size_t i = 0;
        while (i < blockCount() && !stop.load()) {
            const std::size_t first = i;
            const std::size_t end = std::min(blockCount(), first + batchLimit);
            outcomes.clear();
            outcomes.resize(end - first);
            team.forEach(end - first, [&](std::size_t k, unsigned worker) {
                // The batch's first block has begun for the poll above, so it is always searched.
                if (k > 0 && stop.load()) return;
                detail::t_SpeculativeStop = k > 0 ? &stop : nullptr;
                try {
                    outcomes[k].value.emplace(search(first + k, worker));
                    // A search that may have been abandoned is dropped, never committed.
                    if (k > 0 && stop.load()) outcomes[k].value.reset();
                } catch (...) {
                    outcomes[k].error = std::current_exception();
                }
                detail::t_SpeculativeStop = nullptr;
            });
            for (; i < end; ++i) {
                if (i > first && stop.load()) return;
                TSearchOutcome<Result>& outcome = outcomes[i - first];
                // A skipped search is committed only if the flag was seen set and then
                // clear again, which no encoding does; search it here all the same.
                if (!outcome.value && !outcome.error) outcome.value.emplace(search(i, 0));
                commit(i, outcome);
            }
        }
    } catch (...) {
        team.join();
        throw;
    }
}

} // namespace vortanex
