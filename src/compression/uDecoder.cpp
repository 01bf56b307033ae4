// The iterative decoder: the held code applied pass after pass to a black picture, in place.
#include <cmath>
#include <string>

#include "../image/uErrors.h"
#include "../image/uNumeric.h"
#include "../image/uUtils.h"
#include "uFractalCompression.h"
#include "uQuantisation.h"

namespace vortanex {

namespace {

// The rounded zoomed coordinate round(value), as an index; value is never negative here.
std::int64_t at(double value) { return static_cast<std::int64_t>(roundHalfEven(value)); }

// Mean of the 2 x 2 pixels whose top-left pixel is (x, y): the four bytes summed as
// integers and divided by 4.0, an exact multiple of 0.25.
double domainMean(const TPixels& p, std::int64_t x, std::int64_t y) {
    const int sum = p[x][y] + p[x + 1][y] + p[x][y + 1] + p[x + 1][y + 1];
    return sum / 4.0;
}

// Where sample (i, j) of a quadtree block is written: column x0 + xi*i + xj*j, row
// y0 + yi*i + yj*j, from the origin corner chosen by the isometry; `outerIsRows` says
// whether the outer loop (i) runs over the range's rows rather than its columns.
struct TIsometryWalk {
    bool outerIsRows;
    bool fromRight;   // x0 = X1 - 1 instead of X0
    bool fromBottom;  // y0 = Y1 - 1 instead of Y0
    int xi, xj, yi, yj;
};

// Isometries 0..7: identity, rotation by 90 degrees clockwise, by 180 degrees, by 90
// degrees counter-clockwise, mirror on the main diagonal, top to bottom, on the
// anti-diagonal, left to right (x to the right, y down).
constexpr TIsometryWalk IsometryWalks[8] = {
    {false, false, false, 1, 0, 0, 1},   // (X0 + i, Y0 + j)
    {true, true, false, 0, -1, 1, 0},    // (X1 - 1 - j, Y0 + i)
    {false, true, true, -1, 0, 0, -1},   // (X1 - 1 - i, Y1 - 1 - j)
    {true, false, true, 0, 1, -1, 0},    // (X0 + j, Y1 - 1 - i)
    {true, false, false, 0, 1, 1, 0},    // (X0 + j, Y0 + i)
    {false, false, true, 1, 0, 0, -1},   // (X0 + i, Y1 - 1 - j)
    {true, true, true, 0, -1, -1, 0},    // (X1 - 1 - j, Y1 - 1 - i)
    {false, true, false, -1, 0, 0, 1},   // (X1 - 1 - i, Y0 + j)
};

} // namespace

double TFractalCompression::transformValue(const TRangeBlock& block, double mean) const {
    if (!block.m_Transformation)
        throw ERangeError("the range block at (" + std::to_string(block.m_X) + ", " + std::to_string(block.m_Y) +
                          ") has no transformation");
    const TTransformation& t = *block.m_Transformation;
    // The written order of every formula is kept: (|s| + 1) * 255 * (o / 255) is not
    // (|s| + 1) * o, and the two round to different pixels.
    const double s = dequantiseScale(t.m_ScaleCode);
    const double b = dequantiseOffset(s, t.m_OffsetCode);
    double y = s * mean + b;
    if (y < 0) y = 0;
    if (y > 255) y = 255;
    return y;
}

bool TFractalCompression::decode(TPixels& pixels, std::uint8_t iterations, double zoom,
                                 const TPassCallback& afterPass) const {
    if (!(zoom > 0.0) || !std::isfinite(zoom))
        throw ERangeError("the decoding zoom " + formatGeneral(zoom) + " must be above 0");
    if (!hasRangeBlocks()) return false;
    const std::int64_t cols = roundToInt64(m_RangePool.m_Width * zoom, "decoded picture width") + 1;
    const std::int64_t rows = roundToInt64(m_RangePool.m_Height * zoom, "decoded picture height") + 1;
    TPixels p;
    setPixelsSize(p, cols, rows);

    // A block is applied only when everything it reads and writes lies in the matrix;
    // only a damaged code can fail this. Rounding is monotonic, so the last sample of
    // a loop gives its largest index.
    const auto fits = [&](std::int64_t lastColumn, std::int64_t lastRow) { return lastColumn < cols && lastRow < rows; };

    const bool quadTree = m_CompressionType == ctQuadTree;
    for (int pass = 0; pass <= iterations; ++pass) {
        for (const auto& blockPtr : m_RangePool.m_Blocks) {
            const TRangeBlock& block = *blockPtr;
            if (!block.m_Transformation) continue;
            const TTransformation& t = *block.m_Transformation;
            if (!quadTree) {
                const std::int64_t n = at(block.m_Size * zoom);
                if (n <= 0) continue;
                if (!fits(at(block.m_X * zoom + (n - 1)), at(block.m_Y * zoom + (n - 1))) ||
                    !fits(at(t.m_DomainX * zoom + 2 * (n - 1)) + 1, at(t.m_DomainY * zoom + 2 * (n - 1)) + 1))
                    continue;
                for (std::int64_t j = 0; j < n; ++j) {
                    for (std::int64_t i = 0; i < n; ++i) {
                        const double mean =
                            domainMean(p, at(t.m_DomainX * zoom + 2 * i), at(t.m_DomainY * zoom + 2 * j));
                        p[at(block.m_X * zoom + i)][at(block.m_Y * zoom + j)] =
                            static_cast<std::uint8_t>(roundHalfEven(transformValue(block, mean)));
                    }
                }
            } else {
                if (t.m_Isometry > 7) continue;
                const TIsometryWalk& w = IsometryWalks[t.m_Isometry];
                const std::int64_t x0 = at(block.m_X * zoom), y0 = at(block.m_Y * zoom);
                const std::int64_t x1 = at(block.m_X * zoom + block.m_Size * zoom);
                const std::int64_t y1 = at(block.m_Y * zoom + block.m_Size * zoom);
                const std::int64_t dx0 = at(t.m_DomainX * zoom), dy0 = at(t.m_DomainY * zoom);
                const std::int64_t outer = w.outerIsRows ? y1 - y0 : x1 - x0;
                const std::int64_t inner = w.outerIsRows ? x1 - x0 : y1 - y0;
                if (outer <= 0 || inner <= 0) continue;
                if (!fits(x1 - 1, y1 - 1) || !fits(dx0 + 2 * (outer - 1) + 1, dy0 + 2 * (inner - 1) + 1)) continue;
                const std::int64_t xs = w.fromRight ? x1 - 1 : x0;
                const std::int64_t ys = w.fromBottom ? y1 - 1 : y0;
                for (std::int64_t i = 0; i < outer; ++i) {
                    for (std::int64_t j = 0; j < inner; ++j) {
                        const double mean = domainMean(p, dx0 + 2 * i, dy0 + 2 * j);
                        p[xs + w.xi * i + w.xj * j][ys + w.yi * i + w.yj * j] =
                            static_cast<std::uint8_t>(roundHalfEven(transformValue(block, mean)));
                    }
                }
            }
        }
        if (afterPass && !afterPass(pass, p)) break;
    }
    pixels = std::move(p);
    return true;
}

} // namespace vortanex
