/*
 * Copies gray levels between Qt's row-by-row images and matrices indexed column first, so both
 * directions walk the image by rows and swap the indices.
 */
#include "uGrayImage.h"

namespace vortanex {

TPixels grayFromImage(const QImage& image) {
    if (image.isNull()) return {};
    // The loop below reads rows as QRgb, which needs one of these 32-bit layouts.
    const QImage rgb = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                           ? image
                           : image.convertToFormat(QImage::Format_RGB32);
    const auto width = static_cast<std::size_t>(rgb.width());
    const auto height = static_cast<std::size_t>(rgb.height());
    TPixels pixels(width, height);
    for (std::size_t y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(static_cast<int>(y)));
        for (std::size_t x = 0; x < width; ++x) pixels[x][y] = static_cast<std::uint8_t>(qBlue(line[x]));
    }
    return pixels;
}

QImage imageFromGray(const TPixels& pixels, std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1) {
    // Tested before the unsigned subtractions, which would wrap for a reversed range.
    if (x1 <= x0 || y1 <= y0) return {};
    QImage image(static_cast<int>(x1 - x0), static_cast<int>(y1 - y0), QImage::Format_RGB888);
    for (std::size_t y = y0; y < y1; ++y) {
        // Qt pads rows to 4 bytes (5 pixels take 16, not 15), so each row's start is asked for.
        uchar* line = image.scanLine(static_cast<int>(y - y0));
        for (std::size_t x = x0; x < x1; ++x) {
            const std::uint8_t g = pixels[x][y];
            uchar* pixel = line + 3 * (x - x0);
            pixel[0] = g;
            pixel[1] = g;
            pixel[2] = g;
        }
    }
    return image;
}

} // namespace vortanex
