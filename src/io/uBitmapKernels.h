// The kernels of the bitmap writer: the column-major picture turned into bottom-up rows,
// and gray bytes into triples. One table per instruction set (see uSimd.h): the plain
// kernels in uBitmapKernels.cpp, the AVX2 ones in uBitmapKernelsAvx2.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/uMatrix.h"
#include "image/uSimd.h"

namespace vortanex {

struct TBitmapKernels {
    // Rows y0 + rows - 1 down to y0 of the picture's first `width` columns, as rows of
    // `out` (the top one first), `stride` bytes apart.
    void (*columnsToRows)(const TPixels& pixels, std::size_t width, std::size_t y0, std::size_t rows, std::uint8_t* out,
                          std::size_t stride);
    // One bitmap row of gray triples from `width` gray bytes.
    void (*grayToTriples)(const std::uint8_t* g, std::size_t width, std::uint8_t* o);
};

// The table for `level`, and for the level simdLevel() gives.
const TBitmapKernels& bitmapKernels(TSimdLevel level);
inline const TBitmapKernels& bitmapKernels() { return bitmapKernels(simdLevel()); }

namespace bitmapkernels {
// The plain kernels (uBitmapKernels.cpp), which the wider ones use for their edges;
// columnsToRowsPlain starts at column fromColumn.
void columnsToRowsPlain(const TPixels& pixels, std::size_t width, std::size_t y0, std::size_t rows, std::uint8_t* out,
                        std::size_t stride, std::size_t fromColumn = 0);
void grayToTriplesPlain(const std::uint8_t* g, std::size_t width, std::uint8_t* o);
// Built for AVX2 in uBitmapKernelsAvx2.cpp.
void columnsToRowsAvx2(const TPixels& pixels, std::size_t width, std::size_t y0, std::size_t rows, std::uint8_t* out,
                       std::size_t stride);
void grayToTriplesAvx2(const std::uint8_t* g, std::size_t width, std::uint8_t* o);
} // namespace bitmapkernels

} // namespace vortanex
