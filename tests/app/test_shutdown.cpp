// Closing the window in any encoding state: a running encoder is stopped, both threads
// end, the worker is released, and only then does the compressor go with the window.
#include <QPointer>

#include <mutex>

#include "windowTestSupport.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

// Records, from whichever thread, the order in which the encoding's parts end.
struct TEndings {
    void add(const QString& event) {
        std::lock_guard lock(mutex);
        events << event;
    }
    QStringList list() {
        std::lock_guard lock(mutex);
        return events;
    }
    std::mutex mutex;
    QStringList events;
    std::string statusAtWorkerEnd;
};

void watch(TfrmMain* window, TEndings& endings) {
    TEncodeThread* worker = window->encodeThread();
    TUpdateFormThread* refresh = worker->updateThread();
    TFractalCompression* compression = window->compression();
    // No context object: the slots run directly on the thread that ends.
    if (refresh != nullptr) QObject::connect(refresh, &QThread::finished, [&endings] { endings.add("refresh ended"); });
    QObject::connect(worker, &QThread::finished, [&endings, compression] {
        endings.statusAtWorkerEnd = compression->status();
        endings.add("worker ended");
    });
    QObject::connect(worker, &QObject::destroyed, [&endings] { endings.add("worker released"); });
    QObject::connect(window, &QObject::destroyed, [&endings] { endings.add("window gone"); });
}

} // namespace

class TestShutdown : public QObject {
    Q_OBJECT

private slots:
    void closingDuringAnEncoding_data() {
        QTest::addColumn<bool>("deleteOnClose");
        QTest::newRow("destroyed after the event loop") << false;
        QTest::newRow("deleted on close by the event loop") << true;
    }
    void closingDuringAnEncoding() {
        QFETCH(bool, deleteOnClose);
        TWindowDriver driver;
        driver.openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        driver.showParameterTab("tabRandomSimple");
        driver.setText("leRRSize", "2");
        driver.setText("leRSearchAttempts", "100000");
        driver.click("btnFEncode");
        QTRY_VERIFY_WITH_TIMEOUT(driver.find<QProgressBar>("Fprogress")->value() >= 1, EncodeTimeoutMs);
        QVERIFY(driver.encoding());

        TEndings endings;
        watch(driver.window.get(), endings);
        if (deleteOnClose) {
            QPointer<TfrmMain> window = driver.window.release();
            window->setAttribute(Qt::WA_DeleteOnClose);
            window->close();
            QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), EncodeTimeoutMs);
        } else {
            driver.window->close();
            driver.window.reset();
        }

        const QStringList events = endings.list();
        QCOMPARE(events.size(), 4);
        // The threads end (in either order), then the worker is released, then the window
        // (whose destruction freed the compressor after the worker) is gone.
        QVERIFY(events.indexOf("refresh ended") < 2);
        QVERIFY(events.indexOf("worker ended") < 2);
        QCOMPARE(events[2], QStringLiteral("worker released"));
        QCOMPARE(events[3], QStringLiteral("window gone"));
        // The encoder did not run to its end: it was stopped.
        QCOMPARE(QString::fromStdString(endings.statusAtWorkerEnd), QStringLiteral("Prerusene uzivatelom"));
        QVERIFY(frmMain == nullptr);
    }

    void closingAfterAFinishedEncoding() {
        TWindowDriver driver;
        driver.openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        driver.setText("leQQuadMin", "3");
        driver.setText("leQQuadMax", "5");
        driver.click("btnFEncode");
        QVERIFY(driver.waitForEncodingEnd(0));
        TEndings endings;
        QObject::connect(driver.window->encodeThread(), &QObject::destroyed,
                         [&endings] { endings.add("worker released"); });
        QObject::connect(driver.window.get(), &QObject::destroyed, [&endings] { endings.add("window gone"); });
        driver.window->close();
        driver.window.reset();
        QCOMPARE(endings.list(), (QStringList{"worker released", "window gone"}));
        QVERIFY(driver.errors.isEmpty());
    }

    void closingAnIdleWindow() {
        TWindowDriver driver;
        driver.window->show();
        driver.window->close();
        driver.window.reset();
        QVERIFY(frmMain == nullptr);
        QVERIFY(driver.errors.isEmpty());
    }
};

QTEST_MAIN(TestShutdown)
#include "test_shutdown.moc"
