// The plain loop of the RD screen, shared by the baseline and the AVX2 kernel files
// (the vectoriser widens it in the latter). Internal linkage: each file keeps its copy.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "uRDKernels.h"

namespace vortanex::rdkernels {

namespace {

// The exact test's limit sqrt(room x spread) is at least rootRoom x rootSpread, since
// rootRoom carries a (1 - 1e-9) margin for rounding.
inline void screenChunkLoop(const std::int32_t* dots, std::size_t stride, const double* sum4, const double* rootSpread,
                            std::size_t count, double n, double sr, double rootRoom, std::uint8_t* mask) {
    double limit[TRDKernels::ScreenChunk];
    for (std::size_t b = 0; b < count; ++b) {
        limit[b] = rootRoom >= 0.0 && rootSpread[b] > 0.0 ? rootRoom * rootSpread[b] : -1.0;
        mask[b] = 0;
    }
    for (std::size_t t = 0; t < 8; ++t) {
        const std::int32_t* row = dots + t * stride;
        for (std::size_t b = 0; b < count; ++b) {
            const double x4 = n * static_cast<double>(row[b]) - sr * sum4[b];
            mask[b] = static_cast<std::uint8_t>(mask[b] | static_cast<unsigned>(std::fabs(x4) > limit[b]) << t);
        }
    }
}

} // namespace

} // namespace vortanex::rdkernels
