// A scroll box holding one self-sizing image, and the conversions between gray
// matrices and the 24-bit bitmaps the window shows.
#pragma once

#include <QImage>
#include <QScrollArea>

#include "../image/uConsts.h"
#include "../io/uGrayImage.h"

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
    // A black bitmap of width x height (none at all when a side is 0).
    void setBlankBitmap(int width, int height);
    void setPixels(const TPixels& pixels);
    void refresh();
    // The picture's gray levels; an empty matrix when no picture is shown.
    [[nodiscard]] TPixels grayPixels() const { return grayFromImage(m_Bitmap); }
    [[nodiscard]] QLabel* image() const { return m_Image; }

private:
    QLabel* m_Image;
    QImage m_Bitmap;
};

} // namespace vortanex
