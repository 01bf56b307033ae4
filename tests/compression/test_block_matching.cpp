#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "compression/uFractalCompression.h"
#include "compression/uQuantisation.h"
#include "support/testPictures.h"

using namespace vortanex;

namespace {

struct TMatch {
    int scaleCode;
    int offsetCode;
    double error;
};

// A picture holding a domain block of side 2n at (0, 0) whose 2 x 2 groups are the
// given samples, and a range block of side n at (2n, 0) with the given pixels.
// Values are listed row by row.
TMatch matchGrid(const std::vector<int>& samples, const std::vector<int>& pixels) {
    const std::size_t n = pixels.size() == 4 ? 2 : 4;
    TFractalCompression c;
    c.setPicture(test::makePicture(3 * n, 2 * n, [&](std::size_t x, std::size_t y) {
        if (x < 2 * n) return samples[(y / 2) * n + x / 2];
        if (y < n) return pixels[y * n + (x - 2 * n)];
        return 0;
    }));
    c.buildSubSampledImages();
    TRangeBlock range(static_cast<std::uint16_t>(2 * n), 0, static_cast<std::uint16_t>(n));
    TDomainBlock domain;
    domain.m_Size = static_cast<std::uint16_t>(2 * n);
    std::uint8_t sc = 0, oc = 0;
    double err = 0;
    c.matchBlocks(range, domain, sc, oc, err);
    return {sc, oc, err};
}

std::vector<int> repeat4x4(std::vector<int> row) {
    std::vector<int> out;
    for (int j = 0; j < 4; ++j) out.insert(out.end(), row.begin(), row.end());
    return out;
}

} // namespace

TEST(MatchBlocks, KnownPairings) {
    const std::vector<int> ramp = repeat4x4({0, 64, 128, 192});
    const std::vector<int> flat2(4, 77);
    const struct {
        const char* name;
        std::vector<int> samples, pixels;
        TMatch expected;
    } cases[] = {
        // A flat domain gives contrast 0 and the range mean rounded half to even.
        {"flat, mean 25.25", flat2, {10, 20, 30, 41}, {16, 25, 132.75}},
        {"flat, mean 25.5", flat2, {10, 20, 30, 42}, {16, 26, 141.0}},
        {"flat, mean 24.5", flat2, {10, 20, 30, 38}, {16, 24, 111.0}},
        // Contrast 1 cannot be coded: 32.5 is clamped to code 31 (s' = 0.9375), o' = 7.
        {"equal", ramp, ramp, {31, 127, 21.0}},
        // Contrast -1: q = 0.5 rounds to 0; offset code 128 gives o' = 256, one off everywhere.
        {"negative", ramp, repeat4x4({255, 191, 127, 63}), {0, 128, 1.0}},
    };
    for (const auto& c : cases) {
        const TMatch m = matchGrid(c.samples, c.pixels);
        EXPECT_EQ(m.scaleCode, c.expected.scaleCode) << c.name;
        EXPECT_EQ(m.offsetCode, c.expected.offsetCode) << c.name;
        EXPECT_EQ(m.error, c.expected.error) << c.name;
    }
}

TEST(MatchBlocks, QuantisationBoundaries) {
    std::uint8_t sc = 0, oc = 0;
    double err = 0;
    // s = 0.01: q = 16.66 -> 17 (the added 0.5 rounds most values up a code).
    // Sums chosen so that (N Srd - Sd Sr) / Den = 0.01 exactly enough: N = 1, Sdd = 1, Sd = 0.
    quantiseMatch(1.0, 0.0, 0.0, 0.0, 1.0, 0.01, sc, oc, err);
    EXPECT_EQ(sc, 17);
    // Large contrasts clamp to 31, large negative ones to 0.
    quantiseMatch(1.0, 0.0, 0.0, 0.0, 1.0, 5.0, sc, oc, err);
    EXPECT_EQ(sc, 31);
    quantiseMatch(1.0, 0.0, 0.0, 0.0, 1.0, -5.0, sc, oc, err);
    EXPECT_EQ(sc, 0);
    // s = 0 exactly: q = 16.5 ties to the even code 16.
    quantiseMatch(4.0, 100.0, 2600.0, 8.0, 16.0, 200.0, sc, oc, err);
    EXPECT_EQ(sc, 16);
    EXPECT_EQ(oc, 25);
}

TEST(MatchBlocks, FillsCachesOnceAndReadsThemAfterwards) {
    const std::vector<int> ramp = repeat4x4({0, 64, 128, 192});
    TFractalCompression c;
    c.setPicture(test::makePicture(12, 8, [&](std::size_t x, std::size_t y) {
        return x < 8 ? ramp[(y / 2) * 4 + x / 2] : static_cast<int>((x * 29 + y * 13) % 256);
    }));
    c.buildSubSampledImages();
    TRangeBlock range(8, 0, 4);
    TDomainBlock domain;
    domain.m_Size = 8;
    std::uint8_t sc1, oc1, sc2, oc2;
    double e1, e2;
    c.matchBlocks(range, domain, sc1, oc1, e1);
    EXPECT_TRUE(range.m_SumsValid);
    EXPECT_TRUE(domain.m_SumsValid);
    EXPECT_EQ(domain.m_Sum, 4 * (0 + 64 + 128 + 192));
    EXPECT_EQ(domain.m_SumSq, 4 * (0 + 64 * 64 + 128 * 128 + 192 * 192));
    c.matchBlocks(range, domain, sc2, oc2, e2);
    EXPECT_EQ(sc1, sc2);
    EXPECT_EQ(oc1, oc2);
    EXPECT_EQ(e1, e2);
    // The cache is trusted: a changed cached sum changes the result.
    domain.m_Sum += 100;
    c.matchBlocks(range, domain, sc2, oc2, e2);
    EXPECT_NE(e1, e2);
}

TEST(MatchBlocks, ReadsTheSubSampledPictureOfTheDomainPhase) {
    // Every domain position parity reads the 2 x 2 means of its own pixels; the result
    // does not depend on the order in which blocks are first used.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> gray(0, 255);
    std::vector<int> values(24 * 24);
    for (auto& v : values) v = gray(rng);
    TFractalCompression c;
    c.setPicture(test::makePicture(24, 24, [&](std::size_t x, std::size_t y) { return values[y * 24 + x]; }));
    c.buildSubSampledImages();
    const int n = 4;
    for (int dx = 0; dx <= 3; ++dx) {
        for (int dy = 0; dy <= 3; ++dy) {
            TRangeBlock range(16, 16, n);
            TDomainBlock domain;
            domain.m_X = static_cast<std::uint16_t>(dx);
            domain.m_Y = static_cast<std::uint16_t>(dy);
            domain.m_Size = 2 * n;
            std::uint8_t sc, oc;
            double err;
            c.matchBlocks(range, domain, sc, oc, err);

            double sr = 0, srr = 0, sd = 0, sdd = 0, srd = 0;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const double r = c.m_Pixels[16 + i][16 + j];
                    const int px = dx + 2 * i, py = dy + 2 * j;
                    const double d = (c.m_Pixels[px][py] + c.m_Pixels[px + 1][py] + c.m_Pixels[px][py + 1] +
                                      c.m_Pixels[px + 1][py + 1]) / 4.0;
                    sr += r;
                    srr += r * r;
                    sd += d;
                    sdd += d * d;
                    srd += r * d;
                }
            std::uint8_t esc, eoc;
            double eerr;
            quantiseMatch(n * n, sr, srr, sd, sdd, srd, esc, eoc, eerr);
            EXPECT_EQ(sc, esc) << dx << "," << dy;
            EXPECT_EQ(oc, eoc) << dx << "," << dy;
            EXPECT_EQ(err, eerr) << dx << "," << dy;
        }
    }
}
