#include "uBitmapIO.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <filesystem>
#include <fstream>
#include <vector>

#include "../image/uErrors.h"
#include "uGrayImage.h"

namespace vortanex {

namespace {

QString toQString(const std::string& s) { return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size())); }

void putLE(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

} // namespace

TPixels readBitmapGray(const std::string& fileName) {
    QImageReader reader(toQString(fileName));
    // Refuse absurd sizes before the decoder allocates anything.
    const QSize announced = reader.size();
    if (announced.isValid() && (announced.width() > 65535 || announced.height() > 65535))
        throw EFileError("cannot load picture '" + fileName + "': its size " + std::to_string(announced.width()) +
                         " x " + std::to_string(announced.height()) + " exceeds 65535 pixels");
    QImage image;
    if (!reader.read(&image))
        throw EFileError("cannot load picture '" + fileName + "': " + reader.errorString().toStdString());
    const int w = image.width();
    const int h = image.height();
    if (w <= 0 || h <= 0 || w > 65535 || h > 65535)
        throw EFileError("cannot load picture '" + fileName + "': its size " + std::to_string(w) + " x " +
                         std::to_string(h) + " is outside 1..65535 pixels");
    return grayFromImage(image);
}

void writeBitmapGray(const std::string& fileName, const TPixels& pixels, std::uint32_t width,
                     std::uint32_t height) {
    if (width > pixels.outer() || height > pixels.inner())
        throw ERangeError("cannot write '" + fileName + "': the rectangle " + std::to_string(width) + " x " +
                          std::to_string(height) + " is larger than the picture");
    const std::uint32_t rowBytes = (width * 3 + 3) & ~3u;  // rows padded to 4 bytes
    const std::uint32_t imageBytes = rowBytes * height;
    std::vector<std::uint8_t> out;
    out.reserve(54 + imageBytes);
    // BITMAPFILEHEADER
    out.push_back('B');
    out.push_back('M');
    putLE(out, 54 + imageBytes, 4);
    putLE(out, 0, 4);
    putLE(out, 54, 4);
    // BITMAPINFOHEADER, bottom-up rows, 24 bits, no compression, 2835 px/m = 72 dpi
    putLE(out, 40, 4);
    putLE(out, width, 4);
    putLE(out, height, 4);
    putLE(out, 1, 2);
    putLE(out, 24, 2);
    putLE(out, 0, 4);
    putLE(out, imageBytes, 4);
    putLE(out, 2835, 4);
    putLE(out, 2835, 4);
    putLE(out, 0, 4);
    putLE(out, 0, 4);
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint32_t y = height - 1 - row;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t g = pixels[x][y];
            out.push_back(g);
            out.push_back(g);
            out.push_back(g);
        }
        for (std::uint32_t pad = width * 3; pad < rowBytes; ++pad) out.push_back(0);
    }
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    if (!file) throw EFileError("cannot create '" + fileName + "'");
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file) throw EFileError("cannot write '" + fileName + "'");
}

void writeBitmapGray(const std::string& fileName, const TPixels& pixels) {
    writeBitmapGray(fileName, pixels, static_cast<std::uint32_t>(pixels.outer()),
                    static_cast<std::uint32_t>(pixels.inner()));
}

std::int64_t fileSize(const std::string& fileName) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(fileName, ec);
    if (ec) throw EFileError("cannot read the size of '" + fileName + "': " + ec.message());
    return static_cast<std::int64_t>(size);
}

} // namespace vortanex
