// The kernels of the rate-distortion quadtree search: the domain floors that skip groups
// of domains before their cross sums, the cross sums of a range's eight layouts with
// groups of domains screened as they are formed, and the quantised floors of the pairings
// the screen keeps (the bounds are in uRDBounds.h). One table per instruction set
// (see uSimd.h): the plain kernels are in uRDKernels.cpp, the AVX2 ones in
// uRDKernelsAvx2.cpp, the AVX-512 ones in uRDKernelsAvx512.cpp; every level gives the
// plain kernels' results bit for bit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "image/uSimd.h"
#include "model/uClassification.h"
#include "uRDBounds.h"

namespace vortanex {

// A level's domain shapes, one array per field, indexed by domain (see TRDQuadrants):
// dc16 is N sumSq16 - sum4^2 and gridScale 64 / dc16 (0 for a flat domain).
struct TRDDomainShapes {
    const double* h;
    const double* v;
    const double* g;
    const double* rootRest;
    const double* dc16;
    const double* gridScale;
};

// What the screen of a chunk reads: per domain (indexed as the cross sums' columns) its
// quarter sum, the root of its spread (-1 when that is not above 0) and whether the
// floors left it alive; per range its pixel count, pixel sum, the root of the room that
// the best error leaves (-1: every pairing may win) and whether a flat domain may still
// win (every code of one errs by at least the range's own spread Rc / N).
struct TRDScreen {
    const double* sum4;
    const double* rootSpread;
    const std::uint8_t* alive;
    double n, sr, rootRoom;
    bool flatMayWin;
};

// Folded blocks. The two mirrors of a block, u -> n - 1 - u and v -> n - 1 - v, split its
// samples into four components on the quarter u, v < n / 2, component (a, b) at (u, v)
//   f(u, v) + a f(n-1-u, v) + b f(u, n-1-v) + a b f(n-1-u, n-1-v),  a, b = +-1,
// in the order (+,+), (-,+), (+,-), (-,-), and <f, h> = 1/4 sum over the components of
// their products. A mirror of f only changes the signs of its components, and the eight
// isometries are the four mirror images of layout 0 and of layout 4 (the diagonal
// mirror): so the four component products of a domain with layouts 0 and 4 give all
// eight cross sums, from 2N multiply-adds instead of 8N. Sums of mirror images reach
// 4 x 1020 and the four times the cross sum below 2^31 up to N = 1024.
inline constexpr std::size_t RDMaxFoldedSamples = 1024;

// The folded component c of the n x n block whose sample (u, v) is at(u, v), at quarter
// position q = u (n / 2) + v.
template <typename Sample>
constexpr int rdFoldedSample(std::size_t n, std::size_t c, std::size_t q, Sample at) {
    const std::size_t u = q / (n / 2), v = q % (n / 2);
    const int a = c & 1 ? -1 : 1, b = c & 2 ? -1 : 1;
    return at(u, v) + a * at(n - 1 - u, v) + b * at(u, n - 1 - v) + a * b * at(n - 1 - u, n - 1 - v);
}

// Which folded products make the cross sum of isometry t: those with layout `base[t]`
// (0: layout 0, 1: layout 4) combined as mirror image `image[t]`, image 0..3 taking the
// components with the signs (+,+,+,+), (+,-,+,-), (+,+,-,-), (+,-,-,+).
struct TRDFolding {
    std::uint8_t base[8];
    std::uint8_t image[8];
};

namespace detail {
// Found from the isometry maps, at compile time: the layout of each isometry is a mirror
// image of layout 0 or of layout 4, and its components carry that image's signs.
constexpr TRDFolding foldingOfIsometries() {
    constexpr std::size_t n = 4;
    const auto layout = [](std::size_t t) {
        std::array<std::array<int, n>, n> out{};
        const TIsometryMap& m = IsometryMaps[t];
        for (int i = 0; i < static_cast<int>(n); ++i)
            for (int j = 0; j < static_cast<int>(n); ++j) {
                const int u = m.uc * (static_cast<int>(n) - 1) + m.ui * i + m.uj * j;
                const int v = m.vc * (static_cast<int>(n) - 1) + m.vi * i + m.vj * j;
                out[static_cast<std::size_t>(u)][static_cast<std::size_t>(v)] = 1 + i * 7 + j * 31 + i * j * 3;
            }
        return out;
    };
    const auto components = [](const std::array<std::array<int, n>, n>& f) {
        std::array<int, 16> c{};
        for (std::size_t k = 0; k < 4; ++k)
            for (std::size_t q = 0; q < 4; ++q)
                c[k * 4 + q] = rdFoldedSample(n, k, q, [&](std::size_t u, std::size_t v) { return f[u][v]; });
        return c;
    };
    constexpr int Signs[4][4] = {{1, 1, 1, 1}, {1, -1, 1, -1}, {1, 1, -1, -1}, {1, -1, -1, 1}};
    const std::array<int, 16> bases[2] = {components(layout(0)), components(layout(4))};
    TRDFolding f{};
    for (std::size_t t = 0; t < 8; ++t) {
        const std::array<int, 16> mine = components(layout(t));
        int matches = 0;
        for (std::uint8_t base = 0; base < 2; ++base)
            for (std::uint8_t image = 0; image < 4; ++image) {
                bool same = true;
                for (std::size_t k = 0; k < 16; ++k) same = same && mine[k] == Signs[image][k / 4] * bases[base][k];
                if (same) {
                    f.base[t] = base;
                    f.image[t] = image;
                    ++matches;
                }
            }
        if (matches != 1) throw "an isometry is not one mirror image of layout 0 or 4";
    }
    return f;
}
} // namespace detail

inline constexpr TRDFolding RDFolding = detail::foldingOfIsometries();

// Pairings the screen kept, one array per field: x4, the domain's sum4, dc16 and
// gridScale (64 / dc16, 0 for a flat domain).
struct TRDPairings {
    const double* x4;
    const double* sum4;
    const double* dc16;
    const double* gridScale;
};

struct TRDKernels {
    // Domains per group of the lane layout: the samples of Lanes domains interleaved in
    // pairs (pair p of domain b at p * 2 Lanes + 2 b).
    static constexpr std::size_t Lanes = 8;
    // Domains screened at a time.
    static constexpr std::size_t ScreenChunk = 128;

    // alive[b] = 1 when the floor of domain b (rdDomainFloorN with rdCrossCeiling) is below
    // barN = N x (best + slack), else 0, for the count domains `shapes` points at.
    void (*domainFloors)(const TRDQuadrants& range, double rc, const TRDDomainShapes& shapes, std::size_t count,
                         double barN, std::uint8_t* alive);
    // For each of the groupCount groups g listed in `groups` (group g's samples at
    // lanes + g * pairCount * 2 Lanes), domain b = g * Lanes + i of it:
    // dots[t * stride + b] = cross sum of layout t (its samples as pairs packed in int32:
    // low half first) with domain b, and mask[b] bit t set when pairing (b, t) may beat
    // the best error: with L = rootRoom rootSpread[b] and c = sr sum4[b], when
    // dot > floor((c + L) / n - m) or dot < ceil((c - L) / n + m), which holds whenever
    // |n dot - c| > L (see screenLimits). Every bit when rootRoom < 0, and for a flat
    // domain (rootSpread[b] <= 0) when flatMayWin, none otherwise; none where alive[b] is 0.
    // Unlisted groups are left as they were.
    void (*crossScreen)(const std::int32_t* pairs, const std::int16_t* lanes, std::size_t pairCount,
                        const std::uint32_t* groups, std::size_t groupCount, std::size_t stride,
                        const TRDScreen& screen, std::int32_t* dots, std::uint8_t* mask);
    // crossScreen on a folded level: group samples are each domain's four components,
    // component c at pairs c foldPairs .. (c + 1) foldPairs - 1, and pairs holds the range's
    // components of layouts 0 and 4: pairs[(base 4 + c) foldPairs + p].
    void (*crossScreenFolded)(const std::int32_t* pairs, const std::int16_t* lanes, std::size_t foldPairs,
                              const std::uint32_t* groups, std::size_t groupCount, std::size_t stride,
                              const TRDScreen& screen, std::int32_t* dots, std::uint8_t* mask);
    // keep[j] = 1 when rdPairingFloor of pairing j (grid from x4 and gridScale) is below
    // bar, else 0.
    void (*pairingFloors)(const TRDScaleLines& lines, const TRDPairings& pairings, std::size_t count, double bar,
                          std::uint8_t* keep);
};

// The table for `level`, and for the level simdLevel() gives.
const TRDKernels& rdKernels(TSimdLevel level);
inline const TRDKernels& rdKernels() { return rdKernels(simdLevel()); }

namespace rdkernels {
// The kernels of one instruction set, with the signatures of the table's entries.
#define VORTANEX_RD_KERNEL_DECLARATIONS                                                                                \
    void domainFloors(const TRDQuadrants& range, double rc, const TRDDomainShapes& shapes, std::size_t count,          \
                      double barN, std::uint8_t* alive);                                                               \
    void crossScreen(const std::int32_t* pairs, const std::int16_t* lanes, std::size_t pairCount,                      \
                     const std::uint32_t* groups, std::size_t groupCount, std::size_t stride, const TRDScreen& screen, \
                     std::int32_t* dots, std::uint8_t* mask);                                                          \
    void crossScreenFolded(const std::int32_t* pairs, const std::int16_t* lanes, std::size_t foldPairs,                \
                           const std::uint32_t* groups, std::size_t groupCount, std::size_t stride,                    \
                           const TRDScreen& screen, std::int32_t* dots, std::uint8_t* mask);                           \
    void pairingFloors(const TRDScaleLines& lines, const TRDPairings& pairings, std::size_t count, double bar,         \
                       std::uint8_t* keep);
namespace plain {
VORTANEX_RD_KERNEL_DECLARATIONS
} // namespace plain
namespace avx2 { // uRDKernelsAvx2.cpp
VORTANEX_RD_KERNEL_DECLARATIONS
} // namespace avx2
namespace avx512 { // uRDKernelsAvx512.cpp
VORTANEX_RD_KERNEL_DECLARATIONS
} // namespace avx512
#undef VORTANEX_RD_KERNEL_DECLARATIONS
} // namespace rdkernels

} // namespace vortanex
