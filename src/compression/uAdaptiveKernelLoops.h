// The plain loops of the Adaptive RD screen, for the baseline table (uAdaptiveKernels.cpp);
// the AVX2 and AVX-512 files screen with their own intrinsics. Internal linkage.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "uAdaptiveKernels.h"

namespace vortanex::adaptivekernels {

namespace {

inline void screenLoop(const std::int32_t* dots, std::size_t isometries, const TAdaptiveScreen& s,
                       std::uint16_t* masks) {
    constexpr std::size_t Lanes = TAdaptiveKernels::Lanes;
    // Most calls have no lane below even the ceiling: their thresholds are never needed.
    bool any = false;
    for (std::size_t t = 0; t < isometries; ++t)
        for (std::size_t b = 0; b < Lanes; ++b) {
            const double x = (static_cast<double>(dots[t * Lanes + b]) - s.centre[b]) * 0.25;
            const double d = s.rr - x * x * s.inverseEnergy[b];
            any |= d < s.ceiling && s.inverseEnergy[b] > 0.0;
        }
    if (!any) {
        for (std::size_t t = 0; t < isometries; ++t) masks[t] = 0;
        return;
    }
    // Lambda by lambda, every lane at once (the loop the compiler widens).
    double threshold[Lanes];
    const double start =
        s.lambdas == 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    for (std::size_t b = 0; b < Lanes; ++b) threshold[b] = start;
    for (std::size_t i = 0; i < s.lambdas; ++i) {
        const double best = s.best[i], perUnit = s.perUnit[i];
        for (std::size_t b = 0; b < Lanes; ++b) threshold[b] = std::max(threshold[b], best - perUnit * s.rates[b]);
    }
    for (std::size_t t = 0; t < isometries; ++t) {
        std::uint16_t mask = 0;
        for (std::size_t b = 0; b < Lanes; ++b) {
            const double x = (static_cast<double>(dots[t * Lanes + b]) - s.centre[b]) * 0.25;
            const double d = s.rr - x * x * s.inverseEnergy[b];
            mask = static_cast<std::uint16_t>(mask | (d < threshold[b] && s.inverseEnergy[b] > 0.0 ? 1u : 0u) << b);
        }
        masks[t] = mask;
    }
}

// The screen's lane operands as `rows` gives them, into `s`.
inline void fillRows(const TAdaptiveRows& rows, TAdaptiveScreen& s) {
    for (std::size_t h = 0; h < 2; ++h)
        for (std::size_t l = 0; l < TAdaptiveKernels::Lanes / 2; ++l) {
            const std::size_t b = 8 * h + l;
            const bool present = l < rows.count[h];
            s.inverseEnergy[b] = present ? rows.inverse[h][l] : 0.0;
            s.centre[b] = present ? rows.sr * rows.mean[h][l] : 0.0;
            s.rates[b] = present ? rows.base + rows.rates[h][l] : 0.0;
        }
}

} // namespace

} // namespace vortanex::adaptivekernels
