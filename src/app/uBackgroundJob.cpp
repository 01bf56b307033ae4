/*
 * Runs a work function on its own thread and turns its outcome, a value or an exception, into one
 * final signal.
 */
#include "uBackgroundJob.h"

#include <exception>

namespace vortanex {

TBackgroundJob::TBackgroundJob(TWork work, std::function<void()> onStop)
    : m_Work(std::move(work)), m_OnStop(std::move(onStop)) {
    // Qt can queue the result across threads only once its type is registered.
    qRegisterMetaType<TJobResult>();
}

TBackgroundJob::~TBackgroundJob() {
    requestStop();
    // Joins here because run() uses m_Work, which is destroyed after this body.
    wait();
}

void TBackgroundJob::requestStop() {
    m_StopRequested.store(true);
    if (m_OnStop) m_OnStop();
}

void TBackgroundJob::reportProgress(std::int64_t done, std::int64_t total, const std::string& status) {
    emit progressed(done, total, QString::fromStdString(status));
}

void TBackgroundJob::run() {
    TJobResult result;
    try {
        result = m_Work(*this);
    } catch (const std::exception& error) {
        result = TJobResult::failed(error.what());
    } catch (...) {
        result = TJobResult::failed("the background job failed");
    }
    emit ended(std::move(result));
}

} // namespace vortanex
