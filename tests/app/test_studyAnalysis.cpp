// The fractal page's partition and block records, and the analysis page: the convergence
// trace of the held code, and rate-distortion sweeps run, stopped and exported.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QTableWidget>
#include <QTemporaryDir>

#include "analysis/uCodeListing.h"
#include "analysis/uCodePictures.h"
#include "analysis/uTrace.h"
#include "app/uAnalysisPage.h"
#include "app/uParamReaders.h"
#include "image/uNumeric.h"
#include "windowTestFixture.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

// Outlines are kept, and clicks on blocks taken, by the zoom image inside the picture box, so the
// tests below need it and not the box.
TZoomImage* zoomImage(const TWindowDriver& d, const QString& box) { return d.find<TPictureBox>(box)->zoomImage(); }

} // namespace

// Checks the pages against the engine: the expected values come from calling codedBlockRects,
// listBlocks, collageError, traceDecode and sweepCsv directly on the data the window holds. The
// tests therefore show that the pages pass on the engine's results faithfully, not that those
// results are right.
class TestStudyAnalysis : public TWindowTest {
    Q_OBJECT

private slots:
    // The toggle outlines every coded block over the result, at the result's zoom; a click
    // on a block shows its record and outlines its domain on the original.
    void partitionToggleAndBlockRecord_data() {
        // The zoom is kept as text because it is typed into leDZoom; the test converts it to a
        // number for the expected rectangles.
        QTest::addColumn<QString>("zoom");
        QTest::newRow("zoom 1") << "1";
        QTest::newRow("zoom 2") << "2";
    }
    void partitionToggleAndBlockRecord() {
        QFETCH(QString, zoom);
        driver->openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        QVERIFY(encodeQuickly(*driver));
        driver->showParameterTab("tabDecompression");
        driver->setText("leDZoom", zoom);
        driver->click("btnFDecode");
        const TFractalCompression& code = *driver->window->compression();
        const double z = zoom.toDouble();
        TZoomImage* result = zoomImage(*driver, "sbFResult");
        // A decode alone must draw no outlines; they come with the toggle.
        QVERIFY(result->outlines().empty());

        auto* partition = driver->find<QCheckBox>("cbFPartition");
        partition->setChecked(true);
        // The rectangles are asked for at the decode's zoom, so they are in the pixels of the
        // zoomed result and can be compared with the outlines directly.
        const std::vector<TBlockRect> rects = codedBlockRects(code, z);
        QCOMPARE(result->outlines().size(), rects.size());
        // Block 5 stands as a sample, which also needs both lists in the same order. TBlockRect
        // ends one past the last pixel, while a QRect made from two points includes its second
        // one, hence the - 1: x0 = 8 and x1 = 16 become the pixels 8 to 15.
        QCOMPARE(result->outlines()[5].rect,
                 QRect(QPoint(int(rects[5].x0), int(rects[5].y0)), QPoint(int(rects[5].x1 - 1), int(rects[5].y1 - 1))));

        // Click inside the 12th coded block (the view is at scale 1 while hidden).
        const TBlockRect& target = rects[12];
        // The middle of the block in picture coordinates: edges 8 and 16 give 24 / 2 = 12.
        // widgetAt then turns the point into the widget position that the click needs.
        const QPoint inside(int(target.x0 + target.x1) / 2, int(target.y0 + target.y1) / 2);
        QTest::mouseClick(result, Qt::LeftButton, {}, result->widgetAt(inside) + QPoint(0, 0));
        // Two numberings meet here: 12 counts the rectangles of coded blocks, while `target.index`
        // is the block's place in the whole code. The latter indexes listBlocks and the range pool
        // and is the number shown in the label.
        const TBlockRecord record = listBlocks(code)[std::size_t(target.index)];
        const QString text = driver->text("lblFBlock");
        QVERIFY2(text.startsWith(QStringLiteral("Blok c. ") + QString::number(target.index) + QStringLiteral(": (") +
                                 QString::number(record.x) + ", " + QString::number(record.y) + "), strana " +
                                 QString::number(record.size)),
                 qPrintable(text));
        // The collage error is computed from the pixels the compressor itself holds. It is
        // optional, so its presence is checked before it is dereferenced.
        const std::optional<double> collage =
            collageError(code, *code.m_RangePool.m_Blocks[std::size_t(target.index)], code.m_Pixels);
        QVERIFY(collage.has_value());
        QVERIFY2(text.endsWith(QStringLiteral("kolazova chyba (MSE) ") + formatReal(*collage)), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("izometria ") + QString::number(record.isometry)));
        const std::vector<TOutline>& onOriginal = zoomImage(*driver, "sbFOriginal")->outlines();
        // A domain is twice as wide and high as its block, so a block of size 8 is outlined as 16
        // x 16. The rectangle is not multiplied by the zoom, since the original stays at its own
        // size when the result is decoded at zoom 2.
        QVERIFY(std::any_of(onOriginal.begin(), onOriginal.end(), [&](const TOutline& o) {
            return o.rect == QRect(record.domainX, record.domainY, 2 * record.size, 2 * record.size);
        }));
        QCOMPARE(result->outlines().size(), rects.size() + 1); // the chosen block stands out

        // Switching the toggle off must also remove what the click added: the extra outline on the
        // result, the domain on the original and the text of the record.
        partition->setChecked(false);
        QVERIFY(result->outlines().empty());
        QVERIFY(zoomImage(*driver, "sbFOriginal")->outlines().empty());
        QVERIFY(driver->text("lblFBlock").isEmpty());
        QVERIFY(driver->errors.isEmpty());
    }

    // The trace of the held code against the loaded original: one table row per pass, the
    // last one measured as the engine's trace measures it.
    void traceOfTheHeldCode() {
        driver->click("btnATrace");
        QCOMPARE(driver->errors.size(), 1); // no code yet
        driver->openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        QVERIFY(encodeQuickly(*driver));
        driver->setText("leAIterations", "6");
        driver->click("btnATrace");
        // Still the one error from the click before there was a code; this trace added none.
        QCOMPARE(driver->errors.size(), 1);
        auto* table = driver->find<QTableWidget>("twATrace");
        // Six iterations give seven passes. The first column counts from 1, so row 6 reads "7".
        QCOMPARE(table->rowCount(), 7);
        const TFractalCompression& code = *driver->window->compression();
        // The expected trace uses the same six iterations, zoom 1 and the original that the
        // compressor holds. PSNR and SSIM are optional and are present because an original of
        // matching size is passed in.
        const TTraceResult trace = traceDecode(code, 6, 1.0, &code.m_Pixels);
        QCOMPARE(table->item(6, 0)->text(), QStringLiteral("7"));
        QCOMPARE(table->item(6, 2)->text(), formatPsnr(*trace.passes.back().psnr));
        QCOMPARE(table->item(6, 3)->text(), formatSsim(*trace.passes.back().ssim));
        QCOMPARE(driver->window->analysisPage()->tracePasses().size(), std::size_t(7));
    }

    // The trace names the code and the original it measures, warns when the original is
    // not the one the code was made from, and measures nothing against another size.
    void traceSaysWhichPicturesItIsOf() {
        driver->openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        QVERIFY(encodeQuickly(*driver));
        driver->click("btnATrace");
        QCOMPARE(driver->text("lblATrace"), QStringLiteral("Kod ascent256.bmp proti originalu ascent256.bmp, zoom 1"));
        // Loading another original leaves the held code in place, so the two no longer belong
        // together. The log says so at once, and the trace label repeats it.
        driver->openWith("btnFLoadOriginal", dataFile("camera256.bmp"));
        QVERIFY(driver->log().last().startsWith("Pozor: drzany kod nepochadza z tohto originalu"));
        driver->click("btnATrace");
        // The pictures have the same size, so the trace still measures against the new original
        // and adds the warning to its label.
        QCOMPARE(driver->text("lblATrace"), QStringLiteral("Kod ascent256.bmp proti originalu camera256.bmp, zoom 1 "
                                                           "Pozor: kod bol zakodovany z ineho originalu."));
        const QString fci = dir->filePath("a.fci");
        // The same code goes out to a file and back in. Read from .fci it no longer carries the
        // name of its original, so the warning changes from "another original" to "original not
        // known".
        driver->saveWith("btnFSaveFC", fci);
        driver->openWith("btnFLoadFC", fci);
        driver->click("btnATrace");
        QVERIFY2(driver->text("lblATrace").endsWith("Pozor: kod je zo suboru .fci, jeho original nie je znamy."),
                 qPrintable(driver->text("lblATrace")));
        // A 256 x 256 code cannot be compared pixel by pixel with a 512 x 512 original. The trace
        // still runs without an error, but it reports the change between passes and shows N/A in
        // the PSNR column.
        driver->openWith("btnFLoadOriginal", dataFile("ascent512.bmp"));
        driver->click("btnATrace");
        QCOMPARE(
            driver->text("lblATrace"),
            QStringLiteral("Kod a.fci (256 x 256) bez originalu rovnakej velkosti (original ascent512.bmp: 512 x 512): "
                           "len zmena medzi priechodmi"));
        auto* table = driver->find<QTableWidget>("twATrace");
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("N/A"));
        QVERIFY(driver->errors.isEmpty());
    }

    // A sweep runs in the background; its rows give the charts, which export as PNG and
    // SVG, and the CSV.
    void sweepRunsAndExports() {
        driver->openWith("btnFLoadOriginal", dataFile("camera256.bmp"));
        driver->find<QComboBox>("cbAMethod")->setCurrentText("quadtree");
        driver->find<QComboBox>("cbAParameter")->setCurrentText("rmse");
        // Two values of rmse and one JPEG quality make the three rows expected below, with the
        // JPEG row after the quadtree ones.
        driver->setText("leAValues", "16,128");
        driver->setText("leAJpeg", "50");
        // There is nothing to export before a sweep has given rows.
        QVERIFY(!driver->button("btnAExportChart")->isEnabled());
        driver->click("btnASweep");
        TAnalysisPage* page = driver->window->analysisPage();
        // Looked at right after the click, before the wait below: the job must exist already, with
        // the start button locked and the stop button open.
        QVERIFY(page->sweepJob() != nullptr);
        QVERIFY(!driver->button("btnASweep")->isEnabled());
        QVERIFY(driver->button("btnASweepStop")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(page->sweepJob() == nullptr, EncodeTimeoutMs);
        QVERIFY2(driver->errors.isEmpty(), qPrintable(driver->errors.join('\n')));
        QCOMPARE(page->rows().size(), std::size_t(3));
        QCOMPARE(page->rows()[0].codec, std::string("quadtree"));
        QCOMPARE(page->rows()[2].codec, std::string("jpeg"));
        QVERIFY(driver->text("lblASweep").startsWith("Hotovo"));

        const QString png = dir->filePath("rd.png");
        const QString svg = dir->filePath("rd.svg");
        // Given without an extension: the export has to add .csv, the name under which the file is
        // opened below.
        const QString csv = dir->filePath("rows");
        // One button writes both formats; the extension of the chosen name decides between PNG and
        // SVG.
        driver->saveWith("btnAExportChart", png);
        driver->saveWith("btnAExportChart", svg);
        driver->saveWith("btnAExportCsv", csv);
        QVERIFY2(driver->errors.isEmpty(), qPrintable(driver->errors.join('\n')));
        QVERIFY(!QImage(png).isNull());
        QFile svgFile(svg);
        QVERIFY(svgFile.open(QIODevice::ReadOnly));
        QVERIFY(svgFile.readAll().contains("<svg"));
        QFile csvFile(csv + ".csv");
        QVERIFY(csvFile.open(QIODevice::ReadOnly));
        // The file is opened without QIODevice::Text, so line endings are compared exactly as they
        // were written.
        QCOMPARE(QString::fromUtf8(csvFile.readAll()), QString::fromStdString(sweepCsv(page->rows())));
        QCOMPARE(driver->saveFilters.first(), QStringLiteral("Graf (PNG)|*.png|Graf (SVG)|*.svg"));
    }

    // "Zastavit" ends a sweep early with the rows finished so far; the page is usable again.
    void sweepStops() {
        // A larger picture and some 100000 attempts for each of four values keep the sweep busy
        // long enough for the stop click to reach it while it runs.
        driver->openWith("btnFLoadOriginal", dataFile("ascent512.bmp"));
        driver->find<QComboBox>("cbAMethod")->setCurrentText("random-simple");
        driver->find<QComboBox>("cbAParameter")->setCurrentText("attempts");
        driver->setText("leAValues", "100000,100001,100002,100003");
        // An empty JPEG list is allowed, unlike an empty list of values. Without JPEG rows a full
        // sweep would give four, so fewer than four shows that it ended early.
        driver->setText("leAJpeg", "");
        driver->click("btnASweep");
        TAnalysisPage* page = driver->window->analysisPage();
        QVERIFY(page->sweepJob() != nullptr);
        driver->click("btnASweepStop");
        // The job may still be winding up after the click, so the rows and buttons are read once
        // it is gone.
        QTRY_VERIFY_WITH_TIMEOUT(page->sweepJob() == nullptr, EncodeTimeoutMs);
        QVERIFY(page->rows().size() < 4);
        QVERIFY(driver->text("lblASweep").startsWith("Zastavene"));
        QVERIFY(driver->button("btnASweep")->isEnabled());
        QVERIFY(!driver->button("btnASweepStop")->isEnabled());
        QVERIFY(driver->errors.isEmpty());
    }

    // Bad settings are refused before anything starts.
    void badSweepSettingsAreRefused_data() {
        // Each row spoils one setting and leaves the others valid, so the single error can be put
        // down to it. 101 is just past the highest JPEG quality, 100.
        QTest::addColumn<bool>("original");
        QTest::addColumn<QString>("values");
        QTest::addColumn<QString>("jpeg");
        QTest::newRow("no original") << false << "8"
                                     << "50";
        QTest::newRow("not a number") << true << "abc"
                                      << "50";
        QTest::newRow("empty list") << true << ""
                                    << "50";
        QTest::newRow("quality 101") << true << "8"
                                     << "101";
    }
    // Qt Test calls this once for each row above and runs cleanup() after each call.
    void badSweepSettingsAreRefused() {
        QFETCH(bool, original);
        QFETCH(QString, values);
        QFETCH(QString, jpeg);
        if (original) driver->openWith("btnFLoadOriginal", dataFile("camera256.bmp"));
        driver->setText("leAValues", values);
        driver->setText("leAJpeg", jpeg);
        driver->click("btnASweep");
        // One bad setting must give exactly one message. No job may be left behind, and the start
        // button stays enabled for another try.
        QCOMPARE(driver->errors.size(), 1);
        QVERIFY(driver->window->analysisPage()->sweepJob() == nullptr);
        QVERIFY(driver->button("btnASweep")->isEnabled());
    }
};

QTEST_MAIN(TestStudyAnalysis)
#include "test_studyAnalysis.moc"
