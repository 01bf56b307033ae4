#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "compression/uFractalCompression.h"
#include "image/uErrors.h"
#include "image/uNumeric.h"
#include "support/fciSupport.h"
#include "support/quadTreeSupport.h"
#include "support/testPictures.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

// A 16 x 16 code of 4 x 4 range blocks, each a constant (contrast code 16): block i
// writes 10 + 15 i whatever its domain holds.
void buildConstantCode(TFractalCompression& c, std::uint16_t width = 16, std::uint16_t height = 16) {
    makeSimpleCode(c, ctAllSimple, width, height, 4, 1);
    auto& blocks = c.m_RangePool.m_Blocks;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        blocks[i]->m_Transformation = transformation(0, 0, 16, static_cast<int>(10 + 15 * i));
}

double valueOf(int scale, int offset, double mean) {
    TRangeBlock block;
    block.m_Transformation = transformation(0, 0, scale, offset);
    TFractalCompression c;
    return c.transformValue(block, mean);
}

} // namespace

TEST(TransformValue, FollowsTheWrittenOrderOfItsFormula) {
    struct Case {
        int scale, offset;
        double mean, value;
        int pixel;
    };
    // The first four round to another pixel than exact arithmetic, or the shortcut
    // (|s| + 1) * o for the brightness, would: 40.5 -> 40, 0.5 -> 0, 207.5 -> 208, 68.5 -> 68.
    const Case cases[] = {
        {1, 33, 25.0, 40.50000000000001, 41},
        {9, 74, 242.0, 0.5000000000000142, 1},
        {6, 155, 71.0, 207.49999999999997, 207},
        {12, 82, 136.0, 68.50000000000001, 69},
        {24, 128, 100.0, 114.5, 114},  // s = 0.5: a tie goes to the even neighbour
        {16, 77, 200.0, 77.0, 77},     // s = 0: the brightness code itself
        {0, 100, 50.0, 150.0, 150},    // s = -1: 2 o - mean
        {0, 10, 100.0, 0.0, 0},        // clamped below
        {0, 255, 0.0, 255.0, 255},     // clamped above
        {31, 0, 0.0, 0.0, 0},
        {31, 255, 255.0, 255.0, 255},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("scale " + std::to_string(k.scale) + ", offset " + std::to_string(k.offset) + ", mean " +
                     std::to_string(k.mean));
        const double v = valueOf(k.scale, k.offset, k.mean);
        EXPECT_EQ(v, k.value);
        EXPECT_EQ(roundHalfEven(v), k.pixel);
    }
}

TEST(Decode, WithoutCodeReturnsFalseAndRefusesZoomsOfZeroAndBelow) {
    TFractalCompression empty;
    TPixels pixels;
    EXPECT_FALSE(empty.decode(pixels, 8, 1.0));
    EXPECT_TRUE(pixels.empty());

    TFractalCompression c;
    buildConstantCode(c);
    for (const double zoom : {0.0, -1.0, -0.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(c.decode(pixels, 8, zoom), ERangeError) << zoom;
        EXPECT_TRUE(pixels.empty());
    }
    EXPECT_THROW(c.decode(pixels, 8, 5000.0), ERangeError);  // 80001 columns do not fit a picture
}

TEST(Decode, RunsIterationsPlusOnePassesReadingWhatThePassWrote) {
    // A 2 x 2 picture of range blocks of side 1, all mapped from the whole picture: the
    // first three write 200, the last is 0.5 * mean + 64.5 and so reads the others.
    TFractalCompression c;
    makeSimpleCode(c, ctRandomSimple, 2, 2, 1, 1);
    auto& blocks = c.m_RangePool.m_Blocks;
    for (std::size_t i = 0; i < 3; ++i) blocks[i]->m_Transformation = transformation(0, 0, 16, 200);
    blocks[3]->m_Transformation = transformation(0, 0, 24, 128);

    // Pass 0 reads mean (3 * 200 + 0) / 4 = 150 (the block's own pixel is still black),
    // giving 139.5 -> 140; pass 1 185 -> 157; pass 2 189.25 -> 159.125 -> 159; then fixed.
    const std::pair<int, int> cases[] = {{0, 140}, {1, 157}, {2, 159}, {3, 159}, {255, 159}};
    for (const auto& [iterations, last] : cases) {
        TPixels p;
        ASSERT_TRUE(c.decode(p, static_cast<std::uint8_t>(iterations), 1.0));
        ASSERT_EQ(p.outer(), 3u);
        ASSERT_EQ(p.inner(), 3u);
        EXPECT_EQ(p[0][0], 200);
        EXPECT_EQ(p[1][0], 200);
        EXPECT_EQ(p[0][1], 200);
        EXPECT_EQ(p[1][1], last) << iterations << " iterations";
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(p[2][i], 0);  // the extra column and row are never written
            EXPECT_EQ(p[i][2], 0);
        }
    }
}

TEST(Decode, ZoomScalesThePictureAndEveryBlock) {
    TFractalCompression c;
    buildConstantCode(c);
    for (const int zoom : {1, 2, 3}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        TPixels p;
        ASSERT_TRUE(c.decode(p, 0, zoom));
        const auto side = static_cast<std::size_t>(16 * zoom);
        ASSERT_EQ(p.outer(), side + 1);
        ASSERT_EQ(p.inner(), side + 1);
        for (std::size_t x = 0; x <= side; ++x)
            for (std::size_t y = 0; y <= side; ++y) {
                const std::size_t block = (y / (4u * zoom)) * 4 + x / (4u * zoom);
                const int expected = x == side || y == side ? 0 : static_cast<int>(10 + 15 * block);
                ASSERT_EQ(p[x][y], expected) << x << ", " << y;
            }
    }
    TPixels p;
    ASSERT_TRUE(c.decode(p, 0, 1.5));
    EXPECT_EQ(p.outer(), 25u);
}

TEST(Decode, UncoveredStripsAndUncodedBlocksStayBlack) {
    TFractalCompression c;
    buildConstantCode(c, 18, 18);  // columns and rows 16 and 17 belong to no block
    c.m_RangePool.m_Blocks[5]->m_Transformation.reset();
    TPixels p;
    ASSERT_TRUE(c.decode(p, 8, 1.0));
    for (std::size_t x = 0; x < 19; ++x)
        for (std::size_t y = 0; y < 19; ++y) {
            const bool uncovered = x >= 16 || y >= 16 || (x / 4 == 1 && y / 4 == 1);
            if (uncovered) {
                ASSERT_EQ(p[x][y], 0) << x << ", " << y;
            }
        }
    EXPECT_EQ(p[4][0], 25);
}

TEST(Decode, SimpleCodesIgnoreIsometriesAndDecodeAlikeTwice) {
    auto c = withPicture(photoCrop("ascent256.bmp", 64, 64));
    c->encodeAllSimple(4, 1, 8.0);
    TPixels first, second, mirrored;
    ASSERT_TRUE(c->decode(first, 8, 2.0));
    ASSERT_TRUE(c->decode(second, 8, 2.0));
    EXPECT_EQ(first, second);
    for (auto& b : c->m_RangePool.m_Blocks) b->m_Transformation->m_Isometry = 5;
    ASSERT_TRUE(c->decode(mirrored, 8, 2.0));
    EXPECT_EQ(mirrored, first);
}

TEST(Decode, BlocksReachingOutsideTheMatrixAreSkipped) {
    TFractalCompression simple;
    buildConstantCode(simple);
    simple.m_RangePool.m_Blocks[0]->m_Transformation = transformation(60000, 0, 20, 100);
    simple.m_RangePool.m_Blocks[1]->m_Transformation = transformation(10, 10, 20, 100);  // reads column 17
    TPixels p;
    ASSERT_TRUE(simple.decode(p, 3, 1.0));
    EXPECT_EQ(p[0][0], 0);
    EXPECT_EQ(p[4][0], 0);
    EXPECT_EQ(p[8][0], 40);

    TFractalCompression quad;
    makeQuadCode(quad, 16, 16, 3, 3, 1);
    leaf(quad, 0, transformation(0, 0, 16, 90, 8));  // no isometry 8
    leaf(quad, 1, transformation(9, 0, 16, 91, 0));  // domain columns 9..24
    leaf(quad, 2, transformation(0, 0, 16, 92, 7));
    ASSERT_TRUE(quad.decode(p, 3, 1.0));
    EXPECT_EQ(p[0][0], 0);
    EXPECT_EQ(p[8][0], 0);
    EXPECT_EQ(p[0][8], 92);
}

// The quadtree path, through a file: the top-left 8 x 8 block is cut into a 4 x 4 grid
// of constant 2 x 2 leaves with 16 distinct values; the 4 x 4 leaf at (8, 0) maps that
// block (its domain) with one isometry. Each isometry must place domain sample (u, v)
// where its picture operation moves it.
TEST(DecodeQuadTree, IsometriesPlaceTheDomainAsTheirPictureOperationsDo) {
    using TMove = std::function<std::pair<int, int>(int u, int v, int n)>;
    const TMove operations[8] = {
        [](int u, int v, int) { return std::pair(u, v); },                  // identity
        [](int u, int v, int n) { return std::pair(n - 1 - v, u); },        // rotation 90 clockwise
        [](int u, int v, int n) { return std::pair(n - 1 - u, n - 1 - v); },  // rotation 180
        [](int u, int v, int n) { return std::pair(v, n - 1 - u); },        // rotation 90 counter-clockwise
        [](int u, int v, int) { return std::pair(v, u); },                  // mirror on the main diagonal
        [](int u, int v, int n) { return std::pair(u, n - 1 - v); },        // mirror top to bottom
        [](int u, int v, int n) { return std::pair(n - 1 - v, n - 1 - u); },  // mirror on the anti-diagonal
        [](int u, int v, int n) { return std::pair(n - 1 - u, v); },        // mirror left to right
    };
    const auto cellValue = [](int cx, int cy) { return 20 + 12 * (cx + 4 * cy); };

    for (int isometry = 0; isometry < 8; ++isometry) {
        TFractalCompression code;
        makeQuadCode(code, 16, 16, 1, 3, 1);  // nodes 0..3 of side 8
        split(code, 0);                        // nodes 4..7 of side 4
        split(code, 1);                        // nodes 8..11
        leaf(code, 2, transformation(0, 0, 16, 10));
        leaf(code, 3, transformation(0, 0, 16, 11));
        for (std::size_t node = 4; node < 8; ++node) split(code, node);  // nodes 12..27 of side 2
        leaf(code, 8, transformation(0, 0, 24, 128, isometry));          // the mapped block at (8, 0)
        for (std::size_t node = 9; node < 12; ++node) leaf(code, node, transformation(0, 0, 16, 12));
        for (std::size_t node = 12; node < 28; ++node) {
            const TRangeBlock& b = *code.m_RangePool.m_Blocks[node];
            leaf(code, node, transformation(0, 0, 16, cellValue(b.m_X / 2, b.m_Y / 2)));
        }
        const std::string name = scratchFile(".fci");
        code.saveFCI(name);
        TFractalCompression c;
        c.loadFCI(name);
        ASSERT_EQ(c.m_RangePool.m_Blocks[8]->m_Transformation->m_Isometry, isometry);

        for (const int zoom : {1, 2}) {
            SCOPED_TRACE("isometry " + std::to_string(isometry) + ", zoom " + std::to_string(zoom));
            TPixels p;
            ASSERT_TRUE(c.decode(p, 1, zoom));  // pass 1 reads the leaves pass 0 wrote
            const int n = 4 * zoom;             // samples per side of the zoomed domain
            for (int u = 0; u < n; ++u)
                for (int v = 0; v < n; ++v) {
                    const double mean = cellValue(u / zoom, v / zoom);
                    const auto [x, y] = operations[isometry](u, v, n);
                    const double value = c.transformValue(*c.m_RangePool.m_Blocks[8], mean);
                    ASSERT_EQ(p[static_cast<std::size_t>(8 * zoom + x)][static_cast<std::size_t>(y)], roundHalfEven(value))
                        << "sample " << u << ", " << v;
                }
        }
    }
}

// A legal code 65535 pixels wide decodes: the decoder's extra column passes 16 bits.
TEST(Decoder, CodesOfTheLargestWidthDecode) {
    vortanex::TFractalCompression c;
    c.setPicture(vortanex::test::makePicture(65535, 4, [](auto x, auto y) { return (x + 3 * y) % 251; }));
    c.setEncoderThreads(1);
    c.encodeRandomSimple(2, 1, 1);
    const std::string name = vortanex::test::scratchFile(".fci");
    c.saveFCI(name);
    vortanex::TFractalCompression loaded;
    loaded.loadFCI(name);
    vortanex::TPixels pixels;
    ASSERT_TRUE(loaded.decode(pixels, 1, 1.0));
    EXPECT_EQ(pixels.outer(), 65536u);
    EXPECT_EQ(pixels.inner(), 5u);
    std::filesystem::remove(name);
}
