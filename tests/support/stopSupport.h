// Stopping an encoding while it runs, as the window's stop button does.
#pragma once

#include <atomic>
#include <thread>

#include "compression/uFractalCompression.h"

namespace vortanex::test {

// Runs encode() on a thread, asks `c` to stop once its progress shows a committed block,
// and waits for the thread. The progress is back at 0 once a run has ended, so a run
// that ends first is not waited for for ever: the stop then comes too late, and whatever
// the caller checks next fails (or it tries again).
template <typename Encode>
void stopOnceUnderway(TFractalCompression& c, Encode encode) {
    std::atomic<bool> ended{false};
    std::thread worker([&] {
        encode();
        ended.store(true);
    });
    while (c.progress() == 0.0 && !ended.load()) std::this_thread::yield();
    c.requestStop();
    worker.join();
}

} // namespace vortanex::test
