// What a student expects of the window: tooltips with the parameters' ranges, the error
// map and the worst blocks, the result's PSNR and SSIM, the sweep's rows as a table,
// shortcuts, drag and drop, file names in titles and suggested save names, one-click
// sources, and the time left of an encoding.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QTableWidget>
#include <QUrl>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>

#include "analysis/uTrace.h"
#include "app/uAnalysisPage.h"
#include "app/uFractalPage.h"
#include "app/uParamReaders.h"
#include "io/uBitmapIO.h"
#include "metrics/uMetrics.h"
#include "windowTestFixture.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

// Drops `file` on the picture box named `box`, as a file manager does.
void dropFile(const TWindowDriver& d, const QString& box, const QString& file) {
    // A scroll area gets its drag and drop events through its viewport, so the events are sent
    // there and not to the box itself.
    QWidget* target = d.find<TPictureBox>(box)->viewport();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(file)});
    // Both events keep a plain pointer to `mime`. It can live on the stack because sendEvent
    // returns only after the target has handled the event.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // In a real drag, a widget that refuses the enter event never gets the drop, so the acceptance
    // is checked before the drop is sent. QVERIFY returns from this helper alone: a refusal is
    // recorded as a failure and the drop is skipped, but the calling test goes on.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

} // namespace

// Drives the main window through its widgets' object names and compares the Slovak texts it shows,
// so a renamed widget or a reworded label fails here. File dialogs are answered by the driver from
// paths given beforehand, and error messages gather in `driver->errors`, which a test expects to
// be empty or to hold a known count.
class TestStudyAids : public TWindowTest {
    Q_OBJECT

private slots:
    // Every parameter and main button explains itself; parameters name their range as the
    // method registry gives it.
    void everyParameterAndButtonHasATooltip() {
        // The list is kept by hand and not read from the window: a new parameter or button is
        // covered once its object name is added here. The name is also the failure message, so a
        // missing tooltip can be traced to its widget.
        for (const char* name :
             {"leRRSize",          "leRSearchAttempts", "leRLattice",       "leARSize",      "leArmseMax",
              "leALattice",        "leQQuadMin",        "leQQuadMax",       "leQRMSE",       "leQRMSE2",
              "leQLattice",        "leOQuadMin",        "leOQuadMax",       "leOLattice",    "leOTarget",
              "cbOTarget",         "leXQuadMin",        "leXQuadMax",       "cbXTarget",     "leXTarget",
              "leDIterations",     "leDZoom",           "cbDGauss",         "leDGauss",      "leDMemoryLimit",
              "btnFLoadOriginal",  "btnFEncode",        "btnFSaveFC",       "btnFStop",      "btnFLoadFC",
              "btnFDecode",        "btnFSaveBMP",       "btnFDecodeStop",   "btnJLoadBMP",   "btnJSaveJPEG",
              "btnJTakeFOriginal", "leJQuality",        "btnPLoadOriginal", "btnPLoadRepro", "btnPLoadReproFCI",
              "btnPCompare",       "btnATrace",         "btnASweep",        "leAValues",     "cbFPartition",
              "cbFErrorMap",       "leACodecs",         "leSFolder",        "leSOut",        "cbSMethod",
              "cbSParameter",      "leSValues",         "leSCodecs",        "leSReference",  "cbSFit",
              "btnSStart",         "btnSStop",          "cbSPicture"})
            QVERIFY2(!driver->find<QWidget>(name)->toolTip().isEmpty(), name);
        // The tooltip must show a power of two worked out (2^2 = 4) and close with the range; with
        // endsWith, any text added after the range fails the check.
        const QString quadMin = driver->edit("leQQuadMin")->toolTip();
        QVERIFY2(quadMin.contains("2^2 = 4") && quadMin.endsWith("Rozsah: 0 .. 14"), qPrintable(quadMin));
        QVERIFY(driver->edit("leQRMSE")->toolTip().contains("(MSE)"));
        QVERIFY(driver->edit("leQLattice")->toolTip().contains("0 = susedne bloky sa prekryvaju"));
        QVERIFY(driver->edit("leRRSize")->toolTip().endsWith("Rozsah: 1 .. 255"));
        // The codec lists name every codec's range.
        for (const char* codecs : {"leACodecs", "leSCodecs"})
            QVERIFY(driver->edit(codecs)->toolTip().contains("jp2: kompresny pomer, aspon 1"));
    }

    // After a decode at zoom 1 with the original loaded: its PSNR and SSIM as compare
    // measures them; the error map replaces the result on screen only; the partition
    // lists the blocks from the largest error, and a click on one selects it.
    void resultQualityErrorMapAndWorstBlocks() {
        // No parameter is set for the decode, so it runs at the window's starting zoom; the
        // measures below need a result of the same 256 x 256 size as the original.
        driver->openWith("btnFLoadOriginal", dataFile("camera256.bmp"));
        QVERIFY(encodeQuickly(*driver));
        driver->click("btnFDecode");
        // The original is read again from disk while the result comes from the window, so the
        // expected measures do not depend on how the page keeps its original.
        const TPixels original = readBitmapGray(engineFileName(dataFile("camera256.bmp")));
        const TPixels result = driver->pixels("imgFResult");
        // The two 256s are the width and height of camera256.bmp and turn the sum of squared
        // differences into a mean; another test picture needs its own size here.
        const double psnr = computePsnr(computeRmse(pixelPass(original, result).sumSquares, 256, 256));
        // The expected text goes through formatPsnr and formatSsim instead of fixed digits, so the
        // label must agree to the last printed decimal. The dereference needs computeSSIM to give
        // a value for these two pictures.
        QCOMPARE(driver->text("lblFQuality"), QStringLiteral("Proti originalu camera256.bmp: PSNR %1 dB, SSIM %2")
                                                  .arg(formatPsnr(psnr), formatSsim(*computeSSIM(original, result))));

        // `shown().picture` is what the pane displays and `bitmap()` what the box holds. With the
        // error map on they must differ while the pixels of imgFResult stay equal to the decoded
        // ones; with it off they must be the same again.
        TPictureBox* view = driver->find<TPictureBox>("sbFResult");
        driver->find<QCheckBox>("cbFErrorMap")->setChecked(true);
        QVERIFY(view->zoomImage()->shown().picture != view->bitmap());
        QVERIFY(driver->pixels("imgFResult") == result);
        // The lower end of the scale is fixed at 0 for black; the upper end depends on the coding,
        // so the text is checked just up to the word before it.
        QVERIFY(driver->text("lblFQuality").contains("mapa chyb: 0 (cierna) az "));
        driver->find<QCheckBox>("cbFErrorMap")->setChecked(false);
        QCOMPARE(view->zoomImage()->shown().picture, view->bitmap());

        // isVisibleTo asks whether the table would be seen if the window were, so the answer does
        // not depend on the window being on screen.
        auto* blocks = driver->find<QTableWidget>("twFBlocks");
        QVERIFY(!blocks->isVisibleTo(driver->window.get()));
        driver->find<QCheckBox>("cbFPartition")->setChecked(true);
        QVERIFY(blocks->isVisibleTo(driver->window.get()));
        QVERIFY(blocks->rowCount() > 10);
        // Column 3 holds the block's error as text. The order is checked with >=, so neighbouring
        // blocks with equal printed errors are allowed.
        const auto mse = [&](int row) { return blocks->item(row, 3)->text().toDouble(); };
        for (int row = 1; row < blocks->rowCount(); ++row) QVERIFY(mse(row - 1) >= mse(row));
        // Column 0 holds the block's number, read before the click so that the label can be
        // compared with it afterwards.
        const QString worst = blocks->item(0, 0)->text();
        // visualItemRect gives viewport coordinates, hence the click on the viewport. It lands in
        // column 1, not on the number in column 0, so the block has to be found from the row.
        QTest::mouseClick(blocks->viewport(), Qt::LeftButton, {}, blocks->visualItemRect(blocks->item(0, 1)).center());
        QVERIFY2(driver->text("lblFBlock").startsWith("Blok c. " + worst + ":"), qPrintable(driver->text("lblFBlock")));
        // Zoomed, the result has no pixel-for-pixel original: no measures, no list.
        driver->showParameterTab("tabDecompression");
        driver->setText("leDZoom", "2");
        driver->click("btnFDecode");
        // decodeJob() becomes null when the decode has ended; the label and the list are read
        // after that, or they could still belong to the decode at zoom 1.
        QTRY_VERIFY_WITH_TIMEOUT(driver->window->decodeJob() == nullptr, EncodeTimeoutMs);
        // The measures of the earlier decode must be cleared, not left standing beside the zoomed
        // result.
        QCOMPARE(driver->text("lblFQuality"), QString());
        // cbFPartition is still checked from above, so it is the zoom and not the toggle that
        // hides the list.
        QVERIFY(!blocks->isVisibleTo(driver->window.get()));
        QVERIFY(driver->errors.isEmpty());
    }

    // A sweep's rows as a table under the charts, with the picture in the chart titles;
    // Quadtree RD varies its target, with several values suggested.
    void sweepRowsTableAndTargets() {
        // Choosing a method selects its parameter and fills in suggested values, and choosing
        // another parameter replaces them: target-bytes doubles from 4096 to 32768, lambda from 25
        // to 400.
        auto* method = driver->find<QComboBox>("cbAMethod");
        method->setCurrentText("quadtree-rd");
        QCOMPARE(driver->find<QComboBox>("cbAParameter")->currentText(), QStringLiteral("target-bytes"));
        QCOMPARE(driver->edit("leAValues")->text(), QStringLiteral("4096,8192,16384,32768"));
        driver->find<QComboBox>("cbAParameter")->setCurrentText("lambda");
        QCOMPARE(driver->edit("leAValues")->text(), QStringLiteral("25,50,100,200,400"));

        driver->openWith("btnFLoadOriginal", dataFile("camera256.bmp"));
        // The method is chosen before the values are typed, because a choice refills leAValues, as
        // the checks above show, and could overwrite them.
        method->setCurrentText("quadtree");
        // Two quadtree values and one JPEG quality give three rows: 0 and 1 are quadtree, 2 is the
        // JPEG row read below.
        driver->setText("leAValues", "16,128");
        driver->setText("leAJpeg", "50");
        driver->click("btnASweep");
        TAnalysisPage* page = driver->window->analysisPage();
        QTRY_VERIFY_WITH_TIMEOUT(page->sweepJob() == nullptr, EncodeTimeoutMs);
        auto* table = driver->find<QTableWidget>("twASweep");
        QCOMPARE(table->rowCount(), int(page->rows().size()));
        QCOMPARE(table->item(2, 0)->text(), QStringLiteral("jpeg"));
        // Column 4 is the PSNR, compared through the same formatter and not as a number.
        QCOMPARE(table->item(2, 4)->text(), formatPsnr(page->rows()[2].psnr));
        QVERIFY(driver->find<QChartView>("cvAPsnr")->chart()->title().endsWith(": camera256.bmp"));
        QVERIFY(driver->errors.isEmpty());
    }

    // Ctrl+O, Ctrl+E, Ctrl+D, Ctrl+S and the zoom keys act on the page shown.
    void shortcutsActOnThePageShown() {
        // Qt fires a window's shortcuts only while the window is shown and active, so it must be
        // on screen before the first key is sent.
        driver->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(driver->window.get()));
        // The answer is queued before the key press, since the dialog asks for it while the key is
        // being handled.
        driver->openAnswers << dataFile("ascent256.bmp");
        QTest::keyClick(driver->window.get(), Qt::Key_O, Qt::ControlModifier);
        // One recorded filter means one dialog, and the bitmap filter shows that Ctrl+O asked for
        // the original and not for a .fci code.
        QCOMPARE(driver->openFilters, QStringList{"Bitmap image (Grayscale)|*.bmp"});
        QVERIFY(!driver->bitmap("imgFOriginal").isNull());
        setQuickParameters();
        QTest::keyClick(driver->window.get(), Qt::Key_E, Qt::ControlModifier);
        QVERIFY(driver->waitForEncodingEnd(0));
        QTest::keyClick(driver->window.get(), Qt::Key_D, Qt::ControlModifier);
        QVERIFY(!driver->bitmap("imgFResult").isNull());
        // The name is given without an extension; the page has to add .fci, which the file check
        // below relies on.
        driver->saveAnswers << dir->filePath("a");
        QTest::keyClick(driver->window.get(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(QFileInfo::exists(dir->filePath("a.fci")));
        QTest::keyClick(driver->window.get(), Qt::Key_Plus, Qt::ControlModifier);
        // Zooming in must leave the fitted state, whose label is "Zoom: prisposobene"; otherwise
        // the Ctrl+0 check below would pass without the key doing anything.
        QVERIFY(driver->text("lblFZoom") != QStringLiteral("Zoom: prisposobene"));
        QTest::keyClick(driver->window.get(), Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(driver->text("lblFZoom"), QStringLiteral("Zoom: prisposobene"));
        // On the JPEG page Ctrl+O loads its own original.
        driver->find<QTabWidget>("pageMain")->setCurrentWidget(driver->find<QWidget>("tabJpegCompression"));
        driver->openAnswers << dataFile("camera256.bmp");
        QTest::keyClick(driver->window.get(), Qt::Key_O, Qt::ControlModifier);
        QVERIFY(!driver->bitmap("imgJOriginal").isNull());
        QVERIFY(driver->errors.isEmpty());
    }

    // Pictures and .fci files dropped on the panes load as the buttons would.
    void filesDroppedOnThePanesLoad() {
        dropFile(*driver, "sbFOriginal", dataFile("ascent256.bmp"));
        // The page keeps the full path, while the window title shows just the file name.
        QCOMPARE(driver->window->fractalPage()->originalFile(), dataFile("ascent256.bmp"));
        QCOMPARE(driver->window->windowTitle(), QStringLiteral("ascent256.bmp - Vortanex"));
        QVERIFY(encodeQuickly(*driver));
        const QString fci = dir->filePath("a.fci");
        driver->saveWith("btnFSaveFC", fci);
        // The suggestion comes from the original's name (ascent256.bmp gives ascent256.fci), not
        // from the answer a.fci that the test gives.
        QCOMPARE(driver->saveSuggestions.last(), QStringLiteral("ascent256.fci"));
        dropFile(*driver, "sbFResult", fci);
        QCOMPARE(driver->window->fractalPage()->codeSource(), fci);
        // The box sbJDruhy shows imgP2. A code dropped there arrives as a decoded 256 x 256
        // picture, and its caption names the .fci file.
        dropFile(*driver, "sbJDruhy", fci);
        QCOMPARE(driver->bitmap("imgP2").size(), QSize(256, 256));
        QCOMPARE(driver->text("imgP2Caption"), QStringLiteral("a.fci, 256 x 256, 100 %"));
        dropFile(*driver, "sbPPrvy", dataFile("ascent256.bmp"));
        dropFile(*driver, "sbJOriginal", dataFile("camera256.bmp"));
        QCOMPARE(driver->text("imgJOriginalCaption"), QStringLiteral("camera256.bmp, 256 x 256, 100 %"));
        QVERIFY(driver->errors.isEmpty());
    }

    // The JPEG page takes the fractal page's original in one click and suggests a name.
    void jpegPageTakesTheFractalOriginal() {
        // With no original on the fractal page the click must report one error. The count is not
        // reset, so the same count after the second click means that this one succeeded.
        driver->click("btnJTakeFOriginal");
        QCOMPARE(driver->errors.size(), 1);
        driver->openWith("btnFLoadOriginal", dataFile("camera256.bmp"));
        driver->click("btnJTakeFOriginal");
        QCOMPARE(driver->errors.size(), 1);
        QVERIFY(driver->pixels("imgJOriginal") == driver->pixels("imgFOriginal"));
        driver->saveWith("btnJSaveJPEG", dir->filePath("c"));
        // The suggestion joins the original's name and the JPEG quality. The test leaves the
        // quality field alone, so 90 is the value the page starts with.
        QCOMPARE(driver->saveSuggestions.last(), QStringLiteral("camera256_q90.jpg"));
        QVERIFY(QFileInfo::exists(dir->filePath("c.jpg")));
    }

    // Progress is a fraction from 0 to 1, and the rest is elapsed * (1 - progress) / progress: 10
    // * 0.5 / 0.5 = 10 s, and 20 * 0.8 / 0.2 = 80 s, shown as 1 min 20 s. The first two rows
    // expect an empty text, as one second or half a percent is too little to estimate from.
    void timeLeftOfAnEncoding_data() {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("text");
        QTest::newRow("too early") << 1.0 << 0.5 << "";
        QTest::newRow("too little done") << 30.0 << 0.005 << "";
        QTest::newRow("seconds") << 10.0 << 0.5 << "zostava priblizne 10 s";
        QTest::newRow("minutes") << 20.0 << 0.2 << "zostava priblizne 1 min 20 s";
    }
    void timeLeftOfAnEncoding() {
        QFETCH(double, elapsed);
        QFETCH(double, progress);
        QFETCH(QString, text);
        QCOMPARE(TFractalPage::timeLeftText(elapsed, progress), text);
    }

private:
    // Sets the parameters without starting the encoding, which the shortcut test has to do itself
    // with Ctrl+E. As powers of two the limits are 2^3 = 8 and 2^5 = 32.
    void setQuickParameters() {
        driver->showParameterTab(QStringLiteral("tabQuadtree"));
        driver->setText(QStringLiteral("leQQuadMin"), QStringLiteral("3"));
        driver->setText(QStringLiteral("leQQuadMax"), QStringLiteral("5"));
        driver->setText(QStringLiteral("leQLattice"), QStringLiteral("4"));
    }
};

// Supplies main() with the application object and runs the private slots as tests. The moc file
// has to be included after it because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestStudyAids)
#include "test_studyAids.moc"
