/*
 * Draws pictures at any scale and keeps several picture boxes zoomed and scrolled together.
 * TShownPicture::prepare() builds a chain of halved copies, from which TZoomImage picks one to
 * paint a reduced view, while magnified views are painted from the full picture. TZoomGroup holds
 * one zoom state, either fit or a fixed scale, and pushes it to its boxes through apply(); a
 * scroll in one box is passed to the others by follow(). The buttons made by makeZoomBar() call
 * the group, and its label is refreshed by the group's scaleChanged signal.
 */
#include "uZoomView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>

#include "uPictureBox.h"
#include "uTexts.h"

namespace vortanex {

namespace {

constexpr const char* ZoomContext = "vortanex::TZoomGroup";

// Reductions by halves, then whole magnifications, so magnified pixels stay square.
constexpr std::array<double, 17> ZoomLadder = {1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 2, 1,  2,  3,  4, 6,
                                               8,        12,      16,      24,      32, 48, 64, 96};

} // namespace

// --- TShownPicture ---

TShownPicture TShownPicture::prepare(QImage picture) {
    TShownPicture shown;
    shown.key = picture.cacheKey();
    shown.preparedOn = QThread::currentThread();
    // Halves down to 64 pixels: each costs a quarter of the one before, a third of a
    // full pass in all.
    QImage level = picture;
    // Runs while either side is above 64, so a narrow picture's short side stays at 1: 1000 x 3
    // gives 500 x 2, 250 x 1, 125 x 1 and 63 x 1. A picture within 64 x 64 gets no reductions, and
    // drawnFrom() then uses the picture itself.
    while (level.width() > 64 || level.height() > 64) {
        level = level.scaled(std::max(1, (level.width() + 1) / 2), std::max(1, (level.height() + 1) / 2),
                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        shown.halves.push_back(level);
    }
    shown.picture = std::move(picture);
    return shown;
}

// --- TZoomImage ---

void TZoomImage::setPicture(TShownPicture picture, double scale) {
    // Only the contents and the scale change here; the widget's size is left to the caller.
    m_Shown = std::move(picture);
    m_Scale = scale;
    update();
}

void TZoomImage::setScale(double scale) {
    m_Scale = scale;
    update();
}

const QImage& TZoomImage::drawnFrom() const {
    if (m_Scale >= 1.0 || m_Shown.halves.empty()) return m_Shown.picture;
    // Reduction k halves the picture k + 1 times; take the last one still >= the scale.
    const auto k = static_cast<int>(std::floor(std::log2(1.0 / m_Scale) + 1e-9)) - 1;
    // At scale 0.3, log2(3.33) is 1.74, so k is 0 and the half-size copy is used; at 0.25 k is 1,
    // the quarter-size one. The 1e-9 keeps an exact power of two from falling a level through
    // rounding. At 0.7 k is -1, as even the first half would be too small. Scales below the
    // chain's end use its last entry.
    if (k < 0) return m_Shown.picture;
    return m_Shown.halves[std::size_t(std::min<int>(k, int(m_Shown.halves.size()) - 1))];
}

void TZoomImage::setOutlines(std::vector<TOutline> outlines) {
    m_Outlines = std::move(outlines);
    update();
}

// Rounds down rather than toward zero: at scale 2 a point at x = -1 gives pixel -1, outside the
// picture, where a plain cast would give pixel 0.
QPoint TZoomImage::pictureAt(QPoint widgetPoint) const {
    return {static_cast<int>(std::floor(widgetPoint.x() / m_Scale)),
            static_cast<int>(std::floor(widgetPoint.y() / m_Scale))};
}

QPoint TZoomImage::widgetAt(QPoint picturePixel) const {
    return {static_cast<int>(std::lround(picturePixel.x() * m_Scale)),
            static_cast<int>(std::lround(picturePixel.y() * m_Scale))};
}

void TZoomImage::paintEvent(QPaintEvent* event) {
    const QImage& picture = m_Shown.picture;
    if (picture.isNull()) return;
    QPainter painter(this);
    const QRect exposed = event->rect();
    if (m_Scale < 1.0) {
        // Only the exposed part, from the reduction nearest the scale: the cost follows the
        // pane's size, not the picture's (a zoom-24 decode has 150 million pixels).
        const QImage& from = drawnFrom();
        // Pixels of the chosen reduction per widget pixel. A picture 1000 wide at scale 0.3 is
        // shown 300 wide and read from the 500-wide copy, so the factor is 500 / 300, about 1.67.
        const double perPixel = double(from.width()) / (picture.width() * m_Scale);
        const QRectF source(exposed.x() * perPixel, exposed.y() * perPixel, exposed.width() * perPixel,
                            exposed.height() * perPixel);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(exposed), from, source);
    } else if (m_Scale == 1.0) {
        // At scale 1 widget and picture coordinates coincide, so the exposed rectangle serves as
        // the source unchanged.
        painter.drawImage(exposed.topLeft(), picture, exposed);
    } else {
        // Only the picture pixels under the exposed area, each drawn as a square block.
        const QPoint first = pictureAt(exposed.topLeft());
        // The exposed area may reach past the picture, hence the intersection and the test for an
        // empty result.
        const QPoint last = pictureAt(exposed.bottomRight());
        const QRect source = QRect(first, last).intersected(picture.rect());
        if (!source.isEmpty()) {
            // The far edge is where the next pixel would start, less one, because QRect's corners
            // are inclusive. Pixels 2 to 4 at scale 3 cover 6 to 14, nine widget pixels.
            const QRect target(widgetAt(source.topLeft()),
                               widgetAt(source.bottomRight() + QPoint(1, 1)) - QPoint(1, 1));
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.drawImage(target, picture.copy(source));
        }
    }
    for (const TOutline& outline : m_Outlines) {
        QPen pen(outline.color);
        pen.setWidth(outline.width);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Uses the same edge arithmetic as the magnified blocks, so an outline follows the borders
        // of whole picture pixels.
        const QPoint topLeft = widgetAt(outline.rect.topLeft());
        const QPoint bottomRight = widgetAt(outline.rect.bottomRight() + QPoint(1, 1)) - QPoint(1, 1);
        painter.drawRect(QRect(topLeft, bottomRight));
    }
}

void TZoomImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !m_Shown.picture.isNull()) {
        const QPoint pixel = pictureAt(event->position().toPoint());
        if (m_Shown.picture.rect().contains(pixel)) emit pixelClicked(pixel);
    }
    QLabel::mousePressEvent(event);
}

// --- TZoomGroup ---

void TZoomGroup::add(TPictureBox* box) {
    // The group does not own its boxes: QPointer turns null when a box is destroyed, and the loops
    // below skip it. Adding a box does not apply the current zoom to it.
    m_Boxes.emplace_back(box);
    connect(box, &TPictureBox::zoomRequested, this, [this](int direction) { direction > 0 ? zoomIn() : zoomOut(); });
    connect(box, &TPictureBox::scaleShown, this, &TZoomGroup::scaleChanged);
    connect(box->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this, box] { follow(box, Qt::Horizontal); });
    connect(box->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, box] { follow(box, Qt::Vertical); });
}

// The 0.01 % margins keep a scale that is a rounding error away from a step from returning that
// same step. From a fitted 0.3 the next scale is 0.5 upward and 0.25 downward; at either end of
// the ladder the end step is returned.
double TZoomGroup::nextScale(double scale, int direction) {
    if (direction > 0) {
        for (double step : ZoomLadder)
            if (step > scale * 1.0001) return step;
        return ZoomLadder.back();
    }
    for (auto it = ZoomLadder.rbegin(); it != ZoomLadder.rend(); ++it)
        if (*it < scale * 0.9999) return *it;
    return ZoomLadder.front();
}

// The first living box with a picture decides, so zooming out of fit starts from the scale on
// screen, not from the last fixed one.
double TZoomGroup::shownScale() const {
    for (const auto& box : m_Boxes)
        if (box && !box->bitmap().isNull()) return box->scale();
    return m_Fit ? 1.0 : m_Scale;
}

QString TZoomGroup::caption() const {
    if (m_Fit) return QCoreApplication::translate("vortanex::TZoomGroup", "Zoom: prisposobene");
    return QCoreApplication::translate("vortanex::TZoomGroup", "Zoom: %1 %").arg(std::lround(m_Scale * 100));
}

void TZoomGroup::fit() {
    m_Fit = true;
    apply();
}

void TZoomGroup::actualSize() { setScale(1.0); }

void TZoomGroup::zoomIn() { setScale(nextScale(shownScale(), 1)); }

void TZoomGroup::zoomOut() { setScale(nextScale(shownScale(), -1)); }

void TZoomGroup::setScale(double scale) {
    m_Fit = false;
    m_Scale = scale;
    apply();
}

void TZoomGroup::apply() {
    for (const auto& box : m_Boxes) {
        if (!box) continue;
        if (m_Fit)
            box->setFit();
        else
            box->setScale(m_Scale);
    }
    // Emitted even when there are no boxes, so the zoom label still follows the state.
    emit scaleChanged();
}

void TZoomGroup::follow(TPictureBox* source, Qt::Orientation orientation) {
    if (m_Following) return;
    // Setting another bar's value emits its valueChanged, which leads back here; the flag ends
    // that at once. Without it, rounded positions could be sent back to the source.
    m_Following = true;
    const QScrollBar* from =
        orientation == Qt::Horizontal ? source->horizontalScrollBar() : source->verticalScrollBar();
    // The same place of the picture in every view: the top-left corner in the coordinates
    // of the picture the views show (screen pixels / scale / content zoom), whatever the
    // panes' widths and scales.
    const double place = from->value() / (source->scale() * source->contentZoom());
    for (const auto& box : m_Boxes) {
        if (!box || box == source) continue;
        QScrollBar* to = orientation == Qt::Horizontal ? box->horizontalScrollBar() : box->verticalScrollBar();
        // With the source at 400, scale 2 and content zoom 1, the place is 200; a box at scale 0.5
        // and content zoom 8 goes to 800. QScrollBar clamps values outside its range.
        to->setValue(static_cast<int>(std::lround(place * box->scale() * box->contentZoom())));
    }
    m_Following = false;
}

QHBoxLayout* makeZoomBar(QWidget* bar, const QString& prefix, TZoomGroup* group) {
    bar->setObjectName(QStringLiteral("panel") + prefix + QStringLiteral("Zoom"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(4, 1, 4, 1);
    layout->setSpacing(4);
    // The buttons are created without a parent; adding them to the layout installed on the bar
    // makes them the bar's children.
    const auto addButton = [&](const char* name, const char* caption, const char* tip, void (TZoomGroup::*action)()) {
        auto* button = new QPushButton;
        button->setObjectName(QStringLiteral("btn") + prefix + QString::fromLatin1(name));
        setSourceText(button, ZoomContext, caption);
        setSourceToolTip(button, ZoomContext, tip);
        button->setFixedHeight(22);
        QObject::connect(button, &QPushButton::clicked, group, action);
        layout->addWidget(button);
    };
    // QT_TRANSLATE_NOOP only marks a text for extraction and yields it unchanged. Its context must
    // be spelled as in ZoomContext, under which the text is looked up.
    addButton("ZoomFit", QT_TRANSLATE_NOOP("vortanex::TZoomGroup", "Prisposobit"),
              QT_TRANSLATE_NOOP("vortanex::TZoomGroup", "Cely obrazok v okne (Ctrl+0)"), &TZoomGroup::fit);
    addButton("ZoomIn", "+", QT_TRANSLATE_NOOP("vortanex::TZoomGroup", "Zvacsit (Ctrl++, Ctrl + koliesko)"),
              &TZoomGroup::zoomIn);
    addButton("ZoomOut", "-", QT_TRANSLATE_NOOP("vortanex::TZoomGroup", "Zmensit (Ctrl+-, Ctrl + koliesko)"),
              &TZoomGroup::zoomOut);
    addButton("Zoom1", "1:1", QT_TRANSLATE_NOOP("vortanex::TZoomGroup", "Jeden bod obrazka na jeden bod obrazovky"),
              &TZoomGroup::actualSize);
    auto* shown = new QLabel;
    shown->setObjectName(QStringLiteral("lbl") + prefix + QStringLiteral("Zoom"));
    // Captures by value, because it runs long after this function has returned. The label is the
    // connection's context, so the connection ends with the label.
    const auto showScale = [group, shown] { shown->setText(group->caption()); };
    QObject::connect(group, &TZoomGroup::scaleChanged, shown, showScale);
    // Called once by hand, as the label would otherwise stay empty until the first zoom change.
    showScale();
    layout->addWidget(shown);
    return layout;
}

} // namespace vortanex
