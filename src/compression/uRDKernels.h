// The kernels of the rate-distortion quadtree search: the cross sums of a range's eight
// layouts with groups of domains, and the screen of a chunk of domains. One table per
// instruction set (see uSimd.h); the plain kernels are in uRDKernels.cpp, the AVX2 ones
// in uRDKernelsAvx2.cpp (AVX-512 takes those: the groups are eight int32 lanes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/uSimd.h"

namespace vortanex {

struct TRDKernels {
    // Domains per group of the lane layout: the samples of Lanes domains interleaved in
    // pairs (pair p of domain b at p * 2 Lanes + 2 b).
    static constexpr std::size_t Lanes = 8;
    // Domains screened at a time.
    static constexpr std::size_t ScreenChunk = 128;

    // dots[t * stride + b] = cross sum of layout t (its samples as pairs packed in int32:
    // low half first) with domain b, for every domain of `groups` groups.
    void (*crossSums)(const std::int32_t* pairs, const std::int16_t* lanes, std::size_t pairCount, std::size_t groups,
                      std::size_t stride, std::int32_t* dots);
    // mask[b] bit t set when pairing (b, t) of a chunk of count <= ScreenChunk domains
    // may beat the error whose room gives rootRoom (-1: every pairing may): when
    // |n dots[t * stride + b] - sr sum4[b]| > rootRoom rootSpread[b].
    void (*screenChunk)(const std::int32_t* dots, std::size_t stride, const double* sum4, const double* rootSpread,
                        std::size_t count, double n, double sr, double rootRoom, std::uint8_t* mask);
};

// The table for `level`, and for the level simdLevel() gives.
const TRDKernels& rdKernels(TSimdLevel level);
inline const TRDKernels& rdKernels() { return rdKernels(simdLevel()); }

namespace rdkernels {
// Built for AVX2 in uRDKernelsAvx2.cpp.
void crossSumsAvx2(const std::int32_t* pairs, const std::int16_t* lanes, std::size_t pairCount, std::size_t groups,
                   std::size_t stride, std::int32_t* dots);
void screenChunkAvx2(const std::int32_t* dots, std::size_t stride, const double* sum4, const double* rootSpread,
                     std::size_t count, double n, double sr, double rootRoom, std::uint8_t* mask);
} // namespace rdkernels

} // namespace vortanex
