// The encoding worker: runs one of the compressor's encoders on its own thread
// and owns the progress refresh thread of that encoding.
#pragma once

#include <QThread>

#include <memory>
#include <mutex>
#include <string>

#include "compression/uMethodRegistry.h"
#include "uUpdateFormThread.h"

namespace vortanex {

class TFractalCompression;

class TEncodeThread : public QThread {
public:
    // Runs the method of `values` with them (the encoder refuses what it cannot run, as
    // when called directly). Starts the refresh thread at once; the worker itself starts
    // with start().
    TEncodeThread(TFractalCompression& compression, TMethodValues values);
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

    // The method and values the worker encodes with.
    [[nodiscard]] const TMethodValues& values() const { return m_Values; }

    TFractalCompression& m_Compression;

protected:
    void run() override;

private:
    void startUpdateThread();

    TMethodValues m_Values;

    // Serialises the worker's last word to the refresh thread with the window's release
    // of it, so the worker never signals a released object.
    std::mutex m_UpdateMutex;
    std::unique_ptr<TUpdateFormThread> m_UpdateThread;
    std::string m_UnreportedFailure;
};

} // namespace vortanex
