// A decoding run off the window's thread, for codes decoded so large that the window
// would freeze meanwhile. It reports the passes done and stops after the current pass
// when cancelled (its picture is then dropped).
#pragma once

#include <QThread>

#include <atomic>
#include <cstdint>
#include <string>

#include "../image/uMatrix.h"

namespace vortanex {

class TFractalCompression;

class TDecodeThread : public QThread {
public:
    TDecodeThread(const TFractalCompression& compression, std::uint8_t iterations, double zoom)
        : m_Compression(compression), m_Iterations(iterations), m_Zoom(zoom) {}
    ~TDecodeThread() override { wait(); }
    TDecodeThread(const TDecodeThread&) = delete;
    TDecodeThread& operator=(const TDecodeThread&) = delete;

    void cancel() { m_Cancelled.store(true); }
    [[nodiscard]] bool cancelled() const { return m_Cancelled.load(); }
    // Passes done so far, of iterations + 1.
    [[nodiscard]] int passesDone() const { return m_PassesDone.load(); }
    [[nodiscard]] int passes() const { return int{m_Iterations} + 1; }
    // Read after the thread has ended: whether the code was decoded, the decoded matrix
    // and the message of a failure (empty when none).
    [[nodiscard]] bool decoded() const { return m_Decoded; }
    [[nodiscard]] TPixels& pixels() { return m_Pixels; }
    [[nodiscard]] const std::string& failure() const { return m_Failure; }

protected:
    void run() override;

private:
    const TFractalCompression& m_Compression;
    std::uint8_t m_Iterations;
    double m_Zoom;
    std::atomic<bool> m_Cancelled{false};
    std::atomic<int> m_PassesDone{0};
    bool m_Decoded = false;
    TPixels m_Pixels;
    std::string m_Failure;
};

} // namespace vortanex
