// The loops of the type 4 decoder's passes, compiled once per instruction set (see
// uAdaptiveDecoderKernels.h). Internal linkage: each kernel file keeps its own copy.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "uAdaptiveDecoderKernels.h"
#include "uFciAdaptive.h"

namespace vortanex::adaptivedecoder {

namespace {

// Leaves of up to this many samples with a power-of-two count take the fast path: every
// numerator of their map fits 32 bits.
constexpr std::int64_t FastSamples = 4096;

// Places the mapped samples m: column a, row b of the leaf takes sample
// placeBase + a placeAcross + b placeAlong. H: the leaf's height when known (a column of
// a few bytes copied in place, not by a call).
template <std::int64_t H = 0>
void place(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafWalk& w, const std::uint8_t* m) {
    const std::int64_t along = w.placeAlong, height = H != 0 ? H : w.y1 - w.y0;
    for (std::int64_t a = 0; a < w.x1 - w.x0; ++a) {
        std::uint8_t* dst = p + (w.x0 + a) * rows + w.y0;
        const std::uint8_t* src = m + w.placeBase + a * w.placeAcross;
        if (along == 1 && H == 0) {
            std::copy(src, src + height, dst);
        } else {
            for (std::int64_t b = 0; b < height; ++b) dst[b] = src[b * along];
        }
    }
}

// The fast path of a leaf of NU x NV samples (0: as the walk says): sums, map by shift.
template <std::int64_t NU, std::int64_t NV>
void applyFast(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafWalk& w, std::int32_t* s4, std::uint8_t* m) {
    const std::int64_t nu = NU != 0 ? NU : w.outer, nv = NV != 0 ? NV : w.inner;
    std::int32_t total = 0;
    for (std::int64_t i = 0; i < nu; ++i) {
        const std::uint8_t* c0 = p + w.read + 2 * i * rows;
        const std::uint8_t* c1 = c0 + rows;
        std::int32_t* out = s4 + i * nv;
        for (std::int64_t j = 0; j < nv; ++j) {
            const std::int32_t v = c0[2 * j] + c0[2 * j + 1] + c1[2 * j] + c1[2 * j + 1];
            out[j] = v;
            total += v;
        }
    }
    // The map of TAdaptiveMap in 32 bits: gray + ((a s4 + b) >> shift).
    const std::int32_t a = 2 * w.k * static_cast<std::int32_t>(nu * nv);
    const std::int32_t b = (4 * static_cast<std::int32_t>(nu * nv) << w.shift) - 2 * w.k * total;
    const int shift = w.denShift;
    const std::int32_t gray = w.gray;
    for (std::int64_t k = 0; k < nu * nv; ++k) {
        const std::int32_t v = gray + ((a * s4[k] + b) >> shift);
        m[k] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    // The leaf's height: its samples' columns, or rows when transposed (NU = NV then).
    place<NU == NV ? NV : 0>(p, rows, w, m);
}

// Any other leaf: sums, then the map with 64-bit numerators (by shift or division).
void applyLeaf(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafWalk& w, std::int32_t* s4, std::uint8_t* m) {
    const std::int64_t n = w.outer * w.inner;
    std::int64_t total = 0;
    for (std::int64_t i = 0; i < w.outer; ++i) {
        const std::uint8_t* c0 = p + w.read + 2 * i * rows;
        const std::uint8_t* c1 = c0 + rows;
        std::int32_t* out = s4 + i * w.inner;
        std::int32_t sum = 0;
        for (std::int64_t j = 0; j < w.inner; ++j) {
            const int v = c0[2 * j] + c0[2 * j + 1] + c1[2 * j] + c1[2 * j + 1];
            out[j] = v;
            sum += v;
        }
        total += sum;
    }
    const TAdaptiveMap map = TAdaptiveMap::of(w.k, w.shift, w.gray, n, total);
    if (w.denShift >= 0) {
        for (std::int64_t k = 0; k < n; ++k) {
            const std::int64_t v = map.gray + ((map.a * s4[k] + map.b) >> w.denShift);
            m[k] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    } else {
        for (std::int64_t k = 0; k < n; ++k) m[k] = static_cast<std::uint8_t>(map.apply(s4[k]));
    }
    place(p, rows, w, m);
}

void apply(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafWalk& w, std::int32_t* s4, std::uint8_t* m) {
    if (w.denShift < 0 || w.outer * w.inner > FastSamples) return applyLeaf(p, rows, w, s4, m);
    switch (w.outer * 16 + w.inner) {
        case 2 * 16 + 2:
            return applyFast<2, 2>(p, rows, w, s4, m);
        case 2 * 16 + 4:
            return applyFast<2, 4>(p, rows, w, s4, m);
        case 4 * 16 + 2:
            return applyFast<4, 2>(p, rows, w, s4, m);
        case 4 * 16 + 4:
            return applyFast<4, 4>(p, rows, w, s4, m);
        case 4 * 16 + 8:
            return applyFast<4, 8>(p, rows, w, s4, m);
        case 8 * 16 + 4:
            return applyFast<8, 4>(p, rows, w, s4, m);
        case 8 * 16 + 8:
            return applyFast<8, 8>(p, rows, w, s4, m);
        default:
            return applyFast<0, 0>(p, rows, w, s4, m);
    }
}

// The filter across p1 p0 | q0 q1 where |q0 - p0| < 4 strength: p0 and q0 move by the
// clamped delta, d = clamp((4 (q0 - p0) + (p1 - q1) + 4) >> 3, -strength, strength).
inline void filterTaps(int p1, std::uint8_t& p0, std::uint8_t& q0, int q1, int strength) {
    const int a = p0, b = q0, diff = b - a;
    const int delta = std::clamp((4 * diff + (p1 - q1) + 4) >> 3, -strength, strength);
    const bool on = (diff < 0 ? -diff : diff) < 4 * strength;
    p0 = static_cast<std::uint8_t>(on ? std::clamp(a + delta, 0, 255) : a);
    q0 = static_cast<std::uint8_t>(on ? std::clamp(b - delta, 0, 255) : b);
}

inline void filterEdgesLoop(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafWalk* leaves, std::size_t count,
                            std::int64_t width, std::int64_t height, int strength) {
    // Left edges: the four taps are four columns, read along the edge's rows.
    for (std::size_t l = 0; l < count; ++l) {
        const TAdaptiveLeafWalk& w = leaves[l];
        if (w.x0 < 2 || w.x0 + 1 >= width) continue;
        std::uint8_t* c1 = p + (w.x0 - 2) * rows;
        std::uint8_t* c0 = c1 + rows;
        std::uint8_t* d0 = c0 + rows;
        std::uint8_t* d1 = d0 + rows;
        for (std::int64_t y = w.y0; y < std::min(w.y1, height); ++y) filterTaps(c1[y], c0[y], d0[y], d1[y], strength);
    }
    // Top edges: the four taps are four rows of each column.
    for (std::size_t l = 0; l < count; ++l) {
        const TAdaptiveLeafWalk& w = leaves[l];
        if (w.y0 < 2 || w.y0 + 1 >= height) continue;
        for (std::int64_t x = w.x0; x < std::min(w.x1, width); ++x) {
            std::uint8_t* c = p + x * rows + w.y0;
            filterTaps(c[-2], c[-1], c[0], c[1], strength);
        }
    }
}

inline void applyPassLoop(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafWalk* leaves, std::size_t count,
                          std::int32_t* s4, std::uint8_t* m) {
    for (std::size_t l = 0; l < count; ++l) apply(p, rows, leaves[l], s4, m);
}

} // namespace

} // namespace vortanex::adaptivedecoder
