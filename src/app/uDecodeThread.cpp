/*
 * Runs one decode whose callback publishes the passes done and carries a cancel request back, and
 * stores an exception as text so that none leaves the thread.
 */
#include "uDecodeThread.h"

#include <exception>

#include "../compression/uFractalCompression.h"

namespace vortanex {

void TDecodeThread::run() {
    try {
        m_Decoded = m_Compression.decode(m_Pixels, m_Iterations, m_Zoom, [this](int pass, const TPixels&) {
            m_PassesDone.store(pass + 1);
            return !m_Cancelled.load();
        });
    } catch (const std::exception& error) {
        m_Failure = error.what();
    } catch (...) {
        m_Failure = "the decoding failed";
    }
}

} // namespace vortanex
