// The JPEG page: a bitmap written as a grayscale JPEG of a chosen quality, timed, and
// shown as it reads back.
#include "uJpegPage.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <tuple>

#include "image/uErrors.h"
#include "io/uBitmapIO.h"
#include "io/uFileAccess.h"
#include "io/uJpegIO.h"
#include "uMain.h"
#include "uPageLayout.h"
#include "uParamReaders.h"
#include "uPictureBox.h"
#include "uTexts.h"
#include "uUpdateFormThread.h"
#include "uZoomView.h"

namespace vortanex {

namespace {

constexpr const char* Context = "vortanex::TJpegPage";

} // namespace

TJpegPage::TJpegPage(const TFileDialogs& dialogs, QWidget* parent) : QWidget(parent), m_Dialogs(dialogs) {
    setObjectName(QStringLiteral("tabJpegCompression"));
    createPage();
    createStudyWidgets();
}

void TJpegPage::btnJLoadBMPClick() {
    const QString name = m_Dialogs.openFileName(window(), QStringLiteral("Bitmap image (Grayscale)|*.bmp"));
    if (name.isEmpty()) return;
    imgJOriginal->setPixels(readBitmapGray(engineFileName(name)));
    imgJOriginal->setSourceName(QFileInfo(name).fileName());
}

void TJpegPage::btnJSaveJPEGClick() {
    // An empty picture would make an empty file that no reader takes.
    if (imgJOriginal->bitmap().isNull())
        throw VortanexError(tr("Nie je nahraty ziadny obrazok: najprv nahrajte original (BMP).").toStdString());
    const QString chosen = m_Dialogs.saveFileName(window(), QStringLiteral("JPEG image (Grayscale)|*.jpg"));
    if (chosen.isEmpty()) return;
    const auto quality =
        static_cast<int>(readInteger(leJQuality->text(), translated(Context, "Kvalita kompresie"), 1, 100));
    const double start = timeOfDay();
    const TPixels picture = imgJOriginal->grayPixels();
    const QString name = withExtension(chosen, QStringLiteral(".jpg"));
    writeJpegGray(engineFileName(name), picture, quality);
    lblTime->setText(tr("Uplynulo :") + QString::number(elapsedMilliseconds(start, timeOfDay())) +
                     QStringLiteral(" ms"));
    m_JLastFile = name;
    emit jpegSaved(m_JLastFile);
    const std::int64_t bytes = fileSize(engineFileName(name));
    const auto pixels = static_cast<std::int64_t>(picture.outer() * picture.inner());
    lblJSize->setText(tr("Subor: ") + TfrmMain::sizeAndBitsPerPixel(bytes, pixels));
    imgJResult->setPixels(readJpegGray(engineFileName(name)));
    imgJResult->setSourceName(QFileInfo(name).fileName());
}

void TJpegPage::createPage() {
    QWidget* page = this;
    auto* pageLayout = new QVBoxLayout(page);
    noMargins(pageLayout);

    std::tie(imgJOriginal, imgJResult) =
        addPictureArea(pageLayout, Context, "panelJMain", "Splitter1",
                       {"gbJPEG", QT_TR_NOOP(" Original - BMP"), "sbJOriginal", "imgJOriginal"},
                       {"GroupBox1", QT_TR_NOOP(" Vysledok - JPEG"), "sbJResult", "imgJResult"});

    auto* panelJ = makePanel("panelJ");
    panelJ->setFixedHeight(82);
    auto* bottomLayout = new QHBoxLayout(panelJ);
    noMargins(bottomLayout);
    pageLayout->addWidget(panelJ);

    auto* buttons = makePanel("panelJButtons");
    buttons->setMinimumWidth(340);
    makeButton(this, buttons, "btnJLoadBMP", QT_TR_NOOP("Nahraj original - BMP"), 8, 12, 140,
               &TJpegPage::btnJLoadBMPClick);
    makeButton(this, buttons, "btnJSaveJPEG", QT_TR_NOOP("Uloz ako JPEG"), 188, 12, 140, &TJpegPage::btnJSaveJPEGClick);
    makeShape(buttons, "Shape6", 18, 22, 300, 5);
    lblTime = new QLabel(buttons);
    lblTime->setObjectName(QStringLiteral("lblTime"));
    lblTime->setGeometry(8, 48, 320, 20);
    bottomLayout->addWidget(buttons);
    bottomLayout->addStretch(1);

    auto* GBJParameters = makeGroup("GBJParameters", Context, QT_TR_NOOP(" Parametre kompresie "));
    GBJParameters->setFixedWidth(276);
    auto* grid = makeEditGrid(GBJParameters);
    leJQuality = addLabeledEdit(grid, 0, "leJQuality", Context, QT_TR_NOOP("Kvalita kompresie"), QStringLiteral("90"));
    grid->setRowStretch(1, 1);
    bottomLayout->addWidget(GBJParameters);
}

void TJpegPage::createStudyWidgets() {
    // Zoom, and the file's size and bits per pixel beside the time.
    m_JZoom = new TZoomGroup(this);
    addZoomBar(this, QStringLiteral("J"), m_JZoom, {imgJOriginal, imgJResult})->addStretch(1);
    lblTime->setGeometry(8, 48, 120, 20);
    lblJSize = new QLabel(lblTime->parentWidget());
    lblJSize->setObjectName(QStringLiteral("lblJSize"));
    lblJSize->setGeometry(132, 48, 206, 20);
}

} // namespace vortanex
