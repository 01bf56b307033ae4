// The comparison page: a source picture and a reproduction (bitmap, JPEG, a decoded .fci
// file, or a JPEG 2000, WebP or JPEG XL file) measured against each other.
#include "uComparisonPage.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "codecs/uCodec.h"
#include "compression/uFractalCompression.h"
#include "image/uErrors.h"
#include "image/uNumeric.h"
#include "io/uBitmapIO.h"
#include "io/uFileAccess.h"
#include "io/uJpegIO.h"
#include "metrics/uMetrics.h"
#include "uMain.h"
#include "uPageLayout.h"
#include "uParamReaders.h"
#include "uPictureBox.h"
#include "uZoomView.h"

namespace vortanex {

namespace {

std::int32_t fileSize32(const QString& name) {
    return checkedNarrow<std::int32_t>(fileSize(engineFileName(name)), "file size");
}

} // namespace

TComparisonPage::TComparisonPage(const TFileDialogs& dialogs, QWidget* parent) : QWidget(parent), m_Dialogs(dialogs) {
    setObjectName(QStringLiteral("tabComparison"));
    createPage();
    createStudyWidgets();
}

void TComparisonPage::btnPLoadOriginalClick() {
    const QString name = m_Dialogs.openFileName(window(), QStringLiteral("Bitmap image (Grayscale)|*.bmp"));
    if (name.isEmpty()) return;
    imgP1->setPixels(readBitmapGray(engineFileName(name)));
    m_PSize1 = fileSize32(name);
}

void TComparisonPage::btnPLoadReproClick() {
    const QString name =
        m_Dialogs.openFileName(window(), QStringLiteral("Bitmap image (Grayscale)|*.bmp|JPEG (Grayscale)|*.jpg"));
    if (name.isEmpty()) return;
    imgP2->setPixels(readPictureGray(engineFileName(name)));
    m_PSize2 = 0;
    m_PSize2 = fileSize32(name);
}

void TComparisonPage::btnPLoadReproFCIClick() {
    const QString name = m_Dialogs.openFileName(window(), QStringLiteral("Fractal compressed image |*.fci"));
    if (name.isEmpty() || !m_Compression) return;
    m_Compression->loadFCI(engineFileName(name));
    emit codeFileLoaded(name);
    imgP2->setBlankBitmap(m_Compression->m_Width, m_Compression->m_Height);
    TPixels pixels;
    if (m_Compression->decode(pixels, 8, 1.0)) {
        // Drawn from the decoded matrix, one column and one row larger than the picture.
        const auto width = checkedNarrow<std::uint16_t>(pixels.outer() - 1, "picture width");
        const auto height = checkedNarrow<std::uint16_t>(pixels.inner() - 1, "picture height");
        if (width != imgP2->bitmap().width() || height != imgP2->bitmap().height())
            imgP2->setBlankBitmap(width, height);
        TfrmMain::drawPixels(pixels, imgP2->canvas(), 0, 0, width, height);
        imgP2->refresh();
    }
    m_PSize2 = fileSize32(name);
}

void TComparisonPage::showComparisonProgress(int percent) {
    Pprogress->setValue(percent);
    Pprogress->repaint();
}

void TComparisonPage::btnPCompareClick() {
    const TPixels picture1 = imgP1->grayPixels();
    const TPixels picture2 = imgP2->grayPixels();
    if (picture1.outer() != picture2.outer() || picture1.inner() != picture2.inner() || picture1.outer() == 0 ||
        picture1.inner() == 0) {
        emit logRequested(QStringLiteral("Obrazky nie su rovnakej velkosti"));
        return;
    }
    const auto width = static_cast<std::int64_t>(picture1.outer());
    const auto height = static_cast<std::int64_t>(picture1.inner());
    const auto progress = [this](int percent) { showComparisonProgress(percent); };

    imgPRozdiel->setBlankBitmap(static_cast<int>(width), static_cast<int>(height));
    PlblProgress->setText(QStringLiteral("Progress: RMSE  "));
    PlblProgress->repaint();
    const TPixelPassResult pass = pixelPass(picture1, picture2, progress);
    imgPRozdiel->setPixels(pass.difference);

    lblImageSize->setText(QStringLiteral("Image SIZE (pixels): ") + QString::number(width) + QStringLiteral(" x ") +
                          QString::number(height));
    if (const auto ratio = sizeRatio(m_PSize1, m_PSize2)) {
        lblRatio->setText(QStringLiteral("Ratio: ") + formatReal(*ratio));
        lblSize1->setText(QStringLiteral("Image 1 size (b): ") + QString::number(m_PSize1));
        lblSize2->setText(QStringLiteral("Image 2 size (b): ") + QString::number(m_PSize2));
    } else {
        lblRatio->setText(QStringLiteral("Ratio: N/A"));
        lblSize1->setText(QStringLiteral("Image 1 size (b): N/A"));
        lblSize2->setText(QStringLiteral("Image 2 size (b): N/A"));
    }
    const double rmse = computeRmse(pass.sumSquares, width, height);
    lblRMSE->setText(QStringLiteral("RMSE : ") + formatReal(rmse));
    lblPSNR->setText(QStringLiteral("PSNR : ") + formatReal(computePsnr(rmse)) + QStringLiteral(" dB"));

    PlblProgress->setText(QStringLiteral("Progress: SSIM  "));
    PlblProgress->repaint();
    const std::optional<double> ssim = computeSSIM(picture1, picture2, progress);
    // Pictures narrower or lower than 8 pixels have no 8 x 8 window to measure.
    lblSSIM->setText(QStringLiteral("SSIM : ") + (ssim ? formatReal(*ssim) : QStringLiteral("N/A")));
}

// --- sources taken from the other pages ---

void TComparisonPage::btnPTakeFOriginalClick() { emit fractalOriginalWanted(); }

void TComparisonPage::btnPTakeFResultClick() { emit fractalResultWanted(); }

void TComparisonPage::takeFractalOriginal(const QImage& bitmap, const QString& file) {
    if (bitmap.isNull()) throw VortanexError("The fractal page shows no original: load one there first.");
    imgP1->setBitmap(bitmap);
    m_PSize1 = file.isEmpty() ? 0 : fileSize32(file);
}

void TComparisonPage::takeFractalResult(const QImage& bitmap, std::int64_t codeBytes) {
    if (bitmap.isNull()) throw VortanexError("The fractal page shows no decoded result: decode a code there first.");
    imgP2->setBitmap(bitmap);
    m_PSize2 = checkedNarrow<std::int32_t>(codeBytes, "file size");
}

void TComparisonPage::btnPTakeJpegClick() {
    if (m_JLastFile.isEmpty()) throw VortanexError("The JPEG page has written no file yet: save a JPEG there first.");
    imgP2->setPixels(readPictureGray(engineFileName(m_JLastFile)));
    m_PSize2 = 0;
    m_PSize2 = fileSize32(m_JLastFile);
}

void TComparisonPage::setCompressionActionsEnabled(bool enabled) { btnPLoadReproFCI->setEnabled(enabled); }

// --- construction ---

void TComparisonPage::createPage() {
    QWidget* page = this;
    auto* pageLayout = new QVBoxLayout(page);
    noMargins(pageLayout);

    // The two pictures above, the difference and the results below; the splitter
    // between them resizes the top panel.
    auto* Splitter2 = makeSplitter("Splitter2", Qt::Vertical, 3);
    pageLayout->addWidget(Splitter2, 1);

    auto* panelPMain = makePanel("panelPMain");
    auto* mainLayout = new QHBoxLayout(panelPMain);
    noMargins(mainLayout);
    auto* gbPPrvy = makeGroup("gbPPrvy", QStringLiteral(" Obrazok c.1 (Original)"));
    gbPPrvy->setFixedWidth(408);
    auto* gbPDruhy = makeGroup("gbPDruhy", QStringLiteral(" Obrazok c.2 (Reprodukcia)"));
    imgP1 = makePictureGroup(gbPPrvy, "sbPPrvy", "imgP1");
    imgP2 = makePictureGroup(gbPDruhy, "sbJDruhy", "imgP2");
    mainLayout->addWidget(gbPPrvy);
    mainLayout->addWidget(gbPDruhy, 1);
    Splitter2->addWidget(panelPMain);

    auto* panelPResult = makePanel("panelPResult");
    auto* resultLayout = new QHBoxLayout(panelPResult);
    noMargins(resultLayout);
    auto* Splitter3 = makeSplitter("Splitter3", Qt::Horizontal, 3);
    auto* gbPRozdiel = makeGroup("gbPRozdiel", QStringLiteral(" Rozdielova bitmapa "));
    imgPRozdiel = makePictureGroup(gbPRozdiel, "sbPRozdiel", "imgPRozdiel");
    auto* gbPStat = makeGroup("gbPStat", QStringLiteral(" Udaje a vypocitane hodnoty  "));
    auto* statLayout = new QVBoxLayout(gbPStat);
    statLayout->setContentsMargins(8, 4, 8, 4);
    lblImageSize = makeLabel("lblImageSize", QStringLiteral("Image SIZE (pixels): "));
    lblSize1 = makeLabel("lblSize1", QStringLiteral("Image 1 size (b):"));
    lblSize2 = makeLabel("lblSize2", QStringLiteral("Image 2 size (b):"));
    lblRatio = makeLabel("lblRatio", QStringLiteral("RATIO:"));
    lblRMSE = makeLabel("lblRMSE", QStringLiteral("RMSE:"));
    lblPSNR = makeLabel("lblPSNR", QStringLiteral("PSNR:"));
    lblSSIM = makeLabel("lblSSIM", QStringLiteral("SSIM: "));
    for (QLabel* label : {lblImageSize, lblSize1, lblSize2, lblRatio, lblRMSE, lblPSNR, lblSSIM})
        statLayout->addWidget(label);
    statLayout->addStretch(1);
    Splitter3->addWidget(gbPRozdiel);
    Splitter3->addWidget(gbPStat);
    Splitter3->setStretchFactor(0, 1);
    Splitter3->setSizes({555, 276});
    resultLayout->addWidget(Splitter3);
    Splitter2->addWidget(panelPResult);
    Splitter2->setStretchFactor(1, 1);
    Splitter2->setSizes({201, 220});

    auto* panelP = makePanel("panelP");
    panelP->setFixedHeight(74);
    auto* bottomLayout = new QHBoxLayout(panelP);
    noMargins(bottomLayout);
    pageLayout->addWidget(panelP);

    auto* buttons = makePanel("panelPButtons");
    buttons->setMinimumWidth(480);
    makeButton(this, buttons, "btnPLoadOriginal", QStringLiteral("Nahraj original - BMP"), 8, 8, 190,
               &TComparisonPage::btnPLoadOriginalClick);
    makeButton(this, buttons, "btnPLoadRepro", QStringLiteral("Nahraj reprodukciu - BMP, JPG"), 8, 40, 190,
               &TComparisonPage::btnPLoadReproClick);
    btnPLoadReproFCI = makeButton(this, buttons, "btnPLoadReproFCI", QStringLiteral("Nahraj reprodukciu - FCI"), 204,
                                  40, 150, &TComparisonPage::btnPLoadReproFCIClick);
    makeButton(this, buttons, "btnPCompare", QStringLiteral("Porovnaj"), 380, 24, 96,
               &TComparisonPage::btnPCompareClick);
    makeShape(buttons, "Shape2", 198, 18, 167, 5);
    makeShape(buttons, "Shape8", 198, 50, 6, 5);
    makeShape(buttons, "Shape7", 354, 50, 8, 5);
    makeShape(buttons, "Shape5", 360, 18, 5, 37);
    makeShape(buttons, "Shape9", 365, 34, 15, 5);
    bottomLayout->addWidget(buttons);
    bottomLayout->addStretch(1);

    auto* Panel1 = makePanel("Panel1");
    Panel1->setFixedWidth(348);
    auto* progressLayout = new QVBoxLayout(Panel1);
    progressLayout->setContentsMargins(8, 10, 8, 10);
    PlblProgress = makeLabel("PlblProgress", QStringLiteral("Progress: "));
    Pprogress = makeProgressBar("Pprogress");
    progressLayout->addWidget(PlblProgress);
    progressLayout->addWidget(Pprogress);
    progressLayout->addStretch(1);
    bottomLayout->addWidget(Panel1);
}

void TComparisonPage::createStudyWidgets() {
    // Zoom, the difference's amplification and the one-click sources.
    m_PZoom = new TZoomGroup(this);
    QHBoxLayout* comparisonBar = addZoomBar(this, QStringLiteral("P"), m_PZoom, {imgP1, imgP2, imgPRozdiel});
    auto* amplifyLabel = new QLabel(QStringLiteral("Zosilnenie rozdielu"));
    amplifyLabel->setObjectName(QStringLiteral("cbPAmplifyLabel"));
    cbPAmplify = new QComboBox;
    cbPAmplify->setObjectName(QStringLiteral("cbPAmplify"));
    for (int factor : {1, 2, 4, 8, 16}) cbPAmplify->addItem(QString::number(factor) + QLatin1Char('x'), factor);
    amplifyLabel->setBuddy(cbPAmplify);
    connect(cbPAmplify, &QComboBox::currentIndexChanged, this,
            [this] { imgPRozdiel->setAmplification(cbPAmplify->currentData().toInt()); });
    comparisonBar->addWidget(amplifyLabel);
    comparisonBar->addWidget(cbPAmplify);
    comparisonBar->addStretch(1);
    const auto addSource = [&](const char* name, const QString& caption, const QString& tip,
                               void (TComparisonPage::*handler)()) {
        QPushButton* button = makeButton(this, nullptr, name, caption, 0, 0, 10, handler);
        button->setToolTip(tip);
        button->setMinimumWidth(button->sizeHint().width());
        button->setFixedHeight(22);
        comparisonBar->addWidget(button);
    };
    addSource("btnPTakeFOriginal", QStringLiteral("Original z F"),
              QStringLiteral("Obrazok c.1 = original zo strany Fraktalova kompresia"),
              &TComparisonPage::btnPTakeFOriginalClick);
    addSource("btnPTakeFResult", QStringLiteral("Vysledok z F"),
              QStringLiteral("Obrazok c.2 = dekomprimovany vysledok zo strany Fraktalova kompresia"),
              &TComparisonPage::btnPTakeFResultClick);
    addSource("btnPTakeJpeg", QStringLiteral("Posledny JPEG"),
              QStringLiteral("Obrazok c.2 = posledny subor ulozeny na strane JPEG Kompresia"),
              &TComparisonPage::btnPTakeJpegClick);
    addSource("btnPLoadReproCodec", tr("Reprodukcia - JP2, WebP, JXL"),
              tr("Obrazok c.2 = subor JPEG 2000, WebP alebo JPEG XL"), &TComparisonPage::btnPLoadReproCodecClick);
}

void TComparisonPage::btnPLoadReproCodecClick() {
    const QString name = m_Dialogs.openFileName(window(), tr("JPEG 2000|*.jp2 *.j2k|WebP|*.webp|JPEG XL|*.jxl"));
    if (name.isEmpty()) return;
    imgP2->setPixels(readCodecPicture(engineFileName(name)));
    m_PSize2 = 0;
    m_PSize2 = fileSize32(name);
}

} // namespace vortanex
