// Construction of the main window's widgets: every widget carries its object name, so
// tests and accessibility tools find it.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include <tuple>
#include <utility>

#include "../compression/uQuadTreeRD.h"
#include "../io/qt/uQtImageCodec.h"
#include "uApplication.h"
#include "uMain.h"
#include "uPictureBox.h"

namespace vortanex {

namespace {

// The decorative bars rely on this height: a bar 5 pixels high, placed 10 below a button's top,
// leaves 10 pixels under it and so sits exactly in the middle. Another height means moving the
// bars.
constexpr int ButtonHeight = 25;

// Without a parent the panel has no owner yet; the layout or tab widget it is added to adopts it.
// The object name matters beyond tests, because createStudyWidgets looks up some panels by it.
QWidget* makePanel(const char* name, QWidget* parent = nullptr) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    return panel;
}

// Created without a parent, so the caller must put it into a layout or splitter, which then owns
// it.
QGroupBox* makeGroup(const char* name, const QString& title) {
    auto* group = new QGroupBox(title);
    group->setObjectName(QString::fromLatin1(name));
    return group;
}

// A group box filled by a scroll box with one self-sizing image.
TPictureBox* makePictureGroup(QGroupBox* group, const char* boxName, const char* imageName) {
    auto* box = new TPictureBox(QString::fromLatin1(boxName), QString::fromLatin1(imageName));
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(box);
    return box;
}

// A flat decorative bar behind the buttons it joins.
void makeShape(QWidget* parent, const char* name, int x, int y, int width, int height) {
    auto* shape = new QFrame(parent);
    shape->setObjectName(QString::fromLatin1(name));
    shape->setFrameShape(QFrame::NoFrame);
    // A frame without a border paints nothing of its own. Filling the background is what makes the
    // bar visible, in the Window colour that is replaced below by the palette's Mid shade.
    shape->setAutoFillBackground(true);
    QPalette palette = shape->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Mid));
    shape->setPalette(palette);
    shape->setGeometry(x, y, width, height);
    // Bars are created after the buttons they join and would otherwise lie on top of them.
    // Lowering puts them at the bottom of the parent's stack, so their ends can run under the
    // buttons.
    shape->lower();
}

// A labelled edit: the label on the left of the edit, 5 pixels apart. The edit carries
// `name`, its label `name` + "Label".
QLineEdit* addLabeledEdit(QGridLayout* grid, int row, const char* name, const QString& caption,
                          const QString& text) {
    auto* label = new QLabel(caption);
    label->setObjectName(QString::fromLatin1(name) + QStringLiteral("Label"));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* edit = new QLineEdit(text);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setFixedWidth(80);
    // Ties the caption to its edit, so accessibility tools can name the field by it.
    label->setBuddy(edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    return edit;
}

// Columns 0 and 1 take the label and the edit of addLabeledEdit. The empty column 2 takes all
// spare width and so keeps both at the left. Callers do the same for the height by giving a
// stretch to the row below their last edit.
QGridLayout* makeEditGrid(QWidget* tab) {
    auto* grid = new QGridLayout(tab);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(5);
    grid->setVerticalSpacing(2);
    grid->setColumnStretch(2, 1);
    return grid;
}

// The tab widget takes ownership, and the order of calls is the order of the tabs.
QWidget* addTab(QTabWidget* pages, const char* name, const QString& caption) {
    auto* tab = makePanel(name);
    pages->addTab(tab, caption);
    return tab;
}

QLabel* makeLabel(const char* name, const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// The range is 0 to 100 because callers pass whole percents. The bar draws no text itself; the
// fractal page has a separate label for the number.
QProgressBar* makeProgressBar(const char* name) {
    auto* bar = new QProgressBar;
    bar->setObjectName(QString::fromLatin1(name));
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

QSplitter* makeSplitter(const char* name, Qt::Orientation orientation, int handleWidth) {
    auto* splitter = new QSplitter(orientation);
    splitter->setObjectName(QString::fromLatin1(name));
    splitter->setHandleWidth(handleWidth);
    // Keeps the user from dragging a pane down to nothing, which would hide a picture or the
    // results.
    splitter->setChildrenCollapsible(false);
    return splitter;
}

// For the nested panels, which should adjoin without gaps; Qt's default margins would add up with
// each level.
void noMargins(QLayout* layout) {
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

// The texts one side of addPictureArea needs: the title shown to the user and the object names of
// the group, its scroll box and its image.
struct TPictureGroup {
    const char* group;
    QString title;
    const char* box;
    const char* image;
};

// A page's top area: two picture groups split by a splitter, the left one 408 pixels wide
// at start, the right one taking what the window gains.
std::pair<TPictureBox*, TPictureBox*> addPictureArea(QVBoxLayout* pageLayout, const char* panelName,
                                                     const char* splitterName, const TPictureGroup& left,
                                                     const TPictureGroup& right) {
    auto* panel = makePanel(panelName);
    auto* layout = new QHBoxLayout(panel);
    noMargins(layout);
    auto* splitter = makeSplitter(splitterName, Qt::Horizontal, 3);
    auto* leftGroup = makeGroup(left.group, left.title);
    auto* rightGroup = makeGroup(right.group, right.title);
    TPictureBox* leftBox = makePictureGroup(leftGroup, left.box, left.image);
    TPictureBox* rightBox = makePictureGroup(rightGroup, right.box, right.image);
    splitter->addWidget(leftGroup);
    splitter->addWidget(rightGroup);
    splitter->setStretchFactor(1, 1);
    // Only the starting split: 408 + 429 plus the handle of 3 make 840, close to the 841 pixels
    // that the window's 845 leave inside its margins of 2. QSplitter adjusts the sizes to the room
    // it really gets.
    splitter->setSizes({408, 429});
    layout->addWidget(splitter);
    // The stretch of 1 gives the pictures the page's spare height, since the panel below them has
    // a fixed height.
    pageLayout->addWidget(panel, 1);
    return {leftBox, rightBox};
}

} // namespace

// Builds the window in a fixed order: the three pages with their widgets, then the study widgets
// that extend those pages, then the global pointer, and FormCreate last, when all the widgets
// exist. Qt's parent relation owns the widgets, so the raw pointers kept in members are not
// deleted by hand. The file dialogs start as the standard ones and can be replaced through
// setFileDialogs.
TfrmMain::TfrmMain(QWidget* parent) : QWidget(parent), m_Dialogs(standardFileDialogs()) {
    useQtImageCodec(); // the window reads and writes the formats beyond BMP and JPEG through Qt
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Vortanex"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    resize(845, 601);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    pageMain = new QTabWidget;
    pageMain->setObjectName(QStringLiteral("pageMain"));
    layout->addWidget(pageMain);
    // The names given to the three tabs here are looked up again in createStudyWidgets, so both
    // places must change together.
    createFractalPage(addTab(pageMain, "tabFractalCompression", QStringLiteral("Fraktalova kompresia")));
    createJpegPage(addTab(pageMain, "tabJpegCompression", QStringLiteral("JPEG Kompresia")));
    createComparisonPage(addTab(pageMain, "tabComparison", QStringLiteral("Porovnanie kvality obrazu")));
    // Must follow the three pages: it finds their tabs by name, inserts zoom bars into their
    // layouts and uses their picture boxes. It also adds the fourth tab, the analysis page.
    createStudyWidgets();
    pageMain->setCurrentIndex(0);
    pageFCompressionType->setCurrentWidget(tabQuadtree);

    // Centres the window on the free part of its screen, and has to come after resize() because
    // rect() gives the size. With 1920 x 1040 pixels free from (0, 0) the centres are (959, 519)
    // and (422, 300), so the window moves to (537, 219). Without a screen it stays where it is.
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());

    // Set before FormCreate, so the global already points to this window while that runs.
    frmMain = this;
    FormCreate();
}

// The position counts within a parent that has no layout, as on the button panels. A button that
// is put into a layout afterwards gets its place from there, and the numbers passed here have no
// lasting effect.
QPushButton* TfrmMain::makeButton(QWidget* parent, const char* name, const QString& caption, int x, int y,
                                  int width, void (TfrmMain::*handler)()) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(x, y, width, ButtonHeight);
    // The click goes through runHandler and does not call the handler directly: handlers report
    // problems by throwing VortanexError, and Qt does not support exceptions leaving a slot.
    // Passing `this` as context ends the connection with the window.
    connect(button, &QPushButton::clicked, this, [this, handler] { runHandler([this, handler] { (this->*handler)(); }); });
    return button;
}

// Fills the tab from top to bottom and keeps pointers to the widgets that other methods read or
// change. Fixed heights and widths sit on the settings side, so a larger window benefits the
// pictures. createStudyWidgets later adds the zoom bar, the decoding's stop button and the result
// line.
void TfrmMain::createFractalPage(QWidget* page) {
    auto* pageLayout = new QVBoxLayout(page);
    noMargins(pageLayout);

    // Top area: the original and the decoded result side by side.
    std::tie(imgFOriginal, imgFResult) =
        addPictureArea(pageLayout, "panelFMain", "Fsplitter",
                       {"gbFOriginal", QStringLiteral(" Original - BMP"), "sbFOriginal", "imgFOriginal"},
                       {"gbFVysledok", QStringLiteral(" Vysledok - FCI (Fractal Compressed Image) "), "sbFResult",
                        "imgFResult"});

    // Bottom area: settings above progress.
    auto* panelF = makePanel("panelF");
    // Of these 234 pixels the progress panel takes 65, which leaves 169 for the settings and the
    // button rows. The result line placed at 146 with a height of 18 ends at 164 and just fits.
    panelF->setFixedHeight(234);
    auto* bottomLayout = new QVBoxLayout(panelF);
    noMargins(bottomLayout);
    pageLayout->addWidget(panelF);

    auto* panelFSettings = makePanel("panelFSettings");
    auto* settingsLayout = new QHBoxLayout(panelFSettings);
    noMargins(settingsLayout);
    bottomLayout->addWidget(panelFSettings, 1);

    // Two rows of buttons joined by bars: encoding above, decoding below, STOP between.
    auto* buttons = makePanel("panelFButtons");
    // The third column of buttons ends at 296 + 124 = 420, so 424 keeps it from being cut off.
    buttons->setMinimumWidth(424);
    constexpr int w = 124;
    // Columns are 144 apart, which leaves 20 pixels between buttons 124 wide. The rows below are
    // 48 apart. createStudyWidgets places its stop button by the literal values of x2, rowStop and
    // w, so a change here must be repeated there.
    constexpr int x0 = 8, x1 = 152, x2 = 296;
    constexpr int rowEncode = 18, rowStop = 66, rowDecode = 114;
    btnFLoadOriginal = makeButton(buttons, "btnFLoadOriginal", QStringLiteral("Nahraj original - BMP"), x0, rowEncode,
                                  w, &TfrmMain::btnFLoadOriginalClick);
    btnFEncode = makeButton(buttons, "btnFEncode", QStringLiteral("Kompresia"), x1, rowEncode, w,
                            &TfrmMain::btnFEncodeClick);
    btnFSaveFC = makeButton(buttons, "btnFSaveFC", QStringLiteral("Uloz vysledok - FCI"), x2, rowEncode, w,
                            &TfrmMain::btnFSaveFCClick);
    btnFStop = makeButton(buttons, "btnFStop", QStringLiteral("Kompresia STOP"), x1, rowStop, w,
                          &TfrmMain::btnFStopClick);
    // There is nothing to stop at first; disableButtons enables it for the time of an encoding.
    btnFStop->setEnabled(false);
    btnFLoadFC = makeButton(buttons, "btnFLoadFC", QStringLiteral("Nahraj FCI"), x0, rowDecode, w,
                            &TfrmMain::btnFLoadFCClick);
    btnFDecode = makeButton(buttons, "btnFDecode", QStringLiteral("Dekompresia"), x1, rowDecode, w,
                            &TfrmMain::btnFDecodeClick);
    btnFSaveBMP = makeButton(buttons, "btnFSaveBMP", QStringLiteral("Uloz vysledok - BMP"), x2, rowDecode, w,
                             &TfrmMain::btnFSaveBMPClick);
    Button1 = makeButton(buttons, "Button1", QStringLiteral("Subsample"), x0, rowStop, 75, &TfrmMain::Button1Click);
    Button1->setVisible(false);
    // Runs from 18 to 306 and so ends 10 pixels inside the third button, which starts at 296. Both
    // ends are hidden behind buttons and the bar shows just in the gaps.
    makeShape(buttons, "Shape1", x0 + 10, rowEncode + 10, x2 - x0, 5);
    // The upright bar is centred on the middle column: 152 + 62 - 2 = 212, with a width of 5
    // around the button's centre at 214. It reaches from the encoding row down behind the STOP
    // button.
    makeShape(buttons, "Shape3", x1 + w / 2 - 2, rowEncode + 10, 5, rowStop - rowEncode);
    makeShape(buttons, "Shape4", x0 + 10, rowDecode + 10, x2 - x0, 5);
    settingsLayout->addWidget(buttons);
    settingsLayout->addStretch(1);

    auto* GBFTypAParametre =
        makeGroup("GBFTypAParametre", QStringLiteral(" Typ kompresie a parametre, parametre dekompresie"));
    GBFTypAParametre->setFixedWidth(402);
    auto* typeLayout = new QVBoxLayout(GBFTypAParametre);
    typeLayout->setContentsMargins(4, 2, 4, 4);
    pageFCompressionType = new QTabWidget;
    pageFCompressionType->setObjectName(QStringLiteral("pageFCompressionType"));
    typeLayout->addWidget(pageFCompressionType);
    settingsLayout->addWidget(GBFTypAParametre);

    // Captions shared by several tabs, so the same parameter reads alike everywhere.
    const QString rangeSize = QStringLiteral("Velkost R bloku (R=D/2)");
    const QString lattice = QStringLiteral("Lattice (medzera medzi domenovymi blokmi)");
    tabRandomSimple = addTab(pageFCompressionType, "tabRandomSimple", QStringLiteral("Random Simple"));
    auto* grid = makeEditGrid(tabRandomSimple);
    leRRSize = addLabeledEdit(grid, 0, "leRRSize", rangeSize, QStringLiteral("4"));
    leRSearchAttempts = addLabeledEdit(grid, 1, "leRSearchAttempts", QStringLiteral("Pocet pokusov pre vyber domeny"),
                                       QStringLiteral("1024"));
    leRLattice = addLabeledEdit(grid, 2, "leRLattice", lattice, QStringLiteral("1"));
    // Row 3 is the first one below the edits and takes the spare height, which keeps the edits at
    // the top. An added edit means moving the stretch one row down, here and in the other tabs.
    grid->setRowStretch(3, 1);

    tabAllSimple = addTab(pageFCompressionType, "tabAllSimple", QStringLiteral("All Simple"));
    grid = makeEditGrid(tabAllSimple);
    leARSize = addLabeledEdit(grid, 0, "leARSize", rangeSize, QStringLiteral("4"));
    leArmseMax = addLabeledEdit(grid, 1, "leArmseMax", QStringLiteral("Maximalna povolena RMSE"), QStringLiteral("8"));
    leALattice = addLabeledEdit(grid, 2, "leALattice", lattice, QStringLiteral("1"));
    grid->setRowStretch(3, 1);

    tabQuadtree = addTab(pageFCompressionType, "tabQuadtree", QStringLiteral("Quadtree"));
    grid = makeEditGrid(tabQuadtree);
    leQQuadMin = addLabeledEdit(grid, 0, "leQQuadMin", QStringLiteral("Quadtree velkost R min"), QStringLiteral("2"));
    leQQuadMax = addLabeledEdit(grid, 1, "leQQuadMax", QStringLiteral("Quadtree velkost R max"), QStringLiteral("7"));
    leQRMSE = addLabeledEdit(grid, 2, "leQRMSE", QStringLiteral("Quadtree RMSE"), QStringLiteral("8"));
    leQRMSE2 = addLabeledEdit(grid, 3, "leQRMSE2", QStringLiteral("Block RMSE"), QStringLiteral("256"));
    leQLattice = addLabeledEdit(grid, 4, "leQLattice", lattice, QStringLiteral("1"));
    grid->setRowStretch(5, 1);

    tabQuadtreeRD = addTab(pageFCompressionType, "tabQuadtreeRD", QStringLiteral("Quadtree RD"));
    grid = makeEditGrid(tabQuadtreeRD);
    leOQuadMin = addLabeledEdit(grid, 0, "leOQuadMin", QStringLiteral("Quadtree velkost R min"), QStringLiteral("2"));
    leOQuadMax = addLabeledEdit(grid, 1, "leOQuadMax", QStringLiteral("Quadtree velkost R max"), QStringLiteral("7"));
    // The starting text comes from the compressor's own constant, so the field follows when the
    // default changes.
    leOLattice = addLabeledEdit(grid, 2, "leOLattice", lattice, QString::number(RDDefaultLattice));
    cbOTarget = new QComboBox;
    cbOTarget->setObjectName(QStringLiteral("cbOTarget"));
    // In the order of RDTargetChoices (uMain.cpp).
    cbOTarget->addItems({QStringLiteral("Velkost suboru [bajty]"), QStringLiteral("PSNR [dB]"),
                         QStringLiteral("Lambda")});
    auto* targetCaption = new QLabel(QStringLiteral("Ciel"));
    grid->addWidget(targetCaption, 3, 0, Qt::AlignRight);
    grid->addWidget(cbOTarget, 3, 1);
    // The starting value fits the combo's first entry, a file size in bytes, which is selected at
    // first. For a picture of 256 x 256 pixels, 16384 bytes are 2 bits per pixel.
    leOTarget = addLabeledEdit(grid, 4, "leOTarget", QStringLiteral("Hodnota ciela"), QStringLiteral("16384"));
    grid->setRowStretch(5, 1);

    tabDecompression = addTab(pageFCompressionType, "tabDecompression", QStringLiteral("Dekompresia"));
    grid = makeEditGrid(tabDecompression);
    // Its starting value, like the zoom's below, equals the fixed argument with which the
    // comparison page decodes.
    leDIterations = addLabeledEdit(grid, 0, "leDIterations", QStringLiteral("Pocet iteracii (pri dekompresii)"),
                                   QStringLiteral("8"));
    leDZoom = addLabeledEdit(grid, 1, "leDZoom", QStringLiteral("Zoom (pri dekompresii)"), QStringLiteral("1"));
    cbDGauss = new QCheckBox(QStringLiteral("Gaussian Blur vysledneho obrazu"));
    cbDGauss->setObjectName(QStringLiteral("cbDGauss"));
    cbDGauss->setLayoutDirection(Qt::RightToLeft);  // caption left of the box
    grid->addWidget(cbDGauss, 2, 0, 1, 2, Qt::AlignRight);
    leDGauss =
        addLabeledEdit(grid, 3, "leDGauss", QStringLiteral("Rozsah Gaussian Blur [v pixeloch]"), QStringLiteral("3"));
    // The memory budget of every action (loading, encoding, decoding), in MB.
    leDMemoryLimit =
        addLabeledEdit(grid, 4, "leDMemoryLimit", QStringLiteral("Limit pamate (MB)"), QStringLiteral("2048"));
    // editingFinished comes on Enter or when the field loses focus, not on each key, so a
    // half-typed number such as the 20 of 2048 is not applied on the way.
    connect(leDMemoryLimit, &QLineEdit::editingFinished, this, [this] { runHandler([this] { applyMemoryLimit(); }); });
    grid->setRowStretch(5, 1);

    // Progress: status, percent and bar on the left, the log on the right.
    auto* panelFProgress = makePanel("panelFProgress");
    panelFProgress->setFixedHeight(65);
    auto* progressLayout = new QHBoxLayout(panelFProgress);
    noMargins(progressLayout);
    bottomLayout->addWidget(panelFProgress);
    auto* gbFProgress = makeGroup("gbFProgress", QStringLiteral(" Progres "));
    auto* progressGrid = new QGridLayout(gbFProgress);
    progressGrid->setContentsMargins(6, 2, 6, 4);
    progressGrid->setVerticalSpacing(2);
    lblFProgress = makeLabel("lblFProgress", QStringLiteral("---"));
    lblFProgressPercent = makeLabel("lblFProgressPercent", QStringLiteral("---"));
    lblFProgressPercent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Fprogress = makeProgressBar("Fprogress");
    Fprogress->setFixedHeight(16);
    progressGrid->addWidget(lblFProgress, 0, 0);
    progressGrid->addWidget(lblFProgressPercent, 0, 1);
    // Spans both columns, under the status text and the percent label.
    progressGrid->addWidget(Fprogress, 1, 0, 1, 2);
    progressGrid->setColumnStretch(0, 1);
    progressLayout->addWidget(gbFProgress, 1);
    memoFLog = new QPlainTextEdit;
    memoFLog->setObjectName(QStringLiteral("memoFLog"));
    memoFLog->setReadOnly(true);
    // An always visible scroll bar keeps the text area's width the same as the log grows. Without
    // wrapping, each message stays on one line.
    memoFLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoFLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The log keeps its width, so the progress group beside it, added with a stretch of 1, takes
    // what the window gains.
    memoFLog->setFixedWidth(463);
    progressLayout->addWidget(memoFLog);
}

// Uses the same picture area as the fractal page, with the buttons, the time line and the quality
// field in a fixed strip below. The two buttons are not kept in members, since no code here has to
// enable or disable them later; their panel owns them.
void TfrmMain::createJpegPage(QWidget* page) {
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
    makeButton(buttons, "btnJLoadBMP", QStringLiteral("Nahraj original - BMP"), 8, 12, 140, &TfrmMain::btnJLoadBMPClick);
    makeButton(buttons, "btnJSaveJPEG", QStringLiteral("Uloz ako JPEG"), 188, 12, 140, &TfrmMain::btnJSaveJPEGClick);
    // Starts 10 pixels inside the first button and ends at 318, 10 before the second one's right
    // edge, so it shows in the gap from 148 to 188.
    makeShape(buttons, "Shape6", 18, 22, 300, 5);
    lblTime = new QLabel(buttons);
    lblTime->setObjectName(QStringLiteral("lblTime"));
    // The width of 320 is just the starting one: createStudyWidgets narrows the label to 120 to
    // make room for the file size beside it.
    lblTime->setGeometry(8, 48, 320, 20);
    bottomLayout->addWidget(buttons);
    bottomLayout->addStretch(1);

    auto* GBJParameters = makeGroup("GBJParameters", QStringLiteral(" Parametre kompresie "));
    GBJParameters->setFixedWidth(276);
    auto* grid = makeEditGrid(GBJParameters);
    // When a file is saved, btnJSaveJPEGClick reads this text as a whole number from 1 to 100.
    leJQuality = addLabeledEdit(grid, 0, "leJQuality", QStringLiteral("Kvalita kompresie"), QStringLiteral("90"));
    grid->setRowStretch(1, 1);
    bottomLayout->addWidget(GBJParameters);
}

// Does not use addPictureArea, as its two pictures are split from the results by a horizontal
// handle and not from each other. All seven result labels start as bare captions, and
// btnPCompareClick replaces their whole text, caption included.
void TfrmMain::createComparisonPage(QWidget* page) {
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
    // As wide as the left picture group of the other pages at start, but fixed: no splitter
    // separates the two pictures here, and the second one takes the remaining width.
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
    // The difference picture grows with the window, while the results keep about the 276 pixels
    // given below.
    Splitter3->setStretchFactor(0, 1);
    Splitter3->setSizes({555, 276});
    resultLayout->addWidget(Splitter3);
    Splitter2->addWidget(panelPResult);
    // Extra height goes to the lower pane with the difference and the results; the pictures above
    // change height when the user drags the handle.
    Splitter2->setStretchFactor(1, 1);
    Splitter2->setSizes({201, 220});

    auto* panelP = makePanel("panelP");
    panelP->setFixedHeight(74);
    auto* bottomLayout = new QHBoxLayout(panelP);
    noMargins(bottomLayout);
    pageLayout->addWidget(panelP);

    auto* buttons = makePanel("panelPButtons");
    buttons->setMinimumWidth(480);
    makeButton(buttons, "btnPLoadOriginal", QStringLiteral("Nahraj original - BMP"), 8, 8, 190,
               &TfrmMain::btnPLoadOriginalClick);
    makeButton(buttons, "btnPLoadRepro", QStringLiteral("Nahraj reprodukciu - BMP, JPG"), 8, 40, 190,
               &TfrmMain::btnPLoadReproClick);
    // Kept in a member, unlike the page's other buttons made here, because setDecodingState must
    // disable it: it loads into and decodes with the compressor that a background decode is using.
    btnPLoadReproFCI = makeButton(buttons, "btnPLoadReproFCI", QStringLiteral("Nahraj reprodukciu - FCI"), 204, 40,
                                  150, &TfrmMain::btnPLoadReproFCIClick);
    makeButton(buttons, "btnPCompare", QStringLiteral("Porovnaj"), 380, 24, 96, &TfrmMain::btnPCompareClick);
    // The five bars draw the way from the loading buttons to the comparison. One leaves the first
    // row at y = 18, two short pieces join the second row at y = 50, and the upright one at x =
    // 360 connects both, as 18 + 37 = 50 + 5. The last leads from 365 to the compare button at
    // 380, whose top of 24 puts its middle bar at 34.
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
    // btnPCompareClick replaces this text with the name of the running step; the bar below runs
    // once for each of the two steps.
    PlblProgress = makeLabel("PlblProgress", QStringLiteral("Progress: "));
    Pprogress = makeProgressBar("Pprogress");
    progressLayout->addWidget(PlblProgress);
    progressLayout->addWidget(Pprogress);
    progressLayout->addStretch(1);
    bottomLayout->addWidget(Panel1);
}

} // namespace vortanex
