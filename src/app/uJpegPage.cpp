// The JPEG page: a bitmap written as a grayscale JPEG of a chosen quality, timed, and
// shown as it reads back.
#include "uJpegPage.h"

#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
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

// Takes a grayscale picture from a bitmap file or from the fractal page, writes it as a JPEG at
// the typed quality, and reads that file back into the second pane so both states can be compared.
// The panes, buttons and time label are built first; the zoom bar and size label come after, since
// they attach to them. The last save's time and size are kept as text, so a language change can
// rebuild the labels without saving again. Errors leave the load and save methods as exceptions.
constexpr const char* Context = "vortanex::TJpegPage";

} // namespace

// The object name is a key: the window's shortcuts look the page up by it. createStudyWidgets()
// uses the panes and lblTime that createPage() makes, so the order is fixed.
TJpegPage::TJpegPage(const TFileDialogs& dialogs, QWidget* parent) : QWidget(parent), m_Dialogs(dialogs) {
    setObjectName(QStringLiteral("tabJpegCompression"));
    createPage();
    createStudyWidgets();
}

void TJpegPage::btnJLoadBMPClick() {
    const QString name = m_Dialogs.openFileName(window(), QStringLiteral("Bitmap image (Grayscale)|*.bmp"));
    // An empty name ends the handler with the panes as they were.
    if (name.isEmpty()) return;
    loadOriginalFile(name);
}

void TJpegPage::loadOriginalFile(const QString& name) {
    // The pixels are read before the name is set, so a read that throws leaves the earlier picture
    // with its own name.
    imgJOriginal->setPixels(readBitmapGray(engineFileName(name)));
    imgJOriginal->setSourceName(QFileInfo(name).fileName());
}

// A null bitmap means the fractal page has no original; it is reported by an exception, before
// this page's picture is touched.
void TJpegPage::takeFractalOriginal(const QImage& bitmap, const QString& file) {
    if (bitmap.isNull())
        throw VortanexError(
            tr("Strana Fraktalova kompresia neukazuje ziadny original: najprv ho tam nahrajte.").toStdString());
    imgJOriginal->setBitmap(bitmap);
    imgJOriginal->setSourceName(QFileInfo(file).fileName());
}

// Runs at the end of creation and again after a language change, so tr() gives the texts of the
// current language. The buttons are found by object name and used without a null check: the names
// must match those given at creation.
void TJpegPage::applyToolTips() {
    findChild<QWidget*>(QStringLiteral("btnJLoadBMP"))
        ->setToolTip(tr("Nahrat original (BMP) (Ctrl+O); obrazok sa da aj pretiahnut na okno."));
    findChild<QWidget*>(QStringLiteral("btnJSaveJPEG"))
        ->setToolTip(
            tr("Zapisat original ako sivotonovy JPEG zvolenej kvality a ukazat ho tak, ako sa cita spat (Ctrl+S)."));
    findChild<QWidget*>(QStringLiteral("btnJTakeFOriginal"))
        ->setToolTip(tr("Vziat original zo strany Fraktalova kompresia jednym klikom."));
    // The range is plain text here and has to agree with the limits that btnJSaveJPEGClick()
    // passes to readInteger().
    leJQuality->setToolTip(tr("Kvalita JPEG: 1 najmensi subor, 100 najlepsi obraz.") + QLatin1Char('\n') +
                           tr("Rozsah: %1").arg(QStringLiteral("1 .. 100")));
}

void TJpegPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange) return;
    retranslateTexts(this);
    applyToolTips();
    // The scale is the same as before; the signal makes its listeners run again after the switch
    // of language.
    emit m_JZoom->scaleChanged();
    // The last save's line is written again; its numbers stay.
    if (!m_LastSaveLine.isEmpty()) lblJSize->setText(tr("Subor: ") + m_LastSaveLine);
    // The label is empty until the first save, and then stays empty here too; later only its words
    // change around the stored number.
    if (!lblTime->text().isEmpty()) lblTime->setText(tr("Uplynulo :") + m_LastTime + QStringLiteral(" ms"));
}

void TJpegPage::btnJSaveJPEGClick() {
    // An empty picture would make an empty file that no reader takes.
    if (imgJOriginal->bitmap().isNull())
        throw VortanexError(tr("Nie je nahraty ziadny obrazok: najprv nahrajte original (BMP).").toStdString());
    // The suggested name carries the quality typed, when it is a plain number; the
    // quality itself is read after the dialog.
    const QString typed = leJQuality->text().trimmed();
    // Only digits get into the suggested name: "85" gives the ending _q85.jpg, while "8,5" or an
    // empty edit gives .jpg. The range is not looked at yet, so "500" still gives _q500.jpg.
    const bool plain = !typed.isEmpty() && std::all_of(typed.begin(), typed.end(), [](QChar c) { return c.isDigit(); });
    const QString chosen =
        m_Dialogs.saveFileName(window(), QStringLiteral("JPEG image (Grayscale)|*.jpg"),
                               suggestedName(imgJOriginal->sourceName(),
                                             plain ? QStringLiteral("_q%1.jpg").arg(typed) : QStringLiteral(".jpg")));
    if (chosen.isEmpty()) return;
    // Read before anything is written, so a quality that is refused leaves no file behind.
    const auto quality = static_cast<int>(readInteger(leJQuality->text(), tr("Kvalita kompresie"), 1, 100));
    // The measured time covers taking the gray pixels and writing the file, but not reading it
    // back.
    const double start = timeOfDay();
    const TPixels picture = imgJOriginal->grayPixels();
    const QString name = withExtension(chosen, QStringLiteral(".jpg"));
    writeJpegGray(engineFileName(name), picture, quality);
    m_LastTime = QString::number(elapsedMilliseconds(start, timeOfDay()));
    lblTime->setText(tr("Uplynulo :") + m_LastTime + QStringLiteral(" ms"));
    m_JLastFile = name;
    // Emitted after the write has returned, so a receiver can open the file at once.
    emit jpegSaved(m_JLastFile);
    const std::int64_t bytes = fileSize(engineFileName(name));
    const auto pixels = static_cast<std::int64_t>(picture.outer() * picture.inner());
    // For example, 32768 bytes for 512 x 512 pixels are 262144 bits over 262144 pixels, or 1.000
    // bpp.
    m_LastSaveLine = TfrmMain::sizeAndBitsPerPixel(bytes, pixels);
    lblJSize->setText(tr("Subor: ") + m_LastSaveLine);
    // Read from the written file, not taken from memory, so the pane shows what the compression
    // changed.
    imgJResult->setPixels(readJpegGray(engineFileName(name)));
    imgJResult->setSourceName(QFileInfo(name).fileName());
}

void TJpegPage::createPage() {
    QWidget* page = this;
    auto* pageLayout = new QVBoxLayout(page);
    noMargins(pageLayout);

    // The captions are only marked for translation here; Context is passed along as the context
    // they are looked up in.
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
    // This is the full width of the button panel; createStudyWidgets() narrows it to make room for
    // the size label.
    lblTime->setGeometry(8, 48, 320, 20);
    bottomLayout->addWidget(buttons);
    bottomLayout->addStretch(1);

    auto* GBJParameters = makeGroup("GBJParameters", Context, QT_TR_NOOP(" Parametre kompresie "));
    GBJParameters->setFixedWidth(276);
    auto* grid = makeEditGrid(GBJParameters);
    leJQuality = addLabeledEdit(grid, 0, "leJQuality", Context, QT_TR_NOOP("Kvalita kompresie"), QStringLiteral("90"));
    // The empty row below takes the spare height and keeps the edit at the top.
    grid->setRowStretch(1, 1);
    bottomLayout->addWidget(GBJParameters);
}

void TJpegPage::createStudyWidgets() {
    // Zoom, and the file's size and bits per pixel beside the time.
    m_JZoom = new TZoomGroup(this);
    // The letter J goes into the names of the zoom buttons, which the window's zoom shortcuts
    // search for.
    QHBoxLayout* bar = addZoomBar(this, QStringLiteral("J"), m_JZoom, {imgJOriginal, imgJResult});
    bar->addStretch(1);
    // The position and width given here are placeholders: the button goes into the bar's layout,
    // and the width limits are lifted below so that the layout can size it.
    QPushButton* take = makeButton(this, nullptr, "btnJTakeFOriginal", QT_TR_NOOP("Original z F"), 0, 0, 10,
                                   &TJpegPage::btnJTakeFOriginalClick);
    take->setMinimumWidth(0);
    take->setMaximumWidth(QWIDGETSIZE_MAX);
    take->setFixedHeight(22);
    bar->addWidget(take);
    connect(imgJOriginal, &TPictureBox::fileDropped, this,
            [this](const QString& name) { runHandler([this, name] { loadOriginalFile(name); }); });
    // Has to follow the creation of btnJTakeFOriginal, whose tooltip it sets.
    applyToolTips();
    // The time now ends at x = 128 and the size label runs from 132 to 338, inside the panel's
    // minimum width of 340.
    lblTime->setGeometry(8, 48, 120, 20);
    lblJSize = new QLabel(lblTime->parentWidget());
    lblJSize->setObjectName(QStringLiteral("lblJSize"));
    lblJSize->setGeometry(132, 48, 206, 20);
}

} // namespace vortanex
