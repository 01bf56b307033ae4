#include "uDecodeThread.h"

#include <exception>

#include "../compression/uFractalCompression.h"

namespace vortanex {

void TDecodeThread::run() {
    try {
        m_Decoded = m_Compression.decode(m_Pixels, m_Iterations, m_Zoom);
    } catch (const std::exception& error) {
        m_Failure = error.what();
    } catch (...) {
        m_Failure = "the decoding failed";
    }
}

} // namespace vortanex
