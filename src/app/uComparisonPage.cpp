// The comparison page: a source picture and a reproduction (bitmap, JPEG, a decoded .fci
// file, or a JPEG 2000, WebP or JPEG XL file) measured against each other.
#include "uComparisonPage.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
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
#include "uTexts.h"
#include "uZoomView.h"

namespace vortanex {

namespace {

// Has to equal the class's qualified name, since that is the context tr() and QT_TR_NOOP texts are
// filed under; with another string, translated() would not find them.
constexpr const char* Context = "vortanex::TComparisonPage";

// The result labels as they read before any comparison.
constexpr const char* InitialImageSize = QT_TRANSLATE_NOOP("vortanex::TComparisonPage", "Image SIZE (pixels): ");
// QT_TRANSLATE_NOOP only marks a text for translation and leaves the source string in the
// constant. clearResults translates it at each call, so the labels follow a language switched
// while the program runs.
constexpr const char* InitialSize1 = QT_TRANSLATE_NOOP("vortanex::TComparisonPage", "Image 1 size (b):");
constexpr const char* InitialSize2 = QT_TRANSLATE_NOOP("vortanex::TComparisonPage", "Image 2 size (b):");
constexpr const char* InitialRatio = QT_TRANSLATE_NOOP("vortanex::TComparisonPage", "RATIO:");
constexpr const char* InitialRmse = QT_TRANSLATE_NOOP("vortanex::TComparisonPage", "RMSE:");
constexpr const char* InitialPsnr = QT_TRANSLATE_NOOP("vortanex::TComparisonPage", "PSNR:");
constexpr const char* InitialSsim = QT_TRANSLATE_NOOP("vortanex::TComparisonPage", "SSIM: ");

// The page keeps sizes in 32 bits, so the narrowing is checked: a plain cast would turn a file of
// 3,000,000,000 bytes into -1,294,967,296.
std::int32_t fileSize32(const QString& name) {
    return checkedNarrow<std::int32_t>(fileSize(engineFileName(name)), "file size");
}

} // namespace

// The order matters: createStudyWidgets hands the picture boxes made by createPage to the zoom
// bar, and clearResults writes to the labels. `dialogs` is kept as a reference, so it must outlive
// the page.
TComparisonPage::TComparisonPage(const TFileDialogs& dialogs, QWidget* parent) : QWidget(parent), m_Dialogs(dialogs) {
    setObjectName(QStringLiteral("tabComparison"));
    createPage();
    createStudyWidgets();
    clearResults();
}

void TComparisonPage::btnPLoadOriginalClick() {
    const QString name = m_Dialogs.openFileName(window(), QStringLiteral("Bitmap image (Grayscale)|*.bmp"));
    // A closed dialog gives an empty name and leaves the picture, its size and the results as they
    // were.
    if (name.isEmpty()) return;
    loadOriginalFile(name);
}

void TComparisonPage::loadOriginalFile(const QString& name) {
    // The file is read before the box is touched, so a read that throws leaves the old picture
    // with its own size, name and results.
    imgP1->setPixels(readBitmapGray(engineFileName(name)));
    m_PSize1 = fileSize32(name);
    pictureChanged(imgP1, QFileInfo(name).fileName());
}

void TComparisonPage::btnPLoadReproClick() {
    const QString name =
        m_Dialogs.openFileName(window(), QStringLiteral("Bitmap image (Grayscale)|*.bmp|JPEG (Grayscale)|*.jpg"));
    if (name.isEmpty()) return;
    loadReproductionFile(name);
}

void TComparisonPage::loadReproductionFile(const QString& name) {
    // Bitmaps and JPEG files, and the comparison codecs' files by their endings.
    imgP2->setPixels(readCodecPicture(engineFileName(name)));
    // Zeroed first, so that if reading the size throws, the new picture is not paired with the
    // previous file's size.
    m_PSize2 = 0;
    m_PSize2 = fileSize32(name);
    pictureChanged(imgP2, QFileInfo(name).fileName());
}

void TComparisonPage::btnPLoadReproFCIClick() {
    const QString name = m_Dialogs.openFileName(window(), QStringLiteral("Fractal compressed image |*.fci"));
    if (name.isEmpty()) return;
    loadReproductionCode(name);
}

void TComparisonPage::dropOnReproduction(const QString& name) {
    // The ending is compared without regard to case, so PICTURE.FCI is decoded too. A drop does
    // not pass through the button, which is why the button's enabled state is tested by hand
    // below.
    if (!name.endsWith(QStringLiteral(".fci"), Qt::CaseInsensitive)) {
        loadReproductionFile(name);
        return;
    }
    // The .fci load uses the compressor, which an encoding may hold.
    if (!btnPLoadReproFCI->isEnabled())
        throw VortanexError(tr("Pocas kompresie alebo dekompresie sa neda nahrat subor .fci.").toStdString());
    loadReproductionCode(name);
}

// The compressor is shared with the fractal page, so loading here replaces the code held there.
// Without a compressor the call does nothing.
void TComparisonPage::loadReproductionCode(const QString& name) {
    if (!m_Compression) return;
    m_Compression->loadFCI(engineFileName(name));
    // Sent before decoding, because the compressor already holds the new code even if the decoding
    // then fails.
    emit codeFileLoaded(name);
    pictureChanged(imgP2, QFileInfo(name).fileName());
    // A blank picture of the code's own size stands in the pane first, and stays there when decode
    // returns false.
    imgP2->setBlankBitmap(m_Compression->m_Width, m_Compression->m_Height);
    TPixels pixels;
    // Eight iterations at zoom 1, as the button's tooltip tells the user.
    if (m_Compression->decode(pixels, 8, 1.0)) {
        // Drawn from the decoded matrix, one column and one row larger than the picture.
        const auto width = checkedNarrow<std::uint16_t>(pixels.outer() - 1, "picture width");
        // A matrix of 257 x 257 gives a picture of 256 x 256. The bitmap is made anew below only
        // if the decoded size differs from the blank one.
        const auto height = checkedNarrow<std::uint16_t>(pixels.inner() - 1, "picture height");
        if (width != imgP2->bitmap().width() || height != imgP2->bitmap().height())
            imgP2->setBlankBitmap(width, height);
        // drawPixels is given the canvas and not the box, so the box has to be refreshed
        // afterwards.
        TfrmMain::drawPixels(pixels, imgP2->canvas(), 0, 0, width, height);
        imgP2->refresh();
    }
    // The size of the .fci file, not of the decoded picture: the ratio is about what is stored.
    m_PSize2 = fileSize32(name);
}

// The load and take methods all end up here when they replace a picture, so no comparison outlives
// the pair it was made from.
void TComparisonPage::pictureChanged(TPictureBox* box, const QString& name) {
    box->setSourceName(name);
    clearResults();
}

void TComparisonPage::clearResults() {
    // Numbers and a difference picture of pictures no longer shown would mislead.
    for (auto [label, text] :
         {std::pair{lblImageSize, InitialImageSize}, std::pair{lblSize1, InitialSize1},
          std::pair{lblSize2, InitialSize2}, std::pair{lblRatio, InitialRatio}, std::pair{lblRMSE, InitialRmse},
          std::pair{lblPSNR, InitialPsnr}, std::pair{lblSSIM, InitialSsim}}) {
        // showResult leaves full values in the tooltips of the measured labels, so these are
        // emptied along with the text.
        label->setText(translated(Context, text));
        label->setToolTip(QString());
    }
    imgPRozdiel->setBitmap(QImage());
    lblPSources->clear();
    lblPMessage->clear();
    Pprogress->setValue(0);
    // changeEvent writes the labels again from these two. If they were kept, switching the
    // language would bring back the numbers or the refusal of an earlier pair.
    m_Result.reset();
    m_Mismatch.reset();
}

// The comparison runs inside the click handler, so the event loop cannot deliver ordinary updates
// meanwhile; repaint() draws the bar at once.
void TComparisonPage::showComparisonProgress(int percent) {
    Pprogress->setValue(percent);
    Pprogress->repaint();
}

// Works in two stages. One pass over the pixels gives the sum of squared differences and the
// difference picture; RMSE comes from the sum and PSNR from RMSE. SSIM needs a pass of its own, so
// the labels are filled once without it and once with it.
void TComparisonPage::btnPCompareClick() {
    const TPixels picture1 = imgP1->grayPixels();
    const TPixels picture2 = imgP2->grayPixels();
    // Two empty panes have equal sizes, 0 x 0, so zero is tested separately; otherwise they would
    // pass as a comparable pair.
    if (picture1.outer() != picture2.outer() || picture1.inner() != picture2.inner() || picture1.outer() == 0 ||
        picture1.inner() == 0) {
        emit logRequested(tr("Obrazky nie su rovnakej velkosti"));
        // Must come before m_Mismatch is set, because clearResults resets it and empties the
        // message label.
        clearResults();
        // Said here too, with the sizes, since the log is on another page.
        m_Mismatch = {int(picture1.outer()), int(picture1.inner()), int(picture2.outer()), int(picture2.inner())};
        showMismatch();
        return;
    }
    lblPMessage->clear();
    const auto width = static_cast<std::int64_t>(picture1.outer());
    const auto height = static_cast<std::int64_t>(picture1.inner());
    const auto progress = [this](int percent) { showComparisonProgress(percent); };

    // Replaces the difference of the previous run until the new one is ready.
    imgPRozdiel->setBlankBitmap(static_cast<int>(width), static_cast<int>(height));
    // The untranslated text is kept so that changeEvent can translate it again. Both literals must
    // stay identical, trailing blanks included, or the lookup there would use a different entry.
    m_ProgressSource = QT_TR_NOOP("Progress: RMSE  ");
    PlblProgress->setText(tr("Progress: RMSE  "));
    PlblProgress->repaint();
    const TPixelPassResult pass = pixelPass(picture1, picture2, progress);
    imgPRozdiel->setPixels(pass.difference);

    TComparisonResult result;
    result.width = width;
    result.height = height;
    // A size of 0 means unknown. The result is optional, and showResult prints N/A when it is
    // empty.
    result.ratio = sizeRatio(m_PSize1, m_PSize2);
    result.size1 = m_PSize1;
    result.size2 = m_PSize2;
    result.rmse = computeRmse(pass.sumSquares, width, height);
    result.psnr = computePsnr(result.rmse);
    // The names are copied into the result, so the sources line can be written again from it
    // without asking the boxes.
    result.names = {imgP1->sourceName(), imgP2->sourceName()};
    // Stored before the call below, since showResult reads nothing but m_Result. SSIM is still
    // empty at this point, and false keeps its label from being reported as N/A too early.
    m_Result = result;
    showResult(false);

    m_ProgressSource = QT_TR_NOOP("Progress: SSIM  ");
    PlblProgress->setText(tr("Progress: SSIM  "));
    PlblProgress->repaint();
    // Pictures narrower or lower than 8 pixels have no 8 x 8 window to measure.
    m_Result->ssim = computeSSIM(picture1, picture2, progress);
    showResult(true);
}

// Takes everything from m_Result and measures nothing, so changeEvent can call it again to put the
// same numbers in another language.
void TComparisonPage::showResult(bool withSsim) {
    if (!m_Result) return;
    const TComparisonResult& r = *m_Result;
    lblImageSize->setText(tr("Image SIZE (pixels): ") + QString::number(r.width) + QStringLiteral(" x ") +
                          QString::number(r.height));
    // Values at the precision a reader compares (the full value in the tooltip).
    const auto show = [](QLabel* label, const QString& text, double value) {
        label->setText(text);
        label->setToolTip(formatReal(value));
    };
    // Without a ratio both sizes read N/A, even if one of them is known.
    if (r.ratio) {
        show(lblRatio, tr("Ratio: ") + formatRatio(*r.ratio), *r.ratio);
        lblSize1->setText(tr("Image 1 size (b): ") + QString::number(r.size1));
        lblSize2->setText(tr("Image 2 size (b): ") + QString::number(r.size2));
    } else {
        lblRatio->setText(tr("Ratio: N/A"));
        lblSize1->setText(tr("Image 1 size (b): N/A"));
        lblSize2->setText(tr("Image 2 size (b): N/A"));
    }
    show(lblRMSE, tr("RMSE : ") + formatRmse(r.rmse), r.rmse);
    show(lblPSNR, tr("PSNR : ") + formatPsnr(r.psnr) + QStringLiteral(" dB"), r.psnr);
    // An empty SSIM has two meanings, told apart by the flag: with false it is not measured yet
    // and the label is left alone, with true it could not be measured and reads N/A.
    if (withSsim) {
        if (r.ssim)
            show(lblSSIM, tr("SSIM : ") + formatSsim(*r.ssim), *r.ssim);
        else
            lblSSIM->setText(tr("SSIM : ") + QStringLiteral("N/A"));
    }
    const QString unnamed = tr("(bez nazvu)");
    // arg() with two arguments fills both places in one pass. Chained calls would also replace a
    // "%2" that happens to stand in the first file's name.
    lblPSources->setText(tr("Porovnane: c.1 %1, c.2 %2")
                             .arg(r.names.first.isEmpty() ? unnamed : r.names.first,
                                  r.names.second.isEmpty() ? unnamed : r.names.second));
}

// --- sources taken from the other pages ---

void TComparisonPage::btnPTakeFOriginalClick() { emit fractalOriginalWanted(); }

void TComparisonPage::btnPTakeFResultClick() { emit fractalResultWanted(); }

// Refuses a null picture before anything on this page changes.
void TComparisonPage::takeFractalOriginal(const QImage& bitmap, const QString& file) {
    if (bitmap.isNull())
        throw VortanexError(
            tr("Strana Fraktalova kompresia neukazuje ziadny original: najprv ho tam nahrajte.").toStdString());
    imgP1->setBitmap(bitmap);
    // An empty `file` gives size 0, and also an empty name, which showResult prints as the unnamed
    // text.
    m_PSize1 = file.isEmpty() ? 0 : fileSize32(file);
    pictureChanged(imgP1, QFileInfo(file).fileName());
}

// `codeBytes` is the size of the compressed code, so the ratio is measured against that and not
// against the decoded bitmap.
void TComparisonPage::takeFractalResult(const QImage& bitmap, std::int64_t codeBytes, const QString& name) {
    if (bitmap.isNull())
        throw VortanexError(
            tr("Strana Fraktalova kompresia neukazuje ziadny dekomprimovany vysledok: najprv tam dekomprimujte kod.")
                .toStdString());
    imgP2->setBitmap(bitmap);
    m_PSize2 = checkedNarrow<std::int32_t>(codeBytes, "file size");
    pictureChanged(imgP2, name);
}

void TComparisonPage::btnPTakeJpegClick() {
    if (m_JLastFile.isEmpty())
        throw VortanexError(
            tr("Strana JPEG Kompresia este neulozila ziadny subor: najprv tam ulozte JPEG.").toStdString());
    // The saved file is read back from disk, so the picture measured has gone through the JPEG
    // coding and its losses.
    imgP2->setPixels(readPictureGray(engineFileName(m_JLastFile)));
    // Zeroed first for the same reason as in loadReproductionFile.
    m_PSize2 = 0;
    m_PSize2 = fileSize32(m_JLastFile);
    pictureChanged(imgP2, QFileInfo(m_JLastFile).fileName());
}

// Kept apart from the comparison so that changeEvent can write the message again in the new
// language from the stored sizes.
void TComparisonPage::showMismatch() {
    if (!m_Mismatch) return;
    // Width 0 marks an empty pane, and then the message asks for both pictures. Otherwise it names
    // the sizes, for example 256 x 256 and 512 x 512.
    const auto [w1, h1, w2, h2] = *m_Mismatch;
    if (w1 == 0 || w2 == 0)
        lblPMessage->setText(tr("Porovnanie potrebuje oba obrazky: nahrajte obrazok c.1 aj c.2."));
    else
        lblPMessage->setText(tr("Obrazky nie su rovnakej velkosti: %1 x %2 a %3 x %4").arg(w1).arg(h1).arg(w2).arg(h2));
}

// Buttons are looked up by object name and the result is used without a test, so each name here
// must match one given to makeButton, and the buttons must exist before the first call.
void TComparisonPage::applyToolTips() {
    const auto tip = [this](const char* name, const QString& text) {
        findChild<QWidget*>(QString::fromLatin1(name))->setToolTip(text);
    };
    tip("btnPLoadOriginal", tr("Nahrat zdrojovy obrazok (BMP) ako obrazok c.1; da sa aj pretiahnut na jeho okno."));
    tip("btnPLoadRepro", tr("Nahrat reprodukciu (BMP alebo JPEG) ako obrazok c.2; da sa aj pretiahnut na jeho okno."));
    tip("btnPLoadReproFCI",
        tr("Nahrat subor .fci a dekomprimovat ho (8 iteracii, zoom 1) ako obrazok c.2; nahradi kod strany Fraktalova "
           "kompresia."));
    tip("btnPCompare", tr("Zmerat RMSE, PSNR a SSIM obrazka c.2 proti obrazku c.1 a ukazat rozdielovu bitmapu."));
    cbPAmplify->setToolTip(tr("Rozdiely od sivej 128 zvacsene na obrazovke; ulozena rozdielova bitmapa ostava."));
}

// Texts built with a known source are handled by retranslateTexts; the rest are put together at
// run time and have to be written again here.
void TComparisonPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange) return;
    retranslateTexts(this);
    applyToolTips();
    // The scale is the same as before; the signal is sent so that whatever listens to it runs
    // again under the new language.
    emit m_PZoom->scaleChanged();
    // Null until the first comparison. Until then the label still has the text it was created
    // with, which carries its source.
    if (m_ProgressSource != nullptr) PlblProgress->setText(translated(Context, m_ProgressSource));
    if (m_Result) {
        showResult(m_Result->ssim.has_value() || m_ProgressSource == nullptr);
    } else {
        // clearResults resets m_Mismatch, so it is copied out and put back around the call;
        // otherwise the reason for a refusal would vanish on a language switch.
        const std::optional<std::array<int, 4>> mismatch = m_Mismatch;
        clearResults();
        m_Mismatch = mismatch;
        showMismatch();
    }
}

// Governs drops as well as clicks: dropOnReproduction reads this button's state before it uses the
// compressor.
void TComparisonPage::setCompressionActionsEnabled(bool enabled) { btnPLoadReproFCI->setEnabled(enabled); }

// --- construction ---

void TComparisonPage::createPage() {
    QWidget* page = this;
    auto* pageLayout = new QVBoxLayout(page);
    noMargins(pageLayout);

    // The two pictures above, the difference and the results below; the splitter
    // between them resizes the top panel.
    auto* Splitter2 = makeSplitter("Splitter2", Qt::Vertical, 3);
    // The splitter takes all the height the window gains; the bottom panel is fixed at 74 pixels.
    pageLayout->addWidget(Splitter2, 1);

    // The two pictures share what the window gains (the first starts 408 pixels wide).
    auto* panelPMain = makePanel("panelPMain");
    auto* mainLayout = new QHBoxLayout(panelPMain);
    noMargins(mainLayout);
    auto* SplitterP = makeSplitter("SplitterP", Qt::Horizontal, 3);
    auto* gbPPrvy = makeGroup("gbPPrvy", Context, QT_TR_NOOP(" Obrazok c.1 (Original)"));
    auto* gbPDruhy = makeGroup("gbPDruhy", Context, QT_TR_NOOP(" Obrazok c.2 (Reprodukcia)"));
    imgP1 = makePictureGroup(gbPPrvy, "sbPPrvy", "imgP1");
    imgP2 = makePictureGroup(gbPDruhy, "sbJDruhy", "imgP2");
    SplitterP->addWidget(gbPPrvy);
    SplitterP->addWidget(gbPDruhy);
    SplitterP->setStretchFactor(0, 1);
    SplitterP->setStretchFactor(1, 1);
    SplitterP->setSizes({408, 426});
    mainLayout->addWidget(SplitterP);
    Splitter2->addWidget(panelPMain);

    auto* panelPResult = makePanel("panelPResult");
    auto* resultLayout = new QHBoxLayout(panelPResult);
    noMargins(resultLayout);
    auto* Splitter3 = makeSplitter("Splitter3", Qt::Horizontal, 3);
    auto* gbPRozdiel = makeGroup("gbPRozdiel", Context, QT_TR_NOOP(" Rozdielova bitmapa "));
    imgPRozdiel = makePictureGroup(gbPRozdiel, "sbPRozdiel", "imgPRozdiel");
    auto* gbPStat = makeGroup("gbPStat", Context, QT_TR_NOOP(" Udaje a vypocitane hodnoty  "));
    auto* statLayout = new QVBoxLayout(gbPStat);
    statLayout->setContentsMargins(8, 4, 8, 4);
    // The labels keep no source: their texts are results, written again by showResult.
    lblImageSize = makeLabel("lblImageSize", nullptr, nullptr);
    lblSize1 = makeLabel("lblSize1", nullptr, nullptr);
    lblSize2 = makeLabel("lblSize2", nullptr, nullptr);
    lblRatio = makeLabel("lblRatio", nullptr, nullptr);
    lblRMSE = makeLabel("lblRMSE", nullptr, nullptr);
    lblPSNR = makeLabel("lblPSNR", nullptr, nullptr);
    lblSSIM = makeLabel("lblSSIM", nullptr, nullptr);
    // Which pictures the numbers are of, and why a comparison was refused.
    lblPSources = makeLabel("lblPSources", nullptr, nullptr);
    lblPMessage = makeLabel("lblPMessage", nullptr, nullptr);
    // File names can be long. With the Ignored policy the text does not ask for width: it wraps
    // inside the panel instead of pushing the splitter aside.
    for (QLabel* label : {lblPSources, lblPMessage}) {
        label->setWordWrap(true);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    }
    for (QLabel* label :
         {lblImageSize, lblSize1, lblSize2, lblRatio, lblRMSE, lblPSNR, lblSSIM, lblPSources, lblPMessage})
        statLayout->addWidget(label);
    statLayout->addStretch(1);
    Splitter3->addWidget(gbPRozdiel);
    Splitter3->addWidget(gbPStat);
    // Only the difference picture has a stretch factor, so it takes the extra width while the
    // results column keeps its own.
    Splitter3->setStretchFactor(0, 1);
    Splitter3->setSizes({555, 276});
    resultLayout->addWidget(Splitter3);
    Splitter2->addWidget(panelPResult);
    Splitter2->setStretchFactor(0, 1);
    Splitter2->setStretchFactor(1, 1);
    Splitter2->setSizes({201, 220});

    auto* panelP = makePanel("panelP");
    panelP->setFixedHeight(74);
    auto* bottomLayout = new QHBoxLayout(panelP);
    noMargins(bottomLayout);
    pageLayout->addWidget(panelP);

    auto* buttons = makePanel("panelPButtons");
    // The buttons are placed by coordinates, so the width is set by hand: the last one starts at
    // 380 and is 96 wide, ending at 476.
    buttons->setMinimumWidth(480);
    makeButton(this, buttons, "btnPLoadOriginal", QT_TR_NOOP("Nahraj original - BMP"), 8, 8, 190,
               &TComparisonPage::btnPLoadOriginalClick);
    makeButton(this, buttons, "btnPLoadRepro", QT_TR_NOOP("Nahraj reprodukciu - BMP, JPG"), 8, 40, 190,
               &TComparisonPage::btnPLoadReproClick);
    // Kept in a member, unlike its neighbours, because its enabled state is set and read later.
    btnPLoadReproFCI = makeButton(this, buttons, "btnPLoadReproFCI", QT_TR_NOOP("Nahraj reprodukciu - FCI"), 204, 40,
                                  150, &TComparisonPage::btnPLoadReproFCIClick);
    makeButton(this, buttons, "btnPCompare", QT_TR_NOOP("Porovnaj"), 380, 24, 96, &TComparisonPage::btnPCompareClick);
    // These strips join the buttons edge to edge. The left buttons end at 8 + 190 = 198, where
    // Shape2 and Shape8 start, and Shape9 ends at 365 + 15 = 380, where the compare button starts.
    // Moving a button means moving its strips.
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
    PlblProgress = makeLabel("PlblProgress", Context, QT_TR_NOOP("Progress: "));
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
    auto* amplifyLabel = makeLabel("cbPAmplifyLabel", Context, QT_TR_NOOP("Zosilnenie rozdielu"));
    cbPAmplify = new QComboBox;
    cbPAmplify->setObjectName(QStringLiteral("cbPAmplify"));
    // The factor is stored as item data, so the handler reads a number and need not parse "4x".
    for (int factor : {1, 2, 4, 8, 16}) cbPAmplify->addItem(QString::number(factor) + QLatin1Char('x'), factor);
    amplifyLabel->setBuddy(cbPAmplify);
    // Connected after the items are added, because the first one moves the current index from -1
    // to 0 and would already run the handler.
    connect(cbPAmplify, &QComboBox::currentIndexChanged, this,
            [this] { imgPRozdiel->setAmplification(cbPAmplify->currentData().toInt()); });
    comparisonBar->addWidget(amplifyLabel);
    comparisonBar->addWidget(cbPAmplify);
    comparisonBar->addStretch(1);
    const auto addSource = [&](const char* name, const char* caption, const char* tip,
                               void (TComparisonPage::*handler)()) {
        // Position and width are placeholders, as the bar's layout places the button; the limits
        // set below let the layout choose its width.
        QPushButton* button = makeButton(this, nullptr, name, caption, 0, 0, 10, handler);
        setSourceToolTip(button, Context, tip);
        button->setMinimumWidth(0);
        button->setMaximumWidth(QWIDGETSIZE_MAX);
        button->setFixedHeight(22);
        comparisonBar->addWidget(button);
    };
    addSource("btnPTakeFOriginal", QT_TR_NOOP("Original z F"),
              QT_TR_NOOP("Obrazok c.1 = original zo strany Fraktalova kompresia"),
              &TComparisonPage::btnPTakeFOriginalClick);
    addSource("btnPTakeFResult", QT_TR_NOOP("Vysledok z F"),
              QT_TR_NOOP("Obrazok c.2 = dekomprimovany vysledok zo strany Fraktalova kompresia"),
              &TComparisonPage::btnPTakeFResultClick);
    addSource("btnPTakeJpeg", QT_TR_NOOP("Posledny JPEG"),
              QT_TR_NOOP("Obrazok c.2 = posledny subor ulozeny na strane JPEG Kompresia"),
              &TComparisonPage::btnPTakeJpegClick);
    addSource("btnPLoadReproCodec", QT_TR_NOOP("Reprodukcia - JP2, WebP, JXL"),
              QT_TR_NOOP("Obrazok c.2 = subor JPEG 2000, WebP alebo JPEG XL"),
              &TComparisonPage::btnPLoadReproCodecClick);
    // The load methods report failures by throwing, and an exception must not leave a slot into
    // Qt, so drops go through runHandler. The name is captured by value and does not depend on the
    // signal's argument.
    connect(imgP1, &TPictureBox::fileDropped, this,
            [this](const QString& name) { runHandler([this, name] { loadOriginalFile(name); }); });
    connect(imgP2, &TPictureBox::fileDropped, this,
            [this](const QString& name) { runHandler([this, name] { dropOnReproduction(name); }); });
    // Comes last because it finds the buttons by name.
    applyToolTips();
}

void TComparisonPage::btnPLoadReproCodecClick() {
    const QString name =
        m_Dialogs.openFileName(window(), QStringLiteral("JPEG 2000|*.jp2 *.j2k|WebP|*.webp|JPEG XL|*.jxl"));
    if (name.isEmpty()) return;
    loadReproductionFile(name);
}

} // namespace vortanex
