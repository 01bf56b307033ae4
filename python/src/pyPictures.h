// Pictures between numpy and the engine: a 2-D uint8 array (height x width, rows first, as
// numpy and every imaging library hold it) and the engine's matrix [x][y] (columns first).
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/uMatrix.h"

namespace vortanex::python {

namespace py = pybind11;

// The picture `object` holds (anything numpy.asarray makes a 2-D uint8 array of) as a
// matrix, priced against the memory budget first. A ValueError naming `what` and what was
// given (dtype, shape) for anything else, and for a side of 0 or above 65535 pixels.
TPixels toPixels(const py::handle& object, const std::string& what);

// The width x height top-left part of `pixels` as a new C-contiguous array (height, width).
py::array_t<std::uint8_t> toArray(const TPixels& pixels, std::size_t width, std::size_t height);
inline py::array_t<std::uint8_t> toArray(const TPixels& pixels) {
    return toArray(pixels, pixels.outer(), pixels.inner());
}

// dst[c * dstStride + r] = src[r * srcStride + c] for r < rows, c < cols: the one copy each
// way between the two layouts, in 16 x 16 tiles (SSE2 where there is SSE2).
void transposeBytes(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst, std::size_t dstStride,
                    std::size_t rows, std::size_t cols);

} // namespace vortanex::python
