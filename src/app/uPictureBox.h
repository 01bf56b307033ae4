// A scroll box holding one picture view, and the conversions between gray matrices and
// the 24-bit bitmaps the window shows. The view fits the picture into the pane or shows
// it at a chosen scale; the box's zoom group keeps it in step with its page's other views.
#pragma once

#include <QImage>
#include <QScrollArea>

#include <vector>

#include "image/uMatrix.h"
#include "io/qt/uGrayImage.h"
#include "uZoomView.h"

class QLabel;

namespace vortanex {

class TPictureBox : public QScrollArea {
    Q_OBJECT

public:
    // `boxName` names the scroll box, `imageName` the image inside it.
    TPictureBox(const QString& boxName, const QString& imageName, QWidget* parent = nullptr);

    // The bitmap shown; a canvas edited in place is shown again by refresh().
    [[nodiscard]] const QImage& bitmap() const { return m_Bitmap; }
    QImage& canvas() { return m_Bitmap; }
    void setBitmap(QImage bitmap);
    // A bitmap with its shown form prepared already (off the window's thread).
    void setPreparedBitmap(TShownPicture prepared);
    // A black bitmap of width x height (none at all when a side is 0).
    void setBlankBitmap(int width, int height);
    void setPixels(const TPixels& pixels);
    void refresh();
    // The picture's gray levels; an empty matrix when no picture is shown.
    [[nodiscard]] TPixels grayPixels() const { return grayFromImage(m_Bitmap); }
    [[nodiscard]] QLabel* image() const { return m_Image; }
    [[nodiscard]] TZoomImage* zoomImage() const { return m_Image; }

    // --- how the picture is shown (the bitmap itself never changes) ---

    // Fit into the pane, or a fixed scale (1 = one screen pixel per picture pixel).
    void setFit();
    void setScale(double scale);
    [[nodiscard]] double scale() const { return m_Image->scale(); }
    // The scale that fits the picture into the pane now; 1 before the box was first shown.
    [[nodiscard]] double fitScale() const;
    // A picture of the bitmap's size shown instead of it (the error map over a result); a
    // null image shows the bitmap again. The bitmap itself stays.
    void setDisplayOverride(QImage picture);
    // Differences from mid-gray shown `factor` times larger (1 = as they are).
    void setAmplification(int factor);
    [[nodiscard]] int amplification() const { return m_Amplification; }
    void setOutlines(std::vector<TOutline> outlines) { m_Image->setOutlines(std::move(outlines)); }

    // Bitmap pixels per pixel of the picture the page's views share (a result decoded at
    // zoom 8 has 8), so the views pan to the same place.
    void setContentZoom(double zoom) { m_ContentZoom = zoom > 0.0 ? zoom : 1.0; }
    [[nodiscard]] double contentZoom() const { return m_ContentZoom; }
    // The pane's caption above the picture: the picture's name (a file name), its size and
    // the scale shown; empty without a picture.
    void setCaptionLabel(QLabel* label);
    void setSourceName(const QString& name);
    [[nodiscard]] const QString& sourceName() const { return m_SourceName; }
    void updateCaption();
signals:
    // Ctrl + wheel over the box: +1 to zoom in, -1 to zoom out.
    void zoomRequested(int direction);
    // The scale shown changed (a zoom, or a fitted pane that was resized).
    void scaleShown();
    // A file was dropped on the pane (its page decides what to do with it).
    void fileDropped(const QString& name);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    [[nodiscard]] qint64 shownKey() const;

    TZoomImage* m_Image;
    QImage m_Bitmap;
    QImage m_Override;
    qint64 m_ShownKey = 0; // the bitmap's cacheKey (and amplification) the view was prepared from
    double m_ContentZoom = 1.0;
    QLabel* m_Caption = nullptr;
    QString m_SourceName;
    bool m_Fit = true;
    double m_Scale = 1.0;
    int m_Amplification = 1;
    // A pane gets its size once shown; until then (and in renders of a hidden window) a
    // fitted picture shows at 1:1.
    bool m_Shown = false;
};

// The gray picture with every level's distance from 128 multiplied by `factor`, clamped to 0..255.
QImage amplifiedAroundMidGray(const QImage& picture, int factor);

} // namespace vortanex
