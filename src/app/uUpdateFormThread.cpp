/*
 * Runs a worker thread that refreshes the window while an encoding is under way. The body in run()
 * touches no widget itself: it hands each step to the window's thread and blocks until the step
 * has returned. Between refreshes it sleeps on a condition variable, so requestEnd() cuts the
 * pause short.
 */
#include "uUpdateFormThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTime>

#include <cmath>

#include "uApplication.h"
#include "uMain.h"

namespace vortanex {

double timeOfDay() { return QTime::currentTime().msecsSinceStartOfDay() / 86400000.0; }

std::int64_t elapsedMilliseconds(double start, double end) {
    const double milliseconds = std::fabs(end - start) * 86400000.0;
    return static_cast<std::int64_t>(milliseconds);
}

void waitServingWindow(QThread& thread) {
    // Each step blocks the worker until the window's thread has run it, so a plain join on the
    // window's thread would deadlock.
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        thread.wait();
        return;
    }
    // The steps arrive as posted events; serve them between short joins. User input
    // stays queued, so no handler runs inside this wait.
    while (!thread.wait(QDeadlineTimer(2))) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TUpdateFormThread::setFailure(const std::string& message) {
    std::lock_guard lock(m_FailureMutex);
    m_Failure = message;
}

void TUpdateFormThread::requestEnd() {
    requestInterruption();
    {
        // Set under the mutex, so the request cannot slip in between the waiter's test of the flag
        // and its sleep.
        std::lock_guard lock(m_EndMutex);
        m_EndRequested = true;
    }
    m_EndSignal.notify_all();
}

bool TUpdateFormThread::endRequested(std::chrono::milliseconds pause) {
    std::unique_lock lock(m_EndMutex);
    // Returns the flag, not whether time ran out. A zero pause just polls, and as the flag is not
    // reset, later calls return true at once.
    return m_EndSignal.wait_for(lock, pause, [this] { return m_EndRequested; });
}

void TUpdateFormThread::run() {
    synchronize(&TUpdateFormThread::syncStart);
    while (!endRequested(std::chrono::milliseconds(0))) {
        synchronize(&TUpdateFormThread::syncProgress);
        endRequested(std::chrono::milliseconds(200));
    }
    // One more refresh, since progress may have moved on after the loop's last one.
    synchronize(&TUpdateFormThread::syncProgress);
    synchronize(&TUpdateFormThread::syncFinish);
}

void TUpdateFormThread::synchronize(void (TUpdateFormThread::*step)()) {
    TfrmMain* window = frmMain;
    if (window == nullptr) return;
    QMetaObject::invokeMethod(
        window, [this, step] { runHandler([this, step] { (this->*step)(); }); }, Qt::BlockingQueuedConnection);
}

// The encoding's log lines are written in the window's language.
void TUpdateFormThread::syncStart() {
    frmMain->logMessage(QCoreApplication::translate("vortanex::TUpdateFormThread", "Zacinam kompresovat."));
    frmMain->disableButtons();
    m_StartTime = timeOfDay();
}

void TUpdateFormThread::syncProgress() { frmMain->updateProgress(); }

void TUpdateFormThread::syncFinish() {
    frmMain->enableButtons();
    frmMain->logMessage(QCoreApplication::translate("vortanex::TUpdateFormThread", "Koniec kompresie."));
    frmMain->logMessage(QCoreApplication::translate("vortanex::TUpdateFormThread", "Uplynulo %1 ms.")
                            .arg(elapsedMilliseconds(m_StartTime, timeOfDay())));
    std::string failure;
    {
        // Copied out so that the mutex is not held during the report.
        std::lock_guard lock(m_FailureMutex);
        failure = m_Failure;
    }
    if (!failure.empty()) frmMain->reportEncodingFailure(QString::fromLocal8Bit(failure));
    frmMain->showEncodingResult();
}

} // namespace vortanex
