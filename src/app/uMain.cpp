// The main window as a whole (creation, destruction, the progress channel, drawing) and
// its fractal compression page.
#include "uMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTime>

#include <algorithm>
#include <limits>

#include "../image/uErrors.h"
#include "../image/uMemoryBudget.h"
#include "../image/uNumeric.h"
#include "../image/uUtils.h"
#include "../io/uBitmapIO.h"
#include "uApplication.h"
#include "uDecodeThread.h"
#include "uParamReaders.h"
#include "uPictureBox.h"

namespace vortanex {

TfrmMain* frmMain = nullptr;

namespace {

// The blur's width is capped, since its weights C(n - 1, i) must fit in 32 bits.
constexpr std::int32_t MaxGaussParam = 25;

template <typename T>
T readIntegerEdit(const QLineEdit* edit, const QString& caption, std::int64_t low = std::numeric_limits<T>::min(),
                  std::int64_t high = std::numeric_limits<T>::max()) {
    return static_cast<T>(readInteger(edit->text(), caption, low, high));
}

QString captionOf(const QLineEdit* edit) {
    const auto* label = edit->parentWidget()->findChild<QLabel*>(edit->objectName() + QStringLiteral("Label"));
    return label != nullptr ? label->text() : edit->objectName();
}

// Range block sizes: the block matcher counts a block's pixels in 16 bits, and a size
// of 0 makes no block layout.
constexpr std::int64_t MinRangeSize = 1;
constexpr std::int64_t MaxRangeSize = 255;

} // namespace

TfrmMain::~TfrmMain() {
    FormDestroy();
    if (frmMain == this) frmMain = nullptr;
}

void TfrmMain::FormCreate() {
    m_Compression = std::make_unique<TFractalCompression>();
    m_EncodeThread.reset();
}

void TfrmMain::FormDestroy() {
    // The worker first (its refresh thread still needs the widgets), then the compressor.
    releaseEncodeThread(false);
    // A decode still running reads the compressor.
    m_DecodeThread.reset();
    m_Compression.reset();
}

QString TfrmMain::logTimeFormat() {
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // Qt's long format names the time zone; the log shows the time of day only.
    format.remove(QRegularExpression(QStringLiteral("\\s*(?<![A-Za-z'])t+(?![A-Za-z'])")));
    return format.trimmed();
}

void TfrmMain::logMessage(const QString& text) {
    memoFLog->appendPlainText(QLocale().toString(QTime::currentTime(), logTimeFormat()) + QLatin1Char(' ') + text);
}

void TfrmMain::updateProgress() {
    if (!m_Compression) return;
    const double p = m_Compression->progress();
    Fprogress->setValue(static_cast<int>(roundHalfEven(p * 100)));
    lblFProgress->setText(QString::fromStdString(m_Compression->status()));
    lblFProgressPercent->setText(formatReal(roundHalfEven(p * 10000) / 100) + QLatin1Char('%'));
}

void TfrmMain::disableButtons() {
    for (QPushButton* button :
         {btnFLoadOriginal, btnFSaveBMP, btnFLoadFC, btnFSaveFC, btnFEncode, btnFDecode, btnPLoadReproFCI})
        button->setEnabled(false);
    btnFStop->setEnabled(true);
}

void TfrmMain::enableButtons() {
    for (QPushButton* button :
         {btnFLoadOriginal, btnFSaveBMP, btnFLoadFC, btnFSaveFC, btnFEncode, btnFDecode, btnPLoadReproFCI})
        button->setEnabled(true);
    btnFStop->setEnabled(false);
}

void TfrmMain::releaseEncodeThread() { releaseEncodeThread(true); }

void TfrmMain::releaseEncodeThread(bool reportFailure) {
    if (!m_EncodeThread) return;
    m_EncodeThread->stopEncoding();
    // An encoding clears older stop requests as it begins, so a stop that came just
    // before the worker got there is repeated until the worker has ended.
    while (!m_EncodeThread->wait(QDeadlineTimer(5))) m_EncodeThread->stopEncoding();
    const std::string failure = m_EncodeThread->unreportedFailure();
    m_EncodeThread.reset();
    if (reportFailure && !failure.empty()) reportEncodingFailure(QString::fromLocal8Bit(failure));
}

void TfrmMain::reportEncodingFailure(const QString& message) {
    logMessage(message);
    // Shown after the refresh thread's step has returned: a modal box must not hold it.
    QMetaObject::invokeMethod(this, [message] { showErrorReport(message); }, Qt::QueuedConnection);
}

void TfrmMain::drawPixels(const TPixels& pixels, QImage& canvas, std::uint16_t x0, std::uint16_t y0,
                          std::uint16_t x1, std::uint16_t y1) {
    if (x1 > pixels.outer() || y1 > pixels.inner() || x0 > x1 || y0 > y1)
        throw ERangeError("cannot draw the rectangle " + std::to_string(x0) + ".." + std::to_string(x1) + " x " +
                          std::to_string(y0) + ".." + std::to_string(y1) + " of a picture of " +
                          std::to_string(pixels.outer()) + " x " + std::to_string(pixels.inner()) + " pixels");
    const int width = x1 - x0;
    const int height = y1 - y0;
    if (width == 0 || height == 0 || canvas.isNull()) return;
    QPainter painter(&canvas);
    painter.drawImage(x0, y0, imageFromGray(pixels, x0, y0, x1, y1));
}

QString TfrmMain::openFileName(const QString& filter) { return m_Dialogs.open ? m_Dialogs.open(this, filter) : QString(); }

QString TfrmMain::saveFileName(const QString& filter) { return m_Dialogs.save ? m_Dialogs.save(this, filter) : QString(); }

// --- parameter readers: every edit parsed first, the fields filled only when all are valid ---

void TfrmMain::readRandomSimpleParams() {
    const auto rSize = readIntegerEdit<std::uint16_t>(leRRSize, captionOf(leRRSize), MinRangeSize, MaxRangeSize);
    const auto lattice = readIntegerEdit<std::uint16_t>(leRLattice, captionOf(leRLattice));
    const auto attempts = readIntegerEdit<std::int32_t>(leRSearchAttempts, captionOf(leRSearchAttempts));
    m_RRSize = rSize;
    m_RLattice = lattice;
    m_RSearchAttempts = attempts;
}

void TfrmMain::readAllSimpleParams() {
    const auto rSize = readIntegerEdit<std::uint16_t>(leARSize, captionOf(leARSize), MinRangeSize, MaxRangeSize);
    const auto lattice = readIntegerEdit<std::uint16_t>(leALattice, captionOf(leALattice));
    const double rmseMax = readReal(leArmseMax->text(), captionOf(leArmseMax));
    m_ARSize = rSize;
    m_ALattice = lattice;
    m_ArmseMax = rmseMax;
}

void TfrmMain::readQuadTreeParams() {
    const auto quadMin = readIntegerEdit<std::uint8_t>(leQQuadMin, captionOf(leQQuadMin));
    const auto quadMax = readIntegerEdit<std::uint8_t>(leQQuadMax, captionOf(leQQuadMax));
    const double rmse = readReal(leQRMSE->text(), captionOf(leQRMSE));
    const double blockRmse = readReal(leQRMSE2->text(), captionOf(leQRMSE2));
    const auto lattice = readIntegerEdit<std::uint16_t>(leQLattice, captionOf(leQLattice));
    m_QQuadMin = quadMin;
    m_QQuadMax = quadMax;
    m_QRMSE = rmse;
    m_QRMSE2 = blockRmse;
    m_QLattice = lattice;
}

void TfrmMain::readQuadTreeRDParams() {
    // The target choices in the order of the combo box's items.
    constexpr TRDTarget RDTargetChoices[] = {TRDTarget::Bytes, TRDTarget::Psnr, TRDTarget::Lambda};
    TQuadTreeRDParams p;
    p.quadMin = readIntegerEdit<std::uint8_t>(leOQuadMin, captionOf(leOQuadMin));
    p.quadMax = readIntegerEdit<std::uint8_t>(leOQuadMax, captionOf(leOQuadMax));
    p.lattice = readIntegerEdit<std::uint16_t>(leOLattice, captionOf(leOLattice));
    p.target = RDTargetChoices[std::clamp(cbOTarget->currentIndex(), 0, 2)];
    if (p.target == TRDTarget::Bytes)
        p.targetBytes = readIntegerEdit<std::int64_t>(leOTarget, captionOf(leOTarget));
    else if (p.target == TRDTarget::Psnr)
        p.targetPsnr = readReal(leOTarget->text(), captionOf(leOTarget));
    else
        p.lambda = readReal(leOTarget->text(), captionOf(leOTarget));
    checkQuadTreeRDParams(p);
    m_RDParams = p;
}

void TfrmMain::readDecompressionParams() {
    const auto iterations = readIntegerEdit<std::uint8_t>(leDIterations, captionOf(leDIterations));
    const auto zoom = readIntegerEdit<std::int32_t>(leDZoom, captionOf(leDZoom));
    const bool gauss = cbDGauss->isChecked();
    auto gaussParam = readIntegerEdit<std::int32_t>(leDGauss, captionOf(leDGauss));
    m_DIterations = iterations;
    m_DZoom = zoom;
    m_DGauss = gauss;
    if (gaussParam > MaxGaussParam) {
        gaussParam = MaxGaussParam;
        logMessage(QStringLiteral("m_DGaussParam > 25, -> m_DGaussParam = 25"));
    }
    m_DGaussParam = gaussParam;
}

void TfrmMain::applyMemoryLimit() {
    // 1 MB up to 1 TB; a refused value puts the limit in force back into the edit.
    try {
        const auto megabytes = readIntegerEdit<std::int32_t>(leDMemoryLimit, captionOf(leDMemoryLimit), 1, 1 << 20);
        setMemoryLimit(static_cast<std::uint64_t>(megabytes) << 20);
    } catch (...) {
        leDMemoryLimit->setText(QString::number(memoryLimit() >> 20));
        throw;
    }
    logMessage(QStringLiteral("Limit pamate: %1 MB").arg(memoryLimit() >> 20));
}

// --- fractal page handlers ---

void TfrmMain::btnFLoadOriginalClick() {
    const QString name = openFileName(QStringLiteral("Bitmap image (Grayscale)|*.bmp"));
    if (name.isEmpty()) return;
    // Read once: the view shows the picture, then the compressor takes the same matrix.
    TPixels pixels = readBitmapGray(engineFileName(name));
    imgFOriginal->setPixels(pixels);
    m_FOriginalFile = name;
    if (m_Compression) m_Compression->setPicture(std::move(pixels));
}

void TfrmMain::btnFEncodeClick() {
    if (!m_Compression) return;
    QWidget* shown = pageFCompressionType->currentWidget();
    if (shown == tabRandomSimple)
        readRandomSimpleParams();
    else if (shown == tabAllSimple)
        readAllSimpleParams();
    else if (shown == tabQuadtree)
        readQuadTreeParams();
    else if (shown == tabQuadtreeRD)
        readQuadTreeRDParams();
    else
        return;
    // A range size without a fitting domain block would give a code no file can hold.
    if (m_Compression->isImageLoaded() && (shown == tabRandomSimple || shown == tabAllSimple))
        m_Compression->checkSimpleRangeSize(shown == tabRandomSimple ? m_RRSize : m_ARSize);
    releaseEncodeThread();
    if (shown == tabRandomSimple)
        m_EncodeThread = std::make_unique<TEncodeThread>(
            *m_Compression, TMethodValues(*findMethod("random-simple"))
                                .set("range-size", m_RRSize)
                                .set("attempts", m_RSearchAttempts)
                                .set("lattice", m_RLattice));
    else if (shown == tabAllSimple)
        m_EncodeThread = std::make_unique<TEncodeThread>(
            *m_Compression, TMethodValues(*findMethod("all-simple"))
                                .set("range-size", m_ARSize)
                                .set("max-error", m_ArmseMax)
                                .set("lattice", m_ALattice));
    else if (shown == tabQuadtreeRD)
        m_EncodeThread = std::make_unique<TEncodeThread>(*m_Compression, quadTreeRDValues(m_RDParams));
    else
        m_EncodeThread = std::make_unique<TEncodeThread>(
            *m_Compression, TMethodValues(*findMethod("quadtree"))
                                .set("quad-min", m_QQuadMin)
                                .set("quad-max", m_QQuadMax)
                                .set("rmse", m_QRMSE)
                                .set("block-rmse", m_QRMSE2)
                                .set("lattice", m_QLattice));
    // The refresh thread's first step does this too; doing it here leaves no moment in
    // which a queued click could reach the compressor the worker is about to use.
    disableButtons();
    m_EncodeThread->start();
}

void TfrmMain::btnFStopClick() {
    releaseEncodeThread();
    logMessage(QStringLiteral("Prerusene uzivatelom."));
}

void TfrmMain::btnFSaveFCClick() {
    if (!m_Compression) return;
    // The compressor writes no file without a code; saying "saved" then would be false.
    if (!m_Compression->hasRangeBlocks())
        throw VortanexError("There is no code to save: encode a picture or load an .fci file first.");
    const QString chosen = saveFileName(QStringLiteral("Fractal Compressed Image |*.fci"));
    if (chosen.isEmpty()) return;
    const QString name = withExtension(chosen, QStringLiteral(".fci"));
    m_Compression->saveFCI(engineFileName(name));
    rememberCodeFile(name);
    logMessage(QStringLiteral("Subor ulozeny: ") + name);
    // The short records keep domain positions divided by the lattice: say once that
    // the file moves them, and how many.
    if (const std::int64_t moved = m_Compression->fciRoundedDomains(); moved > 0)
        logMessage(QStringLiteral("Poznamka: pri mriezke %1 subor uklada polohy domen zaokruhlene nadol na nasobok %1; "
                                  "%2 z %3 blokov sa dekoduje s inou domenou, nez vybral koder.")
                       .arg(m_Compression->m_Lattice)
                       .arg(moved)
                       .arg(m_Compression->m_RangePool.codedCount()));
}

void TfrmMain::btnFLoadFCClick() {
    const QString name = openFileName(QStringLiteral("Fractal Compressed Image |*.fci"));
    if (name.isEmpty() || !m_Compression) return;
    m_Compression->loadFCI(engineFileName(name));
    rememberCodeFile(name);
    logMessage(QStringLiteral("Subor otvoreny: ") + name);
}

void TfrmMain::btnFDecodeClick() {
    logMessage(QStringLiteral("Zacinam dekompresovat."));
    memoFLog->viewport()->repaint();
    if (!m_Compression) return;
    readDecompressionParams();

    // The result is sized from the code (its picture size, not that of a bitmap loaded
    // after it), so drawing stays inside the decoded matrix.
    const TFractalCompression& c = *m_Compression;
    const bool codeSized = c.hasRangeBlocks() && c.m_RangePool.m_Width != 0 && c.m_RangePool.m_Height != 0;
    const double baseWidth = codeSized ? c.m_RangePool.m_Width : c.m_Width;
    const double baseHeight = codeSized ? c.m_RangePool.m_Height : c.m_Height;
    const std::int64_t width = roundToInt64(baseWidth * m_DZoom, "result width");
    const std::int64_t height = roundToInt64(baseHeight * m_DZoom, "result height");
    checkRange(width, 0, 65535, "result width");
    checkRange(height, 0, 65535, "result height");
    imgFResult->setBlankBitmap(static_cast<int>(width), static_cast<int>(height));
    if (!m_Compression->hasRangeBlocks()) return;  // decode would return false: nothing to decode

    // A large decode would freeze the window: it runs on its own thread instead.
    const std::int64_t passes = std::int64_t{m_DIterations} + 1;
    if (width * height > m_BackgroundDecodeThreshold / passes) {
        startBackgroundDecode();
        return;
    }
    TPixels pixels;
    if (!m_Compression->decode(pixels, m_DIterations, m_DZoom)) return;
    drawDecoded(pixels);
}

void TfrmMain::drawDecoded(TPixels& pixels) {
    // The decoder's matrix has one column and one row more than the picture it holds.
    const auto width = static_cast<std::int64_t>(pixels.outer()) - 1;
    const auto height = static_cast<std::int64_t>(pixels.inner()) - 1;
    if (width != imgFResult->bitmap().width() || height != imgFResult->bitmap().height())
        imgFResult->setBlankBitmap(static_cast<int>(width), static_cast<int>(height));
    logMessage(QStringLiteral("Koniec dekompresie."));
    logMessage(QStringLiteral("Zacinam vykreslovat."));
    memoFLog->viewport()->repaint();
    if (m_DGauss)
        binomialBlur(pixels, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), m_DGaussParam);
    drawPixels(pixels, imgFResult->canvas(), 0, 0, static_cast<std::uint16_t>(width),
               static_cast<std::uint16_t>(height));
    imgFResult->refresh();
    m_FResultZoom = m_DZoom;
    updatePartition();
    logMessage(QStringLiteral("Koniec vykreslovania."));
}

void TfrmMain::btnFSaveBMPClick() {
    const QString chosen = saveFileName(QStringLiteral("Bitmap image (Grayscale)|*.bmp"));
    if (chosen.isEmpty()) return;
    const QString name = withExtension(chosen, QStringLiteral(".bmp"));
    writeBitmapGray(engineFileName(name), imgFResult->grayPixels());
    logMessage(QStringLiteral("Subor ulozeny: ") + name);
}

void TfrmMain::Button1Click() {
    if (!m_Compression) return;
    m_Compression->encodeQuadTree(0, 0, 0, 0, 0);
    constexpr int side = 128;
    const TExtPixels& sub = m_Compression->m_SubPixels[3];
    if (sub.outer() < side || sub.inner() < side)
        throw ERangeError("the sub-sampled picture of " + std::to_string(sub.outer()) + " x " +
                          std::to_string(sub.inner()) + " pixels is smaller than 128 x 128");
    TPixels view(side, side);
    for (std::size_t x = 0; x < side; ++x)
        for (std::size_t y = 0; y < side; ++y)
            view[x][y] = checkedNarrow<std::uint8_t>(roundHalfEven(sub[x][y]), "sub-sampled gray level");
    imgFResult->setPixels(view);
}

} // namespace vortanex
