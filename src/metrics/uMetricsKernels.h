// The kernels of the SSIM's sliding sums. One table per instruction set (see uSimd.h):
// the plain loops in uMetricsKernels.cpp, built for AVX2 in uMetricsKernelsAvx2.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/uSimd.h"

namespace vortanex {

struct TMetricsKernels {
    // Adds (sign 1) or removes (sign -1) one row of w pixels of both pictures, a and b, to
    // the per-column sums of a, b, a^2, b^2 and a b.
    void (*addRow)(const std::uint8_t* a, const std::uint8_t* b, int sign, std::int32_t* c1, std::int32_t* c2,
                   std::int32_t* c11, std::int32_t* c22, std::int32_t* c12, std::size_t w);
    // window[x] = column[x] + ... + column[x + 7] for x < across.
    void (*sumEight)(const std::int32_t* column, std::int32_t* window, std::size_t across);
    // The SSIM of each of `across` windows from its five sums.
    void (*ssimValues)(const std::int32_t* s1, const std::int32_t* s2, const std::int32_t* s11, const std::int32_t* s22,
                       const std::int32_t* s12, double* out, std::size_t across);
};

// The table for `level`, and for the level simdLevel() gives.
const TMetricsKernels& metricsKernels(TSimdLevel level);
inline const TMetricsKernels& metricsKernels() { return metricsKernels(simdLevel()); }

namespace metricskernels {
// The same loops built for AVX2 in uMetricsKernelsAvx2.cpp.
void addRowAvx2(const std::uint8_t* a, const std::uint8_t* b, int sign, std::int32_t* c1, std::int32_t* c2,
                std::int32_t* c11, std::int32_t* c22, std::int32_t* c12, std::size_t w);
void sumEightAvx2(const std::int32_t* column, std::int32_t* window, std::size_t across);
void ssimValuesAvx2(const std::int32_t* s1, const std::int32_t* s2, const std::int32_t* s11, const std::int32_t* s22,
                    const std::int32_t* s12, double* out, std::size_t across);
} // namespace metricskernels

} // namespace vortanex
