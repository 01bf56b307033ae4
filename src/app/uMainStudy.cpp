// Study aids of the window: the zoom bars, the comparison page's one-click sources, the
// encoding's result line, the JPEG file's size and the decoding off the window's thread.
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include "../analysis/uCodeListing.h"
#include "../analysis/uCodePictures.h"
#include "../image/uErrors.h"
#include "../image/uNumeric.h"
#include "../io/uBitmapIO.h"
#include "../io/uFileAccess.h"
#include "../io/uJpegIO.h"
#include "uAnalysisPage.h"
#include "uApplication.h"
#include "uDecodeThread.h"
#include "uMain.h"
#include "uParamReaders.h"
#include "uPictureBox.h"
#include "uZoomView.h"

namespace vortanex {

namespace {

// Gives the 32-bit size that the comparison page stores beside each of its pictures.
std::int32_t fileSizeOf(const QString& name) {
    return checkedNarrow<std::int32_t>(fileSize(engineFileName(name)), "file size");
}

} // namespace

// --- the code's file and the encoding's result line ---

QString TfrmMain::sizeAndBitsPerPixel(std::int64_t bytes, std::int64_t pixels) {
    // Converting to double before multiplying by 8 keeps a large size from overflowing. 12345
    // bytes for 256 x 256 pixels are 98760 / 65536 bits, shown as 1.507 with the decimal sign of
    // the user's locale. Without pixels there is no ratio, and a dash stands in its place.
    const QString bpp =
        pixels > 0 ? QLocale().toString(double(bytes) * 8.0 / double(pixels), 'f', 3) : QStringLiteral("-");
    return QString::number(bytes) + QStringLiteral(" B, ") + bpp + QStringLiteral(" bpp");
}

// To be called whenever the compressor holds a new code, with the file that contains it. The block
// index is reset to -1, meaning none, because it counted the blocks of the former code;
// updatePartition then redraws the outlines and empties the block's text.
void TfrmMain::rememberCodeFile(const QString& name) {
    m_CodeBytes = fileSize(engineFileName(name));
    m_FSelectedBlock = -1;
    updatePartition();
}

void TfrmMain::showEncodingResult() {
    // Everything about the previous code is cleared before the check below, so a stopped or failed
    // encoding leaves no old result on display.
    lblFResult->clear();
    m_CodeBytes = 0;
    m_FSelectedBlock = -1;
    updatePartition();
    // Compares with the compressor's status text for a finished encoding, so the two strings must
    // stay the same.
    if (!m_Compression || !m_Compression->hasRangeBlocks() || m_Compression->status() != "Hotovo") return;
    // The size the code takes once saved: written to a scratch file, which goes with its folder.
    QTemporaryDir scratch;
    if (scratch.isValid()) {
        const QString name = scratch.filePath(QStringLiteral("code.fci"));
        m_Compression->saveFCI(engineFileName(name));
        // Must run while `scratch` is alive, since it asks for the size of a file that is deleted
        // with the folder. Just the size is kept, not the name.
        rememberCodeFile(name);
    }
    const TRangePool& pool = m_Compression->m_RangePool;
    std::int64_t coded = 0;
    // The pool also holds the blocks that were split further and carry no transformation. One
    // block split into four coded ones counts as 5 blocks, 4 of them coded.
    for (const auto& block : pool.m_Blocks)
        if (block->m_Transformation) ++coded;
    // Widened before the multiplication, so the product is formed in 64 bits.
    const std::int64_t pixels = std::int64_t{pool.m_Width} * pool.m_Height;
    lblFResult->setText(QStringLiteral("Vysledok: ") + QString::number(pool.m_Blocks.size()) +
                        QStringLiteral(" blokov, kodovanych ") + QString::number(coded) + QStringLiteral(", subor ") +
                        sizeAndBitsPerPixel(m_CodeBytes, pixels));
}

// --- comparison page: sources taken from the other pages ---

void TfrmMain::btnPTakeFOriginalClick() {
    if (imgFOriginal->bitmap().isNull())
        throw VortanexError("The fractal page shows no original: load one there first.");
    imgP1->setBitmap(imgFOriginal->bitmap());
    // An original without a known file gets the size 0 and not that of an earlier picture.
    m_PSize1 = m_FOriginalFile.isEmpty() ? 0 : fileSizeOf(m_FOriginalFile);
}

void TfrmMain::btnPTakeFResultClick() {
    if (imgFResult->bitmap().isNull())
        throw VortanexError("The fractal page shows no decoded result: decode a code there first.");
    imgP2->setBitmap(imgFResult->bitmap());
    // The size of the compressed code, not of the decoded bitmap, since the ratio should tell what
    // the compression gained.
    m_PSize2 = checkedNarrow<std::int32_t>(m_CodeBytes, "file size");
}

void TfrmMain::btnPTakeJpegClick() {
    if (m_JLastFile.isEmpty()) throw VortanexError("The JPEG page has written no file yet: save a JPEG there first.");
    // Read back from the saved file, so the comparison measures what the JPEG really contains,
    // losses included.
    imgP2->setPixels(readPictureGray(engineFileName(m_JLastFile)));
    m_PSize2 = 0;
    m_PSize2 = fileSizeOf(m_JLastFile);
}

// --- decoding off the window's thread ---

void TfrmMain::setDecodingState(bool decoding) {
    // Switches off the buttons that would load, save, encode or decode while the worker is using
    // the window's compressor. Called with true before the thread starts and with false as soon as
    // its end is handled.
    for (QPushButton* button :
         {btnFLoadOriginal, btnFSaveBMP, btnFLoadFC, btnFSaveFC, btnFEncode, btnFDecode, btnPLoadReproFCI})
        button->setEnabled(!decoding);
    btnFDecodeStop->setEnabled(decoding);
    if (decoding) {
        lblFProgress->setText(QStringLiteral("Dekompresia bezi..."));
        lblFProgressPercent->setText(QStringLiteral("---"));
    }
    Fprogress->setValue(0);
}

void TfrmMain::startBackgroundDecode() {
    // The caller must have a compressor and have set the iterations and the zoom beforehand. The
    // worker is given the window's own compressor, which therefore has to stay in place until the
    // decode ends.
    m_DecodeThread = std::make_unique<TDecodeThread>(*m_Compression, m_DIterations, m_DZoom);
    // Connected before start(), so even a very short decode cannot finish unnoticed. The queued
    // connection brings the handling to the window's thread, where widgets may be touched.
    connect(
        m_DecodeThread.get(), &QThread::finished, this, [this] { runHandler([this] { finishBackgroundDecode(); }); },
        Qt::QueuedConnection);
    setDecodingState(true);
    m_DecodeThread->start();
    // The passes done, shown while the decode runs; the timer goes with the thread.
    auto* timer = new QTimer(m_DecodeThread.get());
    connect(timer, &QTimer::timeout, this, [this] {
        // The pointer is empty once finishBackgroundDecode has taken the thread over.
        if (!m_DecodeThread) return;
        // Whole percents, rounded down: 3 of 8 passes give 300 / 8 = 37.
        const int percent = m_DecodeThread->passesDone() * 100 / m_DecodeThread->passes();
        Fprogress->setValue(percent);
        lblFProgressPercent->setText(QString::number(percent) + QLatin1Char('%'));
    });
    timer->start(100);
}

// Just asks the worker to stop. The buttons come back when the thread has ended and
// finishBackgroundDecode runs; until then this button stays disabled and the label says that the
// decode is stopping.
void TfrmMain::btnFDecodeStopClick() {
    if (m_DecodeThread) m_DecodeThread->cancel();
    btnFDecodeStop->setEnabled(false);
    lblFProgress->setText(QStringLiteral("Dekompresia sa zastavuje..."));
}

void TfrmMain::finishBackgroundDecode() {
    // The signal is queued and can arrive late, when the thread has already been taken over or a
    // newer one is running. Both cases are ignored here.
    if (!m_DecodeThread || !m_DecodeThread->isFinished()) return;
    // Moving the thread into a local empties the member at once and deletes the thread, with its
    // timer, on every way out, the exception below included.
    const std::unique_ptr<TDecodeThread> thread = std::move(m_DecodeThread);
    setDecodingState(false);
    if (thread->cancelled()) {
        lblFProgress->setText(QStringLiteral("Dekompresia prerusena"));
        logMessage(QStringLiteral("Dekompresia prerusena uzivatelom."));
        return;
    }
    lblFProgress->setText(QStringLiteral("---"));
    // The failure crosses the threads as text and is thrown again here, on the window's thread.
    // The buttons were enabled before, so the window stays usable after the error.
    if (!thread->failure().empty()) throw VortanexError(thread->failure());
    if (thread->decoded()) drawDecoded(thread->pixels());
}

} // namespace vortanex

namespace vortanex {

namespace {

// A page's zoom bar above its pictures, grouping the page's views.
QHBoxLayout* addZoomBar(QWidget* page, const QString& prefix, TZoomGroup* group,
                        std::initializer_list<TPictureBox*> boxes) {
    for (TPictureBox* box : boxes) group->add(box);
    auto* bar = new QWidget;
    QHBoxLayout* layout = makeZoomBar(bar, prefix, group);
    // Position 0 puts the bar above the pictures. The cast relies on the page having a
    // QVBoxLayout, which each of the three page builders installs.
    static_cast<QVBoxLayout*>(page->layout())->insertWidget(0, bar);
    return layout;
}

} // namespace

// Runs once, after the three pages are built, and adds to them what spans several pages or reports
// on the code. Each page gets its own zoom group, so its pictures zoom together but independently
// of the other pages.
void TfrmMain::createStudyWidgets() {
    m_FZoom = new TZoomGroup(this);
    m_JZoom = new TZoomGroup(this);
    m_PZoom = new TZoomGroup(this);
    // findChild returns null for an unknown name, and the results are used unchecked, so these
    // names must match the ones given when the pages were built.
    const auto page = [this](const char* name) { return findChild<QWidget*>(QString::fromLatin1(name)); };

    // Fractal page: zoom, the result line under the decoding row and the decoding's stop.
    QHBoxLayout* fractalBar =
        addZoomBar(page("tabFractalCompression"), QStringLiteral("F"), m_FZoom, {imgFOriginal, imgFResult});
    // The partition over the decoded result; a click on a block shows its record.
    cbFPartition = new QCheckBox(QStringLiteral("Rozdelenie na bloky"));
    cbFPartition->setObjectName(QStringLiteral("cbFPartition"));
    cbFPartition->setToolTip(
        QStringLiteral("Hranice rozsahovych blokov nad vysledkom; klik na blok ukaze jeho zaznam"));
    connect(cbFPartition, &QCheckBox::toggled, this, [this] { runHandler([this] { updatePartition(); }); });
    connect(imgFResult->zoomImage(), &TZoomImage::pixelClicked, this,
            [this](QPoint pixel) { runHandler([this, pixel] { resultPixelClicked(pixel); }); });
    lblFBlock = new QLabel;
    lblFBlock->setObjectName(QStringLiteral("lblFBlock"));
    lblFBlock->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The ignored width lets the label be cut off when a block's record is long, so that it does
    // not force the window wider. showBlock puts the full text into the tooltip as well.
    lblFBlock->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fractalBar->addWidget(cbFPartition);
    fractalBar->addWidget(lblFBlock, 1);
    QWidget* buttons = page("panelFButtons");
    // Right of the encoding's STOP button, in the column and row that createFractalPage calls x2
    // and rowStop.
    btnFDecodeStop = makeButton(buttons, "btnFDecodeStop", QStringLiteral("Dekompresia STOP"), 296, 66, 124,
                                &TfrmMain::btnFDecodeStopClick);
    btnFDecodeStop->setEnabled(false);
    lblFResult = new QLabel(buttons);
    lblFResult->setObjectName(QStringLiteral("lblFResult"));
    // Starts 7 pixels below the decoding buttons, which end at 114 + 25 = 139.
    lblFResult->setGeometry(8, 146, 412, 18);

    // JPEG page: the file's size and bits per pixel beside the time.
    addZoomBar(page("tabJpegCompression"), QStringLiteral("J"), m_JZoom, {imgJOriginal, imgJResult})->addStretch(1);
    // Narrowed to end at 128, so the size label can start at 132; that one ends at 332, within the
    // panel's minimum width of 340.
    lblTime->setGeometry(8, 48, 120, 20);
    lblJSize = new QLabel(lblTime->parentWidget());
    lblJSize->setObjectName(QStringLiteral("lblJSize"));
    lblJSize->setGeometry(132, 48, 200, 20);

    // Comparison page: zoom, the difference's amplification and the one-click sources.
    QHBoxLayout* comparisonBar =
        addZoomBar(page("tabComparison"), QStringLiteral("P"), m_PZoom, {imgP1, imgP2, imgPRozdiel});
    auto* amplifyLabel = new QLabel(QStringLiteral("Zosilnenie rozdielu"));
    amplifyLabel->setObjectName(QStringLiteral("cbPAmplifyLabel"));
    cbPAmplify = new QComboBox;
    cbPAmplify->setObjectName(QStringLiteral("cbPAmplify"));
    // The factor is stored as the item's data, so the handler below need not parse a caption such
    // as "8x".
    for (int factor : {1, 2, 4, 8, 16}) cbPAmplify->addItem(QString::number(factor) + QLatin1Char('x'), factor);
    amplifyLabel->setBuddy(cbPAmplify);
    connect(cbPAmplify, &QComboBox::currentIndexChanged, this,
            [this] { imgPRozdiel->setAmplification(cbPAmplify->currentData().toInt()); });
    comparisonBar->addWidget(amplifyLabel);
    comparisonBar->addWidget(cbPAmplify);
    comparisonBar->addStretch(1);
    const auto addSource = [&](const char* name, const QString& caption, const QString& tip,
                               void (TfrmMain::*handler)()) {
        // No parent and a dummy position: the zoom bar's layout adopts and places the button. Its
        // minimum width is then taken from the caption, and the height of 22 replaces the usual
        // one to suit the bar.
        QPushButton* button = makeButton(nullptr, name, caption, 0, 0, 10, handler);
        button->setToolTip(tip);
        button->setMinimumWidth(button->sizeHint().width());
        button->setFixedHeight(22);
        comparisonBar->addWidget(button);
    };
    addSource("btnPTakeFOriginal", QStringLiteral("Original z F"),
              QStringLiteral("Obrazok c.1 = original zo strany Fraktalova kompresia"),
              &TfrmMain::btnPTakeFOriginalClick);
    addSource("btnPTakeFResult", QStringLiteral("Vysledok z F"),
              QStringLiteral("Obrazok c.2 = dekomprimovany vysledok zo strany Fraktalova kompresia"),
              &TfrmMain::btnPTakeFResultClick);
    addSource("btnPTakeJpeg", QStringLiteral("Posledny JPEG"),
              QStringLiteral("Obrazok c.2 = posledny subor ulozeny na strane JPEG Kompresia"),
              &TfrmMain::btnPTakeJpegClick);

    m_AnalysisPage = new TAnalysisPage(*this);
    pageMain->addTab(m_AnalysisPage, QStringLiteral("Analyza"));
}

} // namespace vortanex

namespace vortanex {

// --- the fractal page's partition and block records ---

void TfrmMain::updatePartition() {
    // Builds both outline lists anew on each call and hands them over even when empty, which is
    // how old outlines disappear. It is called after any change of the code, the check box or the
    // selection.
    std::vector<TOutline> result;
    std::vector<TOutline> original;
    const bool shown = cbFPartition->isChecked() && m_Compression && m_Compression->hasRangeBlocks() &&
                       m_FResultZoom > 0.0 && !imgFResult->bitmap().isNull();
    if (shown) {
        // The block's end coordinates are exclusive, while a QRect made from two points includes
        // both corners. A block from 0 to 8 therefore has its corners at 0 and 7.
        for (const TBlockRect& block : codedBlockRects(*m_Compression, m_FResultZoom))
            result.push_back({QRect(QPoint(int(block.x0), int(block.y0)), QPoint(int(block.x1 - 1), int(block.y1 - 1))),
                              PartitionColor, 1});
    } else {
        m_FSelectedBlock = -1;
    }
    if (shown && m_FSelectedBlock >= 0) {
        const std::vector<TBlockRecord> records = listBlocks(*m_Compression);
        // The index is compared with the present list before it is used to read a record.
        if (m_FSelectedBlock < std::int32_t(records.size()) && records[m_FSelectedBlock].leaf) {
            const TBlockRecord& r = records[m_FSelectedBlock];
            // Zooms the start and the end of a block separately and not its side, so a block ends
            // where its neighbour begins. At zoom 1.5 a block at 4 with side 4 reaches from 6 to
            // 12, with corners 6 and 11.
            const auto zoomed = [this](int v) { return int(roundHalfEven(v * m_FResultZoom)); };
            result.push_back(
                {QRect(QPoint(zoomed(r.x), zoomed(r.y)), QPoint(zoomed(r.x + r.size) - 1, zoomed(r.y + r.size) - 1)),
                 Qt::yellow, 2});
            // The domain block, twice the range's side, on the original it was taken from.
            original.push_back({QRect(r.domainX, r.domainY, 2 * r.size, 2 * r.size), Qt::yellow, 2});
            // The range block itself in a second colour. The original is not enlarged by the
            // decoding zoom, so both rectangles use the record's coordinates as they are: a range
            // of side 8 has a domain of 16 x 16.
            original.push_back({QRect(r.x, r.y, r.size, r.size), QColor(0, 200, 255), 1});
        } else {
            m_FSelectedBlock = -1;
        }
    }
    if (m_FSelectedBlock < 0) lblFBlock->clear();
    imgFResult->setOutlines(std::move(result));
    imgFOriginal->setOutlines(std::move(original));
}

void TfrmMain::resultPixelClicked(QPoint pixel) {
    if (!cbFPartition->isChecked() || !m_Compression || m_FResultZoom <= 0.0) return;
    // The pixel is one of the decoded picture, so the zoom of that decode is passed along to find
    // the block. A negative index means that no block lies there, and the selection stays as it
    // was.
    const std::int32_t index = blockAt(*m_Compression, m_FResultZoom, pixel.x(), pixel.y());
    if (index < 0) return;
    showBlock(index);
}

void TfrmMain::showBlock(std::int32_t index) {
    const std::vector<TBlockRecord> records = listBlocks(*m_Compression);
    // Valid indices run from 0 to the count less one. The check comes before the selection is
    // changed, so a wrong index leaves the shown block alone. A compressor must exist, as it is
    // used without a test.
    checkRange(index, 0, std::int64_t(records.size()) - 1, "block index");
    const TBlockRecord& r = records[std::size_t(index)];
    m_FSelectedBlock = index;
    QString text = QStringLiteral("Blok c. ") + QString::number(r.index) + QStringLiteral(": (") +
                   QString::number(r.x) + QStringLiteral(", ") + QString::number(r.y) + QStringLiteral("), strana ") +
                   QString::number(r.size);
    if (r.leaf) {
        text += QStringLiteral(", domena (") + QString::number(r.domainX) + QStringLiteral(", ") +
                QString::number(r.domainY) + QStringLiteral("), izometria ") + QString::number(r.isometry) +
                QStringLiteral(", s kod ") + QString::number(r.scaleCode) + QStringLiteral(" (") +
                formatReal(r.contrast) + QStringLiteral("), o kod ") + QString::number(r.offsetCode) +
                QStringLiteral(" (") + formatReal(r.brightness) + QStringLiteral("), kolazova chyba (MSE) ");
        // Against the loaded original, when it is the picture the code describes.
        const TPixels& source = m_Compression->m_Pixels;
        const TRangePool& pool = m_Compression->m_RangePool;
        std::optional<double> collage;
        // The collage error compares the block with the picture it was coded from, so it is
        // computed just when the loaded original has the code's width and height. Otherwise the
        // text says that the original has another size.
        if (source.outer() == pool.m_Width && source.inner() == pool.m_Height)
            collage = collageError(*m_Compression, *pool.m_Blocks[std::size_t(index)], source);
        text += collage ? formatReal(*collage) : QStringLiteral("N/A (original inej velkosti)");
    } else {
        text += QStringLiteral(", rozdeleny (bez transformacie)");
    }
    lblFBlock->setText(text);
    lblFBlock->setToolTip(text);
    updatePartition();
}

} // namespace vortanex
