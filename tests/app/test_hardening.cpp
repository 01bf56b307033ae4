// The window's share of the hardening: the memory limit setting and the note a saved
// code gets when its lattice moves domain positions.
#include <QTemporaryDir>

#include "image/uMemoryBudget.h"
#include "windowTestSupport.h"

using namespace vortanex;
using namespace vortanex::test;

// Works the real window through a TWindowDriver, which types into edits, clicks buttons and
// collects the errors and log lines that the checks read. One test lowers the memory limit and
// meets a refused load and a refused text; the other encodes and saves one picture at two lattices
// and counts the notes logged. The limit is process-wide and outlives each driver, so it is reset
// between tests.
class TestHardening : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and data row, even a failed one, so a 1 MB
    // limit can't leak into the encoding test.
    void cleanup() { setMemoryLimit(DefaultMemoryLimit); }

    void theMemoryLimitSettingBoundsEveryAction() {
        TWindowDriver driver;
        QCOMPARE(driver.edit("leDMemoryLimit")->text(), QStringLiteral("2048"));
        driver.setText("leDMemoryLimit", "1");
        // QLineEdit::setText doesn't emit editingFinished, so the test emits it to make the window
        // take the new limit.
        emit driver.edit("leDMemoryLimit")->editingFinished();
        QCOMPARE(memoryLimit(), std::uint64_t{1} << 20);
        QVERIFY(driver.errors.isEmpty());

        driver.openWith("btnFLoadOriginal", dataFile("ascent512.bmp"));  // 512 x 512 needs about 2.3 MB
        QCOMPARE(driver.errors.size(), 1);
        QVERIFY2(driver.errors[0].contains(QStringLiteral("more than the memory limit of 1.0 MB")),
                 qPrintable(driver.errors[0]));

        driver.setText("leDMemoryLimit", "lots");
        emit driver.edit("leDMemoryLimit")->editingFinished();
        // The error list is cumulative: the refused load left one entry and the refused text adds
        // the second.
        QCOMPARE(driver.errors.size(), 2);
        QCOMPARE(driver.edit("leDMemoryLimit")->text(), QStringLiteral("1"));  // the limit in force
        QCOMPARE(memoryLimit(), std::uint64_t{1} << 20);
    }

    void savingACodeWhoseLatticeMovesDomainsAddsANote_data() {
        QTest::addColumn<QString>("lattice");
        QTest::addColumn<bool>("note");
        QTest::newRow("lattice 2") << "2" << true;
        QTest::newRow("lattice 1") << "1" << false;
    }
    void savingACodeWhoseLatticeMovesDomainsAddsANote() {
        QFETCH(QString, lattice);
        QFETCH(bool, note);
        QTemporaryDir dir;
        TWindowDriver driver;
        driver.openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        driver.showParameterTab("tabAllSimple");
        driver.setText("leARSize", "16");
        driver.setText("leALattice", lattice);
        // Remembers where the log stands, so the wait and the count below look only at lines from
        // this encoding and save.
        const qsizetype from = driver.log().size();
        driver.click("btnFEncode");
        QVERIFY(driver.waitForEncodingEnd(from));
        driver.saveWith("btnFSaveFC", dir.filePath("a.fci"));
        const QStringList lines = driver.logFrom(from);
        const qsizetype notes = std::count_if(lines.begin(), lines.end(), [](const QString& line) {
            return line.startsWith(QStringLiteral("Poznamka: pri mriezke 2"));
        });
        QCOMPARE(notes, note ? 1 : 0);
        QVERIFY(driver.errors.isEmpty());
    }
};

QTEST_MAIN(TestHardening)
#include "test_hardening.moc"
