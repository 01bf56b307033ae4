#include "uPictureBox.h"

#include <QLabel>
#include <QPixmap>


namespace vortanex {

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
    setBitmap(imageFromGray(pixels, 0, 0, pixels.outer(), pixels.inner()));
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
