// The range grid's coverage: the columns and rows of odd-sized pictures that no block
// covers, what covers them, and that the encoders leave exactly those pixels uncoded.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "compression/uCoverage.h"
#include "compression/uFractalCompression.h"
#include "compression/uMethodRegistry.h"
#include "support/testPictures.h"

using namespace vortanex;
using vortanex::test::makePicture;

namespace {

struct TCoverageCase {
    const char* method;
    const char* parameter; // the side's parameter, set to `value`
    double value;
    std::uint16_t width;
    std::uint16_t height;
    std::uint32_t columns; // expected uncovered columns and rows
    std::uint32_t rows;
    std::optional<std::int64_t> covering;
    bool lowerMin;
};

class CoverageTest : public ::testing::TestWithParam<TCoverageCase> {};

TEST_P(CoverageTest, CountsUncoveredEdgesAndNamesWhatCoversThem) {
    const TCoverageCase& c = GetParam();
    TMethodValues values(*findMethod(c.method));
    values.set(c.parameter, c.value);
    const TCoverage coverage = methodCoverage(values, c.width, c.height);
    EXPECT_EQ(coverage.parameter, c.parameter);
    EXPECT_EQ(coverage.uncoveredColumns, c.columns);
    EXPECT_EQ(coverage.uncoveredRows, c.rows);
    EXPECT_EQ(coverage.complete(), c.columns == 0 && c.rows == 0);
    EXPECT_EQ(coverage.coveringValue, c.covering);
    EXPECT_EQ(coverage.coveringNeedsLowerMin, c.lowerMin);
    if (c.covering) {
        // The value named covers the picture.
        values.set(c.parameter, double(*c.covering));
        EXPECT_TRUE(methodCoverage(values, c.width, c.height).complete());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Grids, CoverageTest,
    ::testing::Values(
        // 301 x 203 with blocks of 64: 4 x 64 = 256 of 301 columns, 3 x 64 = 192 of 203 rows.
        TCoverageCase{"quadtree", "quad-max", 6, 301, 203, 45, 11, 0, true},
        TCoverageCase{"quadtree-rd", "quad-max", 6, 301, 203, 45, 11, 0, true},
        TCoverageCase{"all-simple", "range-size", 4, 301, 203, 1, 3, 7, false},    // 301 = 7 x 43, 203 = 7 x 29
        TCoverageCase{"random-simple", "range-size", 7, 300, 200, 6, 4, 5, false}, // 5 and 10 divide; 5 is nearer
        TCoverageCase{"quadtree", "quad-max", 7, 512, 512, 0, 0, std::nullopt, false},
        TCoverageCase{"quadtree", "quad-max", 7, 320, 192, 64, 64, 6, false},  // 64 divides both
        TCoverageCase{"quadtree", "quad-max", 3, 4, 4, 4, 4, 2, false},        // side 8 beyond the picture
        TCoverageCase{"all-simple", "range-size", 4, 13, 13, 1, 1, 1, false}), // 13 is prime: only 1 x 1 blocks
    [](const ::testing::TestParamInfo<TCoverageCase>& info) {
        std::string name = std::string(info.param.method) + "_" + std::to_string(info.param.width) + "x" +
                           std::to_string(info.param.height) + "_" + std::to_string(int(info.param.value));
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

// The encoders leave exactly the columns and rows the coverage predicts, and the value
// it names covers every pixel.
TEST(CoverageTest, EncodedCodesLeaveThePredictedEdges) {
    const auto gray = [](std::size_t x, std::size_t y) { return int((x * 7 + y * 13) % 256); };
    struct TRun {
        const char* method;
        const char* parameter;
        double value;
    };
    for (const TRun& run : {TRun{"quadtree", "quad-max", 3}, TRun{"all-simple", "range-size", 4}}) {
        SCOPED_TRACE(run.method);
        TMethodValues values(*findMethod(run.method));
        values.set(run.parameter, run.value);
        if (values.method().reads("quad-min")) values.set("quad-min", 2).set("lattice", 1);
        TFractalCompression c;
        c.setPicture(makePicture(37, 23, gray));
        values.method().encode(c, values);
        const TCoverage predicted = methodCoverage(values, 37, 23);
        const TCoverage coded = codeCoverage(c);
        EXPECT_EQ(coded.uncoveredColumns, predicted.uncoveredColumns);
        EXPECT_EQ(coded.uncoveredRows, predicted.uncoveredRows);
        EXPECT_FALSE(coded.complete());
    }
    EXPECT_TRUE(codeCoverage(TFractalCompression()).complete());
}

} // namespace

#include "support/fciSupport.h"

namespace {

using namespace vortanex::test;

// Leaves are the blocks not split into four; a stopped encoding leaves some uncoded.
TEST(CodedLeavesTest, CountsLeavesAndTheCodedOnes) {
    TFractalCompression c;
    EXPECT_EQ(codedLeaves(c).leaves, 0);
    makeQuadCode(c, 64, 32, 2, 4, 1); // eight top blocks of 16
    split(c, 0);                      // four children of 8: blocks 8..11
    for (std::size_t node = 1; node < 11; ++node) leaf(c, node, transformation(0, 0, 1, 2, 0, 0, 0));
    TCodedLeaves leaves = codedLeaves(c);
    EXPECT_EQ(leaves.leaves, 11); // blocks 1..7 and the four children
    EXPECT_EQ(leaves.coded, 10);
    EXPECT_FALSE(leaves.complete());
    leaf(c, 11, transformation(0, 0, 1, 2, 0, 0, 0));
    EXPECT_TRUE(codedLeaves(c).complete());

    TFractalCompression simple;
    makeSimpleCode(simple, ctAllSimple, 16, 8, 4, 1);
    EXPECT_EQ(codedLeaves(simple).leaves, 8);
    EXPECT_EQ(codedLeaves(simple).coded, 0);
}

} // namespace
