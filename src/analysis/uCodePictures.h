// Pictures of the code: the range-block partition drawn over a decoded picture and the
// per-pixel error against the source as a colour map. Both are plain RGB pictures, so
// the window shows them and the command line saves them as PNG.
#pragma once

#include <cstdint>
#include <vector>

#include "compression/uFractalCompression.h"
#include "image/uMatrix.h"
#include "image/uRgbPicture.h"

namespace vortanex {

// The area a coded range block covers in a picture decoded at `zoom`: columns x0 .. x1 - 1
// and rows y0 .. y1 - 1, rounded exactly as the decoder rounds them.
struct TBlockRect {
    std::int32_t index = 0; // position in the range pool's list
    std::int64_t x0 = 0;
    std::int64_t y0 = 0;
    std::int64_t x1 = 0;
    std::int64_t y1 = 0;
};

// What drawing one picture of the code at width x height costs: its mask, its colour
// picture and the rectangles of `codedBlocks` blocks. renderPartition and renderErrorMap
// refuse (EMemoryError) a picture the memory budget cannot hold before drawing it.
std::uint64_t codePictureMemory(std::uint64_t width, std::uint64_t height, std::uint64_t codedBlocks);

// Every block with a transformation, in list order, at `zoom`.
std::vector<TBlockRect> codedBlockRects(const TFractalCompression& code, double zoom);

// Index of the coded block covering pixel (x, y) of a picture decoded at `zoom`, or -1.
std::int32_t blockAt(const TFractalCompression& code, double zoom, std::int64_t x, std::int64_t y);

// The outline pixels of the partition in a width x height picture: each coded block
// marks its top row and left column, and its bottom and right edges on the first row
// and column past it (its neighbour's top and left), or on its own last row and column
// where that lies outside the picture. So adjacent blocks share one 1-pixel line.
// Returned as a mask [x][y], 1 on a line.
TPixels partitionMask(const TFractalCompression& code, double zoom, std::size_t width, std::size_t height);

// The partition colour: a saturated red that stands out on any gray level.
inline constexpr TRgb PartitionColor = rgbColor(255, 40, 40);

// The gray picture (its width x height top-left part, the decoder's matrix may be one
// larger) with the outlines of every coded block drawn over it in `color`.
TRgbPicture renderPartition(const TPixels& picture, std::size_t width, std::size_t height,
                            const TFractalCompression& code, double zoom, TRgb color = PartitionColor);

// Range of the error map's legend: absolute errors from 0 (black) to `maxError` (yellow).
struct TErrorMapLegend {
    int minError = 0;
    int maxError = 0; // the largest absolute error of the picture; the colours span 0 .. max(1, it)
};

struct TErrorMap {
    TRgbPicture image;
    TErrorMapLegend legend;
};

// The perceptual colour of t in 0..1: black through purple, red and orange to yellow,
// rising steadily in lightness.
TRgb errorColor(double t);

// Each pixel's absolute error |picture - source| as a colour (errorColor of error / max),
// with the coded blocks' outlines blended faintly on top. `picture` may be larger than
// `source` (the decoder's extra column and row); only the source's size is drawn.
TErrorMap renderErrorMap(const TPixels& picture, const TPixels& source, const TFractalCompression& code, double zoom);

} // namespace vortanex
