// The fractal compression page: its widgets, its handlers, the progress channel of the
// encoding worker, decoding in place or as a background job, and the partition view.
#include "uFractalPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTime>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <tuple>

#include "analysis/uCodeListing.h"
#include "analysis/uCodePictures.h"
#include "analysis/uTrace.h"
#include "compression/uMethodRegistry.h"
#include "compression/uQuadTreeRD.h"
#include "image/uErrors.h"
#include "image/uMemoryBudget.h"
#include "image/uNumeric.h"
#include "image/uUtils.h"
#include "io/uBitmapIO.h"
#include "io/uFileAccess.h"
#include "metrics/uMetrics.h"
#include "uApplication.h"
#include "uMain.h"
#include "uPageLayout.h"
#include "uParamReaders.h"
#include "uPictureBox.h"
#include "uTexts.h"
#include "uZoomView.h"

namespace vortanex {

namespace {

// Used as the context for each translated() lookup, so it must stay the same literal as in the
// QT_TRANSLATE_NOOP entries below. Those entries repeat it as a literal because the translation
// tool collects texts from the source and cannot follow a constant.
constexpr const char* Context = "vortanex::TFractalPage";

// The engine's status texts, as the window shows them in its language.
[[maybe_unused]] constexpr const char* EngineStatusTexts[] = {
    QT_TRANSLATE_NOOP("vortanex::TFractalPage", "Inicializujem pomocne bitmapy pre sub-sampling"),
    QT_TRANSLATE_NOOP("vortanex::TFractalPage", "Inicializujem range bloky"),
    QT_TRANSLATE_NOOP("vortanex::TFractalPage", "Inicializujem range bloky (quadMax)"),
    QT_TRANSLATE_NOOP("vortanex::TFractalPage", "Inicializujem domain bloky"),
    QT_TRANSLATE_NOOP("vortanex::TFractalPage", "Hladam vhodne transformacie"),
    QT_TRANSLATE_NOOP("vortanex::TFractalPage", "Hladam lambda pre ciel"),
    QT_TRANSLATE_NOOP("vortanex::TFractalPage", "Hotovo"),
    QT_TRANSLATE_NOOP("vortanex::TFractalPage", "Prerusene uzivatelom"),
};

// The blur's width is capped, since its weights C(n - 1, i) must fit in 32 bits.
constexpr std::int32_t MaxGaussParam = 25;

// The default bounds are the limits of T itself, so the cast back from 64 bits loses nothing. A
// caller that passes its own low and high must keep them inside T. For std::uint8_t the defaults
// accept 0 to 255.
template <typename T>
T readIntegerEdit(const QLineEdit* edit, const QString& caption, std::int64_t low = std::numeric_limits<T>::min(),
                  std::int64_t high = std::numeric_limits<T>::max()) {
    return static_cast<T>(readInteger(edit->text(), caption, low, high));
}

// Relies on a naming rule: the label of an edit named "leQRMSE" is called "leQRMSELabel" and lives
// under the same parent widget. The edit must therefore already sit in its tab. The label's text
// is in the current language, so messages name the field as the user sees it; without such a label
// the object name is returned.
QString captionOf(const QLineEdit* edit) {
    const auto* label = edit->parentWidget()->findChild<QLabel*>(edit->objectName() + QStringLiteral("Label"));
    return label != nullptr ? label->text() : edit->objectName();
}

// Range block sizes: the block matcher counts a block's pixels in 16 bits, and a size
// of 0 makes no block layout.
constexpr std::int64_t MinRangeSize = 1;
// The largest side whose square still fits 16 bits: 255 x 255 = 65025, while 256 x 256 = 65536
// would already be one above 65535.
constexpr std::int64_t MaxRangeSize = 255;

// The tabs' captions and starting values come from the method registry, so the window
// starts from the defaults the command line and sweeps use.
const char* methodTitle(const char* method) { return findMethod(method)->title.c_str(); }

// A TMethodValues built from a method alone holds that method's defaults, and one of them is read
// back as text. The result of findMethod is dereferenced unchecked, so both names must be written
// exactly as the registry spells them.
QString defaultText(const char* method, const char* parameter) {
    return formatReal(TMethodValues(*findMethod(method)).value(parameter));
}

// A block's side, or its width x height where it is not square (type 4).
QString sideText(const TBlockRecord& r) {
    // A record with size 8 and height 8 gives "8"; with size 8 and height 4 it gives "8 x 4".
    return r.height == r.size ? QString::number(r.size) : QStringLiteral("%1 x %2").arg(r.size).arg(r.height);
}

} // namespace

// createPage must come first, because createStudyWidgets finds the result group and the button
// panel by the object names given there. No compressor exists yet after construction:
// m_Compression stays null until createCompression, which is why many methods begin by testing it.
TFractalPage::TFractalPage(const TFileDialogs& dialogs, QWidget* parent) : QWidget(parent), m_Dialogs(dialogs) {
    setObjectName(QStringLiteral("tabFractalCompression"));
    createPage();
    createStudyWidgets();
    pageFCompressionType->setCurrentWidget(tabQuadtree);
}

// Released here, in the derived destructor, while the child widgets still exist; the QWidget base
// class deletes them afterwards.
TFractalPage::~TFractalPage() { releaseCompression(); }

// Replaces whatever code and picture the page held with an empty compressor. It expects no
// encoding or decoding in progress, since both work on a reference to the compressor that the
// assignment destroys.
void TFractalPage::createCompression() {
    m_Compression = std::make_unique<TFractalCompression>();
    m_EncodeThread.reset();
}

// The argument false keeps a failure of the ending worker silent: reporting it would queue a
// message box for a page that is letting go of its compressor. A second call does no harm, because
// each step accepts a pointer that is already null.
void TFractalPage::releaseCompression() {
    // The worker first (its refresh thread still needs the widgets), then the compressor.
    releaseEncodeThread(false);
    // A decode still running reads the compressor.
    m_DecodeJob.reset();
    m_Compression.reset();
}

// The two pointers are judged differently. A TEncodeThread object is kept after its work ends, so
// that its failure can still be collected, and must be asked whether it has finished. The decode
// job is destroyed as soon as its result is handled, so its mere existence means busy.
bool TFractalPage::compressionBusy() const { return (m_EncodeThread && !m_EncodeThread->isFinished()) || m_DecodeJob; }

void TFractalPage::logMessage(const QString& text) {
    memoFLog->appendPlainText(QLocale().toString(QTime::currentTime(), TfrmMain::logTimeFormat()) + QLatin1Char(' ') +
                              text);
}

// The state is pulled from the compressor, so the method may be called at any rate and shows
// whatever has been reached. The status is also kept untranslated in m_StatusSource, which lets
// retranslate show the same phase again after a change of language.
void TFractalPage::updateProgress() {
    if (!m_Compression) return;
    const double p = m_Compression->progress();
    Fprogress->setValue(static_cast<int>(roundHalfEven(p * 100)));
    m_StatusSource = m_Compression->status();
    lblFProgress->setText(translated(Context, m_StatusSource.c_str()));
    // Rounding at a ten-thousandth gives the label two decimals, while the bar takes whole
    // percent. For p = 0.12346 the bar shows 12 and the label computes 1234.6, rounds it to 1235
    // and divides by 100, giving 12.35%.
    lblFProgressPercent->setText(formatReal(roundHalfEven(p * 10000) / 100) + QLatin1Char('%'));
    // The estimate is cleared once the worker has finished, so a last refresh after the end leaves
    // no stale remaining time beside the final status.
    lblFTimeLeft->setText(m_EncodeThread && !m_EncodeThread->isFinished() ? timeLeft(p) : QString());
}

// The clock is invalid until the first encoding has started it, and an empty text is returned
// then. It counts milliseconds, hence the division.
QString TFractalPage::timeLeft(double progress) const {
    if (!m_EncodeClock.isValid()) return {};
    return timeLeftText(double(m_EncodeClock.elapsed()) / 1000.0, progress);
}

// Depends on its two arguments alone and reads no state of the page. The lower limit on progress
// also keeps the division further down away from zero.
QString TFractalPage::timeLeftText(double elapsedSeconds, double progress) {
    // Blocks are searched at a steady pace once the set-up is over: the time so far
    // scaled by what remains. Not guessed before 2 s and 1 % (the set-up dominates).
    if (elapsedSeconds < 2.0 || progress < 0.01 || progress >= 1.0) return {};
    // After 30 s at progress 0.25 the rest is 30 x 0.75 / 0.25 = 90 s, shown as 1 min 30 s. Below
    // 60 s the minutes are left out.
    const auto seconds = static_cast<qint64>(std::lround(elapsedSeconds * (1.0 - progress) / progress));
    if (seconds < 60) return tr("zostava priblizne %1 s").arg(seconds);
    return tr("zostava priblizne %1 min %2 s").arg(seconds / 60).arg(seconds % 60);
}

// A null status keeps the text that is shown and clears the numbers alone; setDecodingState uses
// this at the end of a decode, where the caller sets its own final text. A status that is passed
// must be the untranslated source text, since it is stored for retranslate.
void TFractalPage::showProgressReset(const char* status) {
    // The bar and its percentage always agree: both cleared together.
    if (status != nullptr) {
        m_StatusSource = status;
        lblFProgress->setText(translated(Context, status));
    }
    Fprogress->setValue(0);
    lblFProgressPercent->setText(QStringLiteral("---"));
    lblFTimeLeft->clear();
}

// This one switch serves both encoding and decoding, because both need the compressor to
// themselves. The enabled state of btnFLoadOriginal also acts as the lock that dropFile tests, so
// that button has to stay in the list. The signal lets listeners outside the page follow the same
// state. The two stop buttons are left to the callers.
void TFractalPage::setCompressionActionsEnabled(bool enabled) {
    for (QPushButton* button : {btnFLoadOriginal, btnFSaveBMP, btnFLoadFC, btnFSaveFC, btnFEncode, btnFDecode})
        button->setEnabled(enabled);
    emit compressionActionsEnabled(enabled);
}

// The state during an encoding: the stop button is the one control that goes the opposite way. A
// decode uses setDecodingState instead, which turns on its own stop button.
void TFractalPage::disableButtons() {
    setCompressionActionsEnabled(false);
    btnFStop->setEnabled(true);
}

void TFractalPage::enableButtons() {
    setCompressionActionsEnabled(true);
    btnFStop->setEnabled(false);
}

// The ordinary form, used by the handlers: a failure that nobody has shown yet is reported to the
// user.
void TFractalPage::releaseEncodeThread() { releaseEncodeThread(true); }

// Stops the worker if it still runs, joins it and destroys it. The call blocks the calling thread
// until the worker has ended; afterwards nothing else is encoding into the compressor, so its code
// may be read or replaced. With no worker it returns at once.
void TFractalPage::releaseEncodeThread(bool reportFailure) {
    if (!m_EncodeThread) return;
    m_EncodeThread->stopEncoding();
    // An encoding clears older stop requests as it begins, so a stop that came just
    // before the worker got there is repeated until the worker has ended.
    while (!m_EncodeThread->wait(QDeadlineTimer(5))) m_EncodeThread->stopEncoding();
    // Copied out before the reset, because the text belongs to the thread object. The report comes
    // after the reset, so the page is already without a worker when the message is shown.
    const std::string failure = m_EncodeThread->unreportedFailure();
    m_EncodeThread.reset();
    if (reportFailure && !failure.empty()) reportEncodingFailure(QString::fromLocal8Bit(failure));
}

// Callers pass the engine's own message. It goes into the log at once and into a message box
// later; the queued call holds its own copy of the text, since the caller's string is gone by
// then. Having this page as its context object, the call is dropped if the page is destroyed
// first.
void TFractalPage::reportEncodingFailure(const QString& message) {
    // A refused encoding was not stopped by the user: the status says so, not the
    // encoder's last phase.
    showProgressReset(QT_TR_NOOP("Kompresia odmietnuta"));
    logMessage(tr("Kompresia odmietnuta: %1").arg(message));
    // Shown after the refresh thread's step has returned: a modal box must not hold it.
    QMetaObject::invokeMethod(
        this, [message] { showErrorReport(message); }, Qt::QueuedConnection);
}

QString TFractalPage::openFileName(const QString& filter) { return m_Dialogs.openFileName(window(), filter); }

QString TFractalPage::saveFileName(const QString& filter, const QString& suggested) {
    return m_Dialogs.saveFileName(window(), filter, suggested);
}

// --- what the other pages take from this one ---

QImage TFractalPage::originalBitmap() const { return imgFOriginal->bitmap(); }

QImage TFractalPage::resultBitmap() const { return imgFResult->bitmap(); }

// Pairs registry parameter names with the edits that hold them. Apart from the RD targets, the
// list has the same names for every method, including ones the method does not use, whose edits
// are then those of another tab. Callers should look up the parameters of their own method and
// ignore the rest.
std::vector<std::pair<std::string, const QLineEdit*>> TFractalPage::sweepEdits(const std::string& method) const {
    const bool allSimple = method == "all-simple";
    const bool rd = method == "quadtree-rd";
    const bool adaptive = method == "adaptive-rd";
    // An RD tab's target edit holds the value of the target its combo box names.
    constexpr const char* RDTargetNames[] = {"target-bytes", "target-psnr", "lambda"};
    // The order must match the items of both target combo boxes. A combo box without a selection
    // has index -1, which the clamp turns into 0, the byte target.
    const std::string rdTarget = RDTargetNames[std::clamp((adaptive ? cbXTarget : cbOTarget)->currentIndex(), 0, 2)];
    std::vector<std::pair<std::string, const QLineEdit*>> edits = {{"quad-min", adaptive ? leXQuadMin
                                                                                : rd     ? leOQuadMin
                                                                                         : leQQuadMin},
                                                                   {"quad-max", adaptive ? leXQuadMax
                                                                                : rd     ? leOQuadMax
                                                                                         : leQQuadMax},
                                                                   {"rmse", leQRMSE},
                                                                   {"block-rmse", leQRMSE2},
                                                                   {"range-size", allSimple ? leARSize : leRRSize},
                                                                   {"attempts", leRSearchAttempts},
                                                                   {"max-error", leArmseMax},
                                                                   {"lattice", method == "quadtree" ? leQLattice
                                                                               : rd                 ? leOLattice
                                                                               : allSimple          ? leALattice
                                                                                                    : leRLattice}};
    // Just the target chosen now is listed: with PSNR selected on the quadtree-rd tab, leOTarget
    // appears as "target-psnr", and neither "target-bytes" nor "lambda" is in the list.
    if (rd) edits.emplace_back(rdTarget, leOTarget);
    if (adaptive) edits.emplace_back(rdTarget, leXTarget);
    return edits;
}

// --- parameter readers: every edit parsed first, the fields filled only when all are valid ---

void TFractalPage::readRandomSimpleParams() {
    // Each read may throw on a bad text. Collecting the results in locals first means that a bad
    // third field cannot leave the members half changed. The other parameter readers follow the
    // same pattern.
    const auto rSize = readIntegerEdit<std::uint16_t>(leRRSize, captionOf(leRRSize), MinRangeSize, MaxRangeSize);
    const auto lattice = readIntegerEdit<std::uint16_t>(leRLattice, captionOf(leRLattice));
    const auto attempts = readIntegerEdit<std::int32_t>(leRSearchAttempts, captionOf(leRSearchAttempts));
    m_RRSize = rSize;
    m_RLattice = lattice;
    m_RSearchAttempts = attempts;
}

void TFractalPage::readAllSimpleParams() {
    const auto rSize = readIntegerEdit<std::uint16_t>(leARSize, captionOf(leARSize), MinRangeSize, MaxRangeSize);
    const auto lattice = readIntegerEdit<std::uint16_t>(leALattice, captionOf(leALattice));
    const double rmseMax = readReal(leArmseMax->text(), captionOf(leArmseMax));
    m_ARSize = rSize;
    m_ALattice = lattice;
    m_ArmseMax = rmseMax;
}

void TFractalPage::readQuadTreeParams() {
    const auto quadMin = readIntegerEdit<std::uint8_t>(leQQuadMin, captionOf(leQQuadMin));
    const auto quadMax = readIntegerEdit<std::uint8_t>(leQQuadMax, captionOf(leQQuadMax));
    // The fields captioned RMSE take mean squared errors, as their tooltips tell the user: to
    // allow a root mean square error of 4 gray levels one types 16.
    const double rmse = readReal(leQRMSE->text(), captionOf(leQRMSE));
    const double blockRmse = readReal(leQRMSE2->text(), captionOf(leQRMSE2));
    const auto lattice = readIntegerEdit<std::uint16_t>(leQLattice, captionOf(leQLattice));
    m_QQuadMin = quadMin;
    m_QQuadMax = quadMax;
    m_QRMSE = rmse;
    m_QRMSE2 = blockRmse;
    m_QLattice = lattice;
}

namespace {

// The target choices in the order of an RD tab's combo box items.
constexpr TRDTarget RDTargetChoices[] = {TRDTarget::Bytes, TRDTarget::Psnr, TRDTarget::Lambda};

// The target an RD tab's combo box chose and the value its edit holds, into `p` (the
// parameters of either RD method).
template <typename TParams>
void readRDTarget(TParams& p, const QComboBox* combo, const QLineEdit* edit) {
    // Writes the field of the chosen target and leaves the other two at the defaults of the
    // parameter struct. The same edit is parsed by the meaning the combo box gives it: a whole
    // number for bytes, a real number for PSNR and lambda.
    p.target = RDTargetChoices[std::clamp(combo->currentIndex(), 0, 2)];
    if (p.target == TRDTarget::Bytes)
        p.targetBytes = readIntegerEdit<std::int64_t>(edit, captionOf(edit));
    else if (p.target == TRDTarget::Psnr)
        p.targetPsnr = readReal(edit->text(), captionOf(edit));
    else
        p.lambda = readReal(edit->text(), captionOf(edit));
}

} // namespace

// Fills a fresh struct, not the member, so fields that have no edit keep their defaults and
// nothing from an earlier read is carried over.
void TFractalPage::readQuadTreeRDParams() {
    TQuadTreeRDParams p;
    p.quadMin = readIntegerEdit<std::uint8_t>(leOQuadMin, captionOf(leOQuadMin));
    p.quadMax = readIntegerEdit<std::uint8_t>(leOQuadMax, captionOf(leOQuadMax));
    p.lattice = readIntegerEdit<std::uint16_t>(leOLattice, captionOf(leOLattice));
    readRDTarget(p, cbOTarget, leOTarget);
    // The set is checked as a whole before it is copied. If the check throws, m_RDParams still
    // holds the last accepted values.
    checkQuadTreeRDParams(p);
    m_RDParams = p;
}

// Works like readQuadTreeRDParams, but this tab has no lattice edit, so no lattice is read.
void TFractalPage::readAdaptiveRDParams() {
    TAdaptiveRDParams p;
    p.quadMin = readIntegerEdit<std::uint8_t>(leXQuadMin, captionOf(leXQuadMin));
    p.quadMax = readIntegerEdit<std::uint8_t>(leXQuadMax, captionOf(leXQuadMax));
    readRDTarget(p, cbXTarget, leXTarget);
    checkAdaptiveRDParams(p);
    m_AdaptiveParams = p;
}

// The blur width is parsed even when the blur is switched off, so a bad text there refuses the
// decode too. Iterations are limited to 0 to 255 by their type. The zoom may be any 32-bit number
// at this point; btnFDecodeClick limits it through the size of the result.
void TFractalPage::readDecompressionParams() {
    const auto iterations = readIntegerEdit<std::uint8_t>(leDIterations, captionOf(leDIterations));
    const auto zoom = readIntegerEdit<std::int32_t>(leDZoom, captionOf(leDZoom));
    const bool gauss = cbDGauss->isChecked();
    auto gaussParam = readIntegerEdit<std::int32_t>(leDGauss, captionOf(leDGauss));
    m_DIterations = iterations;
    m_DZoom = zoom;
    m_DGauss = gauss;
    // An excessive width is lowered and logged instead of being refused. The edit keeps what was
    // typed, so typing 40 decodes with 25 and writes the log line again on the next decode.
    if (gaussParam > MaxGaussParam) {
        gaussParam = MaxGaussParam;
        logMessage(tr("m_DGaussParam > 25, -> m_DGaussParam = 25"));
    }
    m_DGaussParam = gaussParam;
}

void TFractalPage::applyMemoryLimit() {
    // 1 MB up to 1 TB; a refused value puts the limit in force back into the edit.
    try {
        const auto megabytes = readIntegerEdit<std::int32_t>(leDMemoryLimit, captionOf(leDMemoryLimit), 1, 1 << 20);
        // Widened before the shift, because the result in bytes soon leaves 32 bits: 2048 MB
        // shifted by 20 is 2147483648, one more than a signed 32-bit number can hold.
        setMemoryLimit(static_cast<std::uint64_t>(megabytes) << 20);
    } catch (...) {
        // Catches everything because it only restores the edit and then passes the error on
        // unchanged. A failed parse and a limit refused by setMemoryLimit both come through here,
        // and in both cases the edit ends up showing the value in force.
        leDMemoryLimit->setText(QString::number(memoryLimit() >> 20));
        throw;
    }
    logMessage(tr("Limit pamate: %1 MB").arg(memoryLimit() >> 20));
}

// --- handlers ---

void TFractalPage::btnFLoadOriginalClick() {
    const QString name = openFileName(QStringLiteral("Bitmap image (Grayscale)|*.bmp"));
    // An empty name means that the dialog was cancelled; the other file handlers treat it in the
    // same way.
    if (name.isEmpty()) return;
    loadOriginalFile(name);
}

// The refusal is thrown rather than shown here, because the drop signal is connected through
// runHandler, as the other handlers are.
void TFractalPage::dropFile(const QString& name) {
    // A drop is a load: refused while an encoding or a decoding uses the compressor.
    if (!btnFLoadOriginal->isEnabled())
        throw VortanexError(tr("Pocas kompresie alebo dekompresie sa neda nic nahrat.").toStdString());
    // The ending alone decides, in upper or lower case. Any other name is read as a bitmap, so a
    // file of a wrong kind is left to the bitmap reader to refuse.
    if (name.endsWith(QStringLiteral(".fci"), Qt::CaseInsensitive))
        loadCodeFile(name);
    else
        loadOriginalFile(name);
}

// The file is read before anything on the page changes, so a file that cannot be read leaves the
// old picture, its name and the compressor as they were.
void TFractalPage::loadOriginalFile(const QString& name) {
    // Read once: the view shows the picture, then the compressor takes the same matrix.
    TPixels pixels = readBitmapGray(engineFileName(name));
    imgFOriginal->setPixels(pixels);
    imgFOriginal->setSourceName(QFileInfo(name).fileName());
    m_FOriginalFile = name;
    // Moved, not copied, so this has to be the last use of pixels. The view was given the picture
    // beforehand for that reason.
    if (m_Compression) m_Compression->setPicture(std::move(pixels));
    emit originalLoaded(name);
    // The decoded result may still be on screen, and its quality was measured against the previous
    // original. It is measured again here, or dropped if the sizes no longer agree.
    updateQuality();
    // The held code stays; say when it no longer describes the picture shown.
    if (m_Compression && m_Compression->hasRangeBlocks()) {
        const TRangePool& pool = m_Compression->m_RangePool;
        // The pool keeps the size of the picture its code was made for, while the compressor now
        // has the new one. With equal sizes a warning is still given, unless the code was encoded
        // here from this very file; loading the same bitmap again after encoding it therefore
        // stays silent.
        if (pool.m_Width != m_Compression->m_Width || pool.m_Height != m_Compression->m_Height)
            logMessage(tr("Pozor: drzany kod (%1) je pre obrazok %2 x %3, novy original ma %4 x %5.")
                           .arg(QFileInfo(m_CodeSource).fileName())
                           .arg(pool.m_Width)
                           .arg(pool.m_Height)
                           .arg(m_Compression->m_Width)
                           .arg(m_Compression->m_Height));
        else if (!m_CodeEncodedHere || m_CodeSource != name)
            logMessage(tr("Pozor: drzany kod nepochadza z tohto originalu (kod: %1).")
                           .arg(QFileInfo(m_CodeSource).fileName()));
    }
}

// Reads the visible tab and returns its values under the registry's parameter names. It also
// refreshes the page's parameter fields, and btnFEncodeClick depends on that when it checks
// m_RRSize or m_ARSize afterwards. A bad field throws; a tab that holds no method gives an empty
// result.
std::optional<TMethodValues> TFractalPage::shownMethodValues() {
    QWidget* shown = pageFCompressionType->currentWidget();
    if (shown == tabRandomSimple) {
        readRandomSimpleParams();
        return TMethodValues(*findMethod("random-simple"))
            .set("range-size", m_RRSize)
            .set("attempts", m_RSearchAttempts)
            .set("lattice", m_RLattice);
    }
    if (shown == tabAllSimple) {
        readAllSimpleParams();
        return TMethodValues(*findMethod("all-simple"))
            .set("range-size", m_ARSize)
            .set("max-error", m_ArmseMax)
            .set("lattice", m_ALattice);
    }
    if (shown == tabQuadtree) {
        readQuadTreeParams();
        return TMethodValues(*findMethod("quadtree"))
            .set("quad-min", m_QQuadMin)
            .set("quad-max", m_QQuadMax)
            .set("rmse", m_QRMSE)
            .set("block-rmse", m_QRMSE2)
            .set("lattice", m_QLattice);
    }
    if (shown == tabQuadtreeRD) {
        readQuadTreeRDParams();
        return quadTreeRDValues(m_RDParams);
    }
    if (shown == tabAdaptiveRD) {
        readAdaptiveRDParams();
        return adaptiveRDValues(m_AdaptiveParams);
    }
    return std::nullopt;
}

// Returns an empty text when the blocks cover the whole picture, so callers test the text alone.
// Otherwise it tells how many columns and rows are left out and, if there is one, which parameter
// value would cover them.
QString TFractalPage::coverageWarning(const TCoverage& coverage, const QString& method) const {
    if (coverage.complete()) return {};
    QString text = tr("Pozor: bloky nepokryju %1 stlpcov vpravo a %2 riadkov dole; dekoduju sa cierne.")
                       .arg(coverage.uncoveredColumns)
                       .arg(coverage.uncoveredRows);
    if (coverage.coveringValue) {
        // The caption of the edit that holds the parameter, on the method's tab.
        const std::vector<std::pair<std::string, const QLineEdit*>> edits = sweepEdits(method.toStdString());
        // Looks the name up among the edits of the method's own tab, so the advice uses the
        // caption the user sees. A parameter without an edit falls back to its registry name.
        const auto captionFor = [&](const std::string& name) {
            for (const auto& [parameter, edit] : edits)
                if (parameter == name) return captionOf(edit);
            return QString::fromStdString(name);
        };
        text += QLatin1Char(' ') +
                tr("Cely obrazok pokryje \"%1\" = %2").arg(captionFor(coverage.parameter)).arg(*coverage.coveringValue);
        // Sometimes the advised value works only together with a lower minimum block size; both
        // parameters are then given the same number.
        if (coverage.coveringNeedsLowerMin)
            text += QLatin1Char(' ') + tr("(a \"%1\" = %2)").arg(captionFor("quad-min")).arg(*coverage.coveringValue);
        text += QLatin1Char('.');
    }
    return text;
}

// The steps that can refuse come first: the parameters are read and the range size is checked
// while the old code and result are still untouched. After that the previous worker is joined, the
// result is cleared and the new worker is started.
void TFractalPage::btnFEncodeClick() {
    if (!m_Compression) return;
    const std::optional<TMethodValues> values = shownMethodValues();
    if (!values) {
        // The decompression tab holds no method: say so instead of doing nothing unseen.
        logMessage(tr("Kompresia: karta Dekompresia nema metodu kompresie; zvolte kartu metody (%1).")
                       .arg(QStringLiteral("Random Simple, All Simple, Quadtree, Quadtree RD, Adaptive RD")));
        return;
    }
    // Asked again because shownMethodValues returns the values and not the tab. The size check
    // after it needs a loaded picture and concerns the two methods with a single range size.
    QWidget* shown = pageFCompressionType->currentWidget();
    // A range size without a fitting domain block would give a code no file can hold.
    if (m_Compression->isImageLoaded() && (shown == tabRandomSimple || shown == tabAllSimple))
        m_Compression->checkSimpleRangeSize(shown == tabRandomSimple ? m_RRSize : m_ARSize);
    // Even an encoding that finished long ago has left its thread object behind. It is released
    // here because the member is about to take a new one, and a failure not yet shown is reported
    // on the way.
    releaseEncodeThread();
    // Told before the encoding starts: edges the grid leaves uncoded.
    if (m_Compression->isImageLoaded()) {
        const QString warning =
            coverageWarning(methodCoverage(*values, m_Compression->m_Width, m_Compression->m_Height),
                            QString::fromStdString(values->method().name));
        if (!warning.isEmpty()) logMessage(warning);
    }
    // Remembered at the start, so that the finished code is credited to the file it was made from,
    // whatever m_FOriginalFile says by the time showEncodingResult runs.
    m_EncodingSource = m_FOriginalFile;
    m_EncodeClock.start();
    // The result shown belongs to the code this encoding replaces.
    clearResult();
    lblFResult->clear();
    // The thread gets a reference to the compressor, which must therefore outlive it;
    // releaseCompression keeps that order. The parameter values are those read above, so editing
    // the fields during the encoding changes nothing.
    m_EncodeThread = std::make_unique<TEncodeThread>(*m_Compression, *values);
    // The refresh thread's first step does this too; doing it here leaves no moment in
    // which a queued click could reach the compressor the worker is about to use.
    disableButtons();
    m_EncodeThread->start();
}

// The release joins the worker first. What follows may then read the compressor freely, and
// showEncodingResult accepts a null m_EncodeThread as proof that the encoder has ended.
void TFractalPage::btnFStopClick() {
    releaseEncodeThread();
    // The refresh thread's last look came before the encoder heeded the stop: show the
    // stopped status and the fraction reached now that the worker has ended.
    if (m_Compression && m_Compression->status() == StatusStopped) updateProgress();
    logMessage(tr("Prerusene uzivatelom."));
    // The worker has ended: the partial code may be read now.
    showEncodingResult();
}

void TFractalPage::btnFSaveFCClick() {
    if (!m_Compression) return;
    // The compressor writes no file without a code; saying "saved" then would be false.
    if (!m_Compression->hasRangeBlocks())
        throw VortanexError(tr("Nie je co ulozit: najprv zakodujte obrazok alebo nahrajte subor .fci.").toStdString());
    // The suggested name follows where the code came from: the .fci it was loaded from or the
    // bitmap it was encoded from. The current original is used when no source is recorded.
    const QString chosen =
        saveFileName(QStringLiteral("Fractal Compressed Image |*.fci"),
                     suggestedName(m_CodeSource.isEmpty() ? m_FOriginalFile : m_CodeSource, QStringLiteral(".fci")));
    if (chosen.isEmpty()) return;
    const QString name = withExtension(chosen, QStringLiteral(".fci"));
    // An error thrown here skips both the size and the "saved" line below. As an example of the
    // rounding reported further down: with lattice 4 a domain at position 10 is stored as 10 / 4 =
    // 2 and is read back as 8.
    m_Compression->saveFCI(engineFileName(name));
    rememberCodeFile(name);
    logMessage(tr("Subor ulozeny: ") + name);
    // A stopped encoding's code is kept for study; its file is not a whole picture's code.
    if (const TCodedLeaves leaves = codedLeaves(*m_Compression); !leaves.complete())
        logMessage(tr("Pozor: kod je neuplny (kompresia bola prerusena): kodovanych je len %1 z %2 blokov.")
                       .arg(leaves.coded)
                       .arg(leaves.leaves));
    // The short records keep domain positions divided by the lattice: say once that
    // the file moves them, and how many.
    if (const std::int64_t moved = m_Compression->fciRoundedDomains(); moved > 0)
        logMessage(tr("Poznamka: pri mriezke %1 subor uklada polohy domen zaokruhlene nadol na nasobok %1; "
                      "%2 z %3 blokov sa dekoduje s inou domenou, nez vybral koder.")
                       .arg(m_Compression->m_Lattice)
                       .arg(moved)
                       .arg(m_Compression->m_RangePool.codedCount()));
}

void TFractalPage::btnFLoadFCClick() {
    const QString name = openFileName(QStringLiteral("Fractal Compressed Image |*.fci"));
    if (name.isEmpty()) return;
    loadCodeFile(name);
}

// Replaces the held code without decoding it: the result pane stays empty until a decode is asked
// for. A load that throws does so before codeReplaced, so the page still describes its old code
// and result.
void TFractalPage::loadCodeFile(const QString& name) {
    if (!m_Compression) return;
    m_Compression->loadFCI(engineFileName(name));
    codeReplaced(name, false);
    rememberCodeFile(name);
    logMessage(tr("Subor otvoreny: ") + name);
    // The blocks are in the file now and no parameter can be changed to cover more, so the warning
    // gives the uncovered edges without the advice that coverageWarning adds.
    const TCoverage coverage = codeCoverage(*m_Compression);
    if (!coverage.complete())
        logMessage(tr("Pozor: bloky kodu nepokryvaju %1 stlpcov vpravo a %2 riadkov dole; dekoduju sa cierne.")
                       .arg(coverage.uncoveredColumns)
                       .arg(coverage.uncoveredRows));
}

// For a code that another caller has already put into this page's compressor. It does the page's
// bookkeeping alone, with no loading and no line in the log.
void TFractalPage::codeLoadedElsewhere(const QString& name) {
    codeReplaced(name, false);
    rememberCodeFile(name);
}

// Call it after the compressor has received its new code. The source is the path of the .fci after
// a load, but the path of the bitmap after an encoding; the flag tells the two apart when
// loadOriginalFile decides whether to warn.
void TFractalPage::codeReplaced(const QString& source, bool encodedHere) {
    m_CodeSource = source;
    m_CodeEncodedHere = encodedHere;
    clearResult();
    lblFResult->clear();
}

void TFractalPage::clearResult() {
    imgFResult->setDisplayOverride(QImage());
    imgFResult->setBitmap(QImage());
    imgFResult->setSourceName(QString());
    imgFResult->setContentZoom(1.0);
    // Zoom 0 stands for "no result shown". updateQuality asks for exactly 1 and updatePartition
    // for more than 0, so this field and the selection have to be reset before those two are
    // called, or they would work with the old state.
    m_FResultZoom = 0.0;
    m_FSelectedBlock = -1;
    updateQuality();
    updatePartition();
}

void TFractalPage::btnFDecodeClick() {
    logMessage(tr("Zacinam dekompresovat."));
    // Painted immediately, because a small decode runs in this very call. An ordinary update would
    // wait for the event loop and show the line only after the work is over.
    memoFLog->viewport()->repaint();
    if (!m_Compression) return;
    readDecompressionParams();

    // The result is sized from the code (its picture size, not that of a bitmap loaded
    // after it), so drawing stays inside the decoded matrix.
    const TFractalCompression& c = *m_Compression;
    // Falls back to the size of the loaded picture when there is no code or its pool has no size.
    const bool codeSized = c.hasRangeBlocks() && c.m_RangePool.m_Width != 0 && c.m_RangePool.m_Height != 0;
    const double baseWidth = codeSized ? c.m_RangePool.m_Width : c.m_Width;
    const double baseHeight = codeSized ? c.m_RangePool.m_Height : c.m_Height;
    const std::int64_t width = roundToInt64(baseWidth * m_DZoom, "result width");
    const std::int64_t height = roundToInt64(baseHeight * m_DZoom, "result height");
    // A negative zoom is refused here as well, since it makes the sizes negative. The upper limit
    // is what drawDecoded counts on when it narrows width and height to 16 bits.
    checkRange(width, 0, 65535, "result width");
    checkRange(height, 0, 65535, "result height");
    // A large decode would freeze the window: it runs on its own thread instead, which
    // also makes the picture shown; until it ends the pane is empty (a blank bitmap of a
    // zoom-24 decode alone is 600 MB).
    const std::int64_t passes = std::int64_t{m_DIterations} + 1;
    // The test weighs pixels times passes. A 512 x 512 code at zoom 2 has 1024 x 1024 = 1048576
    // pixels; with 8 iterations that makes 9 passes and 9437184 pixel steps. Dividing the
    // threshold by the passes compares the same amounts without multiplying the left side.
    if (m_Compression->hasRangeBlocks() && width * height > m_BackgroundDecodeThreshold / passes) {
        clearResult();
        startBackgroundDecode();
        return;
    }
    // Reached by small decodes and also when there is no code at all. In the latter case the pane
    // gets a blank picture of the expected size and the method ends.
    imgFResult->setBlankBitmap(static_cast<int>(width), static_cast<int>(height));
    if (!m_Compression->hasRangeBlocks()) return; // decode would return false: nothing to decode
    TPixels pixels;
    if (!m_Compression->decode(pixels, m_DIterations, m_DZoom)) return;
    drawDecoded(pixels);
}

// The matrix is not const because the blur works in place. The order matters: the bitmap must have
// its final size before its canvas is drawn on, and resultShown measures what has been drawn.
void TFractalPage::drawDecoded(TPixels& pixels) {
    // The decoder's matrix has one column and one row more than the picture it holds.
    const auto width = static_cast<std::int64_t>(pixels.outer()) - 1;
    const auto height = static_cast<std::int64_t>(pixels.inner()) - 1;
    if (width != imgFResult->bitmap().width() || height != imgFResult->bitmap().height())
        imgFResult->setBlankBitmap(static_cast<int>(width), static_cast<int>(height));
    logMessage(tr("Koniec dekompresie."));
    logMessage(tr("Zacinam vykreslovat."));
    memoFLog->viewport()->repaint();
    // The blur comes before the drawing, and the quality is measured from the drawn bitmap. PSNR,
    // SSIM and the block errors therefore describe the smoothed picture, not the bare output of
    // the decoder.
    if (m_DGauss)
        binomialBlur(pixels, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), m_DGaussParam);
    TfrmMain::drawPixels(pixels, imgFResult->canvas(), 0, 0, static_cast<std::uint16_t>(width),
                         static_cast<std::uint16_t>(height));
    // The pixels were written to the canvas directly, so the view has to be told to show them.
    imgFResult->refresh();
    resultShown();
    logMessage(tr("Koniec vykreslovania."));
}

// The common end of both ways to decode. m_DZoom is still the zoom of this decode, even after a
// background job, because the button that reads the parameters again is disabled until the job
// ends. The zoom is stored first, as both updates depend on it.
void TFractalPage::resultShown() {
    m_FResultZoom = m_DZoom;
    imgFResult->setContentZoom(m_DZoom);
    imgFResult->setSourceName(QFileInfo(m_CodeSource).fileName());
    updateQuality();
    updatePartition();
}

// Measures everything afresh from the result on screen and then rewrites what depends on it: the
// error map, the quality line and the block list. It may be called in any state; when the pictures
// cannot be compared, m_Quality is left empty and those parts are cleared.
void TFractalPage::updateQuality() {
    m_Quality.reset();
    // Pixels can be compared one to one only at zoom 1 and equal size. The exact comparison of a
    // double is sound here, because the field receives whole zoom values or 0.
    const bool measurable = m_Compression && m_FResultZoom == 1.0 && !imgFResult->bitmap().isNull() &&
                            m_Compression->isImageLoaded() &&
                            imgFResult->bitmap().size() == QSize(m_Compression->m_Width, m_Compression->m_Height);
    if (measurable) {
        const TPixels result = imgFResult->grayPixels();
        const TPixels& original = m_Compression->m_Pixels;
        TQuality q;
        const TPixelPassResult pass = pixelPass(original, result);
        // The mean runs over all pixels of the original, including edges that no block covers,
        // whereas the list below holds coded blocks alone.
        q.psnr =
            computePsnr(computeRmse(pass.sumSquares, std::int64_t(original.outer()), std::int64_t(original.inner())));
        q.ssim = fastSSIM(original, result);
        // Each coded block's mean squared error in the decoded picture.
        for (const TBlockRect& r : codedBlockRects(*m_Compression, 1.0)) {
            double sum = 0.0;
            for (std::int64_t x = r.x0; x < r.x1; ++x)
                for (std::int64_t y = r.y0; y < r.y1; ++y) {
                    // The matrices are indexed by column first and row second, and x1 and y1 lie
                    // one past the block. Converting to double before the subtraction keeps the
                    // sign of the difference.
                    const double d =
                        double(result[std::size_t(x)][std::size_t(y)]) - original[std::size_t(x)][std::size_t(y)];
                    sum += d * d;
                    q.maxError = std::max(q.maxError, int(std::fabs(d)));
                }
            const std::int64_t pixels = (r.x1 - r.x0) * (r.y1 - r.y0);
            // An 8 x 8 block in which each pixel is off by 3 sums to 64 x 9 = 576 and gets 576 /
            // 64 = 9. A rectangle without pixels gets 0 instead of a division by zero.
            q.blocks.emplace_back(r.index, pixels > 0 ? sum / double(pixels) : 0.0);
        }
        // The worst block goes first, as showBlockList cuts the list after its first rows. Blocks
        // with equal errors keep the order of codedBlockRects, so the table does not reshuffle
        // between calls.
        std::stable_sort(q.blocks.begin(), q.blocks.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        m_Quality = std::move(q);
    }
    // The error map replaces the result on screen only (the picture saved stays the result).
    if (cbFErrorMap->isChecked() && m_Quality) {
        const TErrorMap map = renderErrorMap(imgFResult->grayPixels(), m_Compression->m_Pixels, *m_Compression, 1.0);
        // This QImage merely wraps the memory of map, row after row from the first scan line. The
        // copy() below is needed because map is destroyed at the end of this block while the view
        // goes on showing the image.
        const QImage view(reinterpret_cast<const uchar*>(map.image.scanLine(0)), map.image.width(), map.image.height(),
                          map.image.width() * int(sizeof(TRgb)), QImage::Format_RGB32);
        imgFResult->setDisplayOverride(view.copy());
    } else {
        imgFResult->setDisplayOverride(QImage());
    }
    QString text;
    if (m_Quality) {
        text = tr("Proti originalu %1: PSNR %2 dB, SSIM %3")
                   .arg(QFileInfo(m_FOriginalFile).fileName(), formatPsnr(m_Quality->psnr),
                        m_Quality->ssim ? formatSsim(*m_Quality->ssim) : QStringLiteral("N/A"));
        if (cbFErrorMap->isChecked())
            text +=
                QStringLiteral("; ") + tr("mapa chyb: 0 (cierna) az %1 (zlta)").arg(std::max(1, m_Quality->maxError));
    } else if (cbFErrorMap->isChecked() && m_FResultZoom > 0.0) {
        // The hint appears only when a result is on screen; with an empty pane and the box ticked
        // the line stays empty.
        text = tr("Mapa chyb a PSNR potrebuju vysledok so zoomom 1 a original rovnakej velkosti.");
    }
    lblFQuality->setText(text);
    // The list reads m_Quality, so it has to be refilled whenever the quality has been measured
    // again.
    showBlockList();
}

// The table needs the partition box and a measured quality together. It is emptied before the
// test, so a hidden table keeps no rows of an earlier result.
void TFractalPage::showBlockList() {
    const bool shown = cbFPartition->isChecked() && m_Quality.has_value();
    twFBlocks->setVisible(shown);
    twFBlocks->setRowCount(0);
    if (!shown) return;
    // The 200 worst blocks: enough to study, few enough to fill quickly.
    const std::size_t rows = std::min<std::size_t>(m_Quality->blocks.size(), 200);
    const std::vector<TBlockRecord> records = listBlocks(*m_Compression);
    twFBlocks->setRowCount(int(rows));
    for (std::size_t row = 0; row < rows; ++row) {
        const auto& [index, mse] = m_Quality->blocks[row];
        // Relies on the number in the quality list being the block's position in the list that
        // listBlocks returns. showBlock uses the same numbering.
        const TBlockRecord& r = records[std::size_t(index)];
        const QStringList cells = {QString::number(index), QStringLiteral("%1, %2").arg(r.x).arg(r.y), sideText(r),
                                   formatRmse(mse)};
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            // The block number travels with the cell, because a row number tells only the rank by
            // error. The table takes ownership of the item when it is set.
            item->setData(Qt::UserRole, index);
            twFBlocks->setItem(int(row), column, item);
        }
    }
}

// Row and block number differ, so the number is taken from the data that showBlockList stored in
// the first column. It ends in showBlock, just as a click into the picture does.
void TFractalPage::blockListClicked(int row) {
    const QTableWidgetItem* item = twFBlocks->item(row, 0);
    if (item == nullptr || !m_Compression) return;
    showBlock(item->data(Qt::UserRole).toInt());
}

void TFractalPage::btnFSaveBMPClick() {
    const QString chosen = saveFileName(QStringLiteral("Bitmap image (Grayscale)|*.bmp"),
                                        suggestedName(m_CodeSource, QStringLiteral("_decoded.bmp")));
    if (chosen.isEmpty()) return;
    const QString name = withExtension(chosen, QStringLiteral(".bmp"));
    writeBitmapGray(engineFileName(name), imgFResult->grayPixels());
    logMessage(tr("Subor ulozeny: ") + name);
}

void TFractalPage::Button1Click() {
    if (!m_Compression) return;
    m_Compression->encodeQuadTree(0, 0, 0, 0, 0);
    constexpr int side = 128;
    const TExtPixels& sub = m_Compression->m_SubPixels[3];
    // Tested before the copy, since the loops read indices 0 to 127 in both directions. The values
    // are then rounded and narrowed with a check, so a level outside 0 to 255 is refused instead
    // of wrapping around.
    if (sub.outer() < side || sub.inner() < side)
        throw ERangeError("the sub-sampled picture of " + std::to_string(sub.outer()) + " x " +
                          std::to_string(sub.inner()) + " pixels is smaller than 128 x 128");
    TPixels view(side, side);
    for (std::size_t x = 0; x < side; ++x)
        for (std::size_t y = 0; y < side; ++y)
            view[x][y] = checkedNarrow<std::uint8_t>(roundHalfEven(sub[x][y]), "sub-sampled gray level");
    imgFResult->setPixels(view);
}

// Keeps the size of the file, not its name, which is why showEncodingResult may pass a scratch
// file here. The selection is dropped because it belonged to the block numbers of the previous
// code.
void TFractalPage::rememberCodeFile(const QString& name) {
    m_CodeBytes = fileSize(engineFileName(name));
    m_FSelectedBlock = -1;
    updatePartition();
}

// May be called while an encoding is still at work: it first clears the old line and size, and
// goes on only if the status says done, or says stopped and the worker has ended. After a refused
// encoding the line therefore stays empty.
void TFractalPage::showEncodingResult() {
    lblFResult->clear();
    m_CodeBytes = 0;
    m_FSelectedBlock = -1;
    updatePartition();
    if (!m_Compression || !m_Compression->hasRangeBlocks()) return;
    const bool done = m_Compression->status() == StatusDone;
    // A stopped encoding's code is read once its worker has ended (the refresh thread's
    // last step runs while the encoder still finishes its block).
    const bool stopped = m_Compression->status() == StatusStopped && (!m_EncodeThread || m_EncodeThread->isFinished());
    if (!done && !stopped) return;
    // Uses the file remembered at the start of the encoding and marks the code as made here, so
    // loading that same bitmap again later raises no warning.
    codeReplaced(m_EncodingSource, true);
    // The size the code takes once saved: written to a scratch file, which goes with its folder.
    QTemporaryDir scratch;
    // If no scratch folder can be made, the size stays 0 and the rest of the result is still
    // shown. The size is read inside this block, before the folder goes away with its object.
    if (scratch.isValid()) {
        const QString name = scratch.filePath(QStringLiteral("code.fci"));
        m_Compression->saveFCI(engineFileName(name));
        rememberCodeFile(name);
    }
    showResultLine();
    const TCoverage coverage = codeCoverage(*m_Compression);
    if (!coverage.complete())
        logMessage(tr("Pozor: bloky kodu nepokryvaju %1 stlpcov vpravo a %2 riadkov dole; dekoduju sa cierne.")
                       .arg(coverage.uncoveredColumns)
                       .arg(coverage.uncoveredRows));
}

// Builds the line from the held code and m_CodeBytes alone, so retranslate can call it again to
// get the same facts in another language. It expects a compressor with range blocks; both callers
// test for that.
void TFractalPage::showResultLine() {
    const TRangePool& pool = m_Compression->m_RangePool;
    const TCodedLeaves leaves = codedLeaves(*m_Compression);
    // One factor is widened first, so the product is computed in 64 bits: 65535 x 65535 =
    // 4294836225 does not fit a signed 32-bit number.
    const std::int64_t pixels = std::int64_t{pool.m_Width} * pool.m_Height;
    QString text = !leaves.complete() ? tr("Vysledok (neuplny): kodovanych len %1 z %2 blokov, subor %3")
                                            .arg(leaves.coded)
                                            .arg(leaves.leaves)
                                            .arg(TfrmMain::sizeAndBitsPerPixel(m_CodeBytes, pixels))
                                      : tr("Vysledok: %1 blokov, kodovanych %2, subor %3")
                                            .arg(pool.m_Blocks.size())
                                            .arg(leaves.coded)
                                            .arg(TfrmMain::sizeAndBitsPerPixel(m_CodeBytes, pixels));
    const TCoverage coverage = codeCoverage(*m_Compression);
    if (!coverage.complete())
        text += QStringLiteral("; ") +
                tr("nepokryte: %1 stlpcov, %2 riadkov").arg(coverage.uncoveredColumns).arg(coverage.uncoveredRows);
    lblFResult->setText(text);
}

// --- decoding off the window's thread ---

void TFractalPage::setDecodingState(bool decoding) {
    setCompressionActionsEnabled(!decoding);
    btnFDecodeStop->setEnabled(decoding);
    // When the decode ends, null is passed so that the status stays as it is:
    // finishBackgroundDecode then sets the text that fits the outcome.
    showProgressReset(decoding ? QT_TR_NOOP("Dekompresia bezi...") : nullptr);
}

namespace {

// A background decode's result: whether the code was decoded, and the picture to show,
// smoothed, converted and reduced for the views on the job's thread.
struct TDecodedPicture {
    // Stays false when the decoder reports that there was nothing to decode, and the picture is
    // then not used.
    bool decoded = false;
    TShownPicture shown;
};

} // namespace

// Starts the decode and returns at once; the outcome arrives later through the job's signals. The
// caller has read the parameters, checked the size and cleared the result.
void TFractalPage::startBackgroundDecode() {
    // The compressor stays with this page, which keeps it unchanged while the job runs (its
    // actions are disabled) and joins the job before releasing it.
    const TFractalCompression& compression = *m_Compression;
    // The settings are copied into locals and captured by value, so the job's thread touches no
    // member of the page. The compressor alone is shared, by a const reference.
    const std::uint8_t iterations = m_DIterations;
    const double zoom = m_DZoom;
    const bool blur = m_DGauss;
    const std::int32_t blurWidth = m_DGaussParam;
    m_DecodeJob =
        std::make_unique<TBackgroundJob>([&compression, iterations, zoom, blur, blurWidth](TBackgroundJob& job) {
            try {
                TDecodedPicture result;
                const int passes = int{iterations} + 1;
                // Each pass reported as it ends; the decode stops after the pass during which a
                // stop was asked for (its picture is then dropped). The drawing is one step more.
                TPixels pixels;
                // The callback's answer steers the decoder: false ends it. With 8 iterations there
                // are 9 passes and a total of 10 steps, so the first pass, numbered 0, reports 1
                // of 10 and the last one 9 of 10; the tenth is reported once the picture is ready.
                const TFractalCompression::TPassProgress progress = [&job, passes](int pass) {
                    job.reportProgress(pass + 1, passes + 1);
                    return !job.stopRequested();
                };
                // Runs on the job's thread, and so do the blur and the conversion after it. What
                // is left for the window's thread is to take over a picture that is already
                // prepared.
                result.decoded = compression.decode(pixels, iterations, zoom, progress);
                if (result.decoded && !job.stopRequested()) {
                    // The decoder's matrix has one column and one row more than the picture.
                    const auto width = static_cast<std::int32_t>(pixels.outer() - 1);
                    const auto height = static_cast<std::int32_t>(pixels.inner() - 1);
                    if (blur) binomialBlur(pixels, width, height, blurWidth);
                    result.shown =
                        TShownPicture::prepare(imageFromGray(pixels, 0, 0, std::size_t(width), std::size_t(height)));
                    job.reportProgress(passes + 1, passes + 1);
                }
                return TJobResult::of(std::move(result));
            } catch (const std::exception&) {
                throw; // the job reports the engine's own message
            } catch (...) {
                // Exceptions that do not derive from std::exception carry no text to pass on, so
                // they are turned into a failed result with a fixed message.
                return TJobResult::failed("the decoding failed");
            }
        });
    // Kept only to be compared, not to be used. A signal still queued from a job that has since
    // been released or replaced no longer matches m_DecodeJob and is ignored by both handlers.
    const TBackgroundJob* job = m_DecodeJob.get();
    connect(m_DecodeJob.get(), &TBackgroundJob::progressed, this, [this, job](qint64 done, qint64 total) {
        if (m_DecodeJob.get() == job) showDecodeProgress(done, total);
    });
    connect(m_DecodeJob.get(), &TBackgroundJob::ended, this, [this, job](TJobResult result) {
        if (m_DecodeJob.get() == job) runHandler([this, &result] { finishBackgroundDecode(std::move(result)); });
    });
    // The page is locked and both signals are connected before the job starts, so neither an early
    // progress report nor a very quick end can be missed.
    setDecodingState(true);
    m_DecodeJob->start();
}

// The total counts the drawing as one step more than the passes, so it is at least 2 and the
// division is sound. 3 of 10 steps give 30; when both numbers are equal the passes are over and
// the status changes to drawing.
void TFractalPage::showDecodeProgress(qint64 passesDone, qint64 passes) {
    const auto percent = static_cast<int>(passesDone * 100 / passes);
    Fprogress->setValue(percent);
    lblFProgressPercent->setText(QString::number(percent) + QLatin1Char('%'));
    m_StatusSource = passesDone < passes ? QT_TR_NOOP("Dekompresia bezi...") : QT_TR_NOOP("Zacinam vykreslovat.");
    lblFProgress->setText(translated(Context, m_StatusSource.c_str()));
}

// This merely asks: the job goes on to the end of its current pass, and the page stays locked
// until finishBackgroundDecode runs. The button is disabled at once to show that the request was
// taken.
void TFractalPage::btnFDecodeStopClick() {
    if (m_DecodeJob) m_DecodeJob->requestStop();
    btnFDecodeStop->setEnabled(false);
    m_StatusSource = QT_TR_NOOP("Dekompresia sa zastavuje...");
    lblFProgress->setText(translated(Context, m_StatusSource.c_str()));
}

// The single way out of a background decode, reached through runHandler for success, stop and
// failure alike.
void TFractalPage::finishBackgroundDecode(TJobResult result) {
    if (!m_DecodeJob) return;
    // Read now, because the next line destroys the job that knows the answer.
    const bool stopped = m_DecodeJob->stopRequested();
    m_DecodeJob.reset(); // the job has sent its last signal: this joins its ending thread
    // Unlocked before any outcome is looked at, so the throw for a failed decode below cannot
    // leave the buttons disabled.
    setDecodingState(false);
    // A stop wins over everything else: a picture that was completed in the meantime is dropped,
    // and the pane stays empty as startBackgroundDecode found it.
    if (stopped) {
        showProgressReset(QT_TR_NOOP("Dekompresia prerusena"));
        logMessage(tr("Dekompresia prerusena uzivatelom."));
        return;
    }
    showProgressReset("---");
    // The exception leaves through runHandler, like an error of the direct decode.
    if (!result.failure().empty()) throw VortanexError(result.failure());
    TDecodedPicture decoded = result.take<TDecodedPicture>();
    if (!decoded.decoded) return;
    logMessage(tr("Koniec dekompresie."));
    logMessage(tr("Zacinam vykreslovat."));
    imgFResult->setPreparedBitmap(std::move(decoded.shown));
    resultShown();
    logMessage(tr("Koniec vykreslovania."));
}

// --- the partition and block records ---

void TFractalPage::updatePartition() {
    // Both lists are built from nothing on each call and handed over at the end even when empty,
    // which is how old outlines disappear. Callers change the state and then call this method;
    // they do not touch the outlines themselves.
    std::vector<TOutline> result;
    std::vector<TOutline> original;
    const bool shown = cbFPartition->isChecked() && m_Compression && m_Compression->hasRangeBlocks() &&
                       m_FResultZoom > 0.0 && !imgFResult->bitmap().isNull();
    if (shown) {
        // The rectangles end one past the block, while a QRect made of two points includes both of
        // them, hence the -1. A block from 0 to 8 becomes the points 0 and 7, a width of 8.
        for (const TBlockRect& block : codedBlockRects(*m_Compression, m_FResultZoom))
            result.push_back({QRect(QPoint(int(block.x0), int(block.y0)), QPoint(int(block.x1 - 1), int(block.y1 - 1))),
                              PartitionColor, 1});
    } else {
        m_FSelectedBlock = -1;
    }
    if (shown && m_FSelectedBlock >= 0) {
        const std::vector<TBlockRecord> records = listBlocks(*m_Compression);
        // The selected number may be left over from another code, so it is tested against the
        // current list. A block that was divided has no outline of its own and loses the
        // selection.
        if (m_FSelectedBlock < std::int32_t(records.size()) && records[m_FSelectedBlock].leaf) {
            const TBlockRecord& r = records[m_FSelectedBlock];
            // Both edges are scaled and rounded, not the side, so neighbouring blocks meet
            // exactly. At zoom 3 a block at 8 with side 8 runs from 24 to 47.
            const auto zoomed = [this](int v) { return int(roundHalfEven(v * m_FResultZoom)); };
            result.push_back(
                {QRect(QPoint(zoomed(r.x), zoomed(r.y)), QPoint(zoomed(r.x + r.size) - 1, zoomed(r.y + r.size) - 1)),
                 Qt::yellow, 2});
            // The domain block, twice the range's side, on the original it was taken from.
            original.push_back({QRect(r.domainX, r.domainY, 2 * r.size, 2 * r.size), Qt::yellow, 2});
            // On the original the coordinates are used as they are, without the zoom, since that
            // pane shows the picture at the code's own size.
            original.push_back({QRect(r.x, r.y, r.size, r.size), QColor(0, 200, 255), 1});
        } else {
            m_FSelectedBlock = -1;
        }
    }
    // The text under the result and the selection go together: without a selected block its record
    // is cleared too.
    if (m_FSelectedBlock < 0) lblFBlock->clear();
    imgFResult->setOutlines(std::move(result));
    imgFOriginal->setOutlines(std::move(original));
}

// The click arrives in pixels of the decoded picture, so blockAt needs the zoom to find the block.
// A negative answer means that no block lies there, and the earlier selection is kept.
void TFractalPage::resultPixelClicked(QPoint pixel) {
    if (!cbFPartition->isChecked() || !m_Compression || m_FResultZoom <= 0.0) return;
    const std::int32_t index = blockAt(*m_Compression, m_FResultZoom, pixel.x(), pixel.y());
    if (index < 0) return;
    showBlock(index);
}

// The common target of a click in the picture and of a click in the list. An index outside the
// records throws before the selection changes.
void TFractalPage::showBlock(std::int32_t index) {
    const std::vector<TBlockRecord> records = listBlocks(*m_Compression);
    checkRange(index, 0, std::int64_t(records.size()) - 1, "block index");
    const TBlockRecord& r = records[std::size_t(index)];
    m_FSelectedBlock = index;
    // A type 4 block may be a rectangle; a flat type 4 leaf is its mean alone.
    QString text =
        r.height == r.size
            ? tr("Blok c. %1: (%2, %3), strana %4").arg(r.index).arg(r.x).arg(r.y).arg(r.size)
            : tr("Blok c. %1: (%2, %3), %4 x %5 bodov").arg(r.index).arg(r.x).arg(r.y).arg(r.size).arg(r.height);
    // Three kinds of record follow: a leaf without a domain, which is its mean alone, a leaf with
    // its transformation, and a block that was divided and carries none.
    if (r.leaf && !r.hasDomain) {
        text += tr(", plochy: len stredna hodnota %1 (o kod %2)").arg(formatReal(r.brightness)).arg(r.offsetCode);
    } else if (r.leaf) {
        text += tr(", domena (%1, %2), izometria %3, s kod %4 (%5), o kod %6 (%7), kolazova chyba (MSE) ")
                    .arg(r.domainX)
                    .arg(r.domainY)
                    .arg(r.isometry)
                    .arg(r.scaleCode)
                    .arg(formatReal(r.contrast))
                    .arg(r.offsetCode)
                    .arg(formatReal(r.brightness));
        // Against the loaded original, when it is the picture the code describes.
        const TPixels& source = m_Compression->m_Pixels;
        const TRangePool& pool = m_Compression->m_RangePool;
        // This error is measured in the original, between the block and its transformed domain. It
        // differs from the MSE in the block list, which compares the decoded picture. It stays
        // empty when the loaded picture has another size than the code's.
        std::optional<double> collage;
        if (source.outer() == pool.m_Width && source.inner() == pool.m_Height)
            collage = collageError(*m_Compression, *pool.m_Blocks[std::size_t(index)], source);
        text += collage ? formatReal(*collage) : tr("N/A (original inej velkosti)");
    } else {
        text += tr(", rozdeleny (bez transformacie)");
    }
    lblFBlock->setText(text);
    // Comes last, because it draws the selection set above and clears the text again if the
    // selection does not hold.
    updatePartition();
}

// --- tooltips and the language ---

namespace {

// The values a parameter allows, as a student reads them.
QString rangeText(const TMethodParameter& p) {
    const auto number = [](double v) { return formatReal(v); };
    // Whole numbers are cut off at 2^53 = 9007199254740992, the limit up to which a double holds
    // each integer exactly. A larger bound would print digits that the type cannot tell apart.
    if (p.integer())
        return number(p.minValue) + QStringLiteral(" .. ") + number(std::min(p.maxValue, 9007199254740992.0));
    // The largest finite double as the upper bound means "any finite number", so that case is
    // worded instead of printing some three hundred digits. An exclusive minimum says "above", an
    // inclusive one "from". This is a free function without tr(), hence the calls with a
    // written-out context.
    if (p.maxValue == std::numeric_limits<double>::max())
        return (p.minExclusive ? QCoreApplication::translate("vortanex::TFractalPage", "konecne cislo nad %1")
                               : QCoreApplication::translate("vortanex::TFractalPage", "konecne cislo od %1"))
            .arg(number(p.minValue));
    if (std::isinf(p.minValue) && std::isinf(p.maxValue))
        return QCoreApplication::translate("vortanex::TFractalPage", "lubovolne cislo");
    return number(p.minValue) + QStringLiteral(" .. ") + number(p.maxValue);
}

} // namespace

// The texts are put together from translated pieces and current ranges, so they cannot be
// registered once as plain source texts. The whole method is run again after each change of
// language, and for the first time when all the widgets it names exist.
void TFractalPage::applyToolTips() {
    const auto tip = [](QWidget* widget, const QString& text, const QString& range = {}) {
        widget->setToolTip(range.isEmpty() ? text : text + QLatin1Char('\n') + tr("Rozsah: %1").arg(range));
    };
    // Ranges come from the registry's description of the parameter, so a changed limit shows up in
    // the tooltip without a second edit here. The name must exist there, since the result is
    // dereferenced unchecked.
    const auto registry = [](const char* name) { return rangeText(*findMethodParameter(name)); };
    const QString rangeSide =
        tr("Strana stvorcoveho rozsahoveho bloku (R) v bodoch; domenovy blok (D) ma dvojnasobnu "
           "stranu.");
    const QString lattice =
        tr("Medzera medzi domenovymi blokmi: ich rozostup je 2 x strana + lattice - 1. 1 = bloky sa "
           "dotykaju, 0 = susedne bloky sa prekryvaju o jeden riadok a stlpec, vacsia = medzera.");
    const QString mse = tr("Polia oznacene RMSE su stredne kvadraticke chyby na bod (MSE), nie ich odmocniny.");
    tip(leRRSize, rangeSide, registry("range-size"));
    tip(leARSize, rangeSide, registry("range-size"));
    tip(leRSearchAttempts,
        tr("Kolko nahodnych domenovych blokov sa skusi pre kazdy rozsahovy blok; viac = lepsia zhoda, dlhsie "
           "kodovanie."),
        registry("attempts"));
    for (QLineEdit* edit : {leRLattice, leALattice}) tip(edit, lattice, registry("lattice"));
    // The two quadtree methods show a narrower range, written out here, instead of the general one
    // that the registry gives for the lattice.
    for (QLineEdit* edit : {leQLattice, leOLattice}) tip(edit, lattice, QStringLiteral("0 .. 15"));
    tip(leArmseMax, tr("Hladanie domeny pre blok konci, ked chyba klesne pod tuto hodnotu.") + QLatin1Char(' ') + mse,
        registry("max-error"));
    for (QLineEdit* edit : {leQQuadMin, leOQuadMin})
        tip(edit, tr("Najmensia strana bloku ako exponent mocniny dvoch: 2 znamena strany 2^2 = 4 body."),
            registry("quad-min"));
    for (QLineEdit* edit : {leQQuadMax, leOQuadMax})
        tip(edit,
            tr("Najvacsia strana bloku ako exponent mocniny dvoch: 7 znamena strany 2^7 = 128 bodov. Strany obrazka "
               "by mali byt jej nasobkami, inak okraje ostanu nepokryte."),
            registry("quad-max"));
    tip(leQRMSE, tr("Blok s chybou pod touto hodnotou sa koduje bez delenia na stvrtiny.") + QLatin1Char(' ') + mse,
        registry("rmse"));
    tip(leQRMSE2,
        tr("Nad touto chybou sa prehladavaju domeny vsetkych tried, nie len triedy bloku.") + QLatin1Char(' ') + mse,
        registry("block-rmse"));
    // Indexed by the combo boxes, so the order is again that of RDTargetChoices and of the names
    // in sweepEdits. A target added in one place has to be added in all of them.
    constexpr const char* Targets[] = {"target-bytes", "target-psnr", "lambda"};
    const char* target = Targets[std::clamp(cbOTarget->currentIndex(), 0, 2)];
    tip(cbOTarget, tr("Ciel kodovania: najlepsia kvalita v danej velkosti suboru, najmensi subor s danym PSNR (8 "
                      "iteracii), alebo lambda: chyba vymenena za jeden bit."));
    tip(leOTarget, tr("Hodnota ciela zvoleneho vyssie."), registry(target));
    tip(leXQuadMin,
        tr("Najmensia strana bloku ako exponent mocniny dvoch: 1 znamena bloky 2 x 2 bodov (a obdlzniky 2 x 4)."),
        registry("quad-min"));
    tip(leXQuadMax,
        tr("Najvacsia strana bloku ako exponent mocniny dvoch; bloky na okraji obrazka sa orezu, pokryty je kazdy "
           "bod."),
        registry("quad-max"));
    const char* adaptiveTarget = Targets[std::clamp(cbXTarget->currentIndex(), 0, 2)];
    tip(cbXTarget, tr("Ciel kodovania suboru typu 4 (aritmeticky kodovany strom obdlznikov): najlepsia kvalita v danej "
                      "velkosti suboru, najmensi subor s danym PSNR (8 iteracii), alebo lambda: chyba vymenena za "
                      "jeden bit."));
    tip(leXTarget, tr("Hodnota ciela zvoleneho vyssie."), registry(adaptiveTarget));
    tip(leDIterations, tr("Kolko priechodov transformacii na ciernom obrazku (8 staci vacsine kodov)."),
        QStringLiteral("0 .. 255"));
    tip(leDZoom, tr("Cele cislo: dekodovany obrazok ma strany zoom-krat vacsie (do 65535 bodov)."));
    tip(cbDGauss, tr("Vyhladit dekodovany obrazok binomickym filtrom."));
    tip(leDGauss, tr("Sirka binomickeho filtra v bodoch; viac ako 25 sa pouzije ako 25."));
    // The range is written out by hand and has to agree with the bounds that applyMemoryLimit
    // passes: 1 and 1 << 20 = 1048576.
    tip(leDMemoryLimit, tr("Najviac pamate, ktoru smie zabrat jedna akcia (nacitanie, kodovanie, dekodovanie), v MB."),
        QStringLiteral("1 .. 1048576"));
    tip(btnFLoadOriginal, tr("Nahrat sivotonovy obrazok, ktory sa bude kodovat (Ctrl+O); obrazok aj subor .fci "
                             "sa daju pretiahnut na okno obrazka."));
    tip(btnFEncode, tr("Zakodovat original metodou zobrazenej karty, na pozadi (Ctrl+E)."));
    tip(btnFSaveFC, tr("Ulozit drzany kod ako subor .fci (Ctrl+S)."));
    tip(btnFStop, tr("Zastavit kodovanie; ciastocny kod ostane na studium."));
    tip(btnFLoadFC, tr("Nahrat kod zo suboru .fci; ukaze sa az po dekompresii."));
    tip(btnFDecode, tr("Dekomprimovat drzany kod s parametrami karty Dekompresia (Ctrl+D)."));
    tip(btnFSaveBMP, tr("Ulozit dekomprimovany vysledok ako BMP."));
    tip(btnFDecodeStop, tr("Zastavit dekompresiu po prebiehajucom priechode."));
}

void TFractalPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Goes through runHandler because the rewriting measures and reads blocks and may throw, and
    // an exception must not escape from a Qt event handler.
    if (event->type() == QEvent::LanguageChange) runHandler([this] { retranslate(); });
}

// Fixed captions are handled by retranslateTexts; the rest are texts composed from values, which
// have to be composed again.
void TFractalPage::retranslate() {
    retranslateTexts(this);
    applyToolTips();
    // The scale has not changed; the signal is sent so that whatever shows the scale writes its
    // text again in the new language.
    emit m_FZoom->scaleChanged();
    // Texts made of values are written again in the new language.
    if (!m_StatusSource.empty()) lblFProgress->setText(translated(Context, m_StatusSource.c_str()));
    if (!lblFResult->text().isEmpty() && m_Compression && m_Compression->hasRangeBlocks()) showResultLine();
    // Writing the record again also redraws the partition with the same block selected.
    if (m_FSelectedBlock >= 0) showBlock(m_FSelectedBlock);
    updateQuality();
}

// --- construction ---

void TFractalPage::createPage() {
    // Object names given in this method are more than labels for tests or styles: captionOf
    // derives a label's name from them, and createStudyWidgets finds "gbFVysledok" and
    // "panelFButtons" by name. Renaming one means changing both places.
    QWidget* page = this;
    auto* pageLayout = new QVBoxLayout(page);
    noMargins(pageLayout);

    // Top area: the original and the decoded result side by side.
    std::tie(imgFOriginal, imgFResult) = addPictureArea(
        pageLayout, Context, "panelFMain", "Fsplitter",
        {"gbFOriginal", QT_TR_NOOP(" Original - BMP"), "sbFOriginal", "imgFOriginal"},
        {"gbFVysledok", QT_TR_NOOP(" Vysledok - FCI (Fractal Compressed Image) "), "sbFResult", "imgFResult"});

    // Bottom area: settings above progress.
    auto* panelF = makePanel("panelF");
    // The height is shared out in fixed parts: less the 65 of the progress panel, 169 remain for
    // the buttons, and the result line placed by createStudyWidgets ends at exactly 141 + 28 =
    // 169.
    panelF->setFixedHeight(234);
    auto* bottomLayout = new QVBoxLayout(panelF);
    noMargins(bottomLayout);
    pageLayout->addWidget(panelF);

    auto* panelFSettings = makePanel("panelFSettings");
    auto* settingsLayout = new QHBoxLayout(panelFSettings);
    noMargins(settingsLayout);
    bottomLayout->addWidget(panelFSettings, 1);

    // Two rows of buttons joined by bars: encoding above, decoding below, STOP between.
    // The button rows and the margin right of them; the parameters take the rest (402
    // pixels at the window's first size).
    auto* buttons = makePanel("panelFButtons");
    buttons->setFixedWidth(435);
    constexpr int w = 124;
    // Columns are 144 apart, a button of 124 and a gap of 20, and the last one ends at 296 + 124 =
    // 420, inside the panel's 435. createStudyWidgets repeats x2, rowStop and w as plain numbers
    // for the decoding's stop button.
    constexpr int x0 = 8, x1 = 152, x2 = 296;
    constexpr int rowEncode = 18, rowStop = 66, rowDecode = 114;
    btnFLoadOriginal = makeButton(this, buttons, "btnFLoadOriginal", QT_TR_NOOP("Nahraj original - BMP"), x0, rowEncode,
                                  w, &TFractalPage::btnFLoadOriginalClick);
    btnFEncode = makeButton(this, buttons, "btnFEncode", QT_TR_NOOP("Kompresia"), x1, rowEncode, w,
                            &TFractalPage::btnFEncodeClick);
    btnFSaveFC = makeButton(this, buttons, "btnFSaveFC", QT_TR_NOOP("Uloz vysledok - FCI"), x2, rowEncode, w,
                            &TFractalPage::btnFSaveFCClick);
    btnFStop = makeButton(this, buttons, "btnFStop", QT_TR_NOOP("Kompresia STOP"), x1, rowStop, w,
                          &TFractalPage::btnFStopClick);
    btnFStop->setEnabled(false);
    btnFLoadFC = makeButton(this, buttons, "btnFLoadFC", QT_TR_NOOP("Nahraj FCI"), x0, rowDecode, w,
                            &TFractalPage::btnFLoadFCClick);
    btnFDecode = makeButton(this, buttons, "btnFDecode", QT_TR_NOOP("Dekompresia"), x1, rowDecode, w,
                            &TFractalPage::btnFDecodeClick);
    btnFSaveBMP = makeButton(this, buttons, "btnFSaveBMP", QT_TR_NOOP("Uloz vysledok - BMP"), x2, rowDecode, w,
                             &TFractalPage::btnFSaveBMPClick);
    Button1 =
        makeButton(this, buttons, "Button1", QT_TR_NOOP("Subsample"), x0, rowStop, 75, &TFractalPage::Button1Click);
    Button1->setVisible(false);
    makeShape(buttons, "Shape1", x0 + 10, rowEncode + 10, x2 - x0, 5);
    // Centred under the middle button: 152 + 124 / 2 - 2 = 212 with a width of 5. It starts at the
    // encoding bar and runs down 48 pixels, into the STOP row.
    makeShape(buttons, "Shape3", x1 + w / 2 - 2, rowEncode + 10, 5, rowStop - rowEncode);
    makeShape(buttons, "Shape4", x0 + 10, rowDecode + 10, x2 - x0, 5);
    settingsLayout->addWidget(buttons);

    // 402 pixels at the window's first size; wider windows widen it, so every tab of
    // the methods and the decompression shows without scrolling the tab bar.
    auto* GBFTypAParametre =
        makeGroup("GBFTypAParametre", Context, QT_TR_NOOP(" Typ kompresie a parametre, parametre dekompresie"));
    GBFTypAParametre->setMinimumWidth(402);
    auto* typeLayout = new QVBoxLayout(GBFTypAParametre);
    typeLayout->setContentsMargins(4, 2, 4, 4);
    pageFCompressionType = new QTabWidget;
    pageFCompressionType->setObjectName(QStringLiteral("pageFCompressionType"));
    typeLayout->addWidget(pageFCompressionType);
    settingsLayout->addWidget(GBFTypAParametre, 1);

    // Source texts shared by several tabs, marked for translation but not translated here; the
    // helper receives them with the context, so the labels can follow a later change of language.
    const char* rangeSize = QT_TR_NOOP("Velkost R bloku (R=D/2)");
    const char* lattice = QT_TR_NOOP("Lattice (medzera medzi domenovymi blokmi)");
    // The method tabs are named as the registry names them, in every language.
    tabRandomSimple = addTab(pageFCompressionType, "tabRandomSimple", nullptr, methodTitle("random-simple"));
    auto* grid = makeEditGrid(tabRandomSimple);
    leRRSize = addLabeledEdit(grid, 0, "leRRSize", Context, rangeSize, defaultText("random-simple", "range-size"));
    leRSearchAttempts =
        addLabeledEdit(grid, 1, "leRSearchAttempts", Context, QT_TR_NOOP("Pocet pokusov pre vyber domeny"),
                       defaultText("random-simple", "attempts"));
    leRLattice = addLabeledEdit(grid, 2, "leRLattice", Context, lattice, defaultText("random-simple", "lattice"));
    // The empty row after the last edit takes the spare height and keeps the edits together at the
    // top. Each tab does this, so the row number has to grow when an edit is added.
    grid->setRowStretch(3, 1);

    tabAllSimple = addTab(pageFCompressionType, "tabAllSimple", nullptr, methodTitle("all-simple"));
    grid = makeEditGrid(tabAllSimple);
    leARSize = addLabeledEdit(grid, 0, "leARSize", Context, rangeSize, defaultText("all-simple", "range-size"));
    leArmseMax = addLabeledEdit(grid, 1, "leArmseMax", Context, QT_TR_NOOP("Maximalna povolena RMSE"),
                                defaultText("all-simple", "max-error"));
    leALattice = addLabeledEdit(grid, 2, "leALattice", Context, lattice, defaultText("all-simple", "lattice"));
    grid->setRowStretch(3, 1);

    tabQuadtree = addTab(pageFCompressionType, "tabQuadtree", nullptr, methodTitle("quadtree"));
    grid = makeEditGrid(tabQuadtree);
    leQQuadMin = addLabeledEdit(grid, 0, "leQQuadMin", Context, QT_TR_NOOP("Quadtree velkost R min"),
                                defaultText("quadtree", "quad-min"));
    leQQuadMax = addLabeledEdit(grid, 1, "leQQuadMax", Context, QT_TR_NOOP("Quadtree velkost R max"),
                                defaultText("quadtree", "quad-max"));
    leQRMSE = addLabeledEdit(grid, 2, "leQRMSE", Context, QT_TR_NOOP("Quadtree RMSE"), defaultText("quadtree", "rmse"));
    leQRMSE2 =
        addLabeledEdit(grid, 3, "leQRMSE2", Context, QT_TR_NOOP("Block RMSE"), defaultText("quadtree", "block-rmse"));
    leQLattice = addLabeledEdit(grid, 4, "leQLattice", Context, lattice, defaultText("quadtree", "lattice"));
    grid->setRowStretch(5, 1);

    tabQuadtreeRD = addTab(pageFCompressionType, "tabQuadtreeRD", nullptr, methodTitle("quadtree-rd"));
    grid = makeEditGrid(tabQuadtreeRD);
    leOQuadMin = addLabeledEdit(grid, 0, "leOQuadMin", Context, QT_TR_NOOP("Quadtree velkost R min"),
                                defaultText("quadtree-rd", "quad-min"));
    leOQuadMax = addLabeledEdit(grid, 1, "leOQuadMax", Context, QT_TR_NOOP("Quadtree velkost R max"),
                                defaultText("quadtree-rd", "quad-max"));
    leOLattice = addLabeledEdit(grid, 2, "leOLattice", Context, lattice, defaultText("quadtree-rd", "lattice"));
    cbOTarget = new QComboBox;
    cbOTarget->setObjectName(QStringLiteral("cbOTarget"));
    // In the order of RDTargetChoices (readQuadTreeRDParams).
    setSourceItems(cbOTarget, Context,
                   {QT_TR_NOOP("Velkost suboru [bajty]"), QT_TR_NOOP("PSNR [dB]"), QT_TR_NOOP("Lambda")});
    auto* targetCaption = makeLabel("cbOTargetLabel", Context, QT_TR_NOOP("Ciel"));
    targetCaption->setBuddy(cbOTarget);
    grid->addWidget(targetCaption, 3, 0, Qt::AlignRight);
    grid->addWidget(cbOTarget, 3, 1);
    // Starts with the default of the byte target, because a combo box selects its first item when
    // it is filled, and that item is the size in bytes.
    leOTarget = addLabeledEdit(grid, 4, "leOTarget", Context, QT_TR_NOOP("Hodnota ciela"),
                               defaultText("quadtree-rd", "target-bytes"));
    grid->setRowStretch(5, 1);

    tabAdaptiveRD = addTab(pageFCompressionType, "tabAdaptiveRD", nullptr, methodTitle("adaptive-rd"));
    grid = makeEditGrid(tabAdaptiveRD);
    leXQuadMin = addLabeledEdit(grid, 0, "leXQuadMin", Context, QT_TR_NOOP("Najmensia strana bloku (mocnina 2)"),
                                defaultText("adaptive-rd", "quad-min"));
    leXQuadMax = addLabeledEdit(grid, 1, "leXQuadMax", Context, QT_TR_NOOP("Najvacsia strana bloku (mocnina 2)"),
                                defaultText("adaptive-rd", "quad-max"));
    cbXTarget = new QComboBox;
    cbXTarget->setObjectName(QStringLiteral("cbXTarget"));
    // In the order of RDTargetChoices (readAdaptiveRDParams).
    setSourceItems(cbXTarget, Context,
                   {QT_TR_NOOP("Velkost suboru [bajty]"), QT_TR_NOOP("PSNR [dB]"), QT_TR_NOOP("Lambda")});
    auto* adaptiveCaption = makeLabel("cbXTargetLabel", Context, QT_TR_NOOP("Ciel"));
    adaptiveCaption->setBuddy(cbXTarget);
    grid->addWidget(adaptiveCaption, 2, 0, Qt::AlignRight);
    grid->addWidget(cbXTarget, 2, 1);
    leXTarget = addLabeledEdit(grid, 3, "leXTarget", Context, QT_TR_NOOP("Hodnota ciela"),
                               defaultText("adaptive-rd", "target-bytes"));
    grid->setRowStretch(4, 1);

    // Not a method of compression: shownMethodValues has no case for it and returns an empty
    // result while it is shown.
    tabDecompression = addTab(pageFCompressionType, "tabDecompression", Context, QT_TR_NOOP("Dekompresia"));
    grid = makeEditGrid(tabDecompression);
    leDIterations = addLabeledEdit(grid, 0, "leDIterations", Context, QT_TR_NOOP("Pocet iteracii (pri dekompresii)"),
                                   QStringLiteral("8"));
    leDZoom = addLabeledEdit(grid, 1, "leDZoom", Context, QT_TR_NOOP("Zoom (pri dekompresii)"), QStringLiteral("1"));
    cbDGauss = new QCheckBox;
    setSourceText(cbDGauss, Context, QT_TR_NOOP("Gaussian Blur vysledneho obrazu"));
    cbDGauss->setObjectName(QStringLiteral("cbDGauss"));
    cbDGauss->setLayoutDirection(Qt::RightToLeft); // caption left of the box
    grid->addWidget(cbDGauss, 2, 0, 1, 2, Qt::AlignRight);
    leDGauss = addLabeledEdit(grid, 3, "leDGauss", Context, QT_TR_NOOP("Rozsah Gaussian Blur [v pixeloch]"),
                              QStringLiteral("3"));
    // The memory budget of every action (loading, encoding, decoding), in MB.
    leDMemoryLimit =
        addLabeledEdit(grid, 4, "leDMemoryLimit", Context, QT_TR_NOOP("Limit pamate (MB)"), QStringLiteral("2048"));
    // Applied on Enter or when the edit loses the focus, not at each key, so a half-typed number
    // is not taken as the limit. The other edits of this tab are read when a decode is asked for.
    connect(leDMemoryLimit, &QLineEdit::editingFinished, this, [this] { runHandler([this] { applyMemoryLimit(); }); });
    grid->setRowStretch(5, 1);

    // Progress: status, percent and bar on the left, the log on the right.
    auto* panelFProgress = makePanel("panelFProgress");
    panelFProgress->setFixedHeight(65);
    auto* progressLayout = new QHBoxLayout(panelFProgress);
    noMargins(progressLayout);
    bottomLayout->addWidget(panelFProgress);
    auto* gbFProgress = makeGroup("gbFProgress", Context, QT_TR_NOOP(" Progres "));
    auto* progressGrid = new QGridLayout(gbFProgress);
    progressGrid->setContentsMargins(6, 2, 6, 4);
    progressGrid->setVerticalSpacing(2);
    // Made without a source text because its content changes while the program runs. retranslate
    // therefore sets it from m_StatusSource instead of leaving it to the general translation.
    lblFProgress = makeLabel("lblFProgress", nullptr, nullptr);
    lblFProgress->setText(QStringLiteral("---"));
    lblFProgressPercent = makeLabel("lblFProgressPercent", nullptr, nullptr);
    lblFProgressPercent->setText(QStringLiteral("---"));
    lblFProgressPercent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Fprogress = makeProgressBar("Fprogress");
    Fprogress->setFixedHeight(16);
    lblFTimeLeft = makeLabel("lblFTimeLeft", nullptr, nullptr);
    lblFTimeLeft->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progressGrid->addWidget(lblFProgress, 0, 0);
    progressGrid->addWidget(lblFTimeLeft, 0, 1);
    progressGrid->addWidget(lblFProgressPercent, 0, 2);
    progressGrid->addWidget(Fprogress, 1, 0, 1, 3);
    progressGrid->setColumnStretch(0, 1);
    progressLayout->addWidget(gbFProgress, 1);
    memoFLog = new QPlainTextEdit;
    memoFLog->setObjectName(QStringLiteral("memoFLog"));
    memoFLog->setReadOnly(true);
    memoFLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoFLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoFLog->setFixedWidth(463);
    progressLayout->addWidget(memoFLog);
}

// Adds the widgets for studying a result to the page that createPage has built, and moves the
// result picture into a splitter. It must run once, after createPage.
void TFractalPage::createStudyWidgets() {
    // Zoom, the result line under the decoding row and the decoding's stop.
    m_FZoom = new TZoomGroup(this);
    QHBoxLayout* fractalBar = addZoomBar(this, QStringLiteral("F"), m_FZoom, {imgFOriginal, imgFResult});
    // The partition over the decoded result; a click on a block shows its record.
    cbFPartition = new QCheckBox;
    cbFPartition->setObjectName(QStringLiteral("cbFPartition"));
    setSourceText(cbFPartition, Context, QT_TR_NOOP("Rozdelenie na bloky"));
    setSourceToolTip(cbFPartition, Context,
                     QT_TR_NOOP("Hranice rozsahovych blokov nad vysledkom; klik na blok ukaze jeho zaznam"));
    // Both parts depend on the box: the outlines in the panes and the list of worst blocks. The
    // quality itself does not, so it is not measured again.
    connect(cbFPartition, &QCheckBox::toggled, this, [this] {
        runHandler([this] {
            updatePartition();
            showBlockList();
        });
    });
    connect(imgFResult->zoomImage(), &TZoomImage::pixelClicked, this,
            [this](QPoint pixel) { runHandler([this, pixel] { resultPixelClicked(pixel); }); });
    // The clicked block's record under the result, wrapped to the pane's width.
    lblFBlock = new QLabel;
    lblFBlock->setObjectName(QStringLiteral("lblFBlock"));
    lblFBlock->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblFBlock->setWordWrap(true);
    // The ignored width lets a long record wrap inside the pane; otherwise its preferred width
    // could push the pane wider. The quality line below does the same.
    lblFBlock->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    findChild<QGroupBox*>(QStringLiteral("gbFVysledok"))->layout()->addWidget(lblFBlock);
    fractalBar->addWidget(cbFPartition);
    // The decoded result's error against the original, in colour instead of the result.
    cbFErrorMap = new QCheckBox;
    cbFErrorMap->setObjectName(QStringLiteral("cbFErrorMap"));
    setSourceText(cbFErrorMap, Context, QT_TR_NOOP("Mapa chyb"));
    setSourceToolTip(cbFErrorMap, Context,
                     QT_TR_NOOP("Absolutna chyba kazdeho bodu vysledku proti originalu: cierna 0, zlta najvacsia "
                                "(ako --error-map prikazoveho riadku)"));
    connect(cbFErrorMap, &QCheckBox::toggled, this, [this] { runHandler([this] { updateQuality(); }); });
    fractalBar->addWidget(cbFErrorMap);
    fractalBar->addStretch(1);
    // The worst blocks beside the result while the partition is shown; a click selects one.
    auto* gbFVysledok = findChild<QGroupBox*>(QStringLiteral("gbFVysledok"));
    // The cast relies on the result group having a vertical box layout, which insertWidget with a
    // position needs further down.
    auto* resultLayout = static_cast<QVBoxLayout*>(gbFVysledok->layout());
    auto* splitterFResult = makeSplitter("splitterFResult", Qt::Horizontal, 3);
    // The picture leaves the layout before the splitter adopts it, so the layout keeps no item for
    // a widget that now has another parent. The splitter then goes back into the layout with a
    // stretch of 1 and takes the free height.
    resultLayout->removeWidget(imgFResult);
    splitterFResult->addWidget(imgFResult);
    twFBlocks = new QTableWidget(0, 4);
    twFBlocks->setObjectName(QStringLiteral("twFBlocks"));
    setSourceHeaders(twFBlocks, Context, {QT_TR_NOOP("Blok"), QT_TR_NOOP("Poloha"), QT_TR_NOOP("Strana"), "MSE"});
    setSourceToolTip(twFBlocks, Context,
                     QT_TR_NOOP("Kodovane bloky od najvacsej chyby vysledku (MSE proti originalu); klik vyberie blok"));
    twFBlocks->verticalHeader()->setVisible(false);
    twFBlocks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    twFBlocks->setSelectionBehavior(QAbstractItemView::SelectRows);
    twFBlocks->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // A narrow column beside the picture: the picture keeps the pane.
    twFBlocks->setMinimumWidth(200);
    twFBlocks->setMaximumWidth(300);
    // Hidden until showBlockList has something to show, so the picture has the pane to itself at
    // first.
    twFBlocks->setVisible(false);
    connect(twFBlocks, &QTableWidget::cellClicked, this,
            [this](int row, int) { runHandler([this, row] { blockListClicked(row); }); });
    splitterFResult->addWidget(twFBlocks);
    splitterFResult->setStretchFactor(0, 3);
    splitterFResult->setStretchFactor(1, 1);
    resultLayout->insertWidget(1, splitterFResult, 1);
    lblFQuality = new QLabel;
    lblFQuality->setObjectName(QStringLiteral("lblFQuality"));
    lblFQuality->setWordWrap(true);
    lblFQuality->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    resultLayout->addWidget(lblFQuality);
    // Drops on either pane load the file.
    for (TPictureBox* box : {imgFOriginal, imgFResult})
        connect(box, &TPictureBox::fileDropped, this,
                [this](const QString& name) { runHandler([this, name] { dropFile(name); }); });
    QWidget* buttons = findChild<QWidget*>(QStringLiteral("panelFButtons"));
    // Sits in the STOP row under the third column, beside the encoding's stop button. The numbers
    // equal x2, rowStop and w of createPage and have to move with them.
    btnFDecodeStop = makeButton(this, buttons, "btnFDecodeStop", QT_TR_NOOP("Dekompresia STOP"), 296, 66, 124,
                                &TFractalPage::btnFDecodeStopClick);
    btnFDecodeStop->setEnabled(false);
    // Called here because it also sets the tip of btnFDecodeStop, the last of its widgets to be
    // created; any earlier it would use a pointer not yet set.
    applyToolTips();
    // Two lines under the decoding row: counts, size, bits per pixel and uncovered edges.
    lblFResult = new QLabel(buttons);
    lblFResult->setObjectName(QStringLiteral("lblFResult"));
    lblFResult->setWordWrap(true);
    lblFResult->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Placed by coordinates, as the panel has no layout: it starts at the first button's left edge
    // and ends at 8 + 412 = 420, the right edge of the third column.
    lblFResult->setGeometry(8, 141, 412, 28);
}

} // namespace vortanex
