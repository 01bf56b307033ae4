// The decoder of type 4 codes: every leaf's mean first, then the leaves' maps pass after
// pass in place, then the edge filter the code asks for (format: uFciAdaptive.cpp).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/uErrors.h"
#include "image/uMemoryBudget.h"
#include "image/uNumeric.h"
#include "uAdaptiveDecoderKernels.h"
#include "uFciAdaptive.h"
#include "uFractalCompression.h"

namespace vortanex {

namespace {

std::int64_t at(double value) { return static_cast<std::int64_t>(roundHalfEven(value)); }

// `count` bytes of `gray` from `at`: short columns (most leaves are 2 to 8 rows high) as
// two stores that overlap, not a call.
void fillGray(std::uint8_t* at, std::int64_t count, int gray) {
    const std::uint64_t word = 0x0101010101010101u * static_cast<std::uint8_t>(gray);
    const auto put = [&](std::size_t bytes) {
        std::memcpy(at, &word, bytes);
        std::memcpy(at + count - static_cast<std::int64_t>(bytes), &word, bytes);
    };
    if (count >= 16)
        std::memset(at, gray, static_cast<std::size_t>(count));
    else if (count >= 8)
        put(8);
    else if (count >= 4)
        put(4);
    else if (count >= 2)
        put(2);
    else if (count == 1)
        *at = static_cast<std::uint8_t>(gray);
}

// Every leaf's left edge (where a leaf lies left of it), then every top edge, inside the
// visible width x height: every edge between two leaves is the left or top edge of one.
void filterEdges(TPixels& p, const TAdaptiveLeafRect* leaves, std::size_t count, std::int64_t width,
                 std::int64_t height, int strength) {
    if (strength == 0) return;
    adaptiveDecoderKernels().filterEdges(p.data(), static_cast<std::int64_t>(p.inner()), leaves, count, width, height,
                                         strength);
}

} // namespace

void TFractalCompression::filterAdaptive(TPixels& pixels, double zoom, int strength) const {
    const std::int64_t width = roundToInt64(m_RangePool.m_Width * zoom, "decoded picture width");
    const std::int64_t height = roundToInt64(m_RangePool.m_Height * zoom, "decoded picture height");
    std::vector<TAdaptiveLeafRect> leaves;
    for (const auto& blockPtr : m_RangePool.m_Blocks) {
        const TRangeBlock& block = *blockPtr;
        if (!block.m_Transformation) continue;
        TAdaptiveLeafRect w;
        w.x0 = at(block.m_X * zoom);
        w.y0 = at(block.m_Y * zoom);
        w.x1 = at(block.m_X * zoom + block.m_Size * zoom);
        w.y1 = at(block.m_Y * zoom + blockHeight(block) * zoom);
        if (w.x1 > w.x0 && w.y1 > w.y0) leaves.push_back(w);
    }
    filterEdges(pixels, leaves.data(), leaves.size(), width, height, strength);
}

bool TFractalCompression::decodeAdaptive(TPixels& pixels, std::uint8_t iterations, double zoom,
                                         const TPassCallback& afterPass, bool passesRead) const {
    const std::int64_t width = roundToInt64(m_RangePool.m_Width * zoom, "decoded picture width");
    const std::int64_t height = roundToInt64(m_RangePool.m_Height * zoom, "decoded picture height");
    const std::int64_t cols = width + 1, rows = height + 1;
    // With a filter, every pass handed to a caller that reads it is a filtered copy.
    const bool showFiltered = afterPass && passesRead && m_Adaptive.filter > 0;
    const std::uint64_t copies = showFiltered ? 2 : 1;
    checkMemory(
        memoryProduct(copies, memoryProduct(static_cast<std::uint64_t>(cols), static_cast<std::uint64_t>(rows))),
        "decoding at zoom " + formatGeneral(zoom) + ": the decoded picture of " + std::to_string(width) + " x " +
            std::to_string(height) + " pixels");
    TPixels p(static_cast<std::size_t>(cols), static_cast<std::size_t>(rows));

    // Every leaf's pixels (for the start picture and the filter), and the plans of those
    // with a domain in file order (each pass applies them in place), the walks of those
    // no small kernel takes. Flat leaves are their gray from the start.
    // Both in one block of memory: a decode is repeated often (every pass the window
    // shows), and one block comes back from the allocator where several may be handed
    // back to the system and faulted in again.
    const std::size_t blocks = m_RangePool.m_Blocks.size();
    const std::unique_ptr<std::byte[]> scratch(
        new std::byte[blocks * (sizeof(TAdaptiveLeafPlan) + sizeof(TAdaptiveLeafRect))]);
    auto* const plans = reinterpret_cast<TAdaptiveLeafPlan*>(scratch.get());
    auto* const leaves = reinterpret_cast<TAdaptiveLeafRect*>(scratch.get() + blocks * sizeof(TAdaptiveLeafPlan));
    std::size_t planCount = 0, leafCount = 0;
    std::vector<TAdaptiveLeafWalk> general;
    std::uint8_t* data = p.data();
    std::int64_t largest = 0;
    // At a whole zoom every position is a whole number: no rounding to do.
    const bool whole = zoom == std::floor(zoom) && zoom < 65536.0;
    const auto z = static_cast<std::int64_t>(zoom);
    const auto scaled = [&](std::int64_t position, std::int64_t side) {
        return whole ? (position + side) * z
                     : at(static_cast<double>(position) * zoom + static_cast<double>(side) * zoom);
    };
    for (const auto& blockPtr : m_RangePool.m_Blocks) {
        const TRangeBlock& block = *blockPtr;
        if (!block.m_Transformation) continue;
        const TTransformation& t = *block.m_Transformation;
        TAdaptiveLeafWalk w;
        const std::uint16_t bw = block.m_Size, bh = blockHeight(block);
        w.x0 = scaled(block.m_X, 0);
        w.y0 = scaled(block.m_Y, 0);
        w.x1 = scaled(block.m_X, bw);
        w.y1 = scaled(block.m_Y, bh);
        if (w.x1 <= w.x0 || w.y1 <= w.y0) continue;
        w.gray = m_Adaptive.meanGray(fci4::sizeClass(bw, bh), t.m_OffsetCode);
        w.k = adaptiveContrastCode(t);
        w.shift = m_Adaptive.scaleShift;
        std::construct_at(leaves + leafCount++, TAdaptiveLeafRect{w.x0, w.y0, w.x1, w.y1});
        for (std::int64_t x = w.x0; x < w.x1; ++x) fillGray(data + x * rows + w.y0, w.y1 - w.y0, w.gray);
        if (w.k == 0 || t.m_Isometry > 7) continue;
        const TIsometryFlags f = FlagsOfIsometry[t.m_Isometry];
        w.transpose = f.transpose;
        w.flipX = f.flipX;
        w.flipY = f.flipY;
        const std::int64_t nx = w.x1 - w.x0, ny = w.y1 - w.y0;
        w.outer = f.transpose ? ny : nx;
        w.inner = f.transpose ? nx : ny;
        const std::int64_t dx0 = scaled(t.m_DomainX, 0), dy0 = scaled(t.m_DomainY, 0);
        // A damaged code, or rounding at a zoom that is not whole, may reach outside.
        if (dx0 + 2 * w.outer > cols || dy0 + 2 * w.inner > rows) continue;
        w.read = dx0 * rows + dy0;
        // Sample (i, j) goes to column a, row b of the leaf, (a, b) = (j, i) when
        // transposed, each counted from the far side when mirrored: so column a, row
        // b holds the sample (a', b') or, transposed, (b', a'), a' and b' mirrored.
        const std::int64_t ia = f.flipX ? -1 : 1, ib = f.flipY ? -1 : 1;
        const std::int64_t a0 = f.flipX ? nx - 1 : 0, b0 = f.flipY ? ny - 1 : 0;
        const std::int64_t den = 8 * w.outer * w.inner << w.shift;
        if ((den & (den - 1)) == 0) w.denShift = std::countr_zero(static_cast<std::uint64_t>(den));
        if (f.transpose) {
            w.placeBase = b0 * w.inner + a0;
            w.placeAcross = ia;
            w.placeAlong = ib * w.inner;
        } else {
            w.placeBase = a0 * w.inner + b0;
            w.placeAcross = ia * w.inner;
            w.placeAlong = ib;
        }
        const TAdaptiveLeafPlan& plan = *std::construct_at(
            plans + planCount++, adaptiveLeafPlan(w, rows, static_cast<std::int64_t>(general.size())));
        if (plan.shape != TAdaptiveLeafPlan::General) continue;
        general.push_back(w);
        largest = std::max(largest, w.outer * w.inner);
    }
    std::vector<std::int32_t> samples(static_cast<std::size_t>(largest));
    std::vector<std::uint8_t> mapped(static_cast<std::size_t>(largest));
    const TAdaptiveDecoderKernels& kernels = adaptiveDecoderKernels();
    for (int pass = 0; pass <= iterations; ++pass) {
        kernels.applyPass(data, rows, plans, planCount, general.data(), samples.data(), mapped.data());
        if (!afterPass) continue;
        // A stop after this pass leaves the same pixels either way: the pass, filtered.
        if (!showFiltered) {
            if (!afterPass(pass, p)) break;
            continue;
        }
        TPixels shown = p.copy();
        filterEdges(shown, leaves, leafCount, width, height, m_Adaptive.filter);
        if (!afterPass(pass, shown)) {
            pixels = std::move(shown);
            return true;
        }
    }
    filterEdges(p, leaves, leafCount, width, height, m_Adaptive.filter);
    pixels = std::move(p);
    return true;
}

} // namespace vortanex
