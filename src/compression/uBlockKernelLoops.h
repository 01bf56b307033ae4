// The plain loops of the block kernels, shared by the baseline and the AVX2 files: the
// AVX2 file compiles them for AVX2 (the vectoriser widens them), the baseline file for
// the baseline. Internal linkage, so each file keeps its own copy (and no library template
// such as std::min, whose out-of-line copy the linker could share with baseline code).
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/uNumeric.h"
#include "uBlockKernels.h"

namespace vortanex::blockkernels {

namespace {

// An int32 lane holds 8192 products of 255 * 1020 (below 2^31); longer sums go by chunks.
constexpr std::size_t ChunkProducts = 8192;

template <std::size_t Count>
inline double dotFixed(const std::int16_t* a, const std::int16_t* b) {
    std::int32_t s = 0;
    for (std::size_t k = 0; k < Count; ++k) s += static_cast<std::int32_t>(a[k]) * b[k];
    return s;
}

inline double dotAny(const std::int16_t* a, const std::int16_t* b, std::size_t count) {
    std::int64_t total = 0;
    for (std::size_t k0 = 0; k0 < count; k0 += ChunkProducts) {
        const std::size_t end = count - k0 < ChunkProducts ? count : k0 + ChunkProducts;
        std::int32_t s = 0;
        for (std::size_t k = k0; k < end; ++k) s += static_cast<std::int32_t>(a[k]) * b[k];
        total += s;
    }
    return static_cast<double>(total);
}

inline double dotQuarterLoop(const std::int16_t* a, const std::int16_t* b, std::size_t count) {
    return count == 16 ? dotFixed<16>(a, b) : dotAny(a, b, count);
}

// One trial of the screen; the vector form below does the same operations lane by lane.
inline double screenOne(double crossQ, double sumQ, double b, double n, double sr, double am, double zeroBeats) {
    const double c = n * crossQ - sumQ * sr; // exact: every term is an integer below 2^53
    // The matcher's contrast and scale code, from the same exact operands by the same
    // operations: its numerator and denominator are c / 4 and b / 16.
    const double num = c * 0.25, den = b * 0.0625;
    const double s = den == 0.0 ? 0.0 : num / den;
    double q = (s + 1.0) / 2.0 * 32.0 + 0.5;
    if (q < 0) q = 0;
    if (q > 31) q = 31;
    const double code = roundHalfEvenSmall(q);
    if (code == 16.0) return zeroBeats;
    const double sq = code / 32.0 * 2.0 - 1.0;
    // N^2 B times the least error with contrast sq, minus N^2 B (best + slack):
    // (B sq - 4 C)^2 / 16 = B^2 (sq - s*)^2 / 16 is what the quantised contrast adds.
    const double gap = b * sq - 4.0 * c;
    const double excess = am * b - c * c + gap * gap * 0.0625;
    return excess <= 0.0 ? 1.0 : 0.0;
}

// The screen one trial at a time over from .. to - 1, appending to picked[count ..).
inline std::size_t pickLoop(const double* crossQ, const double* sumQ, const double* spreadQ, std::size_t from,
                            std::size_t to, std::uint32_t* picked, std::size_t count, double n, double sr, double am,
                            double zeroBeats) {
    for (std::size_t j = from; j < to; ++j)
        if (screenOne(crossQ[j], sumQ[j], spreadQ[j], n, sr, am, zeroBeats) != 0.0)
            picked[count++] = static_cast<std::uint32_t>(j);
    return count;
}

} // namespace

} // namespace vortanex::blockkernels
