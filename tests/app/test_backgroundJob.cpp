// The window's background job: its result arrives by value through its last signal, its
// progress arrives in order before it, a stop ends it, and its destruction joins it.
#include <QTest>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/uBackgroundJob.h"
#include "image/uMatrix.h"
#include "image/uErrors.h"

using namespace vortanex;

namespace {

// An upper limit for a hanging job, not a delay: the waits end as soon as their condition holds.
constexpr int JobTimeoutMs = 60000;

// The data rows carry these values as int, and the tests cast them back.
enum class TWork { Value, Progress, UntilStopped, Throws, ThrowsOther };

// A job doing `work`; `ran` is set when the work returns or throws, `hooked` by its stop hook.
std::unique_ptr<TBackgroundJob> makeJob(TWork work, std::atomic<bool>& ran, std::atomic<bool>& hooked) {
    // Both lambdas keep references to the caller's flags, so the flags must outlive the job. The
    // tests ensure this by declaring them before it.
    return std::make_unique<TBackgroundJob>(
        [work, &ran](TBackgroundJob& job) {
            // The destructor sets the flag on every way out of the work, including the two throws,
            // where a plain store at the end would be skipped.
            struct TMark {
                std::atomic<bool>& flag;
                ~TMark() { flag.store(true); }
            } mark{ran};
            switch (work) {
                case TWork::Value:
                    break;
                case TWork::Progress:
                    for (int step = 1; step <= 5; ++step) job.reportProgress(step, 5, "step " + std::to_string(step));
                    break;
                case TWork::UntilStopped:
                    // This report tells the test that the work has really begun; after it the loop
                    // ends only on a stop request.
                    job.reportProgress(0, 1, "waiting");
                    while (!job.stopRequested()) QThread::yieldCurrentThread();
                    break;
                case TWork::Throws:
                    throw ERangeError("step 3 is outside the range 1..2");
                case TWork::ThrowsOther:
                    throw 42;
            }
            // A move-only picture, as a decode delivers it.
            TPixels picture(3, 2);
            // One marked pixel lets the receiver check that the contents arrived and not just the
            // size.
            picture[2][1] = 200;
            return TJobResult::of(std::move(picture));
        },
        [&hooked] { hooked.store(true); });
}

} // namespace

class TestBackgroundJob : public QObject {
    Q_OBJECT

private slots:
    void endsWithItsResult_data() {
        QTest::addColumn<int>("work");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QStringList>("progress"); // "done/total status", in order
        QTest::addColumn<QString>("failure");
        // An empty failure text stands for a job that ends with a value; the checks in the test
        // branch on it.
        QTest::newRow("value") << int(TWork::Value) << false << QStringList{} << QString();
        QTest::newRow("progress before the end")
            << int(TWork::Progress) << false
            << QStringList{"1/5 step 1", "2/5 step 2", "3/5 step 3", "4/5 step 4", "5/5 step 5"} << QString();
        QTest::newRow("stopped") << int(TWork::UntilStopped) << true << QStringList{"0/1 waiting"} << QString();
        QTest::newRow("failure") << int(TWork::Throws) << false << QStringList{}
                                 << QStringLiteral("step 3 is outside the range 1..2");
        QTest::newRow("failure of another kind")
            << int(TWork::ThrowsOther) << false << QStringList{} << QStringLiteral("the background job failed");
    }
    void endsWithItsResult() {
        QFETCH(int, work);
        QFETCH(bool, stop);
        QFETCH(QStringList, progress);
        QFETCH(QString, failure);
        std::atomic<bool> ran{false};
        std::atomic<bool> hooked{false};
        std::unique_ptr<TBackgroundJob> job = makeJob(TWork(work), ran, hooked);
        // Received on this thread, as the window receives them.
        QStringList seen;
        std::vector<TJobResult> results;
        // Declared after the job and the lists, the receiver is destroyed first. That cuts the
        // connections before the lists they refer to go away, even if a failed check leaves the
        // test early.
        QObject receiver;
        connect(job.get(), &TBackgroundJob::progressed, &receiver,
                [&seen](qint64 done, qint64 total, const QString& status) {
                    seen << QStringLiteral("%1/%2 %3").arg(done).arg(total).arg(status);
                });
        connect(job.get(), &TBackgroundJob::ended, &receiver, [&](TJobResult result) {
            // A failing QCOMPARE returns only from this lambda. The result is then not stored, so
            // the wait for one result below fails as well.
            QCOMPARE(seen, progress); // every progress signal came first
            results.push_back(std::move(result));
        });
        job->start();
        if (stop) {
            // Waiting for the first progress makes sure the stop meets running work rather than a
            // job that has not begun.
            QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), JobTimeoutMs);
            QVERIFY(!ran.load());
            job->requestStop();
            // Checked with no wait in between: the stop hook has to run within requestStop, on the
            // calling thread.
            QVERIFY(hooked.load());
        }
        // The signal is delivered by this thread's event loop, which the macro keeps running; a
        // blocking wait on the job alone would not deliver it.
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), std::size_t(1), JobTimeoutMs);
        QVERIFY(job->wait(JobTimeoutMs));
        // A job that ended by itself must not look stopped, so the expected value is the row's own
        // flag.
        QCOMPARE(job->stopRequested(), stop);
        TJobResult& result = results.front();
        QCOMPARE(QString::fromStdString(result.failure()), failure);
        QCOMPARE(result.hasValue(), failure.isEmpty());
        if (!failure.isEmpty()) return;
        // A request for the wrong type throws but leaves the value in place, as the successful
        // take that follows shows.
        QVERIFY_THROWS_EXCEPTION(VortanexError, result.take<std::vector<int>>()); // not its type
        const TPixels picture = result.take<TPixels>();
        QCOMPARE(picture.outer(), std::size_t(3));
        QCOMPARE(int(picture[2][1]), 200);
        QVERIFY(!result.hasValue());
        QVERIFY_THROWS_EXCEPTION(VortanexError, result.take<TPixels>()); // handed over once
    }

    // The owner's destruction stops a running job and returns only once its work has ended;
    // a job that never started or has ended goes at once.
    void destructionStopsAndJoins_data() {
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("finishedFirst");
        QTest::newRow("running") << true << false;
        QTest::newRow("ended") << true << true;
        QTest::newRow("never started") << false << false;
    }
    // The three rows meet the destructor in different states: work still looping, thread already
    // finished, and thread never started.
    void destructionStopsAndJoins() {
        QFETCH(bool, started);
        QFETCH(bool, finishedFirst);
        std::atomic<bool> ran{false};
        std::atomic<bool> hooked{false};
        std::unique_ptr<TBackgroundJob> job = makeJob(TWork::UntilStopped, ran, hooked);
        int progressed = 0;
        QObject receiver;
        connect(job.get(), &TBackgroundJob::progressed, &receiver, [&progressed] { ++progressed; });
        if (started) {
            job->start();
            // Without this wait the job could be destroyed before its work begins, and the row
            // would not test a running one.
            QTRY_COMPARE_WITH_TIMEOUT(progressed, 1, JobTimeoutMs);
        }
        // Here the stop and the join happen beforehand, so the destructor finds nothing left to
        // wait for.
        if (finishedFirst) {
            job->requestStop();
            QVERIFY(job->wait(JobTimeoutMs));
            QVERIFY(ran.load());
        }
        // The flags are read directly after the reset, so a destructor that returned before the
        // work ended could leave ran false in the running row.
        job.reset();
        QCOMPARE(ran.load(), started);
        // Holds for the job that never started too: its destructor calls the stop hook although no
        // work ran.
        QVERIFY(hooked.load());
    }
};

// The application object it creates lets the waiting macros process the signals queued from the
// job's thread.
QTEST_MAIN(TestBackgroundJob)
#include "test_backgroundJob.moc"
