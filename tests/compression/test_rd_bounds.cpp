// The lower bounds of the RD search against brute-force minima on random blocks: no bound
// lies above the least error a code can reach (by more than the slack the search allows),
// the folded cross sums are the literal ones, and the screen keeps every pairing the
// exact test would weigh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "compression/uQuantisation.h"
#include "compression/uRDBounds.h"
#include "compression/uRDKernels.h"
#include "model/uClassification.h"

using namespace vortanex;

namespace {

// A block of side n with values 0..top: noise, a ramp, a flat block, noise around a level,
// or a block equal to its own mirror image (which makes isometries repeat).
std::vector<int> randomBlock(std::mt19937& gen, std::size_t n, int kind, int top) {
    // Samples are stored with u as the major index: (u, v) sits at u * n + v, the layout that the
    // callers index by hand.
    std::vector<int> b(n * n);
    const int level = static_cast<int>(gen() % static_cast<unsigned>(top + 1));
    // Every kind draws from gen for each sample, even where the value is then replaced. The blocks
    // come from the raw generator output with no library distribution, so a seed gives the same
    // blocks with each standard library.
    for (std::size_t u = 0; u < n; ++u)
        for (std::size_t v = 0; v < n; ++v) {
            int value = static_cast<int>(gen() % static_cast<unsigned>(top + 1));
            // The ramp stays below top without the clamp: its largest numerator is 8 * (n - 1) *
            // top over 8 * n. With n = 2 and top = 255 the far corner is 8 * 255 / 16 = 127.
            if (kind == 1) value = static_cast<int>((u * 3 + v * 5) * static_cast<std::size_t>(top) / (8 * n));
            if (kind == 2) value = level;
            // The noise is -4..4 around the level, so a level near 0 or top would leave the range
            // without the clamp below. The cast comes before the subtraction because gen() is
            // unsigned and would wrap.
            if (kind == 3) value = level + static_cast<int>(gen() % 9) - 4;
            b[u * n + v] = std::clamp(value, 0, top);
        }
    // Folding in place works because each source index lies in the first quadrant, whose samples
    // map onto themselves and so keep their values. With n = 4, sample (3, 2) copies (0, 1).
    if (kind == 4)
        for (std::size_t u = 0; u < n; ++u)
            for (std::size_t v = 0; v < n; ++v) b[u * n + v] = b[std::min(u, n - 1 - u) * n + std::min(v, n - 1 - v)];
    return b;
}

// One range (pixels) against one domain (samples in quarter units), with every sum the
// search forms and the least error of each isometry over all 32 x 256 codes, from the
// matcher's own expression.
struct TPairing {
    std::size_t n = 0;
    // The suffixes give the factor over pixel units: sum4 is 4 times the domain's sum, sumSq16 is
    // 16 times its sum of squares, and dc16 and x4 below carry 16 and 4 in the same way.
    double count = 0, sr = 0, srr = 0, sum4 = 0, sumSq16 = 0, rc = 0, dc16 = 0;
    std::vector<int> range, domain;
    double dot[8] = {}, x4[8] = {}, least[8] = {};
};

TPairing pairing(std::mt19937& gen, std::size_t n, int rangeKind, int domainKind) {
    TPairing p;
    p.n = n;
    p.count = static_cast<double>(n * n);
    p.range = randomBlock(gen, n, rangeKind, 255);
    // 1020 is 4 * 255, the largest pixel value in quarter units.
    p.domain = randomBlock(gen, n, domainKind, 1020);
    for (std::size_t k = 0; k < n * n; ++k) {
        p.sr += p.range[k];
        p.srr += p.range[k] * p.range[k];
        p.sum4 += p.domain[k];
        p.sumSq16 += static_cast<double>(p.domain[k]) * p.domain[k];
    }
    // The count times the summed squared deviation from the mean. For range 1, 2, 3, 4: 4 * 30 -
    // 10 * 10 = 20, and 20 / 4 = 5 is the spread around 2.5. All terms are whole numbers that a
    // double holds exactly, so a flat block gives exactly 0, which the tests compare against.
    p.rc = p.count * p.srr - p.sr * p.sr;
    p.dc16 = p.count * p.sumSq16 - p.sum4 * p.sum4;
    for (std::uint8_t t = 0; t < 8; ++t) {
        double dot = 0;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) {
                int u = 0, v = 0;
                // The range pixel (i, j) is paired with the domain sample (u, v) that isometry t
                // lays on it. The sums of the domain alone do not depend on t, so only dot and x4
                // are formed per isometry.
                isometrySample(t, static_cast<int>(n), static_cast<int>(i), static_cast<int>(j), u, v);
                dot += p.range[i * n + j] * p.domain[static_cast<std::size_t>(u) * n + static_cast<std::size_t>(v)];
            }
        p.dot[t] = dot;
        p.x4[t] = p.count * dot - p.sr * p.sum4;
        double least = std::numeric_limits<double>::infinity();
        for (int q = 0; q < 32; ++q) {
            const double s = dequantiseScale(static_cast<std::uint8_t>(q));
            // The offset is dequantised together with s, so the same offset code can stand for
            // different offsets under different scales and all 256 must be tried for each one. The
            // divisions by 4 and 16 bring the domain's sums back to pixel units.
            for (int k = 0; k < 256; ++k)
                least = std::min(least,
                                 rdCodeError(p.srr, p.sr, p.count, s, dequantiseOffset(s, static_cast<std::uint8_t>(k)),
                                             dot / 4.0, p.sum4 / 4.0, p.sumSq16 / 16.0));
        }
        p.least[t] = least;
    }
    return p;
}

// Visits 3 sides * 5 range kinds * 5 domain kinds * 3 repeats = 225 pairings. They share one
// generator, so adding or reordering a case changes every pairing after it.
template <typename Visit>
void forRandomPairings(unsigned seed, Visit visit) {
    std::mt19937 gen(seed);
    for (const std::size_t n : {std::size_t{2}, std::size_t{4}, std::size_t{8}})
        for (int rangeKind = 0; rangeKind < 5; ++rangeKind)
            for (int domainKind = 0; domainKind < 5; ++domainKind)
                for (int repeat = 0; repeat < 3; ++repeat) visit(pairing(gen, n, rangeKind, domainKind));
}

TEST(RDBounds, TheDomainFloorNeverExceedsTheLeastErrorOfAnyIsometryAndCode) {
    forRandomPairings(41, [](const TPairing& p) {
        // The accessor refers to the block inside p and does not copy it, so it may only be used
        // while p lives.
        const auto at = [](const std::vector<int>& b, std::size_t n) {
            return [&b, n](std::size_t u, std::size_t v) { return b[u * n + v]; };
        };
        const TRDQuadrants r = rdQuadrants(p.n, p.rc, at(p.range, p.n));
        const TRDQuadrants d = rdQuadrants(p.n, p.dc16, at(p.domain, p.n));
        const double ceiling = rdCrossCeiling(r, d);
        double least = std::numeric_limits<double>::infinity();
        for (int t = 0; t < 8; ++t) {
            // The ceiling is computed once from the quadrants and has to hold for all eight
            // isometries, since the floor below is built on it. This comparison allows no slack.
            EXPECT_LE(std::fabs(p.x4[t]), ceiling) << "side " << p.n << " isometry " << t;
            least = std::min(least, p.least[t]);
        }
        // The ideal scale is (x4 / 4) / (dc16 / 16) = 4 * x4 / dc16, so the factor 64 / dc16
        // expresses it in steps of 1/16. A flat domain has dc16 = 0 and would divide by zero,
        // hence the 0.
        const double grid = ceiling * (p.dc16 > 0.0 ? 64.0 / p.dc16 : 0.0);
        // The function's result is on the scale of rc, which carries a factor of count, so it is
        // divided before it meets the least error.
        const double floor = rdDomainFloorN(p.rc, p.dc16, ceiling, grid) / p.count;
        EXPECT_LE(floor, least + rdBoundSlack(p.srr, p.count)) << "side " << p.n;
        // A flat domain: every code errs by at least the range's own spread.
        if (p.dc16 == 0.0) {
            EXPECT_GE(least, p.rc / p.count - rdBoundSlack(p.srr, p.count));
        }
    });
}

TEST(RDBounds, ThePairingFloorNeverExceedsTheLeastErrorOfItsIsometry) {
    forRandomPairings(42, [](const TPairing& p) {
        // These depend on the range alone, so one set serves all eight isometries.
        const TRDScaleLines lines = rdScaleLines(p.count, p.sr, p.rc);
        const double gridScale = p.dc16 > 0.0 ? 64.0 / p.dc16 : 0.0;
        for (int t = 0; t < 8; ++t) {
            // The last argument is the ideal scale as a fractional scale code, with code 16 for
            // scale 0. For x4 / dc16 = 1/8 it is 8 + 16 = 24, the code of scale 1/2. Unlike the
            // domain floor, this result is compared without dividing by count.
            const double floor = rdPairingFloor(lines, p.x4[t], p.sum4, p.dc16, p.x4[t] * gridScale + 16.0);
            EXPECT_LE(floor, p.least[t] + rdBoundSlack(p.srr, p.count)) << "side " << p.n << " isometry " << t;
        }
    });
}

TEST(RDBounds, FoldedCrossSumsAreTheLiteralOnes) {
    constexpr std::size_t Lanes = TRDKernels::Lanes;
    std::mt19937 gen(43);
    for (const std::size_t n : {std::size_t{2}, std::size_t{4}, std::size_t{8}, std::size_t{16}, std::size_t{32}}) {
        // Each of the four components has n * n / 4 samples, rounded up to whole pairs. Side 2 has
        // one sample per component, and its partner keeps the 0 that the buffers start with.
        const std::size_t foldPairs = (n * n / 4 + 1) / 2;
        std::vector<TPairing> group;
        std::vector<std::int16_t> lanes(4 * foldPairs * 2 * Lanes, 0);
        // The side also picks the range's kind: flat for 2 and 32, mirrored for 4, noise around a
        // level for 8, a ramp for 16.
        const std::vector<int> range = randomBlock(gen, n, static_cast<int>(n % 5), 255);
        for (std::size_t b = 0; b < Lanes; ++b) {
            const std::vector<int> domain = randomBlock(gen, n, static_cast<int>(b % 5), 1020);
            for (std::size_t c = 0; c < 4; ++c)
                for (std::size_t q = 0; q < n * n / 4; ++q) {
                    const std::size_t sample = c * 2 * foldPairs + q;
                    // Pairs are the outer order, then domains, then the two samples of a pair, so
                    // that one pair of every domain lies together. Sample 5 of domain 3 goes to 2
                    // * 2 * Lanes + 3 * 2 + 1.
                    lanes[(sample / 2) * 2 * Lanes + b * 2 + sample % 2] = static_cast<std::int16_t>(
                        rdFoldedSample(n, c, q, [&](std::size_t u, std::size_t v) { return domain[u * n + v]; }));
                }
            TPairing literal;
            for (std::uint8_t t = 0; t < 8; ++t)
                for (std::size_t i = 0; i < n; ++i)
                    for (std::size_t j = 0; j < n; ++j) {
                        int u = 0, v = 0;
                        isometrySample(t, static_cast<int>(n), static_cast<int>(i), static_cast<int>(j), u, v);
                        // Each sum is a whole number of at most 1024 * 255 * 1020 = 266342400,
                        // which fits the kernel's 32-bit results and is exact in a double, so the
                        // test can ask for equality.
                        literal.dot[t] +=
                            range[i * n + j] * domain[static_cast<std::size_t>(u) * n + static_cast<std::size_t>(v)];
                    }
            group.push_back(literal);
        }
        // The range's components of layouts 0 and 4 (mirrored on the diagonal).
        std::vector<std::int16_t> components(8 * 2 * foldPairs, 0);
        // Base 1 reads the range with u and v swapped, which supplies the components for layouts 4
        // to 7.
        for (std::size_t base = 0; base < 2; ++base)
            for (std::size_t c = 0; c < 4; ++c)
                for (std::size_t q = 0; q < n * n / 4; ++q)
                    components[(base * 4 + c) * 2 * foldPairs + q] =
                        static_cast<std::int16_t>(rdFoldedSample(n, c, q, [&](std::size_t u, std::size_t v) {
                            return base == 0 ? range[u * n + v] : range[v * n + u];
                        }));
        // The first sample goes to the low half and the second to the high half. The cast through
        // uint16_t stops the sign of a negative first sample from spreading into the second: -1
        // and 3 pack to 0x0003FFFF.
        std::vector<std::int32_t> pairs;
        for (std::size_t k = 0; k < components.size(); k += 2)
            pairs.push_back(static_cast<std::int32_t>(
                static_cast<std::uint16_t>(components[k]) |
                static_cast<std::uint32_t>(static_cast<std::uint16_t>(components[k + 1])) << 16));
        const std::vector<double> sum4(Lanes, 0.0), rootSpread(Lanes, 1.0);
        const std::vector<std::uint8_t> alive(Lanes, 1);
        // With both sums 0 and a room of -1 the limit is negative, so even a cross sum of 0 lies
        // past it and the screen has no ground to drop a pairing.
        const TRDScreen screen{sum4.data(), rootSpread.data(), alive.data(), double(n * n), 0.0, -1.0, true};
        for (const TSimdLevel level : {TSimdLevel::Baseline, TSimdLevel::Avx2, TSimdLevel::Avx512}) {
            // Running a kernel above the processor's level would execute instructions it does not
            // have, so such levels are skipped.
            if (processorSimdLevel() < level) continue;
            std::vector<std::int32_t> dots(8 * Lanes);
            std::vector<std::uint8_t> mask(Lanes);
            const std::uint32_t only = 0;
            rdKernels(level).crossScreenFolded(pairs.data(), lanes.data(), foldPairs, &only, 1, Lanes, screen,
                                               dots.data(), mask.data());
            for (std::size_t b = 0; b < Lanes; ++b)
                for (std::size_t t = 0; t < 8; ++t)
                    EXPECT_EQ(dots[t * Lanes + b], group[b].dot[t])
                        << "side " << n << " domain " << b << " isometry " << t;
        }
    }
}

// Pairings at the screen's edge, |n dot - c| = L +- a little, and far from it: every
// pairing past the limit keeps its bit.
TEST(RDBounds, TheScreenKeepsEveryPairingPastItsLimit) {
    constexpr std::size_t Lanes = TRDKernels::Lanes;
    std::mt19937 gen(44);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const double n : {4.0, 16.0, 64.0, 1024.0}) {
        const std::size_t pairCount = 1;
        for (int round = 0; round < 40; ++round) {
            // One range sample pair and eight domains: the cross sum of layout t with domain
            // b is range[t] * sample[b] (the second samples are 0).
            std::vector<std::int32_t> pairs(8 * pairCount);
            for (auto& p : pairs) p = static_cast<std::int32_t>(gen() % 256);
            std::vector<std::int16_t> lanes(2 * Lanes, 0);
            std::vector<double> sum4(Lanes), rootSpread(Lanes);
            for (std::size_t b = 0; b < Lanes; ++b) {
                lanes[2 * b] = static_cast<std::int16_t>(gen() % 1021);
                // The sums are drawn apart from the samples and need not belong to a real domain,
                // because the screen only does arithmetic on them.
                sum4[b] = std::floor(unit(gen) * n * 1020);
                // At least 1, because the room below is divided by it.
                rootSpread[b] = 1.0 + std::floor(unit(gen) * 1e6);
            }
            const double sr = std::floor(unit(gen) * n * 255);
            // A room that puts one pairing right at the limit, just inside or just outside.
            const std::size_t edgeB = gen() % Lanes, edgeT = gen() % 8;
            const double edgeX = std::fabs(n * double(pairs[edgeT]) * lanes[2 * edgeB] - sr * sum4[edgeB]);
            // The rounds cycle through -1, 0 and 1, so the limit falls just below, on or just
            // above the chosen pairing. The 1 added to edgeX keeps the nudge from vanishing when
            // edgeX is 0, and the max below then keeps the room from going negative.
            const double nudge = (round % 3 - 1) * 1e-7 * (1.0 + edgeX);
            const double rootRoom = std::max(0.0, (edgeX + nudge) / rootSpread[edgeB]);
            const std::vector<std::uint8_t> alive(Lanes, 1);
            const TRDScreen screen{sum4.data(), rootSpread.data(), alive.data(), n, sr, rootRoom, true};
            std::vector<std::int32_t> dots(8 * Lanes);
            std::vector<std::uint8_t> mask(Lanes);
            const std::uint32_t only = 0;
            rdKernels(TSimdLevel::Baseline)
                .crossScreen(pairs.data(), lanes.data(), pairCount, &only, 1, Lanes, screen, dots.data(), mask.data());
            for (std::size_t b = 0; b < Lanes; ++b)
                for (std::size_t t = 0; t < 8; ++t) {
                    const double x4 = n * double(dots[t * Lanes + b]) - sr * sum4[b];
                    // The check runs one way: a pairing within the limit may keep its bit too,
                    // which costs the search an exact test but loses no candidate.
                    if (std::fabs(x4) > rootRoom * rootSpread[b]) {
                        EXPECT_TRUE(mask[b] & (1u << t)) << "n " << n << " domain " << b << " isometry " << t;
                    }
                }
        }
    }
}

} // namespace
