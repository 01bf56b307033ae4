// The progress refresh thread of one encoding: logs its start, copies the compressor's
// progress onto the window every 200 ms, and logs its end and duration.
#pragma once

#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace vortanex {

// Local time of day as a fraction of a day (0 midnight, 0.5 noon), millisecond resolution.
double timeOfDay();
// Whole milliseconds between two times of day: |end - start| x 86 400 000, truncated.
std::int64_t elapsedMilliseconds(double start, double end);

// Wait on the window's thread for a thread that may still need the window's thread for
// its synchronous steps: keeps serving them while it waits. On any other thread, a plain join.
void waitServingWindow(QThread& thread);

class TUpdateFormThread : public QThread {
public:
    // Created suspended: start() runs the body.
    TUpdateFormThread() = default;
    ~TUpdateFormThread() override = default;

    // The message of an encoder failure, handed over before this thread is asked to end;
    // the finish step logs it after the elapsed-time line and shows it in the error report.
    void setFailure(const std::string& message);
    // Asks the body to log the end and return; wakes it from its pause at once, so that
    // stopping an encoding does not wait for the next refresh.
    void requestEnd();

protected:
    void run() override;

private:
    // Each step runs on the window's thread while this thread waits for it.
    void synchronize(void (TUpdateFormThread::*step)());
    void syncStart();
    void syncProgress();
    void syncFinish();
    // Whether the end was requested, waiting up to `pause` for the request.
    bool endRequested(std::chrono::milliseconds pause);

    double m_StartTime = 0.0;  // written and read by the steps only, on the window's thread
    std::mutex m_FailureMutex;
    std::string m_Failure;
    std::mutex m_EndMutex;
    std::condition_variable m_EndSignal;
    bool m_EndRequested = false;
};

} // namespace vortanex
