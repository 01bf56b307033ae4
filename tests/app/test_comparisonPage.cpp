// The comparison page: a source bitmap against a JPEG, an .fci code decoded on the spot,
// or itself; every result label, the difference picture, progress and the size check.
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#include "app/uParamReaders.h"
#include "compression/uFractalCompression.h"
#include "io/uBitmapIO.h"
#include "io/uJpegIO.h"
#include "metrics/uMetrics.h"
#include "windowTestFixture.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

// The labels the page must show for two pictures and two file sizes, from the engine's measures.
QStringList expectedLabels(const TPixels& picture1, const TPixels& picture2, qint64 size1, qint64 size2) {
    // One pixelPass gives the sum of squares behind both RMSE and PSNR, while SSIM is measured
    // separately from the two pictures. The formatting helpers are the ones the application
    // declares in uParamReaders.h, so the texts carry the page's rounding.
    const TPixelPassResult pass = pixelPass(picture1, picture2);
    // Pixels are indexed [x][y], so outer() is the width and inner() the height. Swapping them
    // would print the size label the wrong way round for a picture that is not square.
    const auto w = static_cast<std::int64_t>(picture1.outer());
    const auto h = static_cast<std::int64_t>(picture1.inner());
    const double rmse = computeRmse(pass.sumSquares, w, h);
    // The ratio may hold no value. In that case all three size labels turn to N/A together, even
    // if one of the two sizes is known.
    const auto ratio = sizeRatio(size1, size2);
    // The order of these texts must match ResultLabels, because the tests compare the two lists
    // index by index.
    return {QStringLiteral("Image SIZE (pixels): %1 x %2").arg(w).arg(h),
            ratio ? "Image 1 size (b): " + QString::number(size1) : QStringLiteral("Image 1 size (b): N/A"),
            ratio ? "Image 2 size (b): " + QString::number(size2) : QStringLiteral("Image 2 size (b): N/A"),
            ratio ? "Ratio: " + formatRatio(*ratio) : QStringLiteral("Ratio: N/A"),
            "RMSE : " + formatRmse(rmse),
            "PSNR : " + formatPsnr(computePsnr(rmse)) + " dB",
            "SSIM : " + formatSsim(*computeSSIM(picture1, picture2))};
}

// Widget names in the order of the texts from expectedLabels and of the initial texts in
// resultsOfAnOldPairAreCleared. That test also relies on index 4 being the RMSE label, so a new
// label must be added at the same place in all three lists.
const QStringList ResultLabels = {"lblImageSize", "lblSize1", "lblSize2", "lblRatio", "lblRMSE", "lblPSNR", "lblSSIM"};

} // namespace

// Tests of the comparison page, played through the window that the driver from TWindowTest holds;
// files they make go to the fixture's dir. The usual path is to load picture 1 and picture 2,
// click btnPCompare, and read the labels, the difference picture and the log. Expected values come
// from reading the same files again with the engine's own functions, not from the window.
class TestComparisonPage : public TWindowTest {
    Q_OBJECT

private slots:
    // A JPEG made on the JPEG page against its source: every label as the engine measures
    // it, the PSNR of quality 90 in a plausible band, the difference picture shown.
    void aBitmapAgainstItsJpeg() {
        const QString original = dataFile("ascent256.bmp");
        driver->openWith("btnJLoadBMP", original);
        // The name is given without an extension. The next line reads ascent.jpg, so the save has
        // to add ".jpg" itself.
        driver->saveWith("btnJSaveJPEG", dir->filePath("ascent"));
        const QString jpeg = dir->filePath("ascent.jpg");
        driver->openWith("btnPLoadOriginal", original);
        driver->openWith("btnPLoadRepro", jpeg);
        driver->click("btnPCompare");
        QVERIFY(driver->errors.isEmpty());

        // Both files are read anew by the engine's readers, so a picture altered by the window on
        // its way to the page would show up as a difference.
        const TPixels picture1 = readBitmapGray(engineFileName(original));
        const TPixels picture2 = readJpegGray(engineFileName(jpeg));
        QVERIFY(driver->pixels("imgP2") == picture2);
        const QStringList expected =
            expectedLabels(picture1, picture2, QFileInfo(original).size(), QFileInfo(jpeg).size());
        for (qsizetype i = 0; i < ResultLabels.size(); ++i) QCOMPARE(driver->text(ResultLabels[i]), expected[i]);
        // Two decimals shown, every digit in the tooltip.
        {
            const TPixelPassResult pass = pixelPass(picture1, picture2);
            // The tooltip is built from the unrounded PSNR, so it is compared with formatReal and
            // not with the label's text. The 256 x 256 is the size of ascent256.bmp.
            QCOMPARE(driver->label("lblPSNR")->toolTip(),
                     formatReal(computePsnr(computeRmse(pass.sumSquares, 256, 256))));
        }
        QCOMPARE(driver->text("lblPSources"), QStringLiteral("Porovnane: c.1 ascent256.bmp, c.2 ascent.jpg"));
        // Split at blanks, a text such as "PSNR : 35.12 dB" gives "PSNR", ":", "35.12" and "dB",
        // so the number is field 2. A text that is no number converts to 0 and fails the lower
        // bound below.
        const double psnr = driver->text("lblPSNR").section(' ', 2, 2).toDouble();
        QVERIFY2(psnr > 30 && psnr < 50, qPrintable(driver->text("lblPSNR")));
        QVERIFY(pixelPass(picture1, picture2).difference == driver->pixels("imgPRozdiel"));
        QCOMPARE(driver->text("PlblProgress"), QStringLiteral("Progress: SSIM  "));
        QCOMPARE(driver->find<QProgressBar>("Pprogress")->value(), 100);

        // Comparing again gives the same results.
        driver->click("btnPCompare");
        for (qsizetype i = 0; i < ResultLabels.size(); ++i) QCOMPARE(driver->text(ResultLabels[i]), expected[i]);
        // A comparison that succeeds writes nothing to the log, in contrast to the one line
        // written when the sizes differ.
        QVERIFY(driver->log().isEmpty());
    }

    // An .fci file is decoded with 8 iterations at zoom 1, whatever the decoding tab says;
    // the ratio is that of the bitmap file to the .fci file.
    void aBitmapAgainstItsFciCode() {
        const QString original = dataFile("ascent256.bmp");
        // The encoding is made on the fractal page of the first window; the comparison page needs
        // nothing but the saved file.
        driver->openWith("btnFLoadOriginal", original);
        driver->showParameterTab("tabQuadtree");
        driver->setText("leQQuadMin", "3");
        driver->setText("leQQuadMax", "5");
        driver->setText("leQLattice", "4");
        driver->click("btnFEncode");
        // The argument is the log size before the encoding, here 0 because nothing has been logged
        // yet.
        QVERIFY(driver->waitForEncodingEnd(0));
        const QString fci = dir->filePath("ascent.fci");
        driver->saveWith("btnFSaveFC", fci);
        QVERIFY2(driver->errors.isEmpty(), qPrintable(driver->errors.join('\n')));
        QVERIFY(QFileInfo::exists(fci));
        driver->setText("leDIterations", "2");
        driver->setText("leDZoom", "3");

        // A second window with a compressor of its own: what it shows can come only from the saved
        // file, not from the code still held by the first window.
        TWindowDriver other;
        other.openWith("btnPLoadOriginal", original);
        other.openWith("btnPLoadReproFCI", fci);
        QVERIFY2(other.errors.isEmpty(), qPrintable(other.errors.join('\n')));
        TFractalCompression reference;
        reference.loadFCI(engineFileName(fci));
        TPixels decoded;
        QVERIFY(reference.decode(decoded, 8, 1.0));
        // The engine's decoded array is one column and one row larger than the picture, so the
        // visible 256 x 256 pixels are copied out. Without this the comparison of the two arrays
        // would fail on their sizes alone.
        TPixels picture2(256, 256);
        for (std::size_t x = 0; x < 256; ++x)
            for (std::size_t y = 0; y < 256; ++y) picture2[x][y] = decoded[x][y];
        QVERIFY(other.pixels("imgP2") == picture2);
        // The loaded code is now the compressor's: the fractal page decodes it.
        QCOMPARE(int(other.window->compression()->m_CompressionType), int(ctQuadTree));

        other.click("btnPCompare");
        QVERIFY(other.errors.isEmpty());
        const TPixels picture1 = readBitmapGray(engineFileName(original));
        // Size 2 is that of the .fci file on disk, not of the decoded picture, which makes the
        // ratio a compression ratio.
        const QStringList expected =
            expectedLabels(picture1, picture2, QFileInfo(original).size(), QFileInfo(fci).size());
        for (qsizetype i = 0; i < ResultLabels.size(); ++i) QCOMPARE(other.text(ResultLabels[i]), expected[i]);
        // "Ratio:" has no blank before its colon, unlike "PSNR :", so here the number is field 1.
        // "N/A" would convert to 0 and fail the lower bound.
        const double ratio = other.text("lblRatio").section(' ', 1, 1).toDouble();
        QVERIFY2(ratio > 5 && ratio < 100, qPrintable(other.text("lblRatio")));
        QVERIFY(other.log().isEmpty());
    }

    void aPictureAgainstItselfIsPerfect() {
        driver->openWith("btnPLoadOriginal", dataFile("camera256.bmp"));
        driver->openWith("btnPLoadRepro", dataFile("camera256.bmp"));
        driver->click("btnPCompare");
        QCOMPARE(driver->text("lblRatio"), QStringLiteral("Ratio: 1.0000"));
        QCOMPARE(driver->text("lblRMSE"), QStringLiteral("RMSE : 0.000"));
        // With an RMSE of 0 the PSNR has no finite value; the page shows 1E99 in its place.
        QCOMPARE(driver->text("lblPSNR"), QStringLiteral("PSNR : 1E99 dB"));
        QCOMPARE(driver->text("lblSSIM"), QStringLiteral("SSIM : 1.0000"));
        const TPixels difference = driver->pixels("imgPRozdiel");
        QCOMPARE(difference.outer(), std::size_t(256));
        // The difference picture draws equal pixels as middle gray, 128, and not as black, which
        // leaves room for differences of either sign.
        for (std::size_t x = 0; x < 256; ++x)
            for (std::size_t y = 0; y < 256; ++y) QCOMPARE(int(difference[x][y]), 128);
    }

    // Pictures of different sizes, or none: one log line, no label changes.
    void picturesOfDifferentSizesAreNotCompared_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("256 against 512") << "ascent256.bmp"
                                         << "ascent512.bmp";
        QTest::newRow("no reproduction") << "ascent256.bmp"
                                         << "";
        QTest::newRow("no original") << ""
                                     << "ascent256.bmp";
        QTest::newRow("nothing") << ""
                                 << "";
    }
    void picturesOfDifferentSizesAreNotCompared() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        // A side is loaded only when the row names a file for it, so the rows also cover a page
        // with one picture or with none.
        if (!first.isEmpty()) driver->openWith("btnPLoadOriginal", dataFile(first));
        if (!second.isEmpty()) driver->openWith("btnPLoadRepro", dataFile(second));
        // The texts are taken after loading and just before the click, so that a change can be
        // blamed on the comparison alone.
        QStringList before;
        for (const QString& name : ResultLabels) before << driver->text(name);
        driver->click("btnPCompare");
        QVERIFY(driver->errors.isEmpty());
        // A missing picture gets the same message as two pictures of different sizes; there is no
        // separate text for it.
        QCOMPARE(driver->log(), QStringList{"Obrazky nie su rovnakej velkosti"});
        for (qsizetype i = 0; i < ResultLabels.size(); ++i) QCOMPARE(driver->text(ResultLabels[i]), before[i]);
        QVERIFY(driver->bitmap("imgPRozdiel").isNull());
        QCOMPARE(driver->text("PlblProgress"), QStringLiteral("Progress: "));
    }

    // A damaged .fci file for picture 2 is reported; the code and picture 2 stay.
    void aDamagedFciReproductionChangesNothing() {
        driver->openWith("btnPLoadRepro", dataFile("camera256.bmp"));
        const QImage before = driver->bitmap("imgP2");
        const QString damaged = dir->filePath("damaged.fci");
        QFile file(damaged);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64, '\x01'));
        // Closing flushes the buffered bytes to disk. Otherwise the window could find an empty
        // file and refuse it for another reason.
        file.close();
        driver->openWith("btnPLoadReproFCI", damaged);
        QCOMPARE(driver->errors.size(), 1);
        // QImage compares pixel contents, so this holds even if the label was given a new but
        // equal bitmap.
        QCOMPARE(driver->bitmap("imgP2"), before);
        // No code was loaded before, so the failed load must leave the compressor with none.
        QCOMPARE(int(driver->window->compression()->m_CompressionType), int(ctNone));
        // Picture 2's size is still that of its bitmap: the comparison's ratio is 1.
        driver->openWith("btnPLoadOriginal", dataFile("camera256.bmp"));
        driver->click("btnPCompare");
        QCOMPARE(driver->text("lblRatio"), QStringLiteral("Ratio: 1.0000"));
    }

    // A comparison's numbers belong to the pair measured: a new picture on either side
    // clears them, and a size mismatch says so on this page with both sizes.
    void resultsOfAnOldPairAreCleared() {
        // The texts the labels carry before a first comparison. They differ from the measured ones
        // in spelling too, for example "RATIO:" against "Ratio:", so they cannot be built with
        // expectedLabels.
        const QStringList initial = {
            "Image SIZE (pixels): ", "Image 1 size (b):", "Image 2 size (b):", "RATIO:", "RMSE:", "PSNR:", "SSIM: "};
        // Compares a fresh pair, applies one change and checks that nothing of the old result is
        // left. A failed check returns from this lambda only: the test is marked as failed, but
        // the calls after it still run.
        const auto compareAndCheckCleared = [&](const std::function<void()>& change) {
            driver->openWith("btnPLoadOriginal", dataFile("camera256.bmp"));
            driver->openWith("btnPLoadRepro", dataFile("ascent256.bmp"));
            driver->click("btnPCompare");
            // Proves that the labels were really filled. Without this the check for cleared labels
            // would also pass on a page that never shows a result.
            QVERIFY(driver->text("lblRMSE") != initial[4]);
            QVERIFY(!driver->bitmap("imgPRozdiel").isNull());
            change();
            for (qsizetype i = 0; i < ResultLabels.size(); ++i) QCOMPARE(driver->text(ResultLabels[i]), initial[i]);
            QVERIFY(driver->bitmap("imgPRozdiel").isNull());
            QCOMPARE(driver->text("lblPSources"), QString());
        };
        compareAndCheckCleared([&] { driver->openWith("btnPLoadOriginal", dataFile("ascent256.bmp")); });
        QCOMPARE(driver->text("imgP1Caption"), QStringLiteral("ascent256.bmp, 256 x 256, 100 %"));
        compareAndCheckCleared([&] { driver->openWith("btnPLoadRepro", dataFile("camera256.bmp")); });
        // The click is part of the change: the refused comparison must leave the labels in their
        // initial state and not bring back the old numbers.
        compareAndCheckCleared([&] {
            driver->openWith("btnPLoadRepro", dataFile("ascent512.bmp"));
            driver->click("btnPCompare");
        });
        // The message on the page carries both sizes, while the log keeps the short text without
        // them.
        QCOMPARE(driver->text("lblPMessage"),
                 QStringLiteral("Obrazky nie su rovnakej velkosti: 256 x 256 a 512 x 512"));
        QCOMPARE(driver->log().last(), QStringLiteral("Obrazky nie su rovnakej velkosti"));
        QVERIFY(driver->errors.isEmpty());
    }

    // "Nahraj reprodukciu - FCI" uses the compressor, so it waits while an encoding runs;
    // the rest of the page stays usable.
    void theFciReproductionButtonFollowsTheEncoding() {
        driver->openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        driver->showParameterTab("tabRandomSimple");
        driver->setText("leRRSize", "2");
        driver->setText("leRSearchAttempts", "100000");
        driver->click("btnFEncode");
        // The worker starts in its own time, so its running state is polled up to the timeout
        // before the buttons are checked.
        QTRY_VERIFY_WITH_TIMEOUT(driver->encoding(), EncodeTimeoutMs);
        QVERIFY(!driver->button("btnPLoadReproFCI")->isEnabled());
        for (const char* name : {"btnPLoadOriginal", "btnPLoadRepro", "btnPCompare"})
            QVERIFY2(driver->button(name)->isEnabled(), name);
        driver->openWith("btnPLoadOriginal", dataFile("camera256.bmp"));
        driver->openWith("btnPLoadRepro", dataFile("camera256.bmp"));
        // Comparing needs no compressor and must work in the middle of an encoding. The same file
        // on both sides makes the expected RMSE exactly 0.
        driver->click("btnPCompare");
        QCOMPARE(driver->text("lblRMSE"), QStringLiteral("RMSE : 0.000"));
        driver->click("btnFStop");
        // Checked right after the click without waiting, so the stop must have ended the encoding
        // and enabled the button again before the click returns.
        QVERIFY(driver->button("btnPLoadReproFCI")->isEnabled());
    }
};

// Supplies main(). The .moc file included next is needed because a class with Q_OBJECT is defined
// in this .cpp and not in a header.
QTEST_MAIN(TestComparisonPage)
#include "test_comparisonPage.moc"
