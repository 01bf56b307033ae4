/*
 * Paints a picture at a chosen scale and keeps several picture boxes at one zoom and one pan
 * position. TZoomImage holds the picture and converts between widget points and picture pixels,
 * which painting and clicking both rely on. TZoomGroup turns button clicks and the boxes' zoom
 * requests into fit mode or a fixed scale, passes it to its boxes through apply() and emits
 * scaleChanged, which the label built by makeZoomBar() listens to. Scroll bar moves take a
 * separate path through follow().
 */
#include "uZoomView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <array>
#include <cmath>

#include "uPictureBox.h"

namespace vortanex {

namespace {

// Reductions by halves, then whole magnifications, so magnified pixels stay square.
constexpr std::array<double, 17> ZoomLadder = {1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 2, 1,  2,  3,  4, 6,
                                               8,        12,      16,      24,      32, 48, 64, 96};

} // namespace

// --- TZoomImage ---

void TZoomImage::setPicture(const QImage& picture, double scale) {
    // Each reduced side is held at 1 or more: 5 pixels at 1/16 would round to 0 and leave nothing
    // to draw.
    m_Picture = picture;
    m_Scale = scale;
    // A reduced picture is drawn from one smooth reduction instead of rescaling on every paint.
    if (scale < 1.0 && !picture.isNull())
        m_Reduced = picture.scaled(std::max(1, int(std::lround(picture.width() * scale))),
                                   std::max(1, int(std::lround(picture.height() * scale))), Qt::IgnoreAspectRatio,
                                   Qt::SmoothTransformation);
    else
        m_Reduced = QImage();
    // Only a repaint is scheduled; the widget is not resized here.
    update();
}

void TZoomImage::setOutlines(std::vector<TOutline> outlines) {
    m_Outlines = std::move(outlines);
    update();
}

// Rounds down, not toward zero: at scale 2 the point -1 gives -0.5 and so pixel -1, outside the
// picture, where a plain cast would report pixel 0. At scale 4 the points 8 to 11 all give pixel
// 2.
QPoint TZoomImage::pictureAt(QPoint widgetPoint) const {
    return {static_cast<int>(std::floor(widgetPoint.x() / m_Scale)),
            static_cast<int>(std::floor(widgetPoint.y() / m_Scale))};
}

QPoint TZoomImage::widgetAt(QPoint picturePixel) const {
    return {static_cast<int>(std::lround(picturePixel.x() * m_Scale)),
            static_cast<int>(std::lround(picturePixel.y() * m_Scale))};
}

void TZoomImage::paintEvent(QPaintEvent* event) {
    if (m_Picture.isNull()) return;
    QPainter painter(this);
    const QRect exposed = event->rect();
    if (!m_Reduced.isNull()) {
        // The reduction has the widget's own coordinates, so the exposed rectangle is both the
        // place to draw and the part to take.
        painter.drawImage(exposed.topLeft(), m_Reduced, exposed);
    } else if (m_Scale == 1.0) {
        painter.drawImage(exposed.topLeft(), m_Picture, exposed);
    } else {
        // Only the picture pixels under the exposed area, each drawn as a square block.
        const QPoint first = pictureAt(exposed.topLeft());
        const QPoint last = pictureAt(exposed.bottomRight());
        // The exposed area can reach past the picture, and pictureAt() does not clamp.
        const QRect source = QRect(first, last).intersected(m_Picture.rect());
        if (!source.isEmpty()) {
            // QRect corners are inclusive, so a block ends one point before the next pixel begins.
            // At scale 4 pixel 2 runs from 8 to widgetAt(3) - 1 = 11, four points wide. Scaling
            // the last pixel's own corner would lose nearly all of its block.
            const QRect target(widgetAt(source.topLeft()),
                               widgetAt(source.bottomRight() + QPoint(1, 1)) - QPoint(1, 1));
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.drawImage(target, m_Picture.copy(source));
        }
    }
    for (const TOutline& outline : m_Outlines) {
        QPen pen(outline.color);
        pen.setWidth(outline.width);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QPoint topLeft = widgetAt(outline.rect.topLeft());
        // Same inclusive corner arithmetic as for the magnified blocks, so an outline follows the
        // edges of the pixels it encloses.
        const QPoint bottomRight = widgetAt(outline.rect.bottomRight() + QPoint(1, 1)) - QPoint(1, 1);
        painter.drawRect(QRect(topLeft, bottomRight));
    }
}

void TZoomImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !m_Picture.isNull()) {
        const QPoint pixel = pictureAt(event->position().toPoint());
        if (m_Picture.rect().contains(pixel)) emit pixelClicked(pixel);
    }
    QLabel::mousePressEvent(event);
}

// --- TZoomGroup ---

void TZoomGroup::add(TPictureBox* box) {
    // Held as a QPointer, which turns null when the box is destroyed; the loops over m_Boxes
    // therefore test each entry before using it.
    m_Boxes.emplace_back(box);
    connect(box, &TPictureBox::zoomRequested, this, [this](int direction) { direction > 0 ? zoomIn() : zoomOut(); });
    connect(box, &TPictureBox::scaleShown, this, &TZoomGroup::scaleChanged);
    connect(box->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this, box] { follow(box, Qt::Horizontal); });
    connect(box->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, box] { follow(box, Qt::Vertical); });
}

// The 0.01 % margin keeps a scale that is on the ladder, give or take rounding, from being
// returned as its own neighbour. From 1 the next step up is 2; from a fitted 0.3 it is 0.5 up and
// 0.25 down. At 96 going up stays at 96, and at 1/16 going down stays at 1/16.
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

// Boxes without a picture are passed over, since their scale says nothing about what is on screen.
// With no picture in the group the answer is the fixed scale, or 1 while fitting.
double TZoomGroup::shownScale() const {
    for (const auto& box : m_Boxes)
        if (box && !box->bitmap().isNull()) return box->scale();
    return m_Fit ? 1.0 : m_Scale;
}

void TZoomGroup::fit() {
    m_Fit = true;
    apply();
}

void TZoomGroup::actualSize() { setScale(1.0); }

// Steps from the scale on screen, not from m_Scale, which fit mode leaves untouched: a picture
// fitted at 3 goes to 4, whatever the last fixed zoom was.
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
    // Emitted after the loop, so a listener that calls shownScale() asks boxes that have already
    // been given the new setting.
    emit scaleChanged();
}

void TZoomGroup::follow(TPictureBox* source, Qt::Orientation orientation) {
    // setValue() below makes the other scroll bars emit valueChanged, which leads back here.
    // Without this guard each of them would in turn move the rest, the source included, with its
    // own rounded position.
    if (m_Following) return;
    m_Following = true;
    const QScrollBar* from =
        orientation == Qt::Horizontal ? source->horizontalScrollBar() : source->verticalScrollBar();
    // The same place of the picture, also when another view holds a picture of another size.
    const double fraction = from->maximum() > 0 ? double(from->value()) / from->maximum() : 0.0;
    for (const auto& box : m_Boxes) {
        if (!box || box == source) continue;
        QScrollBar* to = orientation == Qt::Horizontal ? box->horizontalScrollBar() : box->verticalScrollBar();
        // A source at 150 of 600 gives 0.25, which puts a bar with maximum 200 at 50.
        to->setValue(static_cast<int>(std::lround(fraction * to->maximum())));
    }
    m_Following = false;
}

QHBoxLayout* makeZoomBar(QWidget* bar, const QString& prefix, TZoomGroup* group) {
    bar->setObjectName(QStringLiteral("panel") + prefix + QStringLiteral("Zoom"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(4, 1, 4, 1);
    layout->setSpacing(4);
    const auto addButton = [&](const char* name, const QString& caption, const QString& tip,
                               void (TZoomGroup::*action)()) {
        // Created without a parent; addWidget() hands it to the bar, which then owns it.
        auto* button = new QPushButton(caption);
        button->setObjectName(QStringLiteral("btn") + prefix + QString::fromLatin1(name));
        button->setToolTip(tip);
        button->setFixedHeight(22);
        QObject::connect(button, &QPushButton::clicked, group, action);
        layout->addWidget(button);
    };
    addButton("ZoomFit", QStringLiteral("Prisposobit"), QStringLiteral("Cely obrazok v okne"), &TZoomGroup::fit);
    addButton("ZoomIn", QStringLiteral("+"), QStringLiteral("Zvacsit (Ctrl + koliesko)"), &TZoomGroup::zoomIn);
    addButton("ZoomOut", QStringLiteral("-"), QStringLiteral("Zmensit (Ctrl + koliesko)"), &TZoomGroup::zoomOut);
    addButton("Zoom1", QStringLiteral("1:1"), QStringLiteral("Jeden bod obrazka na jeden bod obrazovky"),
              &TZoomGroup::actualSize);
    auto* shown = new QLabel;
    shown->setObjectName(QStringLiteral("lbl") + prefix + QStringLiteral("Zoom"));
    shown->setMinimumWidth(90);
    // Captures the two pointers by value because the lambda outlives this function. The label is
    // also the context of the connection, so the connection ends with it.
    const auto showScale = [group, shown] {
        const QString percent = QString::number(std::lround(group->shownScale() * 100)) + QStringLiteral(" %");
        shown->setText(QStringLiteral("Zoom: ") + percent +
                       (group->fitting() ? QStringLiteral(" (prisposobene)") : QString()));
    };
    QObject::connect(group, &TZoomGroup::scaleChanged, shown, showScale);
    // Called once directly, as the label would otherwise stay blank until the first scaleChanged.
    showScale();
    layout->addWidget(shown);
    return layout;
}

} // namespace vortanex
