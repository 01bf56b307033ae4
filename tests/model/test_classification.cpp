#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "image/uErrors.h"
#include "image/uMatrix.h"
#include "model/uClassification.h"
#include "support/testPictures.h"

using namespace vortanex;
using vortanex::test::makePicture;

namespace {

// The four phase pictures of 2 x 2 means, as the compressor builds them.
TExtPixelsArray subSample(const TPixels& p) {
    TExtPixelsArray sub;
    const std::size_t w = p.outer(), h = p.inner();
    for (std::size_t px = 0; px < 2; ++px)
        for (std::size_t py = 0; py < 2; ++py) {
            TExtPixels& s = sub[2 * px + py];
            s.resize(w / 2, h / 2);
            for (std::size_t x = px; x + 1 < w; x += 2)
                for (std::size_t y = py; y + 1 < h; y += 2)
                    s[x / 2][y / 2] = (p[x][y] + p[x + 1][y] + p[x][y + 1] + p[x + 1][y + 1]) / 4.0;
        }
    return sub;
}

TRangeBlock rangeBlock(int x, int y, int size) {
    return TRangeBlock(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(size));
}

TDomainBlock domainBlock(int x, int y, int size) {
    TDomainBlock d;
    d.m_X = static_cast<std::uint16_t>(x);
    d.m_Y = static_cast<std::uint16_t>(y);
    d.m_Size = static_cast<std::uint16_t>(size);
    return d;
}

struct TClassified {
    int class1, class2, orientation;
    bool operator==(const TClassified&) const = default;
};

TClassified classifyRange(const TPixels& p, int x, int y, int size) {
    TRangeBlock b = rangeBlock(x, y, size);
    const TBlockClass c = classifyBlock(b, bkRange, p, subSample(p));
    return {c.class1, c.class2, b.m_Orientation};
}

// A 4 x 4 range block whose quadrant in ring position p (top-left, bottom-left,
// bottom-right, top-right) has mean means[p] and variance spread[p]^2.
TPixels quadrantPicture(const std::array<int, 4>& means, const std::array<int, 4>& spread) {
    // Ring position of each quadrant: quadrant 0 TL, 1 TR, 2 BL, 3 BR.
    static constexpr int RingOfQuadrant[4] = {0, 3, 1, 2};
    return makePicture(4, 4, [&](std::size_t x, std::size_t y) {
        const int quadrant = static_cast<int>(x / 2 + 2 * (y / 2));
        const int p = RingOfQuadrant[quadrant];
        const int sign = ((x + y) % 2 == 0) ? -1 : 1;
        return means[static_cast<std::size_t>(p)] + sign * spread[static_cast<std::size_t>(p)];
    });
}

// Range pixel (i, j) of the copy takes domain sample T_k(i, j) of the source.
std::vector<double> isometricCopy(const std::vector<double>& source, int n, std::uint8_t k) {
    std::vector<double> out(static_cast<std::size_t>(n * n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            int u = 0, v = 0;
            isometrySample(k, n, i, j, u, v);
            out[static_cast<std::size_t>(i * n + j)] = source[static_cast<std::size_t>(u * n + v)];
        }
    return out;
}

// The classes are defined up to ties: two quadrants with equal sums or equal
// variances can be ranked either way by a rotated copy.
bool hasTies(const TPixels& p, int n) {
    const TRangeBlock b = rangeBlock(0, 0, n);
    const TExtPixelsArray sub = subSample(p);
    std::set<double> sums, variances;
    for (int q = 0; q < 4; ++q) {
        const TQuadrantSums s = quadrantSums(b, q, bkRange, p, sub);
        sums.insert(s.sum);
        variances.insert(s.sumSq - s.sum * s.sum * 4.0 / (n * n));
    }
    return sums.size() < 4 || variances.size() < 4;
}

TPixels pictureOf(const std::vector<double>& values, int n) {
    return makePicture(static_cast<std::size_t>(n), static_cast<std::size_t>(n), [&](std::size_t x, std::size_t y) {
        return static_cast<int>(values[x * static_cast<std::size_t>(n) + y]);
    });
}

} // namespace

TEST(QuadrantSums, RangeAndDomainQuadrants) {
    // Pixel value x + 8y on an 8 x 8 picture.
    const TPixels p = makePicture(8, 8, [](auto x, auto y) { return x + 8 * y; });
    const TExtPixelsArray sub = subSample(p);
    const TRangeBlock r = rangeBlock(2, 4, 4);
    // Quadrant 1 of the range block: columns 4..5, rows 4..5.
    const TQuadrantSums q1 = quadrantSums(r, 1, bkRange, p, sub);
    EXPECT_EQ(q1.sum, 36.0 + 37 + 44 + 45);
    EXPECT_EQ(q1.sumSq, 36.0 * 36 + 37 * 37 + 44 * 44 + 45 * 45);
    // A domain block at odd (1, 1) reads phase picture 3 from element (0, 0); its
    // quadrant 2 is element (0, 1), the mean of pixels (1..2, 3..4).
    const TDomainBlock d = domainBlock(1, 1, 4);
    const TQuadrantSums q2 = quadrantSums(d, 2, bkDomain, p, sub);
    const double mean = (25.0 + 26 + 33 + 34) / 4.0;
    EXPECT_EQ(q2.sum, mean);
    EXPECT_EQ(q2.sumSq, mean * mean);
}

TEST(QuadrantSums, RefusesBadArgumentsAndBlocksOutsideThePicture) {
    const TPixels p = makePicture(8, 8, [](auto, auto) { return 1; });
    const TExtPixelsArray sub = subSample(p);
    EXPECT_THROW(quadrantSums(rangeBlock(0, 0, 4), 4, bkRange, p, sub), ERangeError);
    EXPECT_THROW(quadrantSums(rangeBlock(0, 0, 4), 0, 3, p, sub), ERangeError);
    EXPECT_THROW(quadrantSums(rangeBlock(6, 0, 4), 0, bkRange, p, sub), ERangeError);
    EXPECT_THROW(quadrantSums(domainBlock(2, 0, 8), 0, bkDomain, p, sub), ERangeError);
}

TEST(Classification, FlatBlocksOfEitherKind) {
    const TPixels p = makePicture(16, 16, [](auto, auto) { return 77; });
    const TExtPixelsArray sub = subSample(p);
    TRangeBlock r = rangeBlock(4, 8, 8);
    TDomainBlock d = domainBlock(3, 5, 8);
    for (TBlock* b : {static_cast<TBlock*>(&r), static_cast<TBlock*>(&d)}) {
        b->m_Orientation = 5;
        const TBlockClass c = classifyBlock(*b, b == &r ? bkRange : bkDomain, p, sub);
        EXPECT_EQ(c.class1, 1);
        EXPECT_EQ(c.class2, 0);
        EXPECT_EQ(b->m_Orientation, 0);
        EXPECT_TRUE(b->m_SumsValid);
    }
    EXPECT_EQ(r.m_Sum, 64 * 77.0);
    EXPECT_EQ(r.m_SumSq, 64 * 77.0 * 77.0);
    EXPECT_EQ(d.m_Sum, 16 * 77.0);  // 4 x 4 sub-sampled samples
}

TEST(Classification, EmptyQuadrantsGiveZeroSumsWhateverTheSamples) {
    const TPixels p = makePicture(4, 4, [](auto x, auto y) { return 10 + 50 * x + 3 * y; });
    const TExtPixelsArray sub = subSample(p);
    TRangeBlock r = rangeBlock(3, 2, 1);
    TDomainBlock d = domainBlock(1, 2, 2);
    for (TBlock* b : {static_cast<TBlock*>(&r), static_cast<TBlock*>(&d)}) {
        b->m_Sum = 5.0;
        b->m_Orientation = 3;
        const TBlockClass c = classifyBlock(*b, b == &r ? bkRange : bkDomain, p, sub);
        EXPECT_EQ(c.class1, 1);
        EXPECT_EQ(c.class2, 0);
        EXPECT_EQ(b->m_Orientation, 0);
        EXPECT_EQ(b->m_Sum, 0.0);
        EXPECT_EQ(b->m_SumSq, 0.0);
        EXPECT_TRUE(b->m_SumsValid);
    }
}

TEST(Classification, MirroredPairDiffersOnlyInOrientation) {
    // Means 40, 30, 20, 10 in ring order, variances rising in ring order ...
    const TPixels block = quadrantPicture({40, 30, 20, 10}, {1, 2, 3, 4});
    EXPECT_EQ(classifyRange(block, 0, 0, 4), (TClassified{1, 23, 0}));
    // ... and the same block mirrored left to right.
    const TPixels mirrored = quadrantPicture({10, 20, 30, 40}, {4, 3, 2, 1});
    EXPECT_EQ(classifyRange(mirrored, 0, 0, 4), (TClassified{1, 23, 7}));
}

TEST(Classification, Class1IsTheRankOfTheQuadrantOppositeTheBrightest) {
    struct TCase {
        std::array<int, 4> means;  // ring order
        int class1;
    };
    // The brightest quadrant is at ring 0, so the opposite one is ring 2.
    const TCase cases[] = {{{100, 10, 90, 50}, 0}, {{100, 10, 50, 90}, 1}, {{100, 50, 10, 90}, 2}};
    for (const TCase& c : cases) {
        const TClassified got = classifyRange(quadrantPicture(c.means, {0, 0, 0, 0}), 0, 0, 4);
        EXPECT_EQ(got.class1, c.class1) << c.means[0] << " " << c.means[1] << " " << c.means[2] << " " << c.means[3];
    }
}

TEST(Classification, VarianceOrderGivesThePermutationCode) {
    // Code c's permutation lists relative positions from the highest variance down.
    static constexpr int Codes[24][4] = {
        {0, 1, 2, 3}, {0, 1, 3, 2}, {0, 2, 1, 3}, {0, 3, 1, 2}, {0, 2, 3, 1}, {0, 3, 2, 1},
        {1, 0, 2, 3}, {1, 0, 3, 2}, {2, 0, 1, 3}, {3, 0, 1, 2}, {2, 0, 3, 1}, {3, 0, 2, 1},
        {1, 2, 0, 3}, {1, 3, 0, 2}, {2, 1, 0, 3}, {3, 1, 0, 2}, {2, 3, 0, 1}, {3, 2, 0, 1},
        {1, 2, 3, 0}, {1, 3, 2, 0}, {2, 1, 3, 0}, {3, 1, 2, 0}, {2, 3, 1, 0}, {3, 2, 1, 0},
    };
    for (int code = 0; code < 24; ++code) {
        // Equal means leave the block unrotated and unreflected, so relative
        // positions are ring positions.
        std::array<int, 4> spread{};
        for (int r = 0; r < 4; ++r) spread[static_cast<std::size_t>(Codes[code][r])] = 4 - r;
        EXPECT_EQ(classifyRange(quadrantPicture({100, 100, 100, 100}, spread), 0, 0, 4), (TClassified{1, code, 0}))
            << "code " << code;
    }
}

TEST(Classification, EqualSumsKeepRingOrder) {
    // Two brightest quadrants tie at ring 1 and ring 3: the earlier ring position wins.
    EXPECT_EQ(classifyRange(quadrantPicture({10, 90, 20, 90}, {0, 0, 0, 0}), 0, 0, 4).orientation % 4, 1);
}

TEST(Classification, IsometricCopiesShareTheClassAndComposeBackToTheIsometry) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> gray(0, 255);
    const int n = 8;
    int checked = 0;
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<double> source(n * n);
        for (double& v : source) v = gray(rng);
        const TPixels base = pictureOf(source, n);
        if (hasTies(base, n)) continue;
        TRangeBlock domainLike = rangeBlock(0, 0, n);
        const TBlockClass want = classifyBlock(domainLike, bkRange, base, subSample(base));
        for (std::uint8_t k = 0; k < 8; ++k) {
            const TPixels copy = pictureOf(isometricCopy(source, n, k), n);
            TRangeBlock r = rangeBlock(0, 0, n);
            const TBlockClass got = classifyBlock(r, bkRange, copy, subSample(copy));
            EXPECT_EQ(got.class1, want.class1);
            EXPECT_EQ(got.class2, want.class2);
            EXPECT_EQ(composeOrientations(r.m_Orientation, domainLike.m_Orientation), k) << "trial " << trial;
            ++checked;
        }
    }
    EXPECT_GT(checked, 240);
}

TEST(Classification, InvertedBlocksFollowTheInversionTables) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> gray(0, 255);
    const int n = 8;
    std::set<int> class1Seen;
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<double> source(n * n);
        for (double& v : source) v = gray(rng);
        std::vector<double> inverted(source);
        for (double& v : inverted) v = 255 - v;
        if (hasTies(pictureOf(source, n), n)) continue;
        const TClassified a = classifyRange(pictureOf(source, n), 0, 0, n);
        const TClassified b = classifyRange(pictureOf(inverted, n), 0, 0, n);
        const int row = a.class1 == 2 ? 1 : 0;
        EXPECT_EQ(b.class1, a.class1);
        EXPECT_EQ(b.class2, InvClassMap[row][a.class2]);
        EXPECT_EQ(b.orientation, InvOrientationMap[row][a.orientation]);
        class1Seen.insert(a.class1);
    }
    EXPECT_EQ(class1Seen.size(), 3u);
}

TEST(InversionTables, AreInvolutions) {
    for (int row = 0; row < 2; ++row) {
        for (int c = 0; c < 24; ++c) EXPECT_EQ(InvClassMap[row][InvClassMap[row][c]], c);
        for (int o = 0; o < 8; ++o) EXPECT_EQ(InvOrientationMap[row][InvOrientationMap[row][o]], o);
    }
}

TEST(Isometries, GroupLaws) {
    const int n = 5;
    // (T_a after T_b)(i, j): apply b's map, then a's to the result.
    const auto composed = [&](std::uint8_t a, std::uint8_t b, int i, int j, int& u, int& v) {
        int s = 0, t = 0;
        isometrySample(b, n, i, j, s, t);
        isometrySample(a, n, s, t, u, v);
    };
    for (std::uint8_t k : {2, 4, 5, 6, 7})
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                int u = 0, v = 0;
                composed(k, k, i, j, u, v);
                EXPECT_EQ(u, i);
                EXPECT_EQ(v, j);
            }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            int u = 0, v = 0;
            composed(1, 3, i, j, u, v);
            EXPECT_EQ(u, i);
            EXPECT_EQ(v, j);
        }
    // The eight maps are distinct permutations of the block.
    std::set<std::vector<int>> maps;
    for (std::uint8_t k = 0; k < 8; ++k) {
        std::vector<int> m;
        std::set<int> hit;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                int u = 0, v = 0;
                isometrySample(k, n, i, j, u, v);
                m.push_back(u * n + v);
                hit.insert(u * n + v);
            }
        EXPECT_EQ(hit.size(), static_cast<std::size_t>(n * n));
        maps.insert(m);
    }
    EXPECT_EQ(maps.size(), 8u);
}

TEST(Isometries, MoveRingPositionsAsNumbered) {
    // On a 2 x 2 block every quadrant is one pixel; ring p sits at these (column, row).
    static constexpr int RingCell[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (std::uint8_t k = 0; k < 8; ++k)
        for (int p = 0; p < 4; ++p) {
            const int expected = k < 4 ? (p - k + 4) % 4 : ((k - 4) - p + 4) % 4;
            int u = 0, v = 0;
            isometrySample(k, 2, RingCell[expected][0], RingCell[expected][1], u, v);
            EXPECT_EQ(u, RingCell[p][0]) << "isometry " << int(k) << " ring " << p;
            EXPECT_EQ(v, RingCell[p][1]) << "isometry " << int(k) << " ring " << p;
        }
}

TEST(Isometries, CompositionOfOrientations) {
    struct TCase {
        std::uint8_t wanted, domain, isometry;
    };
    const TCase cases[] = {{0, 0, 0}, {1, 3, 2}, {3, 1, 2}, {5, 6, 1}, {7, 2, 5}, {2, 7, 5}, {4, 0, 4}, {0, 7, 7}};
    for (const TCase& c : cases) EXPECT_EQ(composeOrientations(c.wanted, c.domain), c.isometry);
}

// The quadtree search lays a range out once per walk and each domain block once by its
// own orientation; that pairs the same pixels as composeOrientations only if every
// composed isometry is the domain's isometry after the inverse of the wanted one.
TEST(Isometries, ComposedIsometryIsTheDomainsAfterTheInverseOfTheWanted) {
    for (const int n : {1, 2, 3, 5}) {
        for (std::uint8_t wanted = 0; wanted < 8; ++wanted) {
            for (std::uint8_t domain = 0; domain < 8; ++domain) {
                for (int i = 0; i < n; ++i) {
                    for (int j = 0; j < n; ++j) {
                        int u = 0, v = 0, a = 0, b = 0, x = 0, y = 0;
                        isometrySample(composeOrientations(wanted, domain), n, i, j, u, v);
                        isometrySample(InverseIsometry[wanted], n, i, j, a, b);
                        isometrySample(domain, n, a, b, x, y);
                        ASSERT_TRUE(u == x && v == y) << "side " << n << ", wanted " << int(wanted) << ", domain "
                                                      << int(domain) << ", pixel " << i << ", " << j;
                    }
                }
                // And InverseIsometry undoes the isometry.
                int a = 0, b = 0, x = 0, y = 0;
                isometrySample(wanted, 5, 1, 3, a, b);
                isometrySample(InverseIsometry[wanted], 5, a, b, x, y);
                EXPECT_TRUE(x == 1 && y == 3) << "isometry " << int(wanted);
            }
        }
    }
}
