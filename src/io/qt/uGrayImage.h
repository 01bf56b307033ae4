// Conversions between gray matrices and Qt images, shared by the picture readers and the window.
#pragma once

#include <QImage>

#include <cstddef>

#include "image/uMatrix.h"

namespace vortanex {

// The gray levels of an image, [x][y]: the blue channel of every pixel. A null image
// gives an empty matrix.
TPixels grayFromImage(const QImage& image);

// A 24-bit image of the part [x0, x1) x [y0, y1) of a gray matrix, the gray level in
// blue, green and red alike; a null image when the part is empty. The caller keeps
// the part inside the matrix.
QImage imageFromGray(const TPixels& pixels, std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1);

} // namespace vortanex
