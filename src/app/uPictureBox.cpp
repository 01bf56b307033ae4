#include "uPictureBox.h"

#include <QLabel>
#include <QPixmap>


namespace vortanex {

QImage grayBitmap(const TPixels& pixels, int width, int height) {
    if (width <= 0 || height <= 0) return {};
    QImage bitmap(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar* line = bitmap.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t g = pixels[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
            line[3 * x] = g;
            line[3 * x + 1] = g;
            line[3 * x + 2] = g;
        }
    }
    return bitmap;
}

TPixels bitmapGray(const QImage& bitmap) {
    if (bitmap.isNull()) return {};
    const QImage rgb = bitmap.convertToFormat(QImage::Format_RGB32);
    TPixels pixels(static_cast<std::size_t>(rgb.width()), static_cast<std::size_t>(rgb.height()));
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            pixels[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = static_cast<std::uint8_t>(qBlue(line[x]));
    }
    return pixels;
}

TPictureBox::TPictureBox(const QString& boxName, const QString& imageName, QWidget* parent)
    : QScrollArea(parent), m_Image(new QLabel) {
    setObjectName(boxName);
    m_Image->setObjectName(imageName);
    m_Image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWidget(m_Image);
    setWidgetResizable(false);
    setBackgroundRole(QPalette::Window);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TPictureBox::setBitmap(QImage bitmap) {
    m_Bitmap = std::move(bitmap);
    refresh();
}

void TPictureBox::setBlankBitmap(int width, int height) {
    if (width <= 0 || height <= 0) {
        setBitmap(QImage());
        return;
    }
    QImage blank(width, height, QImage::Format_RGB32);
    blank.fill(Qt::black);
    setBitmap(std::move(blank));
}

void TPictureBox::setPixels(const TPixels& pixels) {
    setBitmap(grayBitmap(pixels, static_cast<int>(pixels.outer()), static_cast<int>(pixels.inner())));
}

void TPictureBox::refresh() {
    if (m_Bitmap.isNull()) {
        m_Image->clear();
        m_Image->resize(0, 0);
        return;
    }
    m_Image->setPixmap(QPixmap::fromImage(m_Bitmap));
    m_Image->resize(m_Bitmap.size());
}

} // namespace vortanex
