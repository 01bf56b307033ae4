// The decoder of type 4 codes: every leaf's mean first, then the leaves' maps pass after
// pass in place, then the edge filter the code asks for (format: uFciAdaptive.cpp).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "image/uErrors.h"
#include "image/uMemoryBudget.h"
#include "image/uNumeric.h"
#include "uFciAdaptive.h"
#include "uFractalCompression.h"

namespace vortanex {

namespace {

std::int64_t at(double value) { return static_cast<std::int64_t>(roundHalfEven(value)); }

// One leaf at the decoded zoom: the pixels it covers, and for a leaf with a domain the
// walk of its samples over the matrix's storage (column x at x * rows).
struct TLeafWalk {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int gray = 0;
    bool mapped = false; // has a domain that fits the matrix
    int k = 0, shift = 0;
    std::int64_t outer = 0, inner = 0; // samples: i < outer, j < inner
    std::int64_t read = 0;             // top-left pixel of sample (0, 0)
    std::int64_t write = 0, writeOuter = 0, writeInner = 0;
};

// The filter across one edge: p1 p0 | q0 q1 at `at` with `step` between taps.
void filterEdge(std::uint8_t* p, std::int64_t at, std::int64_t step, int alpha, int tc) {
    const int p1 = p[at - 2 * step], p0 = p[at - step], q0 = p[at], q1 = p[at + step];
    if (std::abs(q0 - p0) >= alpha) return;
    const int delta = std::clamp((4 * (q0 - p0) + (p1 - q1) + 4) >> 3, -tc, tc);
    p[at - step] = static_cast<std::uint8_t>(std::clamp(p0 + delta, 0, 255));
    p[at] = static_cast<std::uint8_t>(std::clamp(q0 - delta, 0, 255));
}

// Every leaf's left edge (where a leaf lies left of it), then every top edge, inside the
// visible width x height: every edge between two leaves is the left or top edge of one.
void filterEdges(TPixels& p, const std::vector<TLeafWalk>& leaves, std::int64_t width, std::int64_t height,
                 int strength) {
    if (strength == 0) return;
    const auto rows = static_cast<std::int64_t>(p.inner());
    std::uint8_t* data = p.data();
    const int alpha = 4 * strength, tc = strength;
    for (const TLeafWalk& l : leaves) {
        if (l.x0 < 2 || l.x0 + 1 >= width) continue;
        for (std::int64_t y = l.y0; y < std::min(l.y1, height); ++y) filterEdge(data, l.x0 * rows + y, rows, alpha, tc);
    }
    for (const TLeafWalk& l : leaves) {
        if (l.y0 < 2 || l.y0 + 1 >= height) continue;
        for (std::int64_t x = l.x0; x < std::min(l.x1, width); ++x) filterEdge(data, x * rows + l.y0, 1, alpha, tc);
    }
}

void applyLeaf(std::uint8_t* p, std::int64_t rows, const TLeafWalk& w) {
    std::int64_t total = 0;
    for (std::int64_t i = 0; i < w.outer; ++i) {
        const std::uint8_t* c0 = p + w.read + 2 * i * rows;
        const std::uint8_t* c1 = c0 + rows;
        for (std::int64_t j = 0; j < w.inner; ++j) total += c0[2 * j] + c0[2 * j + 1] + c1[2 * j] + c1[2 * j + 1];
    }
    const TAdaptiveMap map = TAdaptiveMap::of(w.k, w.shift, w.gray, w.outer * w.inner, total);
    for (std::int64_t i = 0; i < w.outer; ++i) {
        const std::uint8_t* c0 = p + w.read + 2 * i * rows;
        const std::uint8_t* c1 = c0 + rows;
        std::uint8_t* out = p + w.write + i * w.writeOuter;
        for (std::int64_t j = 0; j < w.inner; ++j)
            out[j * w.writeInner] =
                static_cast<std::uint8_t>(map.apply(c0[2 * j] + c0[2 * j + 1] + c1[2 * j] + c1[2 * j + 1]));
    }
}

} // namespace

void TFractalCompression::filterAdaptive(TPixels& pixels, double zoom, int strength) const {
    const std::int64_t width = roundToInt64(m_RangePool.m_Width * zoom, "decoded picture width");
    const std::int64_t height = roundToInt64(m_RangePool.m_Height * zoom, "decoded picture height");
    std::vector<TLeafWalk> leaves;
    for (const auto& blockPtr : m_RangePool.m_Blocks) {
        const TRangeBlock& block = *blockPtr;
        if (!block.m_Transformation) continue;
        TLeafWalk w;
        w.x0 = at(block.m_X * zoom);
        w.y0 = at(block.m_Y * zoom);
        w.x1 = at(block.m_X * zoom + block.m_Size * zoom);
        w.y1 = at(block.m_Y * zoom + blockHeight(block) * zoom);
        if (w.x1 > w.x0 && w.y1 > w.y0) leaves.push_back(w);
    }
    filterEdges(pixels, leaves, width, height, strength);
}

bool TFractalCompression::decodeAdaptive(TPixels& pixels, std::uint8_t iterations, double zoom,
                                         const TPassCallback& afterPass) const {
    const std::int64_t width = roundToInt64(m_RangePool.m_Width * zoom, "decoded picture width");
    const std::int64_t height = roundToInt64(m_RangePool.m_Height * zoom, "decoded picture height");
    const std::int64_t cols = width + 1, rows = height + 1;
    const bool filtered = m_Adaptive.filter > 0;
    // With a filter, every pass handed to `afterPass` is a filtered copy.
    const std::uint64_t copies = afterPass && filtered ? 2 : 1;
    checkMemory(
        memoryProduct(copies, memoryProduct(static_cast<std::uint64_t>(cols), static_cast<std::uint64_t>(rows))),
        "decoding at zoom " + formatGeneral(zoom) + ": the decoded picture of " + std::to_string(width) + " x " +
            std::to_string(height) + " pixels");
    TPixels p(static_cast<std::size_t>(cols), static_cast<std::size_t>(rows));

    std::vector<TLeafWalk> leaves;
    for (const auto& blockPtr : m_RangePool.m_Blocks) {
        const TRangeBlock& block = *blockPtr;
        if (!block.m_Transformation) continue;
        const TTransformation& t = *block.m_Transformation;
        TLeafWalk w;
        const std::uint16_t bw = block.m_Size, bh = blockHeight(block);
        w.x0 = at(block.m_X * zoom);
        w.y0 = at(block.m_Y * zoom);
        w.x1 = at(block.m_X * zoom + bw * zoom);
        w.y1 = at(block.m_Y * zoom + bh * zoom);
        w.gray = m_Adaptive.meanGray(fci4::sizeClass(bw, bh), t.m_OffsetCode);
        w.k = adaptiveContrastCode(t);
        w.shift = m_Adaptive.scaleShift;
        if (w.x1 <= w.x0 || w.y1 <= w.y0) continue;
        if (w.k != 0 && t.m_Isometry <= 7) {
            const TIsometryFlags f = FlagsOfIsometry[t.m_Isometry];
            const std::int64_t nx = w.x1 - w.x0, ny = w.y1 - w.y0;
            w.outer = f.transpose ? ny : nx;
            w.inner = f.transpose ? nx : ny;
            const std::int64_t dx0 = at(t.m_DomainX * zoom), dy0 = at(t.m_DomainY * zoom);
            // A damaged code, or rounding at a zoom that is not whole, may reach outside.
            w.mapped = dx0 + 2 * w.outer <= cols && dy0 + 2 * w.inner <= rows;
            w.read = dx0 * rows + dy0;
            // Sample (i, j) goes to column a, row b of the leaf, (a, b) = (j, i) when
            // transposed, each counted from the far side when mirrored.
            const std::int64_t stepX = f.flipX ? -rows : rows, stepY = f.flipY ? -1 : 1;
            const std::int64_t startX = f.flipX ? w.x1 - 1 : w.x0, startY = f.flipY ? w.y1 - 1 : w.y0;
            w.write = startX * rows + startY;
            w.writeOuter = f.transpose ? stepY : stepX;
            w.writeInner = f.transpose ? stepX : stepY;
        }
        leaves.push_back(w);
    }

    // The start picture: every leaf's mean gray.
    std::uint8_t* data = p.data();
    for (const TLeafWalk& w : leaves)
        for (std::int64_t x = w.x0; x < w.x1; ++x)
            std::fill(data + x * rows + w.y0, data + x * rows + w.y1, static_cast<std::uint8_t>(w.gray));
    for (int pass = 0; pass <= iterations; ++pass) {
        for (const TLeafWalk& w : leaves)
            if (w.mapped) applyLeaf(data, rows, w);
        if (!afterPass) continue;
        if (!filtered) {
            if (!afterPass(pass, p)) break;
            continue;
        }
        TPixels shown = p.copy();
        filterEdges(shown, leaves, width, height, m_Adaptive.filter);
        if (!afterPass(pass, shown)) {
            pixels = std::move(shown);
            return true;
        }
    }
    filterEdges(p, leaves, width, height, m_Adaptive.filter);
    pixels = std::move(p);
    return true;
}

} // namespace vortanex
