// The small builders the pages share: every widget carries its object name, so tests and
// accessibility tools find it, and its text as a source in `context` (uTexts.h), so it
// follows the window's language.
#pragma once

#include <QPushButton>
#include <QString>
#include <QWidget>

#include <initializer_list>
#include <utility>

#include "uApplication.h"

class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QProgressBar;
class QSplitter;
class QTabWidget;
class QVBoxLayout;

namespace vortanex {

class TPictureBox;
class TZoomGroup;

inline constexpr int ButtonHeight = 25;

QWidget* makePanel(const char* name, QWidget* parent = nullptr);
QGroupBox* makeGroup(const char* name, const char* context, const char* title);
// A group box filled by a scroll box with one self-sizing image, under a caption that
// names the picture and its scale (`imageName` + "Caption").
TPictureBox* makePictureGroup(QGroupBox* group, const char* boxName, const char* imageName);
// A flat decorative bar behind the buttons it joins.
void makeShape(QWidget* parent, const char* name, int x, int y, int width, int height);
// A labelled edit: the label on the left of the edit, 5 pixels apart. The edit carries
// `name`, its label `name` + "Label".
QLineEdit* addLabeledEdit(QGridLayout* grid, int row, const char* name, const char* context, const char* caption,
                          const QString& text);
QGridLayout* makeEditGrid(QWidget* tab);
// A tab whose caption is a source text in `context`, or (context null) a name shown as it is.
QWidget* addTab(QTabWidget* pages, const char* name, const char* context, const char* caption);
QLabel* makeLabel(const char* name, const char* context, const char* text);
QProgressBar* makeProgressBar(const char* name);
QSplitter* makeSplitter(const char* name, Qt::Orientation orientation, int handleWidth);
void noMargins(QLayout* layout);

struct TPictureGroup {
    const char* group;
    const char* title; // a source text in the page's context
    const char* box;
    const char* image;
};

// A page's top area: two picture groups split by a splitter, the left one 408 pixels wide
// at start; both share what the window gains.
std::pair<TPictureBox*, TPictureBox*> addPictureArea(QVBoxLayout* pageLayout, const char* context,
                                                     const char* panelName, const char* splitterName,
                                                     const TPictureGroup& left, const TPictureGroup& right);

// A page's zoom bar above its pictures, grouping the page's views.
QHBoxLayout* addZoomBar(QWidget* page, const QString& prefix, TZoomGroup* group,
                        std::initializer_list<TPictureBox*> boxes);

// A button at a fixed place of `parent` (none: placed by a layout later).
QPushButton* makePlacedButton(QWidget* parent, const char* name, const char* context, const char* caption, int x, int y,
                              int width);

// A button whose click runs `handler` of `page`; an exception leaving the handler goes to
// the error report. Its caption is a source text in the page's context.
template <typename Page>
QPushButton* makeButton(Page* page, QWidget* parent, const char* name, const char* caption, int x, int y, int width,
                        void (Page::*handler)()) {
    QPushButton* button = makePlacedButton(parent, name, page->metaObject()->className(), caption, x, y, width);
    QObject::connect(button, &QPushButton::clicked, page,
                     [page, handler] { runHandler([page, handler] { (page->*handler)(); }); });
    return button;
}

} // namespace vortanex
