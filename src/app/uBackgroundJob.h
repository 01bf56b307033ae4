// Long work of the window other than encoding (large decodes, sweeps), run off the
// window's thread: the job owns its inputs, reports progress and its end by signals,
// stops on request, and its destruction stops and joins it.
#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

#include "image/uErrors.h"

namespace vortanex {

// What a job hands back: its value, or the message of the failure that ended it. The value
// is moved out once by its receiver (take); copies share it, since Qt copies the arguments
// of a signal crossing threads, and a decoded picture is too large to copy.
class TJobResult {
public:
    TJobResult() = default;
    template <typename T>
    static TJobResult of(T value) {
        TJobResult result;
        result.m_Value = std::make_shared<THolder<T>>(std::move(value));
        return result;
    }
    static TJobResult failed(std::string message) {
        TJobResult result;
        result.m_Failure = std::move(message);
        return result;
    }

    [[nodiscard]] bool hasValue() const { return m_Value != nullptr; }
    // Empty when the job did not fail.
    [[nodiscard]] const std::string& failure() const { return m_Failure; }
    // The value, moved out; asking for another type, or twice, is an error.
    template <typename T>
    T take() {
        auto* holder = dynamic_cast<THolder<T>*>(m_Value.get());
        if (holder == nullptr) throw VortanexError(std::string("the job's result holds no ") + typeid(T).name());
        T value = std::move(holder->value);
        m_Value.reset();
        return value;
    }

private:
    struct THolderBase {
        virtual ~THolderBase() = default;
    };
    template <typename T>
    struct THolder : THolderBase {
        explicit THolder(T v) : value(std::move(v)) {}
        T value;
    };
    std::shared_ptr<THolderBase> m_Value;
    std::string m_Failure;
};

class TBackgroundJob : public QThread {
    Q_OBJECT

public:
    // The work runs on the job's thread and owns what it captured; it reads stopRequested()
    // and calls reportProgress() as it goes. An exception ends it as a failure.
    using TWork = std::function<TJobResult(TBackgroundJob& job)>;
    // `onStop` runs in requestStop(), on the caller's thread, for work that heeds a stop
    // flag of its own (a sweep's).
    explicit TBackgroundJob(TWork work, std::function<void()> onStop = {});
    // Stops the work and waits for its end.
    ~TBackgroundJob() override;
    TBackgroundJob(const TBackgroundJob&) = delete;
    TBackgroundJob& operator=(const TBackgroundJob&) = delete;

    // Any thread; the work ends as soon as it next looks.
    void requestStop();
    [[nodiscard]] bool stopRequested() const { return m_StopRequested.load(); }

    // From the work: `done` of `total` steps, and what it is doing (may be empty).
    void reportProgress(std::int64_t done, std::int64_t total, const std::string& status = {});

signals:
    // Emitted on the job's thread; a receiver on the window's thread gets them queued, in order.
    void progressed(qint64 done, qint64 total, const QString& status);
    // The last signal of the job: its value, or its failure.
    void ended(vortanex::TJobResult result);

protected:
    void run() override;

private:
    TWork m_Work;
    std::function<void()> m_OnStop;
    std::atomic<bool> m_StopRequested{false};
};

// For work whose progress is a value it keeps (a sweep's, a study's) rather than one it
// reports: runs `work` on a thread of its own and, every 200 ms until it ends, reports as
// the job's progress what `poll` gives (a fraction 0..1 and a status text). An exception of
// the work becomes the job's failure.
TJobResult runPolled(TBackgroundJob& job, const std::function<TJobResult()>& work,
                     const std::function<std::pair<double, std::string>()>& poll);

} // namespace vortanex

Q_DECLARE_METATYPE(vortanex::TJobResult)
