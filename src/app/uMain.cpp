// The main window as a whole: creation and destruction, the pages and their wiring, the
// progress channel of the encoding worker, and the drawing helpers the pages share.
#include "uMain.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QFileInfo>
#include <QKeySequence>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

#include "image/uErrors.h"
#include "io/qt/uQtImageCodec.h"
#include "uAnalysisPage.h"
#include "uApplication.h"
#include "uComparisonPage.h"
#include "uFractalPage.h"
#include "uJpegPage.h"
#include "uPictureBox.h"
#include "uTexts.h"

#include <map>
#include <tuple>
#include <vector>

namespace vortanex {

// Builds the window around four pages and connects them, so that pictures, file names and log
// lines pass from one to another through signals handled here. The fractal page owns the
// compressor; FormCreate() has it made and lends it to the comparison page, and FormDestroy()
// takes that pointer back before the compressor is released. Calls about a running encoding are
// passed straight on to the fractal page. This pointer gives other code the window: it is set near
// the end of construction and cleared on destruction.
TfrmMain* frmMain = nullptr;

TfrmMain::TfrmMain(QWidget* parent) : QWidget(parent), m_Dialogs(standardFileDialogs()) {
    useQtImageCodec(); // the window reads and writes the formats beyond BMP and JPEG through Qt
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Vortanex"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    resize(845, 601);
    // The first size is the smallest at which no widget overlaps another.
    setMinimumSize(845, 601);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    createLanguageMenu(layout);
    pageMain = new QTabWidget;
    pageMain->setObjectName(QStringLiteral("pageMain"));
    layout->addWidget(pageMain);
    // The first three pages are made inside the tab widget, so their widgets have the
    // window's font from the start; the analysis page is made on its own and added.
    m_FractalPage = new TFractalPage(m_Dialogs, pageMain);
    addPage(m_FractalPage, QT_TR_NOOP("Fraktalova kompresia"));
    m_JpegPage = new TJpegPage(m_Dialogs, pageMain);
    addPage(m_JpegPage, QT_TR_NOOP("JPEG Kompresia"));
    m_ComparisonPage = new TComparisonPage(m_Dialogs, pageMain);
    addPage(m_ComparisonPage, QT_TR_NOOP("Porovnanie kvality obrazu"));
    // Takes the fractal page by reference, so that page has to be made first.
    m_AnalysisPage = new TAnalysisPage(*m_FractalPage, m_Dialogs);
    addPage(m_AnalysisPage, QT_TR_NOOP("Analyza"));
    pageMain->setCurrentIndex(0);
    // Needs all four pages, since it connects their signals directly.
    connectPages();
    createShortcuts();

    // Centres the window in the screen area free of task bars. With an area of 1920 x 1080 at the
    // origin, the centres are (959, 539) and (422, 300), so the window moves to (537, 239).
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());

    // Set before FormCreate(), so that code running while the compressor is made can already reach
    // the window.
    frmMain = this;
    FormCreate();
}

// FormDestroy() runs while the pages still exist; the QWidget base deletes them only after this
// body. The pointer is cleared only if it still names this window, so another window's entry is
// not lost.
TfrmMain::~TfrmMain() {
    FormDestroy();
    if (frmMain == this) frmMain = nullptr;
}

void TfrmMain::createLanguageMenu(QVBoxLayout* layout) {
    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("menuMain"));
    layout->setMenuBar(bar);
    // The title stays empty until retranslateMenu() fills it in at the end of this method.
    menuLanguage = bar->addMenu(QString());
    menuLanguage->setObjectName(QStringLiteral("menuLanguage"));
    // An action group is exclusive by default, so checking one language unchecks the other.
    auto* group = new QActionGroup(this);
    // Each language named in itself, in either window.
    for (const auto& [language, name, objectName] : {std::tuple{TLanguage::Slovak, "Slovensky", "actLanguageSk"},
                                                     std::tuple{TLanguage::English, "English", "actLanguageEn"}}) {
        QAction* action = menuLanguage->addAction(QString::fromLatin1(name));
        action->setObjectName(QString::fromLatin1(objectName));
        action->setCheckable(true);
        action->setChecked(language == currentLanguage());
        group->addAction(action);
        // The language is copied into a variable of the lambda's own, because a structured binding
        // cannot be captured by name in C++17.
        connect(action, &QAction::triggered, this,
                [language = language] { runHandler([language] { setLanguage(language); }); });
    }
    retranslateMenu();
}

void TfrmMain::retranslateMenu() {
    menuLanguage->setTitle(tr("&Jazyk"));
    // An action is checked when "it is the English one" equals "English is in use". With Slovak in
    // use, actLanguageSk compares false with false and is checked, while actLanguageEn compares
    // true with false and is not. The test tells only English from the rest, so it suits exactly
    // two languages.
    for (QAction* action : menuLanguage->actions())
        action->setChecked((action->objectName() == QStringLiteral("actLanguageEn")) ==
                           (currentLanguage() == TLanguage::English));
}

// Qt sends LanguageChange when a translator is installed or removed; the menu's title and check
// marks are then set again.
void TfrmMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslateMenu();
}

void TfrmMain::createShortcuts() {
    // Each key presses its button on the page shown, when the page has one and it is
    // enabled: a shortcut never does what its button could not.
    struct TKey {
        QKeySequence keys;
        std::map<QString, QString> buttons; // page -> button
    };
    // These must equal the object names the pages give themselves. On a page that a key's map does
    // not list, the key does nothing.
    const QString fractal = QStringLiteral("tabFractalCompression");
    const QString jpeg = QStringLiteral("tabJpegCompression");
    const QString comparison = QStringLiteral("tabComparison");
    const std::vector<TKey> keys = {
        {QKeySequence::Open,
         {{fractal, QStringLiteral("btnFLoadOriginal")},
          {jpeg, QStringLiteral("btnJLoadBMP")},
          {comparison, QStringLiteral("btnPLoadOriginal")}}},
        {QKeySequence::Save, {{fractal, QStringLiteral("btnFSaveFC")}, {jpeg, QStringLiteral("btnJSaveJPEG")}}},
        {QKeySequence(Qt::CTRL | Qt::Key_E), {{fractal, QStringLiteral("btnFEncode")}}},
        {QKeySequence(Qt::CTRL | Qt::Key_D), {{fractal, QStringLiteral("btnFDecode")}}},
    };
    for (const TKey& key : keys) {
        auto* shortcut = new QShortcut(key.keys, this);
        // The map is copied into the lambda, since the local list of keys is gone by the time a
        // shortcut fires.
        connect(shortcut, &QShortcut::activated, this, [this, buttons = key.buttons] {
            QWidget* page = pageMain->currentWidget();
            const auto found = buttons.find(page->objectName());
            if (found == buttons.end()) return;
            // The click runs the button's own handler, so the key and the button cannot drift
            // apart. A missing button gives null and is passed over.
            if (auto* button = page->findChild<QPushButton*>(found->second); button && button->isEnabled())
                button->click();
        });
    }
    // The zoom of the page shown: its zoom bar's buttons are named btn<letter>Zoom...
    const std::vector<std::pair<QList<QKeySequence>, QString>> zooms = {
        {{QKeySequence(Qt::CTRL | Qt::Key_0)}, QStringLiteral("ZoomFit")},
        {QKeySequence::keyBindings(QKeySequence::ZoomIn), QStringLiteral("ZoomIn")},
        {QKeySequence::keyBindings(QKeySequence::ZoomOut), QStringLiteral("ZoomOut")},
    };
    // A platform may bind several key sequences to one zoom action, and each gets a shortcut of
    // its own.
    for (const auto& [sequences, suffix] : zooms)
        for (const QKeySequence& sequence : sequences) {
            auto* shortcut = new QShortcut(sequence, this);
            connect(shortcut, &QShortcut::activated, this, [this, suffix = suffix] {
                const QList<QPushButton*> buttons = pageMain->currentWidget()->findChildren<QPushButton*>();
                // The length check allows exactly one letter between "btn" and the suffix:
                // btnJZoomFit has 11 characters, the 7 of ZoomFit plus 4. The first match is
                // clicked and ends the search.
                for (QPushButton* button : buttons)
                    if (button->objectName().startsWith(QStringLiteral("btn")) &&
                        button->objectName().endsWith(suffix) && button->objectName().size() == suffix.size() + 4) {
                        button->click();
                        return;
                    }
            });
        }
}

// Connected to the fractal page's originalLoaded, so the title follows the file loaded there. Only
// the file name is shown, without its directory.
void TfrmMain::showTitle(const QString& originalFile) {
    // The picture being studied, then the program.
    setWindowTitle(originalFile.isEmpty() ? QStringLiteral("Vortanex")
                                          : QFileInfo(originalFile).fileName() + QStringLiteral(" - Vortanex"));
}

// The tab is added without text, and setSourceTabText() then gets the source caption with this
// class's name as its context. Captions therefore have to be marked with QT_TR_NOOP inside this
// class to be found for translation.
void TfrmMain::addPage(QWidget* page, const char* caption) {
    pageMain->addTab(page, QString());
    setSourceTabText(pageMain, page, metaObject()->className(), caption);
}

void TfrmMain::connectPages() {
    TFractalPage* fractal = m_FractalPage;
    TComparisonPage* comparison = m_ComparisonPage;
    // While the fractal page has its compression actions disabled, those on the comparison page
    // are disabled with them, as both use one compressor.
    connect(fractal, &TFractalPage::compressionActionsEnabled, comparison,
            &TComparisonPage::setCompressionActionsEnabled);
    connect(comparison, &TComparisonPage::codeFileLoaded, fractal, &TFractalPage::codeLoadedElsewhere);
    // The comparison page is also the context object, so the connection ends with it and the
    // lambda does not run on a deleted receiver.
    connect(comparison, &TComparisonPage::fractalOriginalWanted, comparison, [fractal, comparison] {
        runHandler([=] { comparison->takeFractalOriginal(fractal->originalBitmap(), fractal->originalFile()); });
    });
    connect(comparison, &TComparisonPage::fractalResultWanted, comparison, [fractal, comparison] {
        // The result travels with its code's size in bytes, where 0 means unknown, and with the
        // name of the file the code came from.
        runHandler([=] {
            comparison->takeFractalResult(fractal->resultBitmap(), fractal->codeBytes(),
                                          QFileInfo(fractal->codeSource()).fileName());
        });
    });
    connect(m_JpegPage, &TJpegPage::jpegSaved, comparison, &TComparisonPage::jpegSaved);
    TJpegPage* jpeg = m_JpegPage;
    // The picture is fetched at the moment of the request. Without an original,
    // takeFractalOriginal() throws, and it does so inside runHandler(), not out of a Qt slot.
    connect(jpeg, &TJpegPage::fractalOriginalWanted, jpeg, [fractal, jpeg] {
        runHandler([=] { jpeg->takeFractalOriginal(fractal->originalBitmap(), fractal->originalFile()); });
    });
    connect(fractal, &TFractalPage::originalLoaded, this, &TfrmMain::showTitle);
    // The comparison and analysis pages send their log lines to the log on the fractal page.
    connect(comparison, &TComparisonPage::logRequested, fractal, &TFractalPage::logMessage);
    connect(m_AnalysisPage, &TAnalysisPage::logRequested, fractal, &TFractalPage::logMessage);
}

// The comparison page gets a plain pointer; ownership stays with the fractal page. The compressor
// therefore has to be made before it is handed over.
void TfrmMain::FormCreate() {
    m_FractalPage->createCompression();
    m_ComparisonPage->setCompression(m_FractalPage->compression());
}

void TfrmMain::FormDestroy() {
    // The worker and any decode first, then the compressor (see TFractalPage).
    m_ComparisonPage->setCompression(nullptr);
    // By now the comparison page has given up its pointer, so it is not left with one to a
    // released compressor.
    m_FractalPage->releaseCompression();
}

// Removes a run of the letter t that stands alone, along with the spaces before it: "HH:mm:ss t"
// becomes "HH:mm:ss". A t next to another letter or a quote mark belongs to literal text and
// stays.
QString TfrmMain::logTimeFormat() {
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // Qt's long format names the time zone; the log shows the time of day only.
    format.remove(QRegularExpression(QStringLiteral("\\s*(?<![A-Za-z'])t+(?![A-Za-z'])")));
    return format.trimmed();
}

// For example, 16384 bytes for 512 x 512 pixels give "16384 B, 0.500 bpp", with the decimal sign
// of the current locale. A count of zero pixels gives "-" in place of a division by zero.
QString TfrmMain::sizeAndBitsPerPixel(std::int64_t bytes, std::int64_t pixels) {
    const QString bpp =
        pixels > 0 ? QLocale().toString(double(bytes) * 8.0 / double(pixels), 'f', 3) : QStringLiteral("-");
    return QString::number(bytes) + QStringLiteral(" B, ") + bpp + QStringLiteral(" bpp");
}

// Draws the part x0..x1 by y0..y1 of the picture at the same place on the canvas. The upper bounds
// are exclusive: for a picture 256 pixels wide, x1 = 256 is accepted and 257 throws.
void TfrmMain::drawPixels(const TPixels& pixels, QImage& canvas, std::uint16_t x0, std::uint16_t y0, std::uint16_t x1,
                          std::uint16_t y1) {
    if (x1 > pixels.outer() || y1 > pixels.inner() || x0 > x1 || y0 > y1)
        throw ERangeError("cannot draw the rectangle " + std::to_string(x0) + ".." + std::to_string(x1) + " x " +
                          std::to_string(y0) + ".." + std::to_string(y1) + " of a picture of " +
                          std::to_string(pixels.outer()) + " x " + std::to_string(pixels.inner()) + " pixels");
    const int width = x1 - x0;
    const int height = y1 - y0;
    // Comes after the range check, so a wrong rectangle throws even when there is nothing to draw
    // on. QPainter cannot paint on a null image.
    if (width == 0 || height == 0 || canvas.isNull()) return;
    QPainter painter(&canvas);
    painter.drawImage(x0, y0, imageFromGray(pixels, x0, y0, x1, y1));
}

// --- progress channel: the refresh thread's steps reach the fractal page through here ---

void TfrmMain::logMessage(const QString& text) { m_FractalPage->logMessage(text); }

// Like its neighbours, it only passes the call on. The fractal page's widgets are touched here, so
// the call has to come on the window's thread.
void TfrmMain::updateProgress() { m_FractalPage->updateProgress(); }

void TfrmMain::disableButtons() { m_FractalPage->disableButtons(); }

void TfrmMain::enableButtons() { m_FractalPage->enableButtons(); }

void TfrmMain::releaseEncodeThread() { m_FractalPage->releaseEncodeThread(); }

void TfrmMain::reportEncodingFailure(const QString& message) { m_FractalPage->reportEncodingFailure(message); }

void TfrmMain::showEncodingResult() { m_FractalPage->showEncodingResult(); }

// --- what tests look at ---

TFractalCompression* TfrmMain::compression() const { return m_FractalPage->compression(); }

TEncodeThread* TfrmMain::encodeThread() const { return m_FractalPage->encodeThread(); }

TBackgroundJob* TfrmMain::decodeJob() const { return m_FractalPage->decodeJob(); }

// The limit counts output pixels times passes: 512 x 512 at zoom 2 with 9 passes is 1024 x 1024 x
// 9 = 9437184, above the default of 8000000, so it runs in the background.
void TfrmMain::setBackgroundDecodeThreshold(std::int64_t pixelPasses) {
    m_FractalPage->setBackgroundDecodeThreshold(pixelPasses);
}

} // namespace vortanex
