// The plain loops of the RD kernels, shared by the kernel files (the vectoriser widens
// some of them where a file is built for a wider instruction set). Internal linkage: each
// file keeps its copy.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "uRDBounds.h"
#include "uRDKernels.h"

namespace vortanex::rdkernels {

namespace {

constexpr double Int32Top = std::numeric_limits<std::int32_t>::max();
constexpr double LimitMargin = 0x1p-8;

inline void domainFloorsLoop(const TRDQuadrants& range, double rc, const TRDDomainShapes& shapes, std::size_t count,
                             double barN, std::uint8_t* alive) {
    for (std::size_t b = 0; b < count; ++b) {
        const TRDQuadrants d{shapes.h[b], shapes.v[b], shapes.g[b], shapes.rootRest[b]};
        const double ceiling = rdCrossCeiling(range, d);
        alive[b] = rdDomainFloorN(rc, shapes.dc16[b], ceiling, ceiling * shapes.gridScale[b]) < barN ? 1 : 0;
    }
}

// The screen's integer limits of one domain: a pairing is kept when its cross sum is above
// `high` or below `low`. Cross sums are at least 0, so high = -1 keeps every pairing and
// (low, high) = (0, top) none. c + L and c - L lie below 2^43, so they round by at most
// 2^-10: moved 2^-8 inwards before the floor and ceiling, the quotients cannot round
// across the integer the exact limit |n dot - c| > L needs.
inline void screenLimits(double sum4, double rootSpread, bool alive, double inverseN, double sr, double rootRoom,
                         bool flatMayWin, double& low, double& high) {
    const bool flat = !(rootSpread > 0.0);
    if (!alive || (flat && !flatMayWin && rootRoom >= 0.0)) {
        low = 0.0;
        high = Int32Top;
    } else if (rootRoom < 0.0 || flat) {
        low = 0.0;
        high = -1.0;
    } else {
        const double limit = rootRoom * rootSpread;
        const double c = sr * sum4;
        high = std::clamp(std::floor((c + limit) * inverseN - LimitMargin), -1.0, Int32Top);
        low = std::clamp(std::ceil((c - limit) * inverseN + LimitMargin), 0.0, Int32Top);
    }
}

// The integer limits of the domains of group g, as int32 for the vector compares.
inline void groupLimits(const TRDScreen& screen, std::size_t g, std::int32_t* low, std::int32_t* high) {
    const double inverseN = 1.0 / screen.n;
    for (std::size_t i = 0; i < TRDKernels::Lanes; ++i) {
        const std::size_t b = g * TRDKernels::Lanes + i;
        double lo = 0.0, hi = 0.0;
        screenLimits(screen.sum4[b], screen.rootSpread[b], screen.alive[b] != 0, inverseN, screen.sr, screen.rootRoom,
                     screen.flatMayWin, lo, hi);
        low[i] = static_cast<std::int32_t>(lo);
        high[i] = static_cast<std::int32_t>(hi);
    }
}

inline void crossScreenLoop(const std::int32_t* pairs, const std::int16_t* lanes, std::size_t pairCount,
                            const std::uint32_t* groups, std::size_t groupCount, std::size_t stride,
                            const TRDScreen& screen, std::int32_t* dots, std::uint8_t* mask) {
    constexpr std::size_t Lanes = TRDKernels::Lanes;
    for (std::size_t j = 0; j < groupCount; ++j) {
        const std::size_t g = groups[j];
        const std::int16_t* group = lanes + g * pairCount * 2 * Lanes;
        std::int32_t low[Lanes], high[Lanes];
        groupLimits(screen, g, low, high);
        std::uint8_t bits[Lanes] = {};
        for (std::size_t t = 0; t < 8; ++t) {
            std::int32_t acc[Lanes] = {};
            for (std::size_t p = 0; p < pairCount; ++p) {
                const auto lo = static_cast<std::int16_t>(pairs[t * pairCount + p] & 0xFFFF);
                const auto hi = static_cast<std::int16_t>(static_cast<std::uint32_t>(pairs[t * pairCount + p]) >> 16);
                const std::int16_t* d = group + p * 2 * Lanes;
                for (std::size_t b = 0; b < Lanes; ++b) acc[b] += d[2 * b] * lo + d[2 * b + 1] * hi;
            }
            for (std::size_t b = 0; b < Lanes; ++b) {
                dots[t * stride + g * Lanes + b] = acc[b];
                bits[b] = static_cast<std::uint8_t>(bits[b] | static_cast<unsigned>(acc[b] > high[b] || acc[b] < low[b])
                                                                  << t);
            }
        }
        for (std::size_t b = 0; b < Lanes; ++b) mask[g * Lanes + b] = bits[b];
    }
}

// The eight cross sums of one domain from its folded products (four times each, exact in
// wrapping 32-bit arithmetic since the result is below 2^31; an arithmetic shift, as the
// vector kernels take).
inline void unfold(const std::uint32_t (&products)[2][4], std::int32_t (&dots)[8]) {
    std::uint32_t images[2][4];
    for (std::size_t base = 0; base < 2; ++base) {
        const std::uint32_t* c = products[base];
        const std::uint32_t p = c[0] + c[1], m = c[0] - c[1], q = c[2] + c[3], w = c[2] - c[3];
        images[base][0] = p + q;
        images[base][1] = m + w;
        images[base][2] = p - q;
        images[base][3] = m - w;
    }
    for (std::size_t t = 0; t < 8; ++t)
        dots[t] = static_cast<std::int32_t>(images[RDFolding.base[t]][RDFolding.image[t]]) >> 2;
}

inline void crossScreenFoldedLoop(const std::int32_t* pairs, const std::int16_t* lanes, std::size_t foldPairs,
                                  const std::uint32_t* groups, std::size_t groupCount, std::size_t stride,
                                  const TRDScreen& screen, std::int32_t* dots, std::uint8_t* mask) {
    constexpr std::size_t Lanes = TRDKernels::Lanes;
    for (std::size_t j = 0; j < groupCount; ++j) {
        const std::size_t g = groups[j];
        const std::int16_t* group = lanes + g * 4 * foldPairs * 2 * Lanes;
        std::int32_t low[Lanes], high[Lanes];
        groupLimits(screen, g, low, high);
        std::uint32_t products[Lanes][2][4] = {};
        for (std::size_t c = 0; c < 4; ++c)
            for (std::size_t p = 0; p < foldPairs; ++p) {
                const std::int16_t* d = group + (c * foldPairs + p) * 2 * Lanes;
                for (std::size_t base = 0; base < 2; ++base) {
                    const std::int32_t pair = pairs[(base * 4 + c) * foldPairs + p];
                    const auto lo = static_cast<std::int16_t>(pair & 0xFFFF);
                    const auto hi = static_cast<std::int16_t>(static_cast<std::uint32_t>(pair) >> 16);
                    for (std::size_t b = 0; b < Lanes; ++b)
                        products[b][base][c] += static_cast<std::uint32_t>(d[2 * b] * lo + d[2 * b + 1] * hi);
                }
            }
        for (std::size_t b = 0; b < Lanes; ++b) {
            std::int32_t eight[8];
            unfold(products[b], eight);
            unsigned bits = 0;
            for (std::size_t t = 0; t < 8; ++t) {
                dots[t * stride + g * Lanes + b] = eight[t];
                bits |= static_cast<unsigned>(eight[t] > high[b] || eight[t] < low[b]) << t;
            }
            mask[g * Lanes + b] = static_cast<std::uint8_t>(bits);
        }
    }
}

inline void pairingFloorsLoop(const TRDScaleLines& lines, const TRDPairings& p, std::size_t count, double bar,
                              std::uint8_t* keep) {
    for (std::size_t j = 0; j < count; ++j) {
        const double grid = p.x4[j] * p.gridScale[j] + 16.0;
        keep[j] = rdPairingFloor(lines, p.x4[j], p.sum4[j], p.dc16[j], grid) < bar ? 1 : 0;
    }
}

} // namespace

} // namespace vortanex::rdkernels
