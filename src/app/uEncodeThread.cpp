#include "uEncodeThread.h"

#include "../compression/uFractalCompression.h"
#include "../image/uNumeric.h"
#include "uApplication.h"

namespace vortanex {

TEncodeThread::TEncodeThread(TFractalCompression& compression, std::uint16_t rSize, std::int32_t searchAttempts,
                             std::uint16_t lattice)
    : m_CompressionType(ctRandomSimple), m_Compression(compression), m_RSize(rSize),
      m_SearchAttempts(searchAttempts), m_Lattice(lattice) {
    startUpdateThread();
}

TEncodeThread::TEncodeThread(TFractalCompression& compression, std::uint16_t rSize, double maxRmse,
                             std::uint16_t lattice)
    : m_CompressionType(ctAllSimple), m_Compression(compression), m_RSize(rSize), m_Lattice(lattice),
      m_RMSE(maxRmse) {
    startUpdateThread();
}

TEncodeThread::TEncodeThread(TFractalCompression& compression, std::uint16_t quadMin, std::uint16_t quadMax,
                             double quadRmse, double blockRmse, std::uint16_t lattice)
    : m_CompressionType(ctQuadTree), m_Compression(compression), m_Lattice(lattice), m_QuadRMSE(quadRmse),
      m_RMSE(blockRmse), m_QuadMin(checkedNarrow<std::uint8_t>(quadMin, "quadtree minimal level")),
      m_QuadMax(checkedNarrow<std::uint8_t>(quadMax, "quadtree maximal level")) {
    startUpdateThread();
}

TEncodeThread::TEncodeThread(TFractalCompression& compression, const TQuadTreeRDParams& rdParams)
    : m_CompressionType(ctQuadTree), m_Compression(compression), m_RD(true), m_RDParams(rdParams) {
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
        if (m_CompressionType == ctRandomSimple)
            m_Compression.encodeRandomSimple(m_RSize, m_SearchAttempts, m_Lattice);
        else if (m_CompressionType == ctAllSimple)
            m_Compression.encodeAllSimple(m_RSize, m_Lattice, m_RMSE);
        else if (m_RD)
            m_Compression.encodeQuadTreeRD(m_RDParams);
        else if (m_CompressionType == ctQuadTree)
            m_Compression.encodeQuadTree(m_QuadMin, m_QuadMax, m_QuadRMSE, m_RMSE, m_Lattice);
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
