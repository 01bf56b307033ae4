// The JPEG page: a bitmap written as a grayscale JPEG of a chosen quality, timed, and
// shown as it reads back.
#include <QLabel>
#include <QLineEdit>

#include "../io/uBitmapIO.h"
#include "../io/uFileAccess.h"
#include "../io/uJpegIO.h"
#include "uMain.h"
#include "uParamReaders.h"
#include "uPictureBox.h"
#include "uUpdateFormThread.h"

namespace vortanex {

void TfrmMain::btnJLoadBMPClick() {
    const QString name = openFileName(QStringLiteral("Bitmap image (Grayscale)|*.bmp"));
    if (name.isEmpty()) return;
    imgJOriginal->setPixels(readBitmapGray(engineFileName(name)));
}

void TfrmMain::btnJSaveJPEGClick() {
    const QString chosen = saveFileName(QStringLiteral("JPEG image (Grayscale)|*.jpg"));
    if (chosen.isEmpty()) return;
    const auto quality = static_cast<int>(readInteger(leJQuality->text(), QStringLiteral("Kvalita kompresie"), 1, 100));
    const double start = timeOfDay();
    const TPixels picture = imgJOriginal->grayPixels();
    const QString name = withExtension(chosen, QStringLiteral(".jpg"));
    writeJpegGray(engineFileName(name), picture, quality);
    lblTime->setText(QStringLiteral("Uplynulo :") + QString::number(elapsedMilliseconds(start, timeOfDay())) +
                     QStringLiteral(" ms"));
    m_JLastFile = name;
    const std::int64_t bytes = fileSize(engineFileName(name));
    const auto pixels = static_cast<std::int64_t>(picture.outer() * picture.inner());
    lblJSize->setText(QStringLiteral("Subor: ") + sizeAndBitsPerPixel(bytes, pixels));
    // An empty picture wrote an empty file, which shows as no picture.
    if (fileSize(engineFileName(name)) == 0)
        imgJResult->setBitmap(QImage());
    else
        imgJResult->setPixels(readJpegGray(engineFileName(name)));
}

} // namespace vortanex
