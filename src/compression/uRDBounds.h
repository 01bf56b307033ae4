// Lower bounds on the squared error of the best quantised code that a domain block can
// give a range block, so that a search can skip domains and pairings that cannot beat the
// best code it holds. Each bound holds for every code the matcher may try (32 contrasts x
// 256 offsets), not only for the unquantised least-squares map, and for every isometry,
// so one test covers a domain's eight pairings.
//
// Units are the searches': a range block of N = n x n pixels (sums Sr, Srr), a domain
// block of N samples in quarter units (a sample is the sum of its 2 x 2 pixels, 0..1020:
// sums sum4, sumSq16), a pairing's cross sum `dot` in quarter units. Then, exactly,
//   Rc = N Srr - Sr^2,   dc16 = N sumSq16 - sum4^2,   x4 = N dot - Sr sum4,
// and every code (contrast s, any offset o) of a pairing has the squared error
//   SSE = (Rc - s x4 / 2 + s^2 dc16 / 16) / N + N (o - (Sr - s sum4 / 4) / N)^2,    (*)
// the first part a parabola in s, the second the offset's distance from the best one.
//
// Rounding. Every quantity below is a sum of a few products of numbers under 2^21 N
// (Srr <= 65025 N, squared errors of any code <= 2^20 N), so a computed bound is within
// 2^-30 (Srr + N) of its exact value, and so is the matcher's computed error of a code.
// A bound skips only at or above best + rdBoundSlack, 2^-24 (Srr + N): a code it skips
// computes an error of at least the best, which the matcher's strict `<` keeps out.
// Exact ties keep the earlier trial because nothing that could tie is skipped.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "uQuantisation.h"

namespace vortanex {

// The margin a bound must clear: see the opening comment.
inline double rdBoundSlack(double srr, double n) { return (srr + n) * 0x1p-24; }

// A block's shape in its four quadrants: the three sign patterns of the quadrant sums
// (left - right, top - bottom, diagonal) and the spread left over. Under every isometry the
// patterns go to plus or minus themselves or, for the quarter turns and the diagonal
// mirrors, the first two swap; the rest stays orthogonal to them.
struct TRDQuadrants {
    double h = 0, v = 0, g = 0; // |pattern sums| (quarter units for domains)
    double rootRest = 0;        // sqrt(centred spread - h^2 - v^2 - g^2), spread as Rc or dc16
};

// Quadrant shape of the n x n block whose sample (u, v) is at(u, v); n even. `spread` is
// the block's centred spread in the same units (Rc of a range, dc16 of a domain).
template <typename Sample>
TRDQuadrants rdQuadrants(std::size_t n, double spread, Sample at) {
    std::int64_t q[2][2] = {};
    const std::size_t half = n / 2;
    for (std::size_t u = 0; u < n; ++u)
        for (std::size_t v = 0; v < n; ++v) q[u >= half][v >= half] += at(u, v);
    const auto h = static_cast<double>(q[0][0] + q[0][1] - q[1][0] - q[1][1]);
    const auto v = static_cast<double>(q[0][0] - q[0][1] + q[1][0] - q[1][1]);
    const auto g = static_cast<double>(q[0][0] - q[0][1] - q[1][0] + q[1][1]);
    // The patterns' share of the spread (N x their squared coefficients), exact in doubles
    // (below 2^46); Bessel's inequality keeps the rest at or above 0.
    const double rest = spread - (h * h + v * v + g * g);
    TRDQuadrants s;
    s.h = std::fabs(h);
    s.v = std::fabs(v);
    s.g = std::fabs(g);
    s.rootRest = rest > 0.0 ? std::sqrt(rest) : 0.0;
    return s;
}

// At least |x4| of every isometry of the pairing: each pattern of the range meets one of
// the domain's (swapped or not), and the rests meet at most by Cauchy-Schwarz. The product
// of the roots is rounded up a little so the ceiling stays one.
inline double rdCrossCeiling(const TRDQuadrants& r, const TRDQuadrants& d) {
    const double straight = r.h * d.h + r.v * d.v;
    const double swapped = r.h * d.v + r.v * d.h;
    return (std::max(straight, swapped) + r.g * d.g + r.rootRest * d.rootRest) * (1.0 + 0x1p-40);
}

// N x the least squared error any code of any isometry can give a pairing whose |x4| is at
// most x4Ceiling: the parabola of (*) at its grid contrast |s| = k / 16 (k = 0..16) nearest
// its lowest point, with the offset's part dropped. `grid16` = 64 x4Ceiling / dc16 is where
// the lowest point falls in sixteenths (0 for a flat domain); both neighbouring grid points
// are weighed, so a rounding of it cannot pick the wrong one.
inline double rdDomainFloorN(double rc, double dc16, double x4Ceiling, double grid16) {
    const double k0 = std::clamp(std::floor(grid16), 0.0, 16.0);
    const double k1 = std::min(k0 + 1.0, 16.0);
    const double a0 = k0 / 16.0, a1 = k1 / 16.0;
    const double half = x4Ceiling * 0.5, dcq = dc16 / 16.0;
    const double g0 = rc - a0 * half + a0 * a0 * dcq;
    const double g1 = rc - a1 * half + a1 * a1 * dcq;
    return std::min(g0, g1);
}

// What the pairing floor needs of each of the 32 scale codes for one range block: its
// contrast s, and its offsets: code k means (|s| + 1) k - [s > 0] 255 s and the best offset
// is (Sr - s sum4 / 4) / N, so the best offset lies at c = base - slope x sum4 in code
// units, which are step = |s| + 1 apart. c lies in 0..255 (for s > 0 it is
// (mean + s (255 - domain mean)) / (1 + s), for s < 0 (mean + |s| domain mean) / (1 + |s|)),
// so the nearest code is the nearest integer.
struct TRDScaleLines {
    std::array<double, 32> scale{}, base{}, slope{}, step{};
    double rc = 0, n = 0, inverseN = 0;
};

namespace detail {
// Per scale code: s, |s| + 1, 1 / (|s| + 1), [s > 0] 255 s / (|s| + 1) and s / (4 (|s| + 1)).
struct TScaleConstants {
    std::array<double, 32> scale{}, step{}, inverseStep{}, shift{}, slope{};
};
inline const TScaleConstants& scaleConstants() {
    static const TScaleConstants constants = [] {
        TScaleConstants c;
        for (std::size_t q = 0; q < 32; ++q) {
            const double s = dequantiseScale(static_cast<std::uint8_t>(q));
            c.scale[q] = s;
            c.step[q] = std::fabs(s) + 1.0;
            c.inverseStep[q] = 1.0 / c.step[q];
            c.shift[q] = (s > 0.0 ? s * GrayMax : 0.0) / c.step[q];
            c.slope[q] = s / (4.0 * c.step[q]);
        }
        return c;
    }();
    return constants;
}
} // namespace detail

// Without a division per range (the rounding this moves lies within the slack).
inline TRDScaleLines rdScaleLines(double n, double sr, double rc) {
    const detail::TScaleConstants& c = detail::scaleConstants();
    TRDScaleLines lines;
    lines.rc = rc;
    lines.n = n;
    lines.inverseN = 1.0 / n;
    const double mean = sr * lines.inverseN;
    for (std::size_t q = 0; q < 32; ++q) {
        lines.scale[q] = c.scale[q];
        lines.base[q] = mean * c.inverseStep[q] + c.shift[q];
        lines.slope[q] = c.slope[q] * lines.inverseN;
        lines.step[q] = c.step[q];
    }
    return lines;
}

// The parabola of (*) at scale code q, in error units.
inline double rdScaleParabola(const TRDScaleLines& lines, std::size_t q, double x4, double dc16) {
    const double s = lines.scale[q];
    return (lines.rc - s * x4 * 0.5 + s * s * (dc16 / 16.0)) * lines.inverseN;
}

// (*) at scale code q with its nearest offset code: the least error of that contrast.
inline double rdScaleError(const TRDScaleLines& lines, std::size_t q, double x4, double sum4, double dc16) {
    const double c = lines.base[q] - lines.slope[q] * sum4;
    const double off = std::fabs(c - std::nearbyint(c)) * lines.step[q];
    return rdScaleParabola(lines, q, x4, dc16) + lines.n * off * off;
}

// At most the error of every code the matcher may try on a pairing (x4, sum4, dc16):
// (*) with its nearest offset at the two scale codes around the parabola's lowest point,
// and the bare parabola at the next code on either side, beyond which it only grows.
// grid = x4 gridScale + 16 (gridScale = 64 / dc16, 0 for a flat domain) is that point in
// scale code units; a rounding of it moves the codes weighed by one at most, and every
// code then still lies on the side of the lowest point that its bound assumes.
inline double rdPairingFloor(const TRDScaleLines& lines, double x4, double sum4, double dc16, double grid) {
    const double q0 = std::floor(std::clamp(grid, 0.0, 31.0));
    const auto k0 = static_cast<std::size_t>(q0);
    const std::size_t k1 = std::min<std::size_t>(k0 + 1, 31);
    double floor = std::min(rdScaleError(lines, k0, x4, sum4, dc16), rdScaleError(lines, k1, x4, sum4, dc16));
    if (k0 >= 1) floor = std::min(floor, rdScaleParabola(lines, k0 - 1, x4, dc16));
    if (k0 + 2 <= 31) floor = std::min(floor, rdScaleParabola(lines, k0 + 2, x4, dc16));
    return floor;
}

// The error the matcher computes for a code (the one expression, so every caller gets the
// same bits).
inline double rdCodeError(double srr, double sr, double n, double s, double o, double srd, double sd, double sdd) {
    return srr - 2.0 * s * srd - 2.0 * o * sr + s * s * sdd + 2.0 * s * o * sd + n * o * o;
}

} // namespace vortanex
