// The window's study aids driven through their widgets: zoomed views kept in step, the
// amplified difference, the comparison page's one-click sources, the encoding's result
// line, the JPEG file's size, and large decodes off the window's thread.
#include <QComboBox>
#include <QFileInfo>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QWheelEvent>

#include "app/uParamReaders.h"
#include "app/uZoomView.h"
#include "io/uBitmapIO.h"
#include "io/uJpegIO.h"
#include "windowTestFixture.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

// The scrolling view of a picture, found by its object name; scale, fit and amplification belong
// to it.
TPictureBox* box(const TWindowDriver& d, const QString& name) { return d.find<TPictureBox>(name); }

} // namespace

class TestStudyViews : public TWindowTest {
    Q_OBJECT

private slots:
    // Zoom buttons, Ctrl + wheel and 1:1 scale every view of the page alike; scrolling one
    // scrolls the others; fit brings the whole picture into its pane.
    void viewsOfAPageZoomAndPanTogether() {
        driver->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(driver->window.get()));
        driver->find<QTabWidget>("pageMain")->setCurrentWidget(driver->find<QWidget>("tabComparison"));
        driver->openWith("btnPLoadOriginal", dataFile("ascent256.bmp"));
        driver->openWith("btnPLoadRepro", dataFile("camera256.bmp"));
        TPictureBox* first = box(*driver, "sbPPrvy");
        TPictureBox* second = box(*driver, "sbJDruhy");
        // Fitted: the whole picture is inside the pane.
        QVERIFY(first->scale() <= first->fitScale() + 1e-9);
        QVERIFY(first->image()->width() <= first->maximumViewportSize().width());

        driver->click("btnPZoom1");
        QCOMPARE(first->scale(), 1.0);
        driver->click("btnPZoomIn");
        QCOMPARE(first->scale(), 2.0);
        QCOMPARE(second->scale(), 2.0);
        QCOMPARE(second->image()->size(), QSize(512, 512));
        QCOMPARE(driver->text("lblPZoom"), QStringLiteral("Zoom: 200 %"));

        QWheelEvent wheel(QPointF(10, 10), second->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(second->viewport(), &wheel);
        QCOMPARE(first->scale(), 3.0);
        QCOMPARE(second->scale(), 3.0);

        // The same place of the picture, whatever the panes' widths: the panes here differ.
        first->horizontalScrollBar()->setValue(first->horizontalScrollBar()->maximum() / 2);
        first->verticalScrollBar()->setValue(120);
        QVERIFY(first->viewport()->width() != second->viewport()->width());
        QCOMPARE(second->horizontalScrollBar()->value(), first->horizontalScrollBar()->value());
        QCOMPARE(second->verticalScrollBar()->value(), 120);

        driver->click("btnPZoomOut");
        QCOMPARE(second->scale(), 2.0);
        driver->click("btnPZoomFit");
        QCOMPARE(first->scale(), first->fitScale());
        // The other pages keep their own zoom.
        QCOMPARE(box(*driver, "sbFOriginal")->scale(), 1.0);
        QVERIFY(driver->errors.isEmpty());
    }

    // A magnified picture shows every pixel as a square of its own gray, with no smoothing.
    void magnifiedPixelsStaySquare() {
        driver->openWith("btnFLoadOriginal", dataFile("camera256.bmp"));
        TPictureBox* original = box(*driver, "sbFOriginal");
        original->setScale(4.0);
        // grab() paints the widget even though the window was never shown. It delivers device
        // pixels, so 256 times 4 gives 1024 only at a device pixel ratio of 1.
        const QImage shown = original->image()->grab().toImage();
        const QImage picture = original->bitmap();
        QCOMPARE(shown.size(), QSize(1024, 1024));
        // Each chosen pixel must fill a 4 by 4 square: (17, 200) covers columns 68 to 71 and rows
        // 800 to 803. The two corners catch a shift by one, as (255, 255) ends exactly at 1023,
        // the last column and row.
        for (const QPoint pixel : {QPoint(0, 0), QPoint(17, 200), QPoint(128, 129), QPoint(255, 255)})
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    QCOMPARE(qGray(shown.pixel(pixel.x() * 4 + i, pixel.y() * 4 + j)), qGray(picture.pixel(pixel)));
        // The picture itself stays as loaded.
        QCOMPARE(original->bitmap().size(), QSize(256, 256));
    }

    // The amplification shows differences from 128 larger; the difference picture kept
    // (and saved, and measured) is the comparison's own.
    void differenceIsAmplifiedOnScreenOnly() {
        driver->openWith("btnPLoadOriginal", dataFile("ascent256.bmp"));
        const QString jpeg = dir->filePath("a.jpg");
        // A copy saved at quality 30 differs from the original by many small amounts, which gives
        // the amplification something to enlarge.
        writeJpegGray(engineFileName(jpeg), readBitmapGray(engineFileName(dataFile("ascent256.bmp"))), 30);
        driver->openWith("btnPLoadRepro", jpeg);
        driver->click("btnPCompare");
        // Taken before the factor changes, to prove afterwards that the kept picture is untouched.
        // It is indexed by column first, then row.
        const TPixels difference = driver->pixels("imgPRozdiel");
        auto* amplify = driver->find<QComboBox>("cbPAmplify");
        QCOMPARE(amplify->currentText(), QStringLiteral("1x"));
        amplify->setCurrentIndex(amplify->findText("8x"));
        TPictureBox* shown = box(*driver, "sbPRozdiel");
        QCOMPARE(shown->amplification(), 8);
        QVERIFY(driver->pixels("imgPRozdiel") == difference);
        const QImage screen = shown->image()->grab().toImage();
        for (const QPoint pixel : {QPoint(3, 4), QPoint(100, 50), QPoint(255, 0)}) {
            // 128 stands for no difference, and only the distance from it is multiplied. A kept
            // 131 is shown as 128 + 8 * 3 = 152, while 110 would give -16 and is held at 0. Screen
            // and picture pixels match one to one because the view is still at scale 1.
            const int expected = std::clamp(128 + 8 * (int(difference[pixel.x()][pixel.y()]) - 128), 0, 255);
            QCOMPARE(qGray(screen.pixel(pixel)), expected);
        }
    }

    void amplificationAroundMidGray_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("factor");
        QTest::addColumn<int>("shown");
        // The expected values follow 128 + factor * (level - 128), held to 0..255. 131 at 4 gives
        // 140 and 125 at 4 gives 116. 150 at 16 would reach 480 and stops at 255; 100 at 16 would
        // fall to -320 and stops at 0. Wrapping round instead would turn strong differences into
        // misleading grays.
        QTest::newRow("mid-gray stays") << 128 << 16 << 128;
        QTest::newRow("x1 unchanged") << 140 << 1 << 140;
        QTest::newRow("+3 x4") << 131 << 4 << 140;
        QTest::newRow("-3 x4") << 125 << 4 << 116;
        QTest::newRow("clamped white") << 150 << 16 << 255;
        QTest::newRow("clamped black") << 100 << 16 << 0;
    }
    void amplificationAroundMidGray() {
        QFETCH(int, level);
        QFETCH(int, factor);
        QFETCH(int, shown);
        // Two pixels, of which the second is read, so handling only the first one would not pass.
        // With equal red, green and blue, qGray() returns the level itself.
        QImage picture(2, 1, QImage::Format_RGB32);
        picture.fill(qRgb(level, level, level));
        QCOMPARE(qGray(amplifiedAroundMidGray(picture, factor).pixel(1, 0)), shown);
    }

    // One click takes the fractal page's original and result and the JPEG page's last
    // file; the sizes that come along give the ratio of the code's file.
    void comparisonTakesItsPicturesInOneClick() {
        driver->openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        QVERIFY(encodeQuickly(*driver));
        // The line is matched from end to end, so extra text fails too. The groups are the number
        // of blocks, the coded ones, the file size in bytes and the bits per pixel with three
        // decimals.
        const QRegularExpression resultLine(
            QStringLiteral("^Vysledok: (\\d+) blokov, kodovanych (\\d+), subor (\\d+) B, (\\d+\\.\\d{3}) bpp$"));
        const QRegularExpressionMatch line = resultLine.match(driver->text("lblFResult"));
        QVERIFY2(line.hasMatch(), qPrintable(driver->text("lblFResult")));
        const TFractalCompression& c = *driver->window->compression();
        // Both sides are made 64-bit integers because QCOMPARE needs the same type on each side.
        QCOMPARE(line.captured(1).toLongLong(), qint64(c.m_RangePool.m_Blocks.size()));
        const QString fci = dir->filePath("code.fci");
        // The result line gave the size before any file was written; saving now shows whether that
        // figure is the size of the real file.
        driver->saveWith("btnFSaveFC", fci);
        const qint64 codeBytes = QFileInfo(fci).size();
        QCOMPARE(line.captured(3).toLongLong(), codeBytes);
        // Bits per pixel are the file's bits over the number of pixels: 4096 bytes would be 32768
        // bits over 65536 pixels, or 0.500. The 8.0 keeps the division from dropping the fraction.
        QCOMPARE(line.captured(4), QString::number(codeBytes * 8.0 / (256 * 256), 'f', 3));
        // The log keeps its own texts only.
        QVERIFY(!driver->log().join('\n').contains("blokov"));
        // The decode has to come before the pictures are taken, since it makes the result that the
        // second button fetches.
        driver->click("btnFDecode");

        driver->click("btnPTakeFOriginal");
        driver->click("btnPTakeFResult");
        QVERIFY(driver->errors.isEmpty());
        QVERIFY(driver->pixels("imgP1") == driver->pixels("imgFOriginal"));
        QVERIFY(driver->pixels("imgP2") == driver->pixels("imgFResult"));
        driver->click("btnPCompare");
        // The first size is that of the loaded bitmap file. The second is that of the code's file,
        // although the picture beside it is the decoded one, for otherwise the ratio would say
        // nothing about the compression.
        QCOMPARE(driver->text("lblSize1"),
                 QStringLiteral("Image 1 size (b): ") + QString::number(QFileInfo(dataFile("ascent256.bmp")).size()));
        QCOMPARE(driver->text("lblSize2"), QStringLiteral("Image 2 size (b): ") + QString::number(codeBytes));

        // The JPEG page loads its own source. The quality is set before saving because the file
        // and the size shown are made with it.
        driver->openWith("btnJLoadBMP", dataFile("ascent256.bmp"));
        const QString jpeg = dir->filePath("q50.jpg");
        driver->setText("leJQuality", "50");
        driver->saveWith("btnJSaveJPEG", jpeg);
        const qint64 jpegBytes = QFileInfo(jpeg).size();
        QCOMPARE(driver->text("lblJSize"),
                 QStringLiteral("Subor: ") + QString::number(jpegBytes) + QStringLiteral(" B, ") +
                     QString::number(jpegBytes * 8.0 / (256 * 256), 'f', 3) + QStringLiteral(" bpp"));
        QVERIFY(driver->text("lblTime").startsWith("Uplynulo :"));
        driver->click("btnPTakeJpeg");
        // Compared with the pixels read back from the saved file, so taking the page's source
        // bitmap instead of the lossy picture would fail.
        QVERIFY(driver->pixels("imgP2") == readJpegGray(engineFileName(jpeg)));
        driver->click("btnPCompare");
        // The second size must now be the JPEG's; the code's size from the earlier comparison may
        // not linger.
        QCOMPARE(driver->text("lblSize2"), QStringLiteral("Image 2 size (b): ") + QString::number(jpegBytes));
        QVERIFY(driver->errors.isEmpty());
    }

    // Without a source on the other page the click is refused and nothing changes.
    void takingAMissingPictureIsRefused_data() {
        // Every row names a button and the picture it would replace: the original goes to the
        // first place, the result and the JPEG to the second.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("image");
        QTest::newRow("original") << "btnPTakeFOriginal"
                                  << "imgP1";
        QTest::newRow("result") << "btnPTakeFResult"
                                << "imgP2";
        QTest::newRow("jpeg") << "btnPTakeJpeg"
                              << "imgP2";
    }
    void takingAMissingPictureIsRefused() {
        QFETCH(QString, button);
        QFETCH(QString, image);
        // Both places are filled first, so a refused click has something it could wrongly
        // overwrite. The fractal and JPEG pages stay empty, which is what makes each click fail.
        driver->openWith("btnPLoadOriginal", dataFile("camera256.bmp"));
        driver->openWith("btnPLoadRepro", dataFile("camera256.bmp"));
        const TPixels before = driver->pixels(image);
        driver->click(button);
        QCOMPARE(driver->errors.size(), 1);
        QVERIFY(driver->pixels(image) == before);
    }

    // Above the threshold the decode runs on its own thread: the compressor's actions wait,
    // the window does not, and the picture and log equal those of a decode in place.
    void largeDecodeRunsOffTheWindowsThread() {
        driver->openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        QVERIFY(encodeQuickly(*driver));
        driver->click("btnFDecode");
        const TPixels inPlace = driver->pixels("imgFResult");
        const qsizetype from = driver->log().size();

        driver->window->setBackgroundDecodeThreshold(0);
        driver->click("btnFDecode");
        QVERIFY(driver->window->decodeJob() != nullptr);
        for (const QString& name : compressorButtons()) QVERIFY2(!driver->button(name)->isEnabled(), qPrintable(name));
        QVERIFY(driver->button("btnFDecodeStop")->isEnabled());
        QVERIFY(driver->button("btnPCompare")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(driver->window->decodeJob() == nullptr, EncodeTimeoutMs);
        QVERIFY(driver->pixels("imgFResult") == inPlace);
        // The picture shown was converted and reduced on the job's thread, not the window's.
        const TShownPicture& shown = box(*driver, "sbFResult")->zoomImage()->shown();
        QVERIFY(shown.preparedOn != nullptr && shown.preparedOn != QThread::currentThread());
        QCOMPARE(driver->logFrom(from), (QStringList{"Zacinam dekompresovat.", "Koniec dekompresie.",
                                                     "Zacinam vykreslovat.", "Koniec vykreslovania."}));
        for (const QString& name : compressorButtons()) QVERIFY2(driver->button(name)->isEnabled(), qPrintable(name));
        QVERIFY(!driver->button("btnFDecodeStop")->isEnabled());
        QVERIFY(driver->errors.isEmpty());
    }

    // A cancelled decode ends after its current pass and shows nothing.
    void aBackgroundDecodeCanBeCancelled() {
        driver->openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        QVERIFY(encodeQuickly(*driver));
        driver->window->setBackgroundDecodeThreshold(0);
        driver->showParameterTab("tabDecompression");
        driver->setText("leDIterations", "255");
        driver->setText("leDZoom", "4");
        const qsizetype from = driver->log().size();
        driver->click("btnFDecode");
        QVERIFY(driver->window->decodeJob() != nullptr);
        driver->click("btnFDecodeStop");
        QTRY_VERIFY_WITH_TIMEOUT(driver->window->decodeJob() == nullptr, EncodeTimeoutMs);
        QCOMPARE(driver->logFrom(from), (QStringList{"Zacinam dekompresovat.", "Dekompresia prerusena uzivatelom."}));
        for (const QString& name : compressorButtons()) QVERIFY2(driver->button(name)->isEnabled(), qPrintable(name));
        // No percentage the bar does not draw.
        QCOMPARE(driver->find<QProgressBar>("Fprogress")->value(), 0);
        QCOMPARE(driver->text("lblFProgressPercent"), QStringLiteral("---"));
        QCOMPARE(driver->text("lblFProgress"), QStringLiteral("Dekompresia prerusena"));
        QVERIFY(driver->bitmap("imgFResult").isNull());
        QVERIFY(driver->errors.isEmpty());
    }

    // A view of a large picture reduced into its pane draws from the reduction nearest its
    // scale, never from the whole picture: its cost follows the pane, not the picture.
    void reducedViewsDrawFromTheNearestReduction() {
        TPictureBox* view = box(*driver, "sbFResult");
        QImage large(3000, 2000, QImage::Format_RGB32);
        large.fill(Qt::gray);
        view->setBitmap(large);
        for (const double scale : {0.5, 0.2, 0.05, 0.01}) {
            view->setScale(scale);
            const QImage& from = view->zoomImage()->drawnFrom();
            QVERIFY(from.width() >= large.width() * scale);
            QVERIFY2(from.width() <= 2 * large.width() * scale + 64, qPrintable(QString::number(from.width())));
        }
        view->setScale(2.0);
        QCOMPARE(view->zoomImage()->drawnFrom().size(), large.size());
    }

    // Views pan on the picture's own coordinates: a result decoded at zoom 4 follows the
    // original to the same place, and each pane's caption names its own scale.
    void viewsFollowThePictureAcrossDecodeZooms() {
        driver->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(driver->window.get()));
        driver->openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        QVERIFY(encodeQuickly(*driver));
        driver->showParameterTab("tabDecompression");
        driver->setText("leDZoom", "4");
        driver->click("btnFDecode");
        QTRY_VERIFY_WITH_TIMEOUT(driver->window->decodeJob() == nullptr, EncodeTimeoutMs);
        QVERIFY(driver->errors.isEmpty());
        TPictureBox* original = box(*driver, "sbFOriginal");
        TPictureBox* result = box(*driver, "sbFResult");
        QCOMPARE(result->contentZoom(), 4.0);
        // Fitted, the two panes show different scales, each on its own caption.
        QVERIFY(original->scale() != result->scale());
        QVERIFY(
            driver->text("imgFOriginalCaption").endsWith(QString::number(std::lround(original->scale() * 100)) + " %"));
        QVERIFY(driver->text("imgFResultCaption").endsWith(QString::number(std::lround(result->scale() * 100)) + " %"));
        QCOMPARE(driver->text("lblFZoom"), QStringLiteral("Zoom: prisposobene"));
        driver->click("btnFZoom1");
        driver->click("btnFZoomIn");
        driver->click("btnFZoomIn");
        QCOMPARE(original->scale(), 3.0);
        QCOMPARE(driver->text("lblFZoom"), QStringLiteral("Zoom: 300 %"));
        // Picture column 20 at the left edge of both panes: 60 screen pixels in the original,
        // 20 x 4 x 3 = 240 in the result.
        original->horizontalScrollBar()->setValue(60);
        QCOMPARE(result->horizontalScrollBar()->value(), 240);
        result->verticalScrollBar()->setValue(480);
        QCOMPARE(original->verticalScrollBar()->value(), 120);
    }
};

// Makes the program's main(), which runs the slots above. The moc output is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestStudyViews)
#include "test_studyViews.moc"
