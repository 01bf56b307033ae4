// The window under repetition: encodings started and stopped a thousand times, and the
// window closed during an encoding a hundred times. No deadlock, no error, and the log
// keeps its order: every start is followed by its stop before the next start.
#include <algorithm>
#include <cstdlib>

#include "windowTestSupport.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

// Sanitizer builds run fewer rounds (VORTANEX_STRESS_DIVISOR=10): each is ten times slower.
int rounds(int full) {
    const char* divisor = std::getenv("VORTANEX_STRESS_DIVISOR");
    const int d = divisor != nullptr ? std::max(1, std::atoi(divisor)) : 1;
    return std::max(1, full / d);
}

// A long Random Simple encoding of the small photograph, ready to start.
void prepareLongEncoding(TWindowDriver& driver) {
    driver.openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
    driver.showParameterTab("tabRandomSimple");
    driver.setText("leRRSize", "2");
    driver.setText("leRSearchAttempts", "100000");
}

} // namespace

class TestStress : public QObject {
    Q_OBJECT

private slots:
    void startingAndStoppingAThousandTimes() {
        TWindowDriver driver;
        prepareLongEncoding(driver);
        const qsizetype first = driver.log().size();
        const int n = rounds(1000);
        for (int i = 0; i < n; ++i) {
            driver.click("btnFEncode");
            QVERIFY2(QTest::qWaitFor([&] { return driver.encoding(); }, EncodeTimeoutMs), "the encoding started");
            driver.click("btnFStop");
            QVERIFY(!driver.encoding());
        }
        QVERIFY(driver.errors.isEmpty());

        int started = 0, stopped = 0;
        for (const QString& line : driver.logFrom(first)) {
            if (line == QStringLiteral("Zacinam kompresovat.")) {
                QCOMPARE(started, stopped); // the previous encoding was stopped first
                ++started;
            } else if (line == QStringLiteral("Prerusene uzivatelom.")) {
                ++stopped;
                QCOMPARE(stopped, started);
            }
        }
        QCOMPARE(started, n);
        QCOMPARE(stopped, n);
    }

    void closingDuringAnEncodingAHundredTimes() {
        const int n = rounds(100);
        for (int i = 0; i < n; ++i) {
            TWindowDriver driver;
            prepareLongEncoding(driver);
            driver.click("btnFEncode");
            QVERIFY(QTest::qWaitFor([&] { return driver.encoding(); }, EncodeTimeoutMs));
            driver.window->close();
            driver.window.reset();
            QVERIFY(frmMain == nullptr);
            QVERIFY(driver.errors.isEmpty());
        }
    }
};

QTEST_MAIN(TestStress)
#include "test_stress.moc"
