// The plain loops of the SSIM sums, shared by the baseline and the AVX2 kernel files
// (the vectoriser widens them in the latter). Internal linkage: each file keeps its copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "uMetrics.h"

namespace vortanex::metricskernels {

namespace {

// The SSIM of one window from its integer sums: S1, S2 of the pixels, S11, S22 of their
// squares and S12 of their products. The literal window's values are exact: mu = S / 64
// and Q1 = sum (a - mu1)^2 = (64 S11 - S1^2) / 64, every term a multiple of 1/4096 far
// below 2^53 (likewise Q2 and Q12), so the formula below gets the same bits. Every
// integer here stays below 2^31 (64 S11 <= 64 * 64 * 255^2).
inline double ssimFromSums(std::int32_t s1, std::int32_t s2, std::int32_t s11, std::int32_t s22, std::int32_t s12) {
    const double mu1 = static_cast<double>(s1) / 64.0;
    const double mu2 = static_cast<double>(s2) / 64.0;
    const double q1 = static_cast<double>(64 * s11 - s1 * s1) / 64.0;
    const double q2 = static_cast<double>(64 * s22 - s2 * s2) / 64.0;
    const double q12 = static_cast<double>(64 * s12 - s1 * s2) / 64.0;
    const double sigma1Sq = q1 / SsimDivisor;
    const double sigma2Sq = q2 / SsimDivisor;
    const double sigma12 = q12 / SsimDivisor;
    return ((2.0 * mu1 * mu2 + SsimC1) * (2.0 * sigma12 + SsimC2)) /
           ((mu1 * mu1 + mu2 * mu2 + SsimC1) * (sigma1Sq + sigma2Sq + SsimC2));
}

inline void addRowLoop(const std::uint8_t* a, const std::uint8_t* b, int sign, std::int32_t* c1, std::int32_t* c2,
                       std::int32_t* c11, std::int32_t* c22, std::int32_t* c12, std::size_t w) {
    for (std::size_t x = 0; x < w; ++x) {
        const int va = a[x], vb = b[x];
        c1[x] += sign * va;
        c2[x] += sign * vb;
        c11[x] += sign * va * va;
        c22[x] += sign * vb * vb;
        c12[x] += sign * va * vb;
    }
}

inline void sumEightLoop(const std::int32_t* column, std::int32_t* window, std::size_t across) {
    for (std::size_t x0 = 0; x0 < across; ++x0) {
        std::int32_t s = 0;
        for (std::size_t k = 0; k < 8; ++k) s += column[x0 + k];
        window[x0] = s;
    }
}

inline void ssimValuesLoop(const std::int32_t* s1, const std::int32_t* s2, const std::int32_t* s11,
                           const std::int32_t* s22, const std::int32_t* s12, double* out, std::size_t across) {
    for (std::size_t x0 = 0; x0 < across; ++x0) out[x0] = ssimFromSums(s1[x0], s2[x0], s11[x0], s22[x0], s12[x0]);
}

} // namespace

} // namespace vortanex::metricskernels
