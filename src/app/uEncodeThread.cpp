/*
 * Runs one encoder on a worker thread beside a refresh thread that is started in the constructor.
 * When the encoder ends, run() hands any failure to the refresh thread and asks it to end; if that
 * thread has been taken away meanwhile, the failure is kept for a later read. Both sides reach the
 * refresh thread under one mutex, and stopping raises the compressor's flag first.
 */
#include "uEncodeThread.h"

#include <utility>

#include "compression/uFractalCompression.h"
#include "uApplication.h"

namespace vortanex {

TEncodeThread::TEncodeThread(TFractalCompression& compression, TMethodValues values)
    : m_Compression(compression), m_Values(std::move(values)) {
    startUpdateThread();
}

TEncodeThread::~TEncodeThread() {
    stopUpdateThread();
    wait();  // the owner has ended the encoder already; this only joins
}

void TEncodeThread::startUpdateThread() {
    m_UpdateThread = std::make_unique<TUpdateFormThread>();
    m_UpdateThread->start();
}

void TEncodeThread::run() {
    std::string failure;
    try {
        m_Values.method().encode(m_Compression, m_Values);
    } catch (...) {
        // An encoder failure ends the encoding like a normal end, and the window hears of it.
        failure = currentExceptionMessage().toLocal8Bit().toStdString();
        if (failure.empty()) failure = "Unknown error";
    }
    std::lock_guard lock(m_UpdateMutex);
    if (m_UpdateThread) {
        if (!failure.empty()) m_UpdateThread->setFailure(failure);
        m_UpdateThread->requestEnd();
    } else {
        m_UnreportedFailure = failure;
    }
}

void TEncodeThread::stopEncoding() {
    m_Compression.requestStop();
    stopUpdateThread();
    requestInterruption();
}

void TEncodeThread::stopUpdateThread() {
    std::unique_ptr<TUpdateFormThread> thread;
    {
        std::lock_guard lock(m_UpdateMutex);
        // Taken out under the lock but waited for outside it, so that run() can still get the
        // mutex and finish.
        thread = std::move(m_UpdateThread);
    }
    if (!thread) return;
    thread->requestEnd();
    waitServingWindow(*thread);
}

TUpdateFormThread* TEncodeThread::updateThread() {
    std::lock_guard lock(m_UpdateMutex);
    return m_UpdateThread.get();
}

} // namespace vortanex
