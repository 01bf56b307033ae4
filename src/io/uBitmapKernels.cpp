#include "uBitmapKernels.h"

namespace vortanex {

namespace bitmapkernels {

// One bitmap row of gray triples from `width` gray bytes.
void grayToTriplesPlain(const std::uint8_t* g, std::size_t width, std::uint8_t* o) {
    for (std::size_t x = 0; x < width; ++x, o += 3) o[0] = o[1] = o[2] = g[x];
}

// Rows y0 + rows - 1 down to y0 of the picture's first `width` columns, as rows of `out`
// (the top one first), `stride` bytes apart.
void columnsToRowsPlain(const TPixels& pixels, std::size_t width, std::size_t y0, std::size_t rows, std::uint8_t* out,
                        std::size_t stride, std::size_t fromColumn) {
    for (std::size_t x = fromColumn; x < width; ++x) {
        const std::uint8_t* in = pixels[x] + y0 + rows - 1;
        std::uint8_t* g = out + x;
        for (std::size_t r = 0; r < rows; ++r) g[r * stride] = in[-static_cast<std::ptrdiff_t>(r)];
    }
}

} // namespace bitmapkernels

namespace {

void columnsToRowsFromFirst(const TPixels& pixels, std::size_t width, std::size_t y0, std::size_t rows,
                            std::uint8_t* out, std::size_t stride) {
    bitmapkernels::columnsToRowsPlain(pixels, width, y0, rows, out, stride);
}

constexpr TBitmapKernels BitmapKernelTables[3] = {
    {columnsToRowsFromFirst, bitmapkernels::grayToTriplesPlain},
#if VORTANEX_X86_KERNELS
    {bitmapkernels::columnsToRowsAvx2, bitmapkernels::grayToTriplesAvx2},
    {bitmapkernels::columnsToRowsAvx2, bitmapkernels::grayToTriplesAvx2},
#else
    {columnsToRowsFromFirst, bitmapkernels::grayToTriplesPlain},
    {columnsToRowsFromFirst, bitmapkernels::grayToTriplesPlain},
#endif
};

} // namespace

const TBitmapKernels& bitmapKernels(TSimdLevel level) { return kernelTableFor(BitmapKernelTables, level); }

} // namespace vortanex
