/*
 * Checks the picture quality measures: squared error with its difference picture, RMSE, PSNR, mean
 * SSIM and the size ratio of two files. Small pictures are built from formulas, and the results
 * are compared with values worked out by hand or with a plain loop inside the test. Most
 * comparisons are exact, so a change in rounding or in the order of additions can fail a test. The
 * last part runs each SSIM kernel on the same seeded input with the baseline table and with a
 * wider one, and requires equal output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "image/uErrors.h"
#include "image/uNumeric.h"
#include "image/uSimd.h"
#include "metrics/uMetrics.h"
#include "metrics/uMetricsKernels.h"
#include "support/testPictures.h"

using namespace vortanex;
using vortanex::test::makePicture;

namespace {

// Stays within 0..245, so a test can add 10 to each pixel and still fit in 8 bits without
// clamping.
int patterned(std::size_t x, std::size_t y) { return static_cast<int>((x * 37 + y * 11 + x * y) % 246); }

// Hands `run` a callback that records each percentage in order, so a test can compare the whole
// sequence, including how many reports were made.
std::vector<int> progressOf(const std::function<void(const TProgressCallback&)>& run) {
    std::vector<int> values;
    run([&values](int percent) { values.push_back(percent); });
    return values;
}

// ASSERT_EQ leaves only this helper, at the first wrong pixel: one message instead of hundreds,
// while the calling test goes on. The first index is the column, the second the row.
void expectUniform(const TPixels& p, int gray) {
    for (std::size_t x = 0; x < p.outer(); ++x)
        for (std::size_t y = 0; y < p.inner(); ++y) ASSERT_EQ(p[x][y], gray) << "at (" << x << ", " << y << ")";
}

} // namespace

TEST(QualityMeasures, IdenticalPicturesArePerfect) {
    const TPixels a = makePicture(23, 17, patterned);
    const TPixels b = a.copy();
    const TPixelPassResult pass = pixelPass(a, b);
    EXPECT_EQ(pass.sumSquares, 0.0);
    ASSERT_EQ(pass.difference.outer(), 23u);
    ASSERT_EQ(pass.difference.inner(), 17u);
    // Equal pixels map to the middle gray 128, from which differences go up or down.
    expectUniform(pass.difference, 128);
    const double rmse = computeRmse(pass.sumSquares, 23, 17);
    EXPECT_EQ(rmse, 0.0);
    // With no error the PSNR would be infinite; 1e99 is the finite value returned in its place.
    EXPECT_EQ(computePsnr(rmse), 1e99);
    // Every window's two factors are exactly (2mu^2 + C1) / (2mu^2 + C1) and
    // (2s + C2) / (2s + C2), so the mean is exactly 1.
    EXPECT_EQ(computeSSIM(a, b), 1.0);
}

TEST(QualityMeasures, UniformOffsetOfTenGivesRmseTenAndGraysOnEitherSide) {
    const TPixels darker = makePicture(19, 12, patterned);  // gray levels 0..245
    const TPixels brighter = makePicture(19, 12, [](auto x, auto y) { return patterned(x, y) + 10; });

    const TPixelPassResult pass = pixelPass(brighter, darker);
    // Each of the 228 pixels adds 10 * 10, which makes 22 800. Dividing by 228 gives exactly 100,
    // so the root can be compared without a tolerance.
    EXPECT_EQ(pass.sumSquares, 100.0 * 19 * 12);
    expectUniform(pass.difference, 148);
    const double rmse = computeRmse(pass.sumSquares, 19, 12);
    EXPECT_EQ(rmse, 10.0);
    EXPECT_NEAR(computePsnr(rmse), 28.1308036086791, 1e-12);  // 20 log10(25.5)

    // Swapping the pictures keeps the sum of squares and mirrors the gray about 128: 128 + 20 =
    // 148 becomes 128 - 20 = 108.
    const TPixelPassResult swapped = pixelPass(darker, brighter);
    EXPECT_EQ(swapped.sumSquares, pass.sumSquares);
    expectUniform(swapped.difference, 108);
}

TEST(QualityMeasures, DifferencePictureUsesTwoGraysPerUnitAndClamps) {
    // The gray is 128 + 2 * (a - b), limited to 0..255. The pairs sit on both sides of each limit:
    // 63 gives 254 and 64 would give 256, so 255; -64 gives exactly 0 and -65 would give -2, so 0.
    const struct { int a, b, gray; } cases[] = {
        {63, 0, 254}, {64, 0, 255}, {200, 0, 255}, {0, 64, 0}, {0, 65, 0}, {255, 0, 255}, {0, 255, 0},
        {100, 100, 128}, {101, 100, 130}, {100, 101, 126}, {0, 63, 2}, {191, 128, 254},
    };
    const std::size_t n = std::size(cases);
    // Each case becomes one column of a picture one pixel high, so a single pass covers the whole
    // table.
    const TPixels a = makePicture(n, 1, [&](auto x, auto) { return cases[x].a; });
    const TPixels b = makePicture(n, 1, [&](auto x, auto) { return cases[x].b; });
    double expectedS = 0.0;
    for (const auto& c : cases) expectedS += static_cast<double>((c.a - c.b) * (c.a - c.b));

    // One row: the pass reports 100 after it, never a division by H - 1 = 0.
    TPixelPassResult pass;
    EXPECT_EQ(progressOf([&](const TProgressCallback& cb) { pass = pixelPass(a, b, cb); }), std::vector<int>{100});
    EXPECT_EQ(pass.sumSquares, expectedS);
    for (std::size_t x = 0; x < n; ++x)
        EXPECT_EQ(pass.difference[x][0], cases[x].gray) << "a " << cases[x].a << ", b " << cases[x].b;
}

TEST(QualityMeasures, RmseAndPsnrOfKnownSums) {
    // Differences 3 and 4 over 2 pixels: S = 25, RMSE = sqrt(12.5).
    const TPixels a = makePicture(2, 1, [](auto x, auto) { return x == 0 ? 13 : 4; });
    const TPixels b = makePicture(2, 1, [](auto x, auto) { return x == 0 ? 10 : 8; });
    const double rmse = computeRmse(pixelPass(a, b).sumSquares, 2, 1);
    // sqrt(25 / 2) is compared exactly, which requires the division to come before the root, as
    // here.
    EXPECT_EQ(rmse, std::sqrt(12.5));
    EXPECT_NEAR(computePsnr(rmse), 37.1617034785985, 1e-12);  // 20 log10(255 / sqrt(12.5))
    // The largest pictures: 65535 x 65535 pixels do not overflow the pixel count.
    EXPECT_EQ(computeRmse(65535.0 * 65535.0 * 4.0, 65535, 65535), 2.0);
    // A side of zero would mean dividing by zero pixels, so it is refused even when the sum is 0.
    EXPECT_THROW(computeRmse(0.0, 0, 5), ERangeError);
    EXPECT_THROW(computeRmse(0.0, 5, 0), ERangeError);
}

TEST(QualityMeasures, ProgressFollowsRowsRoundedHalfToEven) {
    // 9 rows: y / 8 * 100 = 12.5, 37.5, 62.5, 87.5 round to the even neighbour.
    const std::vector<int> ninths{0, 12, 25, 38, 50, 62, 75, 88, 100};
    const TPixels a = makePicture(10, 9, patterned);
    EXPECT_EQ(progressOf([&](const TProgressCallback& cb) { pixelPass(a, a, cb); }), ninths);
    // 16 rows give window rows 0..8 for the SSIM, the same values.
    const TPixels tall = makePicture(10, 16, patterned);
    // A window is 8 rows high, so 16 rows have 16 - 7 = 9 starting rows. SSIM progress counts
    // these, not picture rows.
    EXPECT_EQ(progressOf([&](const TProgressCallback& cb) { computeSSIM(tall, tall, cb); }), ninths);
    // Exactly 8 rows: a single window row, complete after it.
    const TPixels eight = makePicture(12, 8, patterned);
    EXPECT_EQ(progressOf([&](const TProgressCallback& cb) { computeSSIM(eight, eight, cb); }), std::vector<int>{100});
}

TEST(QualityMeasures, SsimWindowMatchesHandComputedValues) {
    // Expected values computed with exact fractions: they pin the divisor 63, the
    // constants and the order of the factors.
    const struct { int (*a)(std::size_t, std::size_t); int (*b)(std::size_t, std::size_t); double ssim; } cases[] = {
        // Constant against alternating columns, same mean: C2 / (6400/63 + C2).
        {[](std::size_t, std::size_t) { return 100; },
         [](std::size_t x, std::size_t) { return x % 2 == 0 ? 90 : 110; }, 0.3655147868513845},
        // A ramp against 2 * ramp + 10: correlated, different means and variances.
        {[](std::size_t x, std::size_t y) { return static_cast<int>(8 * y + x); },
         [](std::size_t x, std::size_t y) { return static_cast<int>(2 * (8 * y + x) + 10); }, 0.5870149620159831},
        // A ramp against its negative: anticorrelated.
        {[](std::size_t x, std::size_t y) { return static_cast<int>(8 * y + x); },
         [](std::size_t x, std::size_t y) { return static_cast<int>(255 - (8 * y + x)); }, -0.2334401825495089},
    };
    // In the first case the deviations of ±10 over 64 pixels sum to 6400, and dividing by 63 gives
    // the variance 101.59. A divisor of 64 would give 100 and miss the expected value by far more
    // than the tolerance.
    for (const auto& c : cases) {
        const TPixels a = makePicture(8, 8, c.a);
        const TPixels b = makePicture(8, 8, c.b);
        EXPECT_NEAR(computeSSIMWindow(a, b, 0, 0), c.ssim, 1e-15);
        // An 8 x 8 picture has a single window, so the mean has to equal it bit for bit.
        EXPECT_EQ(computeSSIM(a, b), computeSSIMWindow(a, b, 0, 0));
    }
}

// Flat windows have no variance, so only the constants keep the structure factor from being 0 / 0.
// At gray 0 the same holds for the brightness factor.
TEST(QualityMeasures, ConstantEqualWindowsHaveSsimOne) {
    for (const int gray : {0, 1, 77, 128, 254, 255}) {
        const TPixels a = makePicture(8, 8, [gray](auto, auto) { return gray; });
        EXPECT_EQ(computeSSIMWindow(a, a.copy(), 0, 0), 1.0) << "gray " << gray;
    }
}

TEST(QualityMeasures, NineByNinePicturesAverageTheirFourOverlappingWindows) {
    const TPixels a = makePicture(9, 9, patterned);
    const TPixels b = makePicture(9, 9, [](auto x, auto y) { return static_cast<int>((x * x + 3 * y) % 200); });
    // With 9 pixels each way a window can start at 0 or 1 in either direction, which gives the
    // four positions.
    const double w00 = computeSSIMWindow(a, b, 0, 0);
    const double w10 = computeSSIMWindow(a, b, 1, 0);
    const double w01 = computeSSIMWindow(a, b, 0, 1);
    const double w11 = computeSSIMWindow(a, b, 1, 1);
    // Four distinct windows, so a mean over fewer or other windows would show.
    EXPECT_NE(w00, w10);
    EXPECT_NE(w00, w01);
    EXPECT_NE(w10, w11);
    EXPECT_NE(w01, w11);
    // The sum is written in row order, x changing first. Floating-point addition depends on order,
    // so another order could differ in the last bit and fail this exact comparison.
    EXPECT_EQ(computeSSIM(a, b), (w00 + w10 + w01 + w11) / 4.0);
}

// Both sides must be at least 8 for one window to fit. Otherwise the result is an empty optional,
// not an error, and the progress callback is not called at all.
TEST(QualityMeasures, PicturesWithoutAnSsimWindowHaveNoSsim) {
    const struct { std::size_t w, h; bool hasSsim; } cases[] = {
        {7, 20, false}, {20, 7, false}, {1, 1, false}, {7, 7, false}, {8, 8, true}, {8, 30, true}, {30, 8, true},
    };
    for (const auto& c : cases) {
        const TPixels a = makePicture(c.w, c.h, patterned);
        // Exchanging x and y gives a second picture that is different but still within 0..245.
        const TPixels b = makePicture(c.w, c.h, [](auto x, auto y) { return patterned(y, x); });
        bool reported = false;
        const auto ssim = computeSSIM(a, b, [&reported](int) { reported = true; });
        EXPECT_EQ(ssim.has_value(), c.hasSsim) << c.w << " x " << c.h;
        EXPECT_EQ(reported, c.hasSsim) << c.w << " x " << c.h;
        // A case without a value has already been checked above, so the range is tested only where
        // there is something to read.
        if (ssim) {
            EXPECT_GE(*ssim, -1.0);
            EXPECT_LE(*ssim, 1.0);
        }
    }
}

TEST(QualityMeasures, PicturesOfDifferentSizesAreRefused) {
    const TPixels a = makePicture(256, 256, patterned);
    const TPixels b = makePicture(256, 255, patterned);
    const TPixels c = makePicture(255, 256, patterned);
    // Each of the two differs from `a` in one side only, so a check that looks at just the width
    // or just the height fails here.
    for (const TPixels* other : {&b, &c}) {
        EXPECT_THROW(pixelPass(a, *other), ERangeError);
        EXPECT_THROW(computeSSIM(a, *other), ERangeError);
        EXPECT_THROW(computeSSIMWindow(a, *other, 0, 0), ERangeError);
    }
    // Looks only at the message, which must name the size of the second picture. If nothing were
    // thrown this block would pass silently, but the loop above already demands the exception for
    // the same pair.
    try {
        pixelPass(a, b);
    } catch (const ERangeError& e) {
        EXPECT_NE(std::string(e.what()).find("256 x 255"), std::string::npos) << e.what();
    }
}

TEST(QualityMeasures, SsimWindowMustLieInsideThePicture) {
    const TPixels a = makePicture(10, 9, patterned);
    // The last position that fits: 2 + 8 = 10 columns and 1 + 8 = 9 rows. The first two entries
    // below go one step further in one direction each.
    EXPECT_NO_THROW(computeSSIMWindow(a, a, 2, 1));
    // The coordinates are signed, so -1 arrives as a negative number and has to be refused as
    // such.
    const struct { std::int64_t x0, y0; } outside[] = {{3, 0}, {0, 2}, {-1, 0}, {0, -1}, {100, 100}};
    for (const auto& o : outside)
        EXPECT_THROW(computeSSIMWindow(a, a, o.x0, o.y0), ERangeError) << o.x0 << ", " << o.y0;
}

TEST(QualityMeasures, SizeRatioOfTwoFiles) {
    // A bitmap of 263 222 bytes against an .fci of 10 000 bytes.
    const auto ratio = sizeRatio(263222, 10000);
    ASSERT_TRUE(ratio.has_value());
    EXPECT_EQ(*ratio, 26.3222);
    EXPECT_EQ(formatGeneral(*ratio), "26.3222");
    EXPECT_EQ(sizeRatio(1000, 4000), 0.25);
    // A size that is zero or negative on either side gives no ratio, so nothing is divided by zero
    // and no ratio of 0 is reported.
    EXPECT_FALSE(sizeRatio(0, 10000).has_value());
    EXPECT_FALSE(sizeRatio(263222, 0).has_value());
    EXPECT_FALSE(sizeRatio(-5, 10).has_value());
}

TEST(QualityMeasures, SlidingSumsGiveTheLiteralWindowsMeanAndPassBitForBit) {
    // Sizes around the window and the pass's 64-row strips, with random, extreme and
    // flat content: the mean SSIM is the literal sum of computeSSIMWindow in row order,
    // the pass's S the literal row-by-row double sum.
    struct TCase {
        std::size_t w, h;
        int kind;  // 0 random, 1 only 0 and 255, 2 flat areas with steps
    };
    // The heights 64, 65 and 130 lie on, just past and two rows past whole strips of 64, and the
    // sides of 8 and 9 give one or two window positions.
    const TCase cases[] = {{8, 8, 0}, {9, 9, 1}, {8, 31, 0}, {37, 13, 2}, {70, 130, 0}, {129, 65, 1}, {33, 64, 2}};
    // The fixed seed makes every run use the same pictures. The generator's low bits repeat after
    // a few steps, so the upper 16 are used.
    std::uint32_t state = 12345;
    const auto next = [&] { return (state = state * 1103515245u + 12345u) >> 16; };
    for (const TCase& tc : cases) {
        SCOPED_TRACE(std::to_string(tc.w) + " x " + std::to_string(tc.h) + " kind " + std::to_string(tc.kind));
        // Kinds 0 and 1 draw from the shared state, so the second picture differs from the first.
        // Kind 2 depends on the position alone, so both pictures are equal there.
        const auto value = [&](std::size_t x, std::size_t y) {
            if (tc.kind == 1) return int(next() % 2) * 255;
            if (tc.kind == 2) return int((x / 5 * 60 + y / 3 * 11) % 256);
            return int(next() % 256);
        };
        const TPixels a = makePicture(tc.w, tc.h, value);
        const TPixels b = makePicture(tc.w, tc.h, value);
        // Added row by row, x fastest. The exact comparison below holds only if computeSSIM adds
        // its window values in the same order.
        double windows = 0.0;
        for (std::int64_t y0 = 0; y0 + 8 <= std::int64_t(tc.h); ++y0)
            for (std::int64_t x0 = 0; x0 + 8 <= std::int64_t(tc.w); ++x0) windows = windows + computeSSIMWindow(a, b, x0, y0);
        // The number of window positions: 37 x 13 pixels have 30 * 6 = 180.
        const double literalMean = windows / double((tc.h - 7) * (tc.w - 7));
        EXPECT_EQ(computeSSIM(a, b).value(), literalMean);
        EXPECT_EQ(computeSSIM(a, a).value(), 1.0);

        // Each square is a whole number of at most 65 025, and the totals stay far below 2^53, so
        // this sum is exact in a double.
        double s = 0.0;
        for (std::size_t y = 0; y < tc.h; ++y)
            for (std::size_t x = 0; x < tc.w; ++x) {
                const int d = a[x][y] - b[x][y];
                s = s + double(d * d);
            }
        EXPECT_EQ(pixelPass(a, b).sumSquares, s);
    }
}

// Each of the SSIM's kernels at every width the processor has against the baseline
// table's: lengths around the vector widths, rows added and removed, sums of real windows
// (flat, extreme and random).
namespace {

// The kernels have different signatures, so each gets a function that builds its input, runs it
// and returns the output as one flat list of doubles. Every 32-bit integer is exact in a double,
// so nothing is lost for the integer kernels.
struct TMetricsKernelCase {
    const char* name;
    std::vector<double> (*run)(const TMetricsKernels& kernels);
};

std::vector<double> runAddRow(const TMetricsKernels& kernels) {
    // The generator is seeded anew in every call, so two tables compared with each other get
    // identical input.
    std::mt19937 rng(31);
    std::vector<double> out;
    // The widths lie below, at and just above 8, and the longer ones leave a remainder after whole
    // vectors, so the tail handling is exercised too.
    for (const std::size_t w : {1u, 7u, 8u, 9u, 33u, 100u}) {
        std::vector<std::int32_t> c1(w), c2(w), c11(w), c22(w), c12(w);
        for (int row = 0; row < 12; ++row) {
            std::vector<std::uint8_t> a(w), b(w);
            for (std::size_t x = 0; x < w; ++x) {
                // Every third row of `a` is all 255. Its squares, 65 025, do not fit in a signed
                // 16-bit lane, which shows a kernel that widens too late.
                a[x] = static_cast<std::uint8_t>(row % 3 == 0 ? 255 : rng());
                b[x] = static_cast<std::uint8_t>(rng());
            }
            // Every fourth row is subtracted: of 12 rows, 9 are added and 3 taken away. The
            // removed rows are new data, not earlier ones, which is enough for comparing two
            // tables.
            kernels.addRow(a.data(), b.data(), row % 4 == 3 ? -1 : 1, c1.data(), c2.data(), c11.data(), c22.data(),
                           c12.data(), w);
        }
        for (const auto* c : {&c1, &c2, &c11, &c22, &c12}) out.insert(out.end(), c->begin(), c->end());
    }
    return out;
}

std::vector<double> runSumEight(const TMetricsKernels& kernels) {
    std::mt19937 rng(32);
    std::vector<double> out;
    for (const std::size_t across : {1u, 2u, 5u, 8u, 9u, 33u, 100u}) {
        // The last window starts at column across - 1 and reads eight columns, hence the 7 extra
        // entries.
        std::vector<std::int32_t> column(across + 7), window(across);
        // The limit is the largest sum of eight squared pixels, 520 200. Eight such columns stay
        // below 4 161 600, well inside 32 bits.
        for (auto& c : column) c = static_cast<std::int32_t>(rng() % (8 * 255 * 255));
        kernels.sumEight(column.data(), window.data(), across);
        out.insert(out.end(), window.begin(), window.end());
    }
    return out;
}

std::vector<double> runSsimValues(const TMetricsKernels& kernels) {
    std::mt19937 rng(33);
    std::vector<double> out;
    for (const std::size_t across : {1u, 3u, 4u, 5u, 8u, 9u, 37u}) {
        std::vector<std::int32_t> s1(across), s2(across), s11(across), s22(across), s12(across);
        for (std::size_t x = 0; x < across; ++x) {
            // The kind changes with each position, so flat, extreme and random windows sit side by
            // side in one vector, and a lane that mixes in its neighbour's values shows.
            const int kind = int(x % 3);  // random, flat, only 0 and 255
            const int flat = int(rng() % 256);
            // Adds up 64 pixel pairs, as an 8 x 8 window does, so the five sums belong together.
            // Independent random sums could describe a window that no picture has, for example one
            // with a negative variance.
            for (int k = 0; k < 64; ++k) {
                const int a = kind == 0 ? int(rng() % 256) : kind == 1 ? flat : int(rng() % 2) * 255;
                const int b = kind == 1 ? flat : int(rng() % 256);
                s1[x] += a;
                s2[x] += b;
                s11[x] += a * a;
                s22[x] += b * b;
                s12[x] += a * b;
            }
        }
        std::vector<double> ssim(across);
        kernels.ssimValues(s1.data(), s2.data(), s11.data(), s22.data(), s12.data(), ssim.data(), across);
        out.insert(out.end(), ssim.begin(), ssim.end());
    }
    return out;
}

// A new kernel needs a run function and an entry here; the suite below then tests it at each
// listed width.
const TMetricsKernelCase MetricsKernelCases[] = {
    {"addRow", runAddRow}, {"sumEight", runSumEight}, {"ssimValues", runSsimValues}};

// Names the case in the test list.
void PrintTo(const TMetricsKernelCase& kernel, std::ostream* os) { *os << kernel.name; }

// The parameter pairs one kernel with one instruction set, so each combination is a test of its
// own that can fail or be skipped alone.
class MetricsKernelsAtEveryWidth : public testing::TestWithParam<std::tuple<TMetricsKernelCase, TSimdLevel>> {};

} // namespace

TEST_P(MetricsKernelsAtEveryWidth, GiveThePlainKernelsResults) {
    const auto& [kernel, level] = GetParam();
    // The comparison relies on the levels being declared in rising order. The skip has to come
    // before the wider kernel runs, since an unsupported instruction would end the whole test
    // program.
    if (processorSimdLevel() < level) GTEST_SKIP() << "the processor lacks this instruction set";
    // The lists must be equal without any tolerance. Using == inside EXPECT_TRUE keeps a failure
    // from printing two long lists of numbers.
    EXPECT_TRUE(kernel.run(metricsKernels(level)) == kernel.run(metricsKernels(TSimdLevel::Baseline)));
}

INSTANTIATE_TEST_SUITE_P(
    Tables, MetricsKernelsAtEveryWidth,
    testing::Combine(testing::ValuesIn(MetricsKernelCases), testing::Values(TSimdLevel::Avx2, TSimdLevel::Avx512)),
    [](const testing::TestParamInfo<MetricsKernelsAtEveryWidth::ParamType>& info) {
        // Gives names such as addRow_Avx2. Every level other than Avx2 gets the ending _Avx512, so
        // a third level in the list needs its own ending here, because GoogleTest does not accept
        // duplicate names.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == TSimdLevel::Avx2 ? "_Avx2" : "_Avx512");
    });
