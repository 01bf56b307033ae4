// The kernel of the Adaptive RD search: one range block's isometric layouts correlated
// with a row of sixteen candidate domain blocks at once. One table per instruction set
// (see uSimd.h): plain in uAdaptiveKernels.cpp, AVX2 and AVX-512 in their own files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/uSimd.h"

namespace vortanex {

// What the screen of a row of candidates reads: per lane the centred term Sr Sd / n,
// 1 / (the domain's zero-mean energy) (0 for a lane without a candidate) and the least
// bits of its codes; per lambda the least error + lambda x bits found so far (`best`)
// and lambda per unit of bits (`perUnit`, `lambdas` of them, none: every code passes);
// the range's zero-mean energy; and `ceiling`, at least every lane's threshold (below).
struct TAdaptiveScreen {
    static constexpr std::size_t Lanes = 16;
    static constexpr std::size_t MaxLambdas = 8;
    double centre[Lanes];
    double inverseEnergy[Lanes];
    double rates[Lanes];
    double best[MaxLambdas];
    double perUnit[MaxLambdas];
    std::size_t lambdas = 0;
    double rr = 0.0;
    double ceiling = 0.0;
};

// The lanes of a screen whose domains' statistics lie side by side (a shape's tables):
// half h (lanes 8h .. 8h + 7) has count[h] candidates, their inverse energies and means
// from inverse[h] and mean[h], their bits beyond `base` from rates[h] (none read for a
// half without candidates). The screen's operands of lane l of half h are then
// inverseEnergy = inverse[h][l] (0 from count[h] on), centre = sr x mean[h][l] and
// rates = base + rates[h][l].
struct TAdaptiveRows {
    const double* inverse[2] = {};
    const double* mean[2] = {};
    const double* rates[2] = {};
    std::size_t count[2] = {};
    double sr = 0.0, base = 0.0;
};

struct TAdaptiveKernels {
    static constexpr std::size_t Lanes = 16; // candidates per call: two halves of 8
    static constexpr std::size_t MaxIsometries = 8;

    // dots[t * Lanes + b] = sum over i < columns, p < pairs of the two products of layout
    // t's pair (i, p) (layouts[(t * columns + i) * pairs + p], two int16 samples, the
    // first in the low half) with the domain's pair of int16 samples at
    //   lo + i * stride + offsetsLo[p] + b        for b < 8,
    //   hi + i * stride + offsetsHi[p] + (b - 8)  for b >= 8.
    // Every sum must fit an int32 (4096 products of 255 x 1020 do).
    void (*correlate)(const std::int32_t* layouts, std::size_t isometries, std::size_t columns, std::size_t pairs,
                      const std::int32_t* lo, const std::int32_t* hi, std::ptrdiff_t stride,
                      const std::ptrdiff_t* offsetsLo, const std::ptrdiff_t* offsetsHi, std::int32_t* dots);
    // masks[t] bit b set when candidate b with isometry t may still be a best code: with
    // x = (dots[t * Lanes + b] - centre[b]) / 4 its least error rr - x^2 x inverseEnergy[b]
    // is below the threshold max over lambdas i of best[i] - perUnit[i] x rates[b] (every
    // lane passes without lambdas), and inverseEnergy[b] is above 0. A call where no
    // lane's least error is below the ceiling (the threshold of the least rates of its
    // lanes, +infinity where unknown) sets no bit without computing the thresholds.
    void (*screen)(const std::int32_t* dots, std::size_t isometries, const TAdaptiveScreen& screen,
                   std::uint16_t* masks);
    // screen with the lanes' operands read from `rows` (its lane fields left aside): the
    // masks of screen on those operands, without copying them lane by lane first.
    void (*screenRows)(const std::int32_t* dots, std::size_t isometries, const TAdaptiveScreen& screen,
                       const TAdaptiveRows& rows, std::uint16_t* masks);
};

const TAdaptiveKernels& adaptiveKernels(TSimdLevel level);
inline const TAdaptiveKernels& adaptiveKernels() { return adaptiveKernels(simdLevel()); }

namespace adaptivekernels {
// Built for their instruction sets in uAdaptiveKernelsAvx2.cpp and uAdaptiveKernelsAvx512.cpp.
void correlateAvx2(const std::int32_t* layouts, std::size_t isometries, std::size_t columns, std::size_t pairs,
                   const std::int32_t* lo, const std::int32_t* hi, std::ptrdiff_t stride,
                   const std::ptrdiff_t* offsetsLo, const std::ptrdiff_t* offsetsHi, std::int32_t* dots);
void correlateAvx512(const std::int32_t* layouts, std::size_t isometries, std::size_t columns, std::size_t pairs,
                     const std::int32_t* lo, const std::int32_t* hi, std::ptrdiff_t stride,
                     const std::ptrdiff_t* offsetsLo, const std::ptrdiff_t* offsetsHi, std::int32_t* dots);
void screenAvx2(const std::int32_t* dots, std::size_t isometries, const TAdaptiveScreen& screen, std::uint16_t* masks);
void screenAvx512(const std::int32_t* dots, std::size_t isometries, const TAdaptiveScreen& screen,
                  std::uint16_t* masks);
void screenRowsAvx2(const std::int32_t* dots, std::size_t isometries, const TAdaptiveScreen& screen,
                    const TAdaptiveRows& rows, std::uint16_t* masks);
void screenRowsAvx512(const std::int32_t* dots, std::size_t isometries, const TAdaptiveScreen& screen,
                      const TAdaptiveRows& rows, std::uint16_t* masks);
} // namespace adaptivekernels

} // namespace vortanex
