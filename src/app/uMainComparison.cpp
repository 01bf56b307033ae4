// The comparison page: a source picture and a reproduction (bitmap, JPEG or a decoded
// .fci file) measured against each other.
#include <QLabel>
#include <QProgressBar>

#include "../image/uNumeric.h"
#include "../io/uBitmapIO.h"
#include "../io/uFileAccess.h"
#include "../io/uJpegIO.h"
#include "../metrics/uMetrics.h"
#include "uMain.h"
#include "uParamReaders.h"
#include "uPictureBox.h"

namespace vortanex {

namespace {

// Goes through checkedNarrow because the page keeps its sizes as 32-bit values, while fileSize
// works in 64 bits.
std::int32_t fileSize32(const QString& name) {
    return checkedNarrow<std::int32_t>(fileSize(engineFileName(name)), "file size");
}

} // namespace

void TfrmMain::btnPLoadOriginalClick() {
    const QString name = openFileName(QStringLiteral("Bitmap image (Grayscale)|*.bmp"));
    if (name.isEmpty()) return;
    imgP1->setPixels(readBitmapGray(engineFileName(name)));
    m_PSize1 = fileSize32(name);
}

void TfrmMain::btnPLoadReproClick() {
    const QString name = openFileName(QStringLiteral("Bitmap image (Grayscale)|*.bmp|JPEG (Grayscale)|*.jpg"));
    if (name.isEmpty()) return;
    imgP2->setPixels(readPictureGray(engineFileName(name)));
    // Cleared first, so that if reading the new size throws, the new picture is not paired with
    // the size of the file shown before.
    m_PSize2 = 0;
    m_PSize2 = fileSize32(name);
}

void TfrmMain::btnPLoadReproFCIClick() {
    const QString name = openFileName(QStringLiteral("Fractal compressed image |*.fci"));
    if (name.isEmpty() || !m_Compression) return;
    // Loads into the window's one compressor, so the fractal page's code is replaced too.
    // rememberCodeFile must follow: it takes over the new file's size and drops the selected
    // block, whose index belonged to the former code.
    m_Compression->loadFCI(engineFileName(name));
    rememberCodeFile(name);
    // Gives the box the code's own size before decoding, so a decode that returns false leaves a
    // blank picture and not the previous reproduction.
    imgP2->setBlankBitmap(m_Compression->m_Width, m_Compression->m_Height);
    TPixels pixels;
    // Runs on the window's thread with fixed arguments, equal to the starting texts of the
    // iteration and zoom edits, which are not read here.
    if (m_Compression->decode(pixels, 8, 1.0)) {
        // Drawn from the decoded matrix, one column and one row larger than the picture.
        const auto width = checkedNarrow<std::uint16_t>(pixels.outer() - 1, "picture width");
        const auto height = checkedNarrow<std::uint16_t>(pixels.inner() - 1, "picture height");
        if (width != imgP2->bitmap().width() || height != imgP2->bitmap().height())
            imgP2->setBlankBitmap(width, height);
        // The end coordinates are exclusive, which leaves out the extra column and row: a matrix
        // of 257 x 257 is drawn as 256 x 256.
        drawPixels(pixels, imgP2->canvas(), 0, 0, width, height);
        imgP2->refresh();
    }
    m_PSize2 = fileSize32(name);
}

// Called back from inside the measuring, which keeps the window's thread busy. repaint() paints at
// once, where a queued paint event would wait for the click handler to return.
void TfrmMain::showComparisonProgress(int percent) {
    Pprogress->setValue(percent);
    Pprogress->repaint();
}

void TfrmMain::btnPCompareClick() {
    const TPixels picture1 = imgP1->grayPixels();
    const TPixels picture2 = imgP2->grayPixels();
    // Equal sizes are needed for a pixel by pixel measure, and an empty picture has nothing to
    // average over. Testing picture1 for zero is enough, since the sizes are known to be equal by
    // then. Results of an earlier comparison stay on display.
    if (picture1.outer() != picture2.outer() || picture1.inner() != picture2.inner() || picture1.outer() == 0 ||
        picture1.inner() == 0) {
        logMessage(QStringLiteral("Obrazky nie su rovnakej velkosti"));
        return;
    }
    const auto width = static_cast<std::int64_t>(picture1.outer());
    const auto height = static_cast<std::int64_t>(picture1.inner());
    const auto progress = [this](int percent) { showComparisonProgress(percent); };

    imgPRozdiel->setBlankBitmap(static_cast<int>(width), static_cast<int>(height));
    PlblProgress->setText(QStringLiteral("Progress: RMSE  "));
    PlblProgress->repaint();
    // One pass gives both the difference picture and the sum of squares from which RMSE is
    // computed below.
    const TPixelPassResult pass = pixelPass(picture1, picture2, progress);
    imgPRozdiel->setPixels(pass.difference);

    lblImageSize->setText(QStringLiteral("Image SIZE (pixels): ") + QString::number(width) + QStringLiteral(" x ") +
                          QString::number(height));
    // Without a ratio all three labels show N/A, even when one of the two sizes is known.
    if (const auto ratio = sizeRatio(m_PSize1, m_PSize2)) {
        lblRatio->setText(QStringLiteral("Ratio: ") + formatReal(*ratio));
        lblSize1->setText(QStringLiteral("Image 1 size (b): ") + QString::number(m_PSize1));
        lblSize2->setText(QStringLiteral("Image 2 size (b): ") + QString::number(m_PSize2));
    } else {
        lblRatio->setText(QStringLiteral("Ratio: N/A"));
        lblSize1->setText(QStringLiteral("Image 1 size (b): N/A"));
        lblSize2->setText(QStringLiteral("Image 2 size (b): N/A"));
    }
    // A sum of 6400 over 10 x 10 pixels is a mean of 64 and so an RMSE of 8. PSNR is derived from
    // this value, not from the pictures.
    const double rmse = computeRmse(pass.sumSquares, width, height);
    lblRMSE->setText(QStringLiteral("RMSE : ") + formatReal(rmse));
    lblPSNR->setText(QStringLiteral("PSNR : ") + formatReal(computePsnr(rmse)) + QStringLiteral(" dB"));

    PlblProgress->setText(QStringLiteral("Progress: SSIM  "));
    PlblProgress->repaint();
    const std::optional<double> ssim = computeSSIM(picture1, picture2, progress);
    // Pictures narrower or lower than 8 pixels have no 8 x 8 window to measure.
    lblSSIM->setText(QStringLiteral("SSIM : ") + (ssim ? formatReal(*ssim) : QStringLiteral("N/A")));
}

} // namespace vortanex
