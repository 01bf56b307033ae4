// Picture views made for study: the image inside a picture box painted at any scale
// (nearest-neighbour pixels when magnified) with outlines over it, and the group that
// zooms and pans the views of one page together.
#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <QCoreApplication>

#include <vector>

class QComboBox;
class QHBoxLayout;
class QPushButton;

namespace vortanex {

class TPictureBox;

// A rectangle outlined over a picture, in the picture's own pixels.
struct TOutline {
    QRect rect;
    QColor color;
    int width = 1; // screen pixels, whatever the scale
};

// A picture as a view shows it: the picture and its reductions by halves (down to 64
// pixels), so that a view drawn at any reduction reads at most four picture pixels per
// screen pixel. Prepared on any thread (a large decode prepares it off the window's).
struct TShownPicture {
    QImage picture;
    std::vector<QImage> halves;       // halves[k] is the picture reduced by 2^(k + 1)
    qint64 key = 0;                   // the cacheKey of the picture it was prepared from
    const void* preparedOn = nullptr; // the thread that prepared it (a large decode's is not the window's)

    static TShownPicture prepare(QImage picture);
};

// The image of a picture box: its size is the picture's size times the scale.
class TZoomImage : public QLabel {
    Q_OBJECT

public:
    explicit TZoomImage(QWidget* parent = nullptr) : QLabel(parent) {}

    void setPicture(TShownPicture picture, double scale);
    void setScale(double scale);
    [[nodiscard]] double scale() const { return m_Scale; }
    // The picture the view draws from at the current scale: the full picture when
    // magnified, else the smallest reduction still at least as large as what is shown.
    [[nodiscard]] const QImage& drawnFrom() const;
    [[nodiscard]] const TShownPicture& shown() const { return m_Shown; }
    void setOutlines(std::vector<TOutline> outlines);
    [[nodiscard]] const std::vector<TOutline>& outlines() const { return m_Outlines; }
    // The picture pixel under a point of this widget (may lie outside the picture).
    [[nodiscard]] QPoint pictureAt(QPoint widgetPoint) const;
    // The point of this widget where the picture pixel's top-left corner lands.
    [[nodiscard]] QPoint widgetAt(QPoint picturePixel) const;

signals:
    // A left click on a picture pixel.
    void pixelClicked(QPoint pixel);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    TShownPicture m_Shown;
    double m_Scale = 1.0;
    std::vector<TOutline> m_Outlines;
};

// Zooms the picture boxes of one page together and keeps them panned to the same place of
// the picture (in the coordinates of the pictures they show, through each box's content
// zoom: a result decoded at zoom 8 scrolls to the place of the original it shows).
// Fit (the default) scales every picture into its pane: whole magnifications only, so
// pixels stay square; reductions as needed.
class TZoomGroup : public QObject {
    Q_OBJECT

public:
    explicit TZoomGroup(QObject* parent = nullptr) : QObject(parent) {}

    void add(TPictureBox* box);
    [[nodiscard]] bool fitting() const { return m_Fit; }
    // The scale of a fixed zoom (1 = one screen pixel per picture pixel).
    [[nodiscard]] double fixedScale() const { return m_Scale; }

    void fit();
    void actualSize();
    void zoomIn();
    void zoomOut();
    void setScale(double scale);
    // The scale the group's boxes show now (the first box's, when fitting).
    [[nodiscard]] double shownScale() const;
    // "Zoom: 200 %" for a fixed zoom, "Zoom: prisposobene" when fitting (each pane's own
    // scale is on its caption).
    [[nodiscard]] QString caption() const;

    // The next scale of the zoom ladder above or below `scale`.
    static double nextScale(double scale, int direction);

signals:
    void scaleChanged();

private:
    void apply();
    void follow(TPictureBox* source, Qt::Orientation orientation);

    std::vector<QPointer<TPictureBox>> m_Boxes;
    bool m_Fit = true;
    double m_Scale = 1.0;
    bool m_Following = false;
};

// A row of zoom buttons for one page ("Prisposobit", "+", "-", "1:1" and the shown
// zoom), named btn<prefix>ZoomFit, btn<prefix>ZoomIn, btn<prefix>ZoomOut,
// btn<prefix>Zoom1 and lbl<prefix>Zoom; the page adds its own controls to the row.
QHBoxLayout* makeZoomBar(QWidget* bar, const QString& prefix, TZoomGroup* group);

} // namespace vortanex
