/*
 * Tests resizing of pixel matrices, binomial coefficients and the binomial blur built on such
 * weights. Matrices are indexed column first, so m[x][y] has x as the outer index. The blur runs a
 * horizontal and then a vertical pass in place, rounding to whole pixels after each, and the
 * expected values are small enough to work out by hand.
 */
#include <gtest/gtest.h>

#include <vector>

#include "image/uErrors.h"
#include "image/uUtils.h"
#include "support/testPictures.h"

using namespace vortanex;
using vortanex::test::makePicture;

TEST(MatrixSizing, KeepsOldValuesAndZeroFillsNewCells) {
    // The + 1 makes every old value nonzero, so a kept cell cannot be mistaken for a zero-filled
    // one.
    TPixels m = makePicture(4, 4, [](auto x, auto y) { return 10 * x + y + 1; });
    setPixelsSize(m, 4, 6);
    ASSERT_EQ(m.outer(), 4u);
    ASSERT_EQ(m.inner(), 6u);
    for (std::size_t x = 0; x < 4; ++x) {
        for (std::size_t y = 0; y < 4; ++y) EXPECT_EQ(m[x][y], 10 * x + y + 1);
        EXPECT_EQ(m[x][4], 0);
        EXPECT_EQ(m[x][5], 0);
    }
    setPixelsSize(m, 2, 3);
    EXPECT_EQ(m[1][2], 13);

    TExtPixels e;
    // An inner size of 0 is allowed, while an outer size of 0 is refused in the next test.
    setExtPixelsSize(e, 3, 0);
    EXPECT_EQ(e.outer(), 3u);
    EXPECT_EQ(e.inner(), 0u);
}

TEST(MatrixSizing, OuterZeroAndOversizedAreRangeErrors) {
    TPixels m = makePicture(2, 2, [](auto, auto) { return 7; });
    EXPECT_THROW(setPixelsSize(m, 0, 5), ERangeError);
    EXPECT_THROW(setPixelsSize(m, 65536, 1), ERangeError);
    TExtPixels e;
    EXPECT_THROW(setExtPixelsSize(e, 0, 0), ERangeError);
}

TEST(BinomialCoefficient, ValuesAndOverflow) {
    EXPECT_EQ(binomialCoefficient(0, 0), 1);
    EXPECT_EQ(binomialCoefficient(2, 1), 2);
    EXPECT_EQ(binomialCoefficient(4, 2), 6);
    EXPECT_EQ(binomialCoefficient(5, 7), 1);  // k >= n
    EXPECT_EQ(binomialCoefficient(24, 12), 2704156);
    EXPECT_EQ(binomialCoefficient(26, 13), 10400600);
    // The exact value, 137846528820, does not fit 32 bits.
    EXPECT_THROW(binomialCoefficient(40, 20), EOverflowError);
}

namespace {

std::vector<int> blurRow(std::vector<int> row, int n) {
    // With height 1 the vertical pass sees the same row under every tap, so for n of 1 or more the
    // result shows the horizontal pass alone.
    TPixels p = makePicture(row.size(), 1, [&](auto x, auto) { return row[x]; });
    binomialBlur(p, static_cast<int>(row.size()), 1, n);
    std::vector<int> out;
    for (std::size_t x = 0; x < row.size(); ++x) out.push_back(p[x][0]);
    return out;
}

} // namespace

TEST(BinomialBlur, OneRowCases) {
    // For n = 3 the weights are 1, 2, 1 over 4, so a lone 2 leaves 2 * 2 / 4 = 1 in its place.
    // With n = 7 the taps reach further than the row is wide, so an edge pixel is repeated several
    // times.
    const struct {
        std::vector<int> in;
        int n;
        std::vector<int> out;
    } cases[] = {
        {{0, 0, 255, 0, 0}, 3, {0, 64, 128, 64, 0}},  // 63.75 -> 64, 127.5 -> 128
        {{0, 2, 0}, 3, {0, 1, 0}},                    // 0.5 -> 0 (ties to even)
        {{9, 200, 3}, 1, {9, 200, 3}},                // one tap: unchanged
        {{9, 200, 3}, 0, {0, 0, 0}},                  // no tap: all zero
        {{0, 4, 8, 12}, 2, {2, 6, 10, 12}},           // even n reaches one pixel to the right
        {{50, 50, 50}, 7, {50, 50, 50}},              // edges repeated: constant stays
    };
    for (const auto& c : cases) EXPECT_EQ(blurRow(c.in, c.n), c.out) << "n=" << c.n;
}

TEST(BinomialBlur, TwoPassesRoundBetweenThem) {
    // n = 2 averages with the right neighbour, then with the lower one (last row with itself).
    TPixels p = makePicture(2, 2, [](auto x, auto y) { return x == 1 && y == 1 ? 3 : 0; });
    binomialBlur(p, 2, 2, 2);
    // Horizontal: row 1 becomes (1.5 -> 2, 3); vertical: row 0 gets (0+2)/2 = 1 and (0+3)/2 = 1.5 -> 2.
    EXPECT_EQ(p[0][0], 1);
    EXPECT_EQ(p[1][0], 2);
    // Left pixel of the last row: the horizontal pass made it 2, and averaging it with itself
    // keeps it.
    EXPECT_EQ(p[0][1], 2);
    EXPECT_EQ(p[1][1], 3);
}

TEST(BinomialBlur, LeavesEverythingOutsideTheRectangle) {
    TPixels p = makePicture(5, 5, [](auto x, auto y) { return (x * 37 + y * 91) % 256; });
    TPixels before = p.copy();
    binomialBlur(p, 4, 4, 5);
    for (std::size_t i = 0; i < 5; ++i) {
        // The blurred area covers indices 0 to 3, so column 4 and row 4 may be read at most, not
        // changed.
        EXPECT_EQ(p[4][i], before[4][i]);
        EXPECT_EQ(p[i][4], before[i][4]);
    }
}

TEST(BinomialBlur, ErrorsLeaveThePictureUntouched) {
    TPixels p = makePicture(3, 3, [](auto x, auto y) { return x * 3 + y; });
    TPixels before = p.copy();
    EXPECT_THROW(binomialBlur(p, 3, 3, -1), ERangeError);
    EXPECT_THROW(binomialBlur(p, 0, 3, 3), ERangeError);
    // From 27 taps the weight times a bright pixel no longer fits 32 bits.
    TPixels bright = makePicture(3, 3, [](auto, auto) { return 255; });
    // The middle weight for 27 taps is 10400600, and times 255 that is 2652153000, above
    // 2147483647. For 26 taps it is 5200300, giving 1326076500, which fits.
    EXPECT_THROW(binomialBlur(bright, 3, 3, 27), EOverflowError);
    EXPECT_NO_THROW(binomialBlur(bright, 3, 3, 26));
    EXPECT_TRUE(p == before);
    binomialBlur(p, 3, 0, 3);  // height 0: nothing read or written
    EXPECT_TRUE(p == before);
}
