// The comparison codecs in the window: the analysis page's study of a folder (run in the
// background, resumed, stopped, refused), its sweep with codecs, and the comparison page
// reading a codec's file as its reproduction.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTableWidget>

#include "analysis/uStudy.h"
#include "app/uAnalysisPage.h"
#include "app/uParamReaders.h"
#include "app/uStudyPanel.h"
#include "codecs/uCodec.h"
#include "io/uBitmapIO.h"
#include "metrics/uMetrics.h"
#include "windowTestFixture.h"

using namespace vortanex;
using namespace vortanex::test;

class TestStudyPanel : public TWindowTest {
    Q_OBJECT

    // Two small photographs in a folder of their own, and the panel set to study them with
    // two codecs (no fractal method, so that it takes a fraction of a second).
    TStudyPanel* preparedPanel() {
        QDir(dir->path()).mkdir(QStringLiteral("pictures"));
        for (const char* name : {"camera256.bmp", "ascent256.bmp"})
            QFile::copy(dataFile(QString::fromLatin1(name)), dir->filePath(QStringLiteral("pictures/")) + name);
        driver->find<QComboBox>("cbSMethod")->setCurrentIndex(0);
        driver->setText("leSFolder", dir->filePath(QStringLiteral("pictures")));
        driver->setText("leSOut", dir->filePath(QStringLiteral("out")));
        driver->setText("leSCodecs", QStringLiteral("jpeg=20,40,60,80 webp=20,40,60,80"));
        return driver->window->analysisPage()->studyPanel();
    }

private slots:
    // The study runs in the background, shows its summary (each picture and the mean, as the
    // engine sums the rows up) and writes its files; run again, it computes nothing.
    void studyRunsAndResumes() {
        TStudyPanel* panel = preparedPanel();
        driver->click("btnSStart");
        QVERIFY(panel->studyJob() != nullptr);
        QVERIFY(!driver->button("btnSStart")->isEnabled());
        QVERIFY(driver->button("btnSStop")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(panel->studyJob() == nullptr, EncodeTimeoutMs);
        QVERIFY2(driver->errors.isEmpty(), qPrintable(driver->errors.join('\n')));
        QCOMPARE(panel->result().rows.size(), std::size_t(16));
        QVERIFY(driver->text("lblSStudy").startsWith("Hotovo: 16 riadkov (16 vypocitanych, 0"));
        auto* table = driver->find<QTableWidget>("twSSummary");
        const std::vector<TStudySummaryRow> summary = studySummary(panel->result().rows, "jpeg", TBdFit::classic);
        QCOMPARE(table->rowCount(), 3); // webp on each picture, then the mean
        QCOMPARE(table->item(2, 0)->text(), QStringLiteral("priemer"));
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("webp"));
        QCOMPARE(table->item(0, 3)->text(), QString::number(*summary[0].bdRatePercent, 'f', 2));
        for (const char* file :
             {"rows.csv", "summary.csv", "study.json", "rd-ascent256.svg", "rd-camera256.svg", "rd-mean.svg"})
            QVERIFY2(QFile::exists(dir->filePath(QStringLiteral("out/")) + file), file);
        QCOMPARE(driver->find<QComboBox>("cbSPicture")->count(), 3);
        QVERIFY(driver->log().contains(QStringLiteral("Studia ulozena v priecinku ") + dir->filePath("out")));

        driver->click("btnSStart");
        QTRY_VERIFY_WITH_TIMEOUT(panel->studyJob() == nullptr, EncodeTimeoutMs);
        QVERIFY(driver->text("lblSStudy").startsWith("Hotovo: 16 riadkov (0 vypocitanych, 16 z predosleho behu)"));
    }

    // "Zastavit" ends a study; the panel is usable again.
    void studyStops() {
        TStudyPanel* panel = preparedPanel();
        driver->setText("leSCodecs", QStringLiteral("jxl=10,20,30,40,50,60,70,80,90 jpeg=20,40,60,80"));
        driver->click("btnSStart");
        driver->click("btnSStop");
        QTRY_VERIFY_WITH_TIMEOUT(panel->studyJob() == nullptr, EncodeTimeoutMs);
        QVERIFY(driver->text("lblSStudy").startsWith("Zastavene"));
        QVERIFY(panel->result().stopped);
        QVERIFY(panel->result().rows.size() < 26);
        QVERIFY(driver->button("btnSStart")->isEnabled());
        QVERIFY(!driver->button("btnSStop")->isEnabled());
    }

    // Settings the study cannot take are reported, and nothing runs.
    void badStudySettingsAreRefused_data() {
        QTest::addColumn<QString>("codecs");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown codec") << "png=1,2"
                                       << "jpeg"
                                       << "there is no codec 'png'";
        QTest::newRow("refused setting") << "jpeg=0"
                                         << "jpeg"
                                         << "1 .. 100";
        QTest::newRow("no reference") << "webp=20,40"
                                      << "jpeg"
                                      << "the reference 'jpeg' is none";
    }
    void badStudySettingsAreRefused() {
        QFETCH(QString, codecs);
        QFETCH(QString, reference);
        QFETCH(QString, message);
        TStudyPanel* panel = preparedPanel();
        driver->setText("leSCodecs", codecs);
        driver->setText("leSReference", reference);
        driver->click("btnSStart");
        QTRY_VERIFY_WITH_TIMEOUT(panel->studyJob() == nullptr, EncodeTimeoutMs);
        QCOMPARE(driver->errors.size(), 1);
        QVERIFY2(driver->errors[0].contains(message), qPrintable(driver->errors[0]));
        QVERIFY(driver->button("btnSStart")->isEnabled());
    }

    // The sweep of the fractal page's original takes codecs beside JPEG.
    void sweepTakesCodecs() {
        driver->openWith("btnFLoadOriginal", dataFile("camera256.bmp"));
        driver->setText("leAValues", QStringLiteral("64"));
        driver->setText("leAJpeg", QStringLiteral("50"));
        driver->setText("leACodecs", QStringLiteral("jp2=16 webp=50"));
        driver->click("btnASweep");
        TAnalysisPage* page = driver->window->analysisPage();
        QTRY_VERIFY_WITH_TIMEOUT(page->sweepJob() == nullptr, EncodeTimeoutMs);
        QVERIFY2(driver->errors.isEmpty(), qPrintable(driver->errors.join('\n')));
        QCOMPARE(page->rows().size(), std::size_t(4));
        QCOMPARE(QString::fromStdString(page->rows()[2].codec + " " + page->rows()[2].setting),
                 QStringLiteral("jp2 ratio=16"));
        QCOMPARE(QString::fromStdString(page->rows()[3].codec), QStringLiteral("webp"));
    }

    // A codec's file is loaded as picture 2 and measured as the engine measures it.
    void comparisonReadsCodecFiles() {
        const TPixels camera = readBitmapGray(dataFile("camera256.bmp").toStdString());
        const TCodec& webp = *findCodec("webp");
        const QString file = dir->filePath(QStringLiteral("camera.webp"));
        writeCodecFile(webp, camera, 60, file.toStdString());
        driver->openWith("btnPLoadOriginal", dataFile("camera256.bmp"));
        driver->openWith("btnPLoadReproCodec", file);
        QCOMPARE(driver->openFilters.last(), QStringLiteral("JPEG 2000|*.jp2 *.j2k|WebP|*.webp|JPEG XL|*.jxl"));
        driver->click("btnPCompare");
        QVERIFY2(driver->errors.isEmpty(), qPrintable(driver->errors.join('\n')));
        const TPixels back = webp.decode(webp.encode(camera, 60, "c.webp"), "c.webp");
        const double psnr = computePsnr(computeRmse(pixelPass(camera, back).sumSquares, 256, 256));
        QCOMPARE(driver->label("lblPSNR")->toolTip(), formatReal(psnr)); // every digit in the tooltip
    }
};

QTEST_MAIN(TestStudyPanel)
#include "test_studyPanel.moc"
