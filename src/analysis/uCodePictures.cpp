/*
 * Draws the code's block structure over a decoded picture or over a colour map of its errors. Both
 * renderers work alike: they check the sizes, ask the memory budget, build an outline mask and
 * then fill the RGB picture row by row. The mask and the lookup in blockAt both rest on
 * codedBlockRects, which turns pool blocks into pixel rectangles at the given zoom, so outlines
 * and hit tests agree. Gray pictures and masks are indexed [x][y], while the RGB picture is
 * written through scanLine(y).
 */
#include "uCodePictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "image/uErrors.h"
#include "image/uMemoryBudget.h"
#include "image/uNumeric.h"

namespace vortanex {

namespace {

// Halves go to the even neighbour: 7.5 becomes 8 and 14.5 becomes 14.
std::int64_t at(double value) { return static_cast<std::int64_t>(roundHalfEven(value)); }

TRgb grayRgb(std::uint8_t g) { return rgbColor(g, g, g); }

// Mix `weight` of colour b into colour a.
TRgb blend(TRgb a, TRgb b, double weight) {
    // Weight 0 keeps a and weight 1 gives b. With weight 0.2, a channel of 100 mixed towards 255
    // becomes 131.
    const auto mix = [&](int ca, int cb) { return static_cast<int>(std::lround(ca + (cb - ca) * weight)); };
    return rgbColor(mix(redOf(a), redOf(b)), mix(greenOf(a), greenOf(b)), mix(blueOf(a), blueOf(b)));
}

// Share of white laid over the error map's outlines: enough to see the blocks, little
// enough to read the errors beneath.
constexpr double FaintOutline = 0.2;

} // namespace

std::vector<TBlockRect> codedBlockRects(const TFractalCompression& code, double zoom) {
    std::vector<TBlockRect> rects;
    // Quadtree and type 4 blocks cover round(x zoom) .. round(x zoom + width zoom) - 1.
    const bool quadTree = code.m_CompressionType == ctQuadTree || code.m_CompressionType == ctAdaptive;
    std::int32_t index = 0;
    for (const auto& block : code.m_RangePool.m_Blocks) {
        // The index is taken before the skip, so it counts blocks without a transformation too and
        // stays a position in the pool.
        const std::int32_t i = index++;
        if (!block->m_Transformation) continue;
        TBlockRect r;
        r.index = i;
        r.x0 = at(block->m_X * zoom);
        r.y0 = at(block->m_Y * zoom);
        if (quadTree) {
            // The far edge is rounded from the unrounded sum, so it equals the start of the next
            // block and leaves neither gap nor overlap. At zoom 1.5 a block at 5 with side 5
            // covers 8 .. 14, and its neighbour at 10 starts at 15. Adding a rounded side of 8 to
            // the start would give 16.
            r.x1 = at(block->m_X * zoom + block->m_Size * zoom);
            r.y1 = at(block->m_Y * zoom + blockHeight(*block) * zoom);
        } else {
            // The simple path writes round(x * zoom + i) for i < round(side * zoom).
            const std::int64_t n = at(block->m_Size * zoom);
            if (n <= 0) continue;
            // The last column written is the one for i = n - 1, and the added 1 turns it into an
            // exclusive end. At zoom 1.5 a block at 4 with side 4 has n = 6, starts at 6 and ends
            // before 12.
            r.x1 = at(block->m_X * zoom + static_cast<double>(n - 1)) + 1;
            r.y1 = at(block->m_Y * zoom + static_cast<double>(n - 1)) + 1;
        }
        // At small zooms a block can round to no pixels at all; it is dropped here, so callers can
        // rely on at least one column and one row.
        if (r.x1 > r.x0 && r.y1 > r.y0) rects.push_back(r);
    }
    return rects;
}

std::uint64_t codePictureMemory(std::uint64_t width, std::uint64_t height, std::uint64_t codedBlocks) {
    const std::uint64_t pixels = memoryProduct(width, height);
    return memorySum(memoryProduct(pixels, sizeof(std::uint8_t) + sizeof(TRgb)),
                     memoryProduct(codedBlocks, sizeof(TBlockRect)));
}

namespace {

void checkCodePictureMemory(const TFractalCompression& code, std::size_t width, std::size_t height,
                            const std::string& what) {
    checkMemory(codePictureMemory(width, height, static_cast<std::uint64_t>(code.m_RangePool.codedCount())),
                what + " of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
}

} // namespace

// The rectangles are rebuilt on each call, so the cost grows with the number of blocks. If
// rectangles overlap, the first in list order wins.
std::int32_t blockAt(const TFractalCompression& code, double zoom, std::int64_t x, std::int64_t y) {
    for (const TBlockRect& r : codedBlockRects(code, zoom))
        if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) return r.index;
    return -1;
}

TPixels partitionMask(const TFractalCompression& code, double zoom, std::size_t width, std::size_t height) {
    TPixels mask(width, height);
    const auto w = static_cast<std::int64_t>(width);
    const auto h = static_cast<std::int64_t>(height);
    if (w == 0 || h == 0) return mask;
    // Clips single pixels, so rectangles reaching beyond the picture can be walked without further
    // checks.
    const auto mark = [&](std::int64_t x, std::int64_t y) {
        if (x >= 0 && x < w && y >= 0 && y < h) mask[x][y] = 1;
    };
    for (const TBlockRect& r : codedBlockRects(code, zoom)) {
        // In a picture 64 wide, a block over columns 0 .. 31 marks columns 0 and 32, and its
        // neighbour over 32 .. 63 marks 32 and 63, because column 64 does not exist.
        const std::int64_t right = r.x1 < w ? r.x1 : r.x1 - 1;
        const std::int64_t bottom = r.y1 < h ? r.y1 : r.y1 - 1;
        for (std::int64_t x = r.x0; x <= right; ++x) {
            mark(x, r.y0);
            mark(x, bottom);
        }
        for (std::int64_t y = r.y0; y <= bottom; ++y) {
            mark(r.x0, y);
            mark(right, y);
        }
    }
    return mask;
}

TRgbPicture renderPartition(const TPixels& picture, std::size_t width, std::size_t height,
                            const TFractalCompression& code, double zoom, TRgb color) {
    if (picture.outer() < width || picture.inner() < height)
        throw ERangeError("the picture of " + std::to_string(picture.outer()) + " x " +
                          std::to_string(picture.inner()) + " pixels is smaller than the partition's " +
                          std::to_string(width) + " x " + std::to_string(height));
    // The check precedes both the mask and the colour picture, the two large allocations.
    checkCodePictureMemory(code, width, height, "the partition picture");
    const TPixels mask = partitionMask(code, zoom, width, height);
    TRgbPicture image(static_cast<int>(width), static_cast<int>(height));
    for (std::size_t y = 0; y < height; ++y) {
        TRgb* row = image.scanLine(static_cast<int>(y));
        for (std::size_t x = 0; x < width; ++x) row[x] = mask[x][y] ? color : grayRgb(picture[x][y]);
    }
    return image;
}

TRgb errorColor(double t) {
    // Anchors of a perceptual map (near black, purple, red, orange, pale yellow) whose
    // lightness rises evenly, so a brighter pixel always means a larger error.
    struct TAnchor {
        double t;
        int r, g, b;
    };
    static constexpr TAnchor Anchors[] = {
        {0.0, 0, 0, 4}, {0.25, 87, 16, 110}, {0.5, 188, 55, 84}, {0.75, 249, 142, 9}, {1.0, 252, 255, 164},
    };
    // Written as a negation so that NaN also ends up at 0; a plain t < 0.0 would let it through.
    if (!(t > 0.0)) t = 0.0;
    if (t > 1.0) t = 1.0;
    std::size_t k = 1;
    while (k + 1 < std::size(Anchors) && t > Anchors[k].t) ++k;
    // k is the upper anchor of the segment holding t. For t = 0.6 the search stops at k = 3, so
    // the colour lies between the anchors 0.5 and 0.75 with f = 0.4, which gives (212, 90, 54).
    const TAnchor& a = Anchors[k - 1];
    const TAnchor& b = Anchors[k];
    const double f = (t - a.t) / (b.t - a.t);
    const auto mix = [&](int ca, int cb) { return static_cast<int>(std::lround(ca + (cb - ca) * f)); };
    return rgbColor(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
}

TErrorMap renderErrorMap(const TPixels& picture, const TPixels& source, const TFractalCompression& code, double zoom) {
    const std::size_t width = source.outer();
    const std::size_t height = source.inner();
    if (picture.outer() < width || picture.inner() < height)
        throw ERangeError("the source picture is " + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels, larger than the decoded picture");
    checkCodePictureMemory(code, width, height, "the error map");
    TErrorMap map;
    int maxError = 0;
    // The largest error has to be known before any pixel can be coloured, so the pictures are
    // compared once here and again while drawing.
    for (std::size_t x = 0; x < width; ++x)
        for (std::size_t y = 0; y < height; ++y)
            maxError = std::max(maxError, std::abs(int{picture[x][y]} - int{source[x][y]}));
    map.legend = {0, maxError};
    // Identical pictures have a largest error of 0; dividing by at least 1 then gives t = 0
    // everywhere instead of 0 / 0. With a largest error of 20, an error of 5 is drawn at t = 0.25,
    // so the same colour can mean different errors in two maps and the legend is needed to compare
    // them.
    const double scale = std::max(maxError, 1);
    const TPixels mask = partitionMask(code, zoom, width, height);
    map.image = TRgbPicture(static_cast<int>(width), static_cast<int>(height));
    for (std::size_t y = 0; y < height; ++y) {
        TRgb* row = map.image.scanLine(static_cast<int>(y));
        for (std::size_t x = 0; x < width; ++x) {
            const TRgb c = errorColor(std::abs(int{picture[x][y]} - int{source[x][y]}) / scale);
            // Outline pixels come out lighter than their error alone would make them, so their
            // colour should not be read against the legend.
            row[x] = mask[x][y] ? blend(c, rgbColor(255, 255, 255), FaintOutline) : c;
        }
    }
    return map;
}

} // namespace vortanex
