// The encoding worker: runs one of the compressor's encoders on its own thread
// and owns the progress refresh thread of that encoding.
#pragma once

#include <QThread>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "../compression/uQuadTreeRD.h"
#include "uUpdateFormThread.h"

namespace vortanex {

class TFractalCompression;

class TEncodeThread : public QThread {
public:
    // Random Simple. Each constructor starts the refresh thread at once; the worker itself
    // starts with start().
    TEncodeThread(TFractalCompression& compression, std::uint16_t rSize, std::int32_t searchAttempts,
                  std::uint16_t lattice);
    // All Simple.
    TEncodeThread(TFractalCompression& compression, std::uint16_t rSize, double maxRmse, std::uint16_t lattice);
    // Quadtree; a level above 255 is a range error before any thread exists.
    TEncodeThread(TFractalCompression& compression, std::uint16_t quadMin, std::uint16_t quadMax, double quadRmse,
                  double blockRmse, std::uint16_t lattice);
    // Quadtree RD (rate-distortion optimised type 3 code).
    TEncodeThread(TFractalCompression& compression, const TQuadTreeRDParams& rdParams);
    ~TEncodeThread() override;

    // Ask the encoder to stop, end the refresh thread (its last steps run meanwhile), and
    // request this thread's end (the encoder itself only heeds the compressor's flag).
    void stopEncoding();
    // End and release the refresh thread, serving its last steps when called on the window's thread.
    void stopUpdateThread();

    // The refresh thread while it is kept, else null.
    [[nodiscard]] TUpdateFormThread* updateThread();
    // An encoder failure that found no refresh thread to report it (the user had stopped
    // the encoding meanwhile); read after the worker has ended.
    [[nodiscard]] const std::string& unreportedFailure() const { return m_UnreportedFailure; }

    std::uint8_t m_CompressionType = 0;
    TFractalCompression& m_Compression;
    std::uint16_t m_RSize = 0;
    std::int32_t m_SearchAttempts = 0;
    std::uint16_t m_Lattice = 0;
    double m_QuadRMSE = 0.0;
    double m_RMSE = 0.0;
    std::uint8_t m_QuadMin = 0;
    std::uint8_t m_QuadMax = 0;
    bool m_RD = false;  // Quadtree RD instead of Quadtree
    TQuadTreeRDParams m_RDParams;

protected:
    void run() override;

private:
    void startUpdateThread();

    // Serialises the worker's last word to the refresh thread with the window's release
    // of it, so the worker never signals a released object.
    std::mutex m_UpdateMutex;
    std::unique_ptr<TUpdateFormThread> m_UpdateThread;
    std::string m_UnreportedFailure;
};

} // namespace vortanex
