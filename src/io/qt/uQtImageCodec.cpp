#include "uQtImageCodec.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <algorithm>
#include <limits>

#include "uGrayImage.h"

namespace vortanex {

namespace {

QString toQString(const char* s) { return QString::fromLocal8Bit(s); }

// Qt's SVG reader lays out text through the font database, which only a GUI application
// sets up: without one, a picture with text aborts the process. Such pictures are read
// only where one exists (the window); elsewhere they are refused before Qt parses them.
bool refusedWithoutGui(QImageReader& reader, std::string* error) {
    const QByteArray format = reader.format();
    if (format != "svg" && format != "svgz") return false;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) return false;
    if (error != nullptr)
        *error = "SVG pictures are not read here (their text needs the window's fonts); "
                 "convert it to PNG, BMP or JPEG";
    return true;
}

bool announcedSize(const char* fileName, std::int64_t* width, std::int64_t* height) {
    QImageReader reader(toQString(fileName));
    if (refusedWithoutGui(reader, nullptr)) return false;
    const QSize size = reader.size();
    if (!size.isValid()) return false;
    *width = size.width();
    *height = size.height();
    return true;
}

bool readGray(const char* fileName, std::uint64_t limitMB, TPixels* pixels, std::string* error) {
    QImageReader::setAllocationLimit(
        static_cast<int>(std::clamp<std::uint64_t>(limitMB, 1, std::numeric_limits<int>::max())));
    QImageReader reader(toQString(fileName));
    if (refusedWithoutGui(reader, error)) return false;
    QImage image;
    if (!reader.read(&image)) {
        *error = reader.errorString().toStdString();
        return false;
    }
    *pixels = grayFromImage(image);
    return true;
}

bool writePng(const TRgbPicture* picture, std::string* bytes) {
    const QImage image(reinterpret_cast<const uchar*>(picture->scanLine(0)), picture->width(), picture->height(),
                       static_cast<qsizetype>(picture->width()) * 4, QImage::Format_RGB32);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return false;
    bytes->assign(data.constData(), static_cast<std::size_t>(data.size()));
    return true;
}

} // namespace

const TImageCodec& qtImageCodec() {
    static const TImageCodec codec{announcedSize, readGray, writePng};
    return codec;
}

} // namespace vortanex
