// The iterative decoder: the held code applied pass after pass to a black picture, in place.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "image/uErrors.h"
#include "image/uMemoryBudget.h"
#include "image/uNumeric.h"
#include "image/uUtils.h"
#include "uDecoderKernels.h"
#include "uFractalCompression.h"
#include "uQuantisation.h"

namespace vortanex {

namespace {

// The rounded zoomed coordinate round(value), as an index; value is never negative here.
// Below 2^51, adding and taking away 2^52 rounds as nearbyint does, without a call.
std::int64_t at(double value) {
    if (value >= 0.0 && value < RoundingShift / 2) return static_cast<std::int64_t>(roundHalfEvenSmall(value));
    return static_cast<std::int64_t>(roundHalfEven(value));
}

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

namespace {

// One block of a pass as a walk over the matrix's storage (column x at x * rows): an
// outer and an inner loop, each advancing the top-left sample of the domain's 2 x 2
// group and the pixel written by a fixed stride. The isometry is only the choice of
// the written pixel's start and strides, so every block runs the same branch-free loop.
struct TBlockWalk {
    std::int64_t outer = 0, inner = 0;
    std::int64_t read = 0, readOuter = 0, readInner = 0;
    std::int64_t write = 0, writeOuter = 0, writeInner = 0;
    double s = 0.0, b = 0.0;  // the block's intensity map, formed once as transformValue forms it
    // A block whose domain does not overlap its range reads no pixel it writes, so its
    // samples may be formed first and written after: sample (u, v) is read at domain
    // column pair u, row pair v and written to write + u * writeU + v * writeV.
    bool independent = false;
    std::int64_t columns = 0, rowsOfSamples = 0, writeU = 0, writeV = 0;
};

// Applies an independent block: all samples into `tile`, then the tile into the
// picture along the isometry, walking the picture's columns contiguously.
void applyIndependent(std::uint8_t* p, std::int64_t rows, const TBlockWalk& w, std::uint8_t* tile,
                      const TDecoderKernels& kernels) {
    const std::int64_t nu = w.columns, nv = w.rowsOfSamples, writeU = w.writeU, writeV = w.writeV;
    std::uint8_t* const origin = p + w.write;
    const auto sampleColumns = nv % 16 == 0 && kernels.sampleColumns16 ? kernels.sampleColumns16
                               : nv % 4 == 0                        ? kernels.sampleColumns4
                                                                    : nullptr;
    if (sampleColumns) {
        // Columns written along the picture's own columns need no tile.
        if (writeV == 1 || writeV == -1) return sampleColumns(p, w.read, rows, nu, nv, w.s, w.b, origin, writeU, writeV < 0);
        sampleColumns(p, w.read, rows, nu, nv, w.s, w.b, tile, nv, false);
    } else {
        kernels.sampleTile(p, w.read, rows, nu, nv, w.s, w.b, tile);
    }
    if (writeV == 1 || writeV == -1) {
        for (std::int64_t u = 0; u < nu; ++u) {
            std::uint8_t* d = origin + u * writeU;
            const std::uint8_t* t = tile + u * nv;
            for (std::int64_t v = 0; v < nv; ++v) d[v * writeV] = t[v];
        }
    } else {
        if (nu % 4 == 0 && nv % 4 == 0 && (writeU == 1 || writeU == -1) && kernels.writeTransposed)
            return kernels.writeTransposed(tile, nu, nv, origin, writeU, writeV);
        for (std::int64_t v = 0; v < nv; ++v) {
            std::uint8_t* d = origin + v * writeV;
            for (std::int64_t u = 0; u < nu; ++u) d[u * writeU] = tile[u * nv + v];
        }
    }
}

// Blocks of fewer samples skip the tile (a range side of 4 pixels has 16).
constexpr std::int64_t MinTileSamples = 16;

// True when the 2 x 2 groups read (domain columns dx .. dx + 2 nu - 1, rows dy ..
// dy + 2 nv - 1) miss the written rectangle (columns x0 .. x1 - 1, rows y0 .. y1 - 1).
bool disjoint(std::int64_t dx, std::int64_t dy, std::int64_t nu, std::int64_t nv, std::int64_t x0, std::int64_t y0,
              std::int64_t x1, std::int64_t y1) {
    return dx + 2 * nu <= x0 || x1 <= dx || dy + 2 * nv <= y0 || y1 <= dy;
}

inline int roundGray(double y) { return static_cast<int>(roundHalfEvenSmall(y)); }

// Applies one block in its sample order; a block whose domain overlaps its range reads
// the pixels it has just written, exactly as the literal loop does.
void applyWalk(std::uint8_t* p, std::int64_t rows, const TBlockWalk& w) {
    // Locals, since every byte written could otherwise alias the walk's fields.
    const std::int64_t outer = w.outer, inner = w.inner, readInner = w.readInner, writeInner = w.writeInner;
    const double s = w.s, b = w.b;
    for (std::int64_t i = 0; i < outer; ++i) {
        std::int64_t r = w.read + i * w.readOuter;
        std::int64_t t = w.write + i * w.writeOuter;
        for (std::int64_t j = 0; j < inner; ++j, r += readInner, t += writeInner) {
            const int sum = p[r] + p[r + rows] + p[r + 1] + p[r + rows + 1];
            // The domain mean sum / 4.0 of the literal loop and the map; rounding to the
            // integers 0 and 255 commutes with transformValue's clamp to them.
            int k = roundGray(s * (sum / 4.0) + b);
            k = k < 0 ? 0 : k;
            k = k > 255 ? 255 : k;
            p[t] = static_cast<std::uint8_t>(k);
        }
    }
}

} // namespace

bool TFractalCompression::decode(TPixels& pixels, std::uint8_t iterations, double zoom,
                                 const TPassCallback& afterPass) const {
    return decodeWith(pixels, iterations, zoom, afterPass, true);
}

bool TFractalCompression::decode(TPixels& pixels, std::uint8_t iterations, double zoom,
                                 const TPassProgress& afterPass) const {
    TPassCallback each;
    if (afterPass) each = [&afterPass](int pass, const TPixels&) { return afterPass(pass); };
    return decodeWith(pixels, iterations, zoom, each, false);
}

bool TFractalCompression::decodeWith(TPixels& pixels, std::uint8_t iterations, double zoom,
                                     const TPassCallback& afterPass, bool passesRead) const {
    if (!(zoom > 0.0) || !std::isfinite(zoom))
        throw ERangeError("the decoding zoom " + formatGeneral(zoom) + " must be above 0");
    if (!hasRangeBlocks()) return false;
    if (m_CompressionType == ctAdaptive) return decodeAdaptive(pixels, iterations, zoom, afterPass, passesRead);
    const std::int64_t cols = roundToInt64(m_RangePool.m_Width * zoom, "decoded picture width") + 1;
    const std::int64_t rows = roundToInt64(m_RangePool.m_Height * zoom, "decoded picture height") + 1;
    checkMemory(memoryProduct(static_cast<std::uint64_t>(cols), static_cast<std::uint64_t>(rows)),
                "decoding at zoom " + formatGeneral(zoom) + ": the decoded picture of " + std::to_string(cols - 1) +
                    " x " + std::to_string(rows - 1) + " pixels");
    // The extra column and row may pass 65535: a 65535-pixel code must decode.
    TPixels p(static_cast<std::size_t>(cols), static_cast<std::size_t>(rows));

    // A block is applied only when everything it reads and writes lies in the matrix;
    // only a damaged code can fail this. Rounding is monotonic, so the last sample of
    // a loop gives its largest index.
    const auto fits = [&](std::int64_t lastColumn, std::int64_t lastRow) { return lastColumn < cols && lastRow < rows; };
    const auto integral = [](double v) { return v == std::floor(v); };

    // Every block's walk, worked out once for all passes. A simple block whose zoomed
    // position is not a whole number is rounded pixel by pixel (halves round to even,
    // so its pixels are not evenly spaced) and is applied by the literal loop instead.
    const bool quadTree = m_CompressionType == ctQuadTree;
    std::vector<TBlockWalk> walks;
    std::vector<const TRangeBlock*> literal;  // per walk: the block to apply literally, or none
    walks.reserve(m_RangePool.m_Blocks.size());
    for (const auto& blockPtr : m_RangePool.m_Blocks) {
        const TRangeBlock& block = *blockPtr;
        if (!block.m_Transformation) continue;
        const TTransformation& t = *block.m_Transformation;
        TBlockWalk w;
        w.s = dequantiseScale(t.m_ScaleCode);
        w.b = dequantiseOffset(w.s, t.m_OffsetCode);
        if (!quadTree) {
            const std::int64_t n = at(block.m_Size * zoom);
            if (n <= 0) continue;
            if (!fits(at(block.m_X * zoom + (n - 1)), at(block.m_Y * zoom + (n - 1))) ||
                !fits(at(t.m_DomainX * zoom + 2 * (n - 1)) + 1, at(t.m_DomainY * zoom + 2 * (n - 1)) + 1))
                continue;
            const double x = block.m_X * zoom, y = block.m_Y * zoom;
            const double dx = t.m_DomainX * zoom, dy = t.m_DomainY * zoom;
            if (!integral(x) || !integral(y) || !integral(dx) || !integral(dy)) {
                walks.push_back(w);
                literal.push_back(&block);
                continue;
            }
            // Rows outer, columns inner, as the literal loop runs.
            w.outer = w.inner = n;
            w.read = at(dx) * rows + at(dy);
            w.readOuter = 2;
            w.readInner = 2 * rows;
            w.write = at(x) * rows + at(y);
            w.writeOuter = 1;
            w.writeInner = rows;
            w.independent = disjoint(at(dx), at(dy), n, n, at(x), at(y), at(x) + n, at(y) + n);
            w.columns = w.rowsOfSamples = n;
            w.writeU = rows;
            w.writeV = 1;
        } else {
            if (t.m_Isometry > 7) continue;
            const TIsometryWalk& iw = IsometryWalks[t.m_Isometry];
            const std::int64_t x0 = at(block.m_X * zoom), y0 = at(block.m_Y * zoom);
            const std::int64_t x1 = at(block.m_X * zoom + block.m_Size * zoom);
            const std::int64_t y1 = at(block.m_Y * zoom + block.m_Size * zoom);
            const std::int64_t dx0 = at(t.m_DomainX * zoom), dy0 = at(t.m_DomainY * zoom);
            w.outer = iw.outerIsRows ? y1 - y0 : x1 - x0;
            w.inner = iw.outerIsRows ? x1 - x0 : y1 - y0;
            if (w.outer <= 0 || w.inner <= 0) continue;
            if (!fits(x1 - 1, y1 - 1) || !fits(dx0 + 2 * (w.outer - 1) + 1, dy0 + 2 * (w.inner - 1) + 1)) continue;
            const std::int64_t xs = iw.fromRight ? x1 - 1 : x0;
            const std::int64_t ys = iw.fromBottom ? y1 - 1 : y0;
            w.read = dx0 * rows + dy0;
            w.readOuter = 2 * rows;
            w.readInner = 2;
            w.write = xs * rows + ys;
            w.writeOuter = iw.xi * rows + iw.yi;
            w.writeInner = iw.xj * rows + iw.yj;
            w.independent = disjoint(dx0, dy0, w.outer, w.inner, x0, y0, x1, y1);
            w.columns = w.outer;
            w.rowsOfSamples = w.inner;
            w.writeU = w.writeOuter;
            w.writeV = w.writeInner;
        }
        walks.push_back(w);
        literal.push_back(nullptr);
    }

    std::size_t largest = 0;
    for (const TBlockWalk& w : walks)
        if (w.independent && w.columns * w.rowsOfSamples >= MinTileSamples) largest = std::max(largest, static_cast<std::size_t>(w.columns * w.rowsOfSamples));
    std::vector<std::uint8_t> tile(largest);
    const TDecoderKernels& kernels = decoderKernels();
    for (int pass = 0; pass <= iterations; ++pass) {
        for (std::size_t k = 0; k < walks.size(); ++k) {
            if (!literal[k]) {
                // Small blocks are cheaper applied directly than formed as a tile first.
                if (walks[k].independent && walks[k].columns * walks[k].rowsOfSamples >= MinTileSamples)
                    applyIndependent(p.data(), rows, walks[k], tile.data(), kernels);
                else
                    applyWalk(p.data(), rows, walks[k]);
                continue;
            }
            const TRangeBlock& block = *literal[k];
            const TTransformation& t = *block.m_Transformation;
            const std::int64_t n = at(block.m_Size * zoom);
            for (std::int64_t j = 0; j < n; ++j) {
                for (std::int64_t i = 0; i < n; ++i) {
                    const double mean = domainMean(p, at(t.m_DomainX * zoom + 2 * i), at(t.m_DomainY * zoom + 2 * j));
                    p[at(block.m_X * zoom + i)][at(block.m_Y * zoom + j)] =
                        static_cast<std::uint8_t>(roundHalfEven(transformValue(block, mean)));
                }
            }
        }
        if (afterPass && !afterPass(pass, p)) break;
    }
    pixels = std::move(p);
    return true;
}

} // namespace vortanex
