// The small builders the pages share.
#include "uPageLayout.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include "uPictureBox.h"
#include "uTexts.h"
#include "uZoomView.h"

namespace vortanex {

// With no parent given, the panel belongs to nobody until a layout, splitter or tab widget takes
// it in, as addPictureArea and addTab do right after making one.
QWidget* makePanel(const char* name, QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    return panel;
}

// The group starts without a parent, so the caller must place it. The title goes through
// setSourceText with its context and not through setTitle, which would leave a text that does not
// follow a language switch.
QGroupBox* makeGroup(const char* name, const char* context, const char* title) {
    auto* group = new QGroupBox;
    group->setObjectName(QString::fromLatin1(name));
    setSourceText(group, context, title);
    return group;
}

// The group must not have a layout yet, because a widget keeps its first one and Qt refuses a
// second. Once added to that layout, caption and box are children of the group, so the returned
// pointer is for use, not for deleting.
TPictureBox* makePictureGroup(QGroupBox* group, const char* boxName, const char* imageName) {
    auto* box = new TPictureBox(QString::fromLatin1(boxName), QString::fromLatin1(imageName));
    auto* caption = new QLabel;
    caption->setObjectName(QString::fromLatin1(imageName) + QStringLiteral("Caption"));
    // Long file names give way to the pane's width; the whole name is in the tooltip.
    caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // From here on the box writes this label itself: it clears it while there is no picture and
    // rewrites it on every refresh.
    box->setCaptionLabel(caption);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(1);
    layout->addWidget(caption);
    layout->addWidget(box, 1);
    return box;
}

// A flat decorative bar behind the buttons it joins.
void makeShape(QWidget* parent, const char* name, int x, int y, int width, int height) {
    auto* shape = new QFrame(parent);
    shape->setObjectName(QString::fromLatin1(name));
    shape->setFrameShape(QFrame::NoFrame);
    // A plain child widget paints no background of its own. Auto-fill paints the Window colour,
    // which is why Mid is copied into that role below.
    shape->setAutoFillBackground(true);
    QPalette palette = shape->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Mid));
    shape->setPalette(palette);
    // No layout manages the bar, so the rectangle is in the parent's coordinates and stays put
    // when the parent is resized.
    shape->setGeometry(x, y, width, height);
    shape->lower();
}

// A labelled edit: the label on the left of the edit, 5 pixels apart. The edit carries
// `name`, its label `name` + "Label".
QLineEdit* addLabeledEdit(QGridLayout* grid, int row, const char* name, const char* context, const char* caption,
                          const QString& text) {
    auto* label = new QLabel;
    setSourceText(label, context, caption);
    label->setObjectName(QString::fromLatin1(name) + QStringLiteral("Label"));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* edit = new QLineEdit(text);
    edit->setObjectName(QString::fromLatin1(name));
    // The edit never widens. Spare width goes to the empty third column that makeEditGrid sets up.
    edit->setFixedWidth(80);
    // The buddy link lets a mnemonic in the caption move the focus to the edit.
    label->setBuddy(edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    return edit;
}

// The tab must not have a layout yet, since the grid installs itself as the tab's layout.
QGridLayout* makeEditGrid(QWidget* tab) {
    auto* grid = new QGridLayout(tab);
    grid->setContentsMargins(6, 4, 6, 4);
    // This is the 5 pixel gap that addLabeledEdit describes; that function sets no spacing itself.
    grid->setHorizontalSpacing(5);
    grid->setVerticalSpacing(2);
    // addLabeledEdit fills columns 0 and 1 only. The stretch on column 2 soaks up the extra width
    // and keeps labels and edits together on the left.
    grid->setColumnStretch(2, 1);
    return grid;
}

QWidget* addTab(QTabWidget* pages, const char* name, const char* context, const char* caption) {
    auto* tab = makePanel(name);
    // The tab has to join the pages before setSourceTabText, which identifies it by its page
    // widget.
    pages->addTab(tab, QString::fromUtf8(caption));
    if (context != nullptr) setSourceTabText(pages, tab, context, caption);
    return tab;
}

QLabel* makeLabel(const char* name, const char* context, const char* text) {
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(name));
    // With a null context `text` is ignored and the label starts empty, unlike addTab, which then
    // shows its caption as given.
    if (context != nullptr) setSourceText(label, context, text);
    return label;
}

QProgressBar* makeProgressBar(const char* name) {
    auto* bar = new QProgressBar;
    bar->setObjectName(QString::fromLatin1(name));
    // Values are whole percentages, so a fraction of 0.42 has to be set as 42.
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

QSplitter* makeSplitter(const char* name, Qt::Orientation orientation, int handleWidth) {
    auto* splitter = new QSplitter(orientation);
    splitter->setObjectName(QString::fromLatin1(name));
    splitter->setHandleWidth(handleWidth);
    // Dragging the handle stops at a pane's minimum size instead of hiding the pane.
    splitter->setChildrenCollapsible(false);
    return splitter;
}

void noMargins(QLayout* layout) {
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

// A page's top area: two picture groups split by a splitter, the left one 408 pixels wide
// at start; both share what the window gains.
std::pair<TPictureBox*, TPictureBox*> addPictureArea(QVBoxLayout* pageLayout, const char* context,
                                                     const char* panelName, const char* splitterName,
                                                     const TPictureGroup& left, const TPictureGroup& right) {
    auto* panel = makePanel(panelName);
    auto* layout = new QHBoxLayout(panel);
    noMargins(layout);
    auto* splitter = makeSplitter(splitterName, Qt::Horizontal, 3);
    auto* leftGroup = makeGroup(left.group, context, left.title);
    auto* rightGroup = makeGroup(right.group, context, right.title);
    TPictureBox* leftBox = makePictureGroup(leftGroup, left.box, left.image);
    TPictureBox* rightBox = makePictureGroup(rightGroup, right.box, right.image);
    splitter->addWidget(leftGroup);
    splitter->addWidget(rightGroup);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    // Qt treats these as proportions when the real width differs: 408 is exact only when the two
    // panes have 834 pixels between them.
    splitter->setSizes({408, 426});
    layout->addWidget(splitter);
    pageLayout->addWidget(panel, 1);
    return {leftBox, rightBox};
}

// The page must already have its layout, and it must be a QVBoxLayout, because the cast below is
// unchecked. The bar's layout is returned so that the page can add its own widgets to it.
QHBoxLayout* addZoomBar(QWidget* page, const QString& prefix, TZoomGroup* group,
                        std::initializer_list<TPictureBox*> boxes) {
    for (TPictureBox* box : boxes) group->add(box);
    auto* bar = new QWidget;
    QHBoxLayout* layout = makeZoomBar(bar, prefix, group);
    // Index 0 puts the bar above whatever the page has added so far, so this may be called after
    // the pictures are in place.
    static_cast<QVBoxLayout*>(page->layout())->insertWidget(0, bar);
    return layout;
}

QPushButton* makePlacedButton(QWidget* parent, const char* name, const char* context, const char* caption, int x, int y,
                              int width) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    setSourceText(button, context, caption);
    // The geometry holds only while no layout manages the button; a layout that takes it in
    // replaces position and size.
    button->setGeometry(x, y, width, ButtonHeight);
    return button;
}

} // namespace vortanex
