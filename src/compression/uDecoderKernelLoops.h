// The decoder's plain sampling loop, shared by the baseline and the AVX2 kernel files
// (the vectoriser widens it in the latter). Internal linkage: each file keeps its copy.
#pragma once

#include <cstdint>

#include "image/uNumeric.h"

namespace vortanex::decoderkernels {

namespace {

// The gray levels of a block's 2 x 2 samples, nu column pairs of nv samples from the
// group whose top-left pixel is p[read]: the literal mean and map, then round half to
// even and the clamp to 0..255 (rounding to the integers 0 and 255 commutes with
// clamping to them). Sample (u, v) goes to tile[u * nv + v].
inline void sampleTileLoop(const std::uint8_t* p, std::int64_t read, std::int64_t rows, std::int64_t nu,
                           std::int64_t nv, double s, double b, std::uint8_t* tile) {
    for (std::int64_t u = 0; u < nu; ++u) {
        const std::uint8_t* c0 = p + read + u * 2 * rows;
        const std::uint8_t* c1 = c0 + rows;
        std::uint8_t* out = tile + u * nv;
        for (std::int64_t v = 0; v < nv; ++v) {
            const int sum = c0[2 * v] + c0[2 * v + 1] + c1[2 * v] + c1[2 * v + 1];
            const double y = s * (sum / 4.0) + b;
            int k = static_cast<int>(roundHalfEvenSmall(y));
            k = k < 0 ? 0 : k;
            k = k > 255 ? 255 : k;
            out[v] = static_cast<std::uint8_t>(k);
        }
    }
}

} // namespace

} // namespace vortanex::decoderkernels
