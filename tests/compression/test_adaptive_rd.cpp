// The Adaptive RD encoder and the type 4 decoder: pinned quality, save/load/save, every
// pixel of any picture size, its targets and refusals, the same bytes on any thread
// count, a stopped encoding, and the decoder's zoom, passes and edge filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "compression/uAdaptiveRD.h"
#include "compression/uFractalCompression.h"
#include "image/uErrors.h"
#include "image/uSimd.h"
#include "metrics/uMetrics.h"
#include "support/fciSupport.h"
#include "support/quadTreeSupport.h"
#include "support/stopSupport.h"
#include "support/testPictures.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

TAdaptiveRDParams paramsFor(TRDTarget target, double value) {
    TAdaptiveRDParams p;
    p.quadMin = 1;
    p.quadMax = 5;
    p.target = target;
    if (target == TRDTarget::Lambda) p.lambda = value;
    if (target == TRDTarget::Bytes) p.targetBytes = static_cast<std::int64_t>(value);
    if (target == TRDTarget::Psnr) p.targetPsnr = value;
    return p;
}

// PSNR of the code held, decoded as the comparison page decodes it.
double decodedPsnr(const TFractalCompression& c, const TPixels& source) {
    TPixels decoded;
    EXPECT_TRUE(c.decode(decoded, 8, 1.0));
    decoded.resize(source.outer(), source.inner());
    return computePsnr(computeRmse(pixelPass(source, decoded).sumSquares, static_cast<std::int64_t>(source.outer()),
                                   static_cast<std::int64_t>(source.inner())));
}

} // namespace

TEST(AdaptiveRD, CodesSaveLoadAndSaveAgainToTheSameBytesAtAPinnedQuality) {
    // Pinned around this encoder's output (38.845 dB and 43.319 dB).
    struct TCase {
        TRDTarget target;
        double value;
        double psnrLow, psnrHigh;
    };
    const TCase cases[] = {{TRDTarget::Lambda, 30.0, 38.79, 38.89}, {TRDTarget::Bytes, 3000, 43.27, 43.37}};
    auto c = withPicture(photoCrop("camera256.bmp", 128, 128));
    for (const TCase& tc : cases) {
        const TQuadTreeRDResult result = c->encodeAdaptiveRD(paramsFor(tc.target, tc.value));
        EXPECT_EQ(c->status(), std::string(StatusDone));
        EXPECT_EQ(c->m_CompressionType, ctAdaptive);
        const double psnr = decodedPsnr(*c, c->m_Pixels);
        EXPECT_GT(psnr, tc.psnrLow);
        EXPECT_LT(psnr, tc.psnrHigh);
        EXPECT_DOUBLE_EQ(result.psnr, psnr);

        const TBytes first = c->fciBytes("a.fci");
        EXPECT_EQ(static_cast<std::int64_t>(first.size()), result.fileBytes);
        if (tc.target == TRDTarget::Bytes) {
            EXPECT_LE(result.fileBytes, static_cast<std::int64_t>(tc.value));
        }
        TFractalCompression loaded;
        loaded.loadFCIBytes(first.data(), first.size(), "a.fci");
        EXPECT_EQ(loaded.m_RangePool.m_Blocks.size(), c->m_RangePool.m_Blocks.size());
        EXPECT_DOUBLE_EQ(decodedPsnr(loaded, c->m_Pixels), psnr);
        EXPECT_EQ(loaded.fciBytes("b.fci"), first);
    }
}

TEST(AdaptiveRD, CodesEveryPixelOfPicturesOfAnySize) {
    // Types 1 to 3 leave the strips beyond their last whole block black; here every
    // pixel of a smooth picture in 60..200 must come back near its gray.
    const std::vector<std::pair<std::size_t, std::size_t>> sizes = {{1, 1}, {2, 1},   {1, 3},
                                                                    {5, 3}, {37, 23}, {130, 67}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        auto c = withPicture(makePicture(w, h, [](std::size_t x, std::size_t y) {
            return static_cast<int>(130.0 + 70.0 * std::sin(0.21 * static_cast<double>(x)) *
                                                std::cos(0.13 * static_cast<double>(y)));
        }));
        TAdaptiveRDParams p = paramsFor(TRDTarget::Lambda, 2.0);
        p.quadMin = 0; // single pixels: a 2 x 1 picture may then be cut in two
        c->encodeAdaptiveRD(p);
        TPixels decoded;
        ASSERT_TRUE(c->decode(decoded, 8, 1.0));
        int worst = 0;
        for (std::size_t x = 0; x < w; ++x)
            for (std::size_t y = 0; y < h; ++y) worst = std::max(worst, std::abs(decoded[x][y] - c->m_Pixels[x][y]));
        EXPECT_LT(worst, 16);
        EXPECT_GT(decodedPsnr(*c, c->m_Pixels), 36.0);
        const TBytes file = c->fciBytes("any.fci");
        TFractalCompression loaded;
        loaded.loadFCIBytes(file.data(), file.size(), "any.fci");
        EXPECT_EQ(loaded.fciBytes("any.fci"), file);
    }
}

TEST(AdaptiveRD, SpendsMoreBitsForMoreQualityAndMeetsItsTargets) {
    auto c = withPicture(photoCrop("ascent256.bmp", 128, 128));
    std::int64_t previousBytes = 0;
    double previousPsnr = 0.0;
    for (const std::int64_t target : {1000, 1800, 2600}) {
        const TQuadTreeRDResult r = c->encodeAdaptiveRD(paramsFor(TRDTarget::Bytes, static_cast<double>(target)));
        EXPECT_LE(r.fileBytes, target);
        EXPECT_GT(r.fileBytes, target * 95 / 100); // the search gets close to the limit
        const double psnr = decodedPsnr(*c, c->m_Pixels);
        EXPECT_GT(r.fileBytes, previousBytes);
        EXPECT_GT(psnr, previousPsnr);
        previousBytes = r.fileBytes;
        previousPsnr = psnr;
    }
    const TQuadTreeRDResult r = c->encodeAdaptiveRD(paramsFor(TRDTarget::Psnr, 30.0));
    EXPECT_GE(r.psnr, 30.0);
    EXPECT_LT(r.psnr, 30.3) << "the smallest file that reaches the quality";
    EXPECT_DOUBLE_EQ(decodedPsnr(*c, c->m_Pixels), r.psnr);
}

TEST(AdaptiveRD, RefusesBadParametersAndUnreachableTargetsKeepingTheHeldCode) {
    auto c = withPicture(photoCrop("camera256.bmp", 64, 64));
    c->encodeAdaptiveRD(paramsFor(TRDTarget::Lambda, 50.0));
    const TBytes before = c->fciBytes("before.fci");
    TAdaptiveRDParams levels = paramsFor(TRDTarget::Lambda, 1.0);
    levels.quadMin = 4;
    levels.quadMax = 3;
    TAdaptiveRDParams tooHigh = paramsFor(TRDTarget::Lambda, 1.0);
    tooHigh.quadMax = 16;
    const struct {
        TAdaptiveRDParams params;
        const char* message;
    } cases[] = {
        {paramsFor(TRDTarget::Lambda, -1.0), "lambda -1"},
        {paramsFor(TRDTarget::Lambda, std::numeric_limits<double>::infinity()), "lambda"},
        {paramsFor(TRDTarget::Lambda, std::nan("")), "lambda"},
        {paramsFor(TRDTarget::Bytes, 0), "target size 0"},
        {paramsFor(TRDTarget::Bytes, 20), "below the smallest file"},
        {paramsFor(TRDTarget::Psnr, 99.0), "above what the finest tree reaches"},
        {paramsFor(TRDTarget::Psnr, -3.0), "target PSNR"},
        {levels, "--quad-min 4 is above --quad-max 3"},
        {tooHigh, "--quad-max 16"},
    };
    for (const auto& tc : cases) {
        try {
            c->encodeAdaptiveRD(tc.params);
            ADD_FAILURE() << "accepted: " << tc.message;
        } catch (const VortanexError& e) {
            EXPECT_NE(std::string(e.what()).find(tc.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(c->fciBytes("after.fci"), before) << tc.message;
    }
}

TEST(AdaptiveRD, GivesTheSameBytesOnOneAndSeveralThreads) {
    auto one = withPicture(photoCrop("ascent256.bmp", 160, 96));
    auto several = withPicture(photoCrop("ascent256.bmp", 160, 96));
    one->setEncoderThreads(1);
    several->setEncoderThreads(4);
    for (const double lambda : {5.0, 80.0}) {
        one->encodeAdaptiveRD(paramsFor(TRDTarget::Lambda, lambda));
        several->encodeAdaptiveRD(paramsFor(TRDTarget::Lambda, lambda));
        EXPECT_EQ(one->fciBytes("one.fci"), several->fciBytes("several.fci")) << "lambda " << lambda;
    }
}

TEST(AdaptiveRD, AStopLeavesACodeOfTheWholePicture) {
    TFractalCompression c;
    c.loadBitmap(testData("ascent512.bmp"));
    stopOnceUnderway(c, [&] { c.encodeAdaptiveRD(paramsFor(TRDTarget::Bytes, 20000)); });
    EXPECT_EQ(c.status(), std::string(StatusStopped));
    ASSERT_TRUE(c.hasRangeBlocks());
    const TBytes file = c.fciBytes("stopped.fci");
    TFractalCompression loaded;
    loaded.loadFCIBytes(file.data(), file.size(), "stopped.fci");
    EXPECT_EQ(loaded.fciBytes("stopped.fci"), file);
    EXPECT_GT(decodedPsnr(loaded, c.m_Pixels), 15.0) << "no black strips, no pixel left out";
}

TEST(AdaptiveDecoder, ZoomsPassesAndFiltersAsTheFormatSays) {
    auto c = withPicture(photoCrop("camera256.bmp", 96, 80));
    c->encodeAdaptiveRD(paramsFor(TRDTarget::Lambda, 40.0));
    ASSERT_GT(c->m_Adaptive.filter, 0) << "this picture's code is filtered";

    // Every pass handed to a caller is what a decode of that many iterations gives.
    TPixels full;
    ASSERT_TRUE(c->decode(full, 3, 1.0));
    std::vector<TPixels> passes;
    TPixels traced;
    ASSERT_TRUE(c->decode(traced, 3, 1.0, [&](int, const TPixels& p) {
        passes.push_back(p.copy());
        return true;
    }));
    ASSERT_EQ(passes.size(), 4u);
    EXPECT_TRUE(passes.back() == full);
    EXPECT_TRUE(traced == full);
    TPixels two;
    ASSERT_TRUE(c->decode(two, 1, 1.0));
    EXPECT_TRUE(passes[1] == two);

    // The filter is the last step: the unfiltered passes give the same picture after it.
    TFractalCompression unfiltered;
    const TBytes file = c->fciBytes("f.fci");
    unfiltered.loadFCIBytes(file.data(), file.size(), "f.fci");
    const int strength = unfiltered.m_Adaptive.filter;
    unfiltered.m_Adaptive.filter = 0;
    TPixels raw;
    ASSERT_TRUE(unfiltered.decode(raw, 3, 1.0));
    EXPECT_FALSE(raw == full);
    unfiltered.filterAdaptive(raw, 1.0, strength);
    EXPECT_TRUE(raw == full);

    // At zoom 2 every leaf covers twice its side, and a flat leaf is its gray there.
    TPixels zoomed;
    ASSERT_TRUE(c->decode(zoomed, 8, 2.0));
    EXPECT_EQ(zoomed.outer(), 193u);
    EXPECT_EQ(zoomed.inner(), 161u);
    for (const auto& block : c->m_RangePool.m_Blocks) {
        const TTransformation* t = block->m_Transformation.get();
        if (t == nullptr || adaptiveContrastCode(*t) != 0 || block->m_Size < 4 || blockHeight(*block) < 4) continue;
        // Away from its edges (the filter's reach) the flat leaf holds its gray.
        const int gray = c->m_Adaptive.meanGray(fci4::sizeClass(block->m_Size, blockHeight(*block)), t->m_OffsetCode);
        EXPECT_EQ(zoomed[2 * block->m_X + 3][2 * block->m_Y + 3], gray);
    }
}

TEST(AdaptiveRD, GivesTheSameCodesAndPicturesWithEveryInstructionSet) {
    // The search's correlations and screen and the decoder's passes and filter run in
    // kernels per instruction set: each must give the same file and the same pixels, at
    // zoom 1 (maps by shifts) and zoom 3 (maps by divisions).
    struct TRestore {
        ~TRestore() { limitSimdLevel(TSimdLevel::Avx512); }
    } restore;
    std::vector<TBytes> files;
    std::vector<TPixels> pictures;
    for (const TSimdLevel level : {TSimdLevel::Avx512, TSimdLevel::Avx2, TSimdLevel::Baseline}) {
        limitSimdLevel(level);
        auto c = withPicture(photoCrop("camera256.bmp", 120, 72));
        c->encodeAdaptiveRD(paramsFor(TRDTarget::Lambda, 25.0));
        files.push_back(c->fciBytes("level.fci"));
        for (const double zoom : {1.0, 3.0}) {
            TPixels decoded;
            ASSERT_TRUE(c->decode(decoded, 6, zoom));
            pictures.push_back(std::move(decoded));
        }
    }
    for (std::size_t i = 1; i < files.size(); ++i) EXPECT_EQ(files[i], files[0]) << "level " << i;
    for (std::size_t i = 2; i < pictures.size(); ++i) EXPECT_TRUE(pictures[i] == pictures[i % 2]) << "picture " << i;
}
