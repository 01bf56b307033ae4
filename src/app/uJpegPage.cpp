// The JPEG page: a bitmap written as a grayscale JPEG of a chosen quality, timed, and
// shown as it reads back.
#include "uJpegPage.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <tuple>

#include "io/uBitmapIO.h"
#include "io/uFileAccess.h"
#include "io/uJpegIO.h"
#include "uMain.h"
#include "uPageLayout.h"
#include "uParamReaders.h"
#include "uPictureBox.h"
#include "uUpdateFormThread.h"
#include "uZoomView.h"

namespace vortanex {

// Turns a bitmap into gray pixels, writes them as a JPEG and decodes that file again, so the
// second picture shows what the compression really left. The pixels live in the original's picture
// box: loading puts them there and saving takes them back out, so no separate copy is kept in the
// page. The constructor has to build the page first, because the study widgets attach to its
// picture boxes and its time label.
TJpegPage::TJpegPage(const TFileDialogs& dialogs, QWidget* parent) : QWidget(parent), m_Dialogs(dialogs) {
    setObjectName(QStringLiteral("tabJpegCompression"));
    createPage();
    createStudyWidgets();
}

void TJpegPage::btnJLoadBMPClick() {
    const QString name = m_Dialogs.openFileName(window(), QStringLiteral("Bitmap image (Grayscale)|*.bmp"));
    // An empty name means nothing was chosen, so the picture already shown stays.
    if (name.isEmpty()) return;
    imgJOriginal->setPixels(readBitmapGray(engineFileName(name)));
}

void TJpegPage::btnJSaveJPEGClick() {
    const QString chosen = m_Dialogs.saveFileName(window(), QStringLiteral("JPEG image (Grayscale)|*.jpg"));
    if (chosen.isEmpty()) return;
    const auto quality = static_cast<int>(readInteger(leJQuality->text(), QStringLiteral("Kvalita kompresie"), 1, 100));
    // The clock starts after the dialog and the quality edit, so the time covers fetching the gray
    // pixels, completing the name and writing the file, but not reading it back.
    const double start = timeOfDay();
    const TPixels picture = imgJOriginal->grayPixels();
    const QString name = withExtension(chosen, QStringLiteral(".jpg"));
    writeJpegGray(engineFileName(name), picture, quality);
    lblTime->setText(QStringLiteral("Uplynulo :") + QString::number(elapsedMilliseconds(start, timeOfDay())) +
                     QStringLiteral(" ms"));
    // The name is announced only after the write has returned, so a receiver can open the file at
    // once.
    m_JLastFile = name;
    emit jpegSaved(m_JLastFile);
    const std::int64_t bytes = fileSize(engineFileName(name));
    // The pixel count turns the file size into bits per pixel: 32768 bytes for 512 x 512 pixels
    // give 32768 * 8 / 262144 = 1.000 bpp. An empty picture counts 0 pixels and shows "-" instead
    // of dividing by zero.
    const auto pixels = static_cast<std::int64_t>(picture.outer() * picture.inner());
    lblJSize->setText(QStringLiteral("Subor: ") + TfrmMain::sizeAndBitsPerPixel(bytes, pixels));
    // An empty picture wrote an empty file, which shows as no picture.
    if (fileSize(engineFileName(name)) == 0)
        imgJResult->setBitmap(QImage());
    else
        imgJResult->setPixels(readJpegGray(engineFileName(name)));
}

void TJpegPage::createPage() {
    QWidget* page = this;
    auto* pageLayout = new QVBoxLayout(page);
    noMargins(pageLayout);

    std::tie(imgJOriginal, imgJResult) =
        addPictureArea(pageLayout, "panelJMain", "Splitter1",
                       {"gbJPEG", QStringLiteral(" Original - BMP"), "sbJOriginal", "imgJOriginal"},
                       {"GroupBox1", QStringLiteral(" Vysledok - JPEG"), "sbJResult", "imgJResult"});

    auto* panelJ = makePanel("panelJ");
    panelJ->setFixedHeight(82);
    auto* bottomLayout = new QHBoxLayout(panelJ);
    noMargins(bottomLayout);
    pageLayout->addWidget(panelJ);

    auto* buttons = makePanel("panelJButtons");
    buttons->setMinimumWidth(340);
    makeButton(this, buttons, "btnJLoadBMP", QStringLiteral("Nahraj original - BMP"), 8, 12, 140,
               &TJpegPage::btnJLoadBMPClick);
    makeButton(this, buttons, "btnJSaveJPEG", QStringLiteral("Uloz ako JPEG"), 188, 12, 140,
               &TJpegPage::btnJSaveJPEGClick);
    makeShape(buttons, "Shape6", 18, 22, 300, 5);
    lblTime = new QLabel(buttons);
    lblTime->setObjectName(QStringLiteral("lblTime"));
    lblTime->setGeometry(8, 48, 320, 20);
    bottomLayout->addWidget(buttons);
    bottomLayout->addStretch(1);

    auto* GBJParameters = makeGroup("GBJParameters", QStringLiteral(" Parametre kompresie "));
    GBJParameters->setFixedWidth(276);
    auto* grid = makeEditGrid(GBJParameters);
    leJQuality = addLabeledEdit(grid, 0, "leJQuality", QStringLiteral("Kvalita kompresie"), QStringLiteral("90"));
    // The empty row below the edit takes the spare height, which keeps the edit at the top of the
    // group.
    grid->setRowStretch(1, 1);
    bottomLayout->addWidget(GBJParameters);
}


void TJpegPage::createStudyWidgets() {
    // Zoom, and the file's size and bits per pixel beside the time.
    m_JZoom = new TZoomGroup(this);
    addZoomBar(this, QStringLiteral("J"), m_JZoom, {imgJOriginal, imgJResult})->addStretch(1);
    // The time label shrinks from 320 to 120 pixels and now ends at x = 128, making room for the
    // size label from 132 to 332, inside the panel's minimum width of 340.
    lblTime->setGeometry(8, 48, 120, 20);
    lblJSize = new QLabel(lblTime->parentWidget());
    lblJSize->setObjectName(QStringLiteral("lblJSize"));
    lblJSize->setGeometry(132, 48, 200, 20);
}

} // namespace vortanex
