// The convergence trace: the decoder's own passes, measured as compare measures them.
#include <gtest/gtest.h>

#include <random>

#include "analysis/uTrace.h"
#include "image/uErrors.h"
#include "metrics/uMetrics.h"
#include "support/studyCode.h"

using namespace vortanex;
using namespace vortanex::test;

TEST(Trace, FastSsimEqualsTheDirectSsimBitForBit) {
    // The fixed seed gives the same pictures in every run, so a failing size can be reproduced.
    std::mt19937 random(7);
    struct Size {
        std::size_t w, h;
    };
    // 8 x 8 is the smallest size tried that has a value; 9 x 23 and 40 x 17 are neither square nor
    // multiples of 8, which exercises the leftover columns and rows.
    for (const Size size : {Size{8, 8}, Size{9, 23}, Size{40, 17}, Size{64, 64}}) {
        std::uniform_int_distribution<int> gray(0, 255);
        const TPixels a = makePicture(size.w, size.h, [&](std::size_t, std::size_t) { return gray(random); });
        // A related picture, as a reproduction is: the source plus noise, clamped.
        std::uniform_int_distribution<int> noise(-30, 30);
        const TPixels b = makePicture(
            size.w, size.h, [&](std::size_t x, std::size_t y) { return std::clamp(a[x][y] + noise(random), 0, 255); });
        // The comparison is exact, without a tolerance, so a faster summation that rounds
        // differently in the last bit fails.
        EXPECT_EQ(fastSSIM(a, b), computeSSIM(a, b)) << size.w << " x " << size.h;
        EXPECT_EQ(fastSSIM(a, a), computeSSIM(a, a));
    }
    // One side below 8 is enough for no result: the height of 30 does not make up for the width of
    // 7.
    const TPixels small = makePicture(7, 30, [](std::size_t, std::size_t) { return 1; });
    EXPECT_FALSE(fastSSIM(small, small).has_value());
}

TEST(Trace, PassesAreTheDecodersAndTheLastOneMeasuresWhatCompareMeasures) {
    TFractalCompression c;
    makeStudyCode(c);
    const TPixels source = studySource();
    // Zero iterations still leave one pass to measure, which is why the expected number of passes
    // is iterations + 1: 1, 4 and 9 here.
    for (int iterations : {0, 3, 8}) {
        SCOPED_TRACE(iterations);
        const TTraceResult trace = traceDecode(c, static_cast<std::uint8_t>(iterations), 1.0, &source);
        TPixels decoded;
        ASSERT_TRUE(c.decode(decoded, static_cast<std::uint8_t>(iterations), 1.0));
        ASSERT_TRUE(trace.decoded);
        // This comparison has to come before the resize below, because the trace keeps the
        // decoder's picture with its extra column and row.
        EXPECT_TRUE(trace.pixels == decoded);
        ASSERT_EQ(trace.passes.size(), static_cast<std::size_t>(iterations + 1));

        // Each pass's change is measured against the picture of the pass before it.
        TPixels previous(16, 16);
        // Pass k is rebuilt independently by a fresh decode with k iterations, while the trace
        // numbers it k + 1. The first one is compared with the newly constructed 16 x 16 picture.
        for (std::size_t k = 0; k < trace.passes.size(); ++k) {
            TPixels pass;
            c.decode(pass, static_cast<std::uint8_t>(k), 1.0);
            pass.resize(16, 16);
            EXPECT_EQ(trace.passes[k].pass, static_cast<int>(k) + 1);
            // 256 is the pixel count of the 16 x 16 picture, which turns the sum of squares into a
            // mean.
            EXPECT_EQ(trace.passes[k].changeMse, pixelPass(pass, previous).sumSquares / 256.0);
            previous = std::move(pass);
        }
        decoded.resize(16, 16); // compare cuts the decoder's extra column and row
        const TTracePass& last = trace.passes.back();
        EXPECT_EQ(last.psnr, computePsnr(computeRmse(pixelPass(source, decoded).sumSquares, 16, 16)));
        EXPECT_EQ(last.ssim, computeSSIM(source, decoded));
    }
}

TEST(Trace, WithoutASourceOnlyTheChangeIsMeasuredAndASourceOfAnotherSizeIsRefused) {
    TFractalCompression c;
    makeStudyCode(c);
    // Zoom 2 doubles the 16 pixel side to 32, and 2 iterations give 3 passes.
    const TTraceResult trace = traceDecode(c, 2, 2.0);
    ASSERT_EQ(trace.passes.size(), 3u);
    EXPECT_EQ(trace.width, 32u);
    for (const TTracePass& t : trace.passes) {
        EXPECT_FALSE(t.psnr.has_value());
        EXPECT_FALSE(t.ssim.has_value());
    }
    const TPixels source = studySource();
    EXPECT_THROW(traceDecode(c, 2, 2.0, &source), ERangeError); // 16 x 16 against 32 x 32

    // The flag is already set before the call, yet the first pass is still delivered: 1 pass
    // instead of the 9 that 8 iterations would give.
    std::atomic<bool> stop{true};
    EXPECT_EQ(traceDecode(c, 8, 1.0, nullptr, {}, &stop).passes.size(), 1u);
}
