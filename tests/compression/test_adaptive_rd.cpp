// The Adaptive RD encoder and the type 4 decoder: pinned quality, save/load/save, every
// pixel of any picture size, its targets and refusals, the same bytes on any thread
// count, a stopped encoding, and the decoder's zoom, passes and edge filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "compression/uAdaptiveRD.h"
#include "compression/uFciFormat.h"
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

// Sets only the field that belongs to the chosen target and leaves the other two at their
// defaults. A byte target is cut to a whole number by the cast. Levels are powers of two, so 1 and
// 5 stand for sides of 2 and 32 pixels; tests that need other levels change them on the returned
// copy.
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
    // A decode gives one column and one row more than the picture, so these are dropped before the
    // pixels are compared one to one with the source.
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
    // A budget of 3000 bytes for 128 x 128 = 16384 pixels is about 1.46 bits a pixel. Both windows
    // are 0.1 dB wide, so a small change in the search's choices already shows.
    const TCase cases[] = {{TRDTarget::Lambda, 30.0, 38.79, 38.89}, {TRDTarget::Bytes, 3000, 43.27, 43.37}};
    // One object codes both cases, so the second encoding also has to replace the code left by the
    // first.
    auto c = withPicture(photoCrop("camera256.bmp", 128, 128));
    for (const TCase& tc : cases) {
        const TQuadTreeRDResult result = c->encodeAdaptiveRD(paramsFor(tc.target, tc.value));
        EXPECT_EQ(c->status(), std::string(StatusDone));
        EXPECT_EQ(c->m_CompressionType, ctAdaptive);
        const double psnr = decodedPsnr(*c, c->m_Pixels);
        EXPECT_GT(psnr, tc.psnrLow);
        EXPECT_LT(psnr, tc.psnrHigh);
        // The quality the encoder reports must be that of a real decode with 8 iterations at zoom
        // 1. Changing the iteration count in decodedPsnr would therefore break this check too.
        EXPECT_DOUBLE_EQ(result.psnr, psnr);

        const TBytes first = c->fciBytes("a.fci");
        EXPECT_EQ(static_cast<std::int64_t>(first.size()), result.fileBytes);
        if (tc.target == TRDTarget::Bytes) {
            EXPECT_LE(result.fileBytes, static_cast<std::int64_t>(tc.value));
        }
        TFractalCompression loaded;
        loaded.loadFCIBytes(first.data(), first.size(), "a.fci");
        EXPECT_EQ(loaded.m_RangePool.m_Blocks.size(), c->m_RangePool.m_Blocks.size());
        // The loaded object has only the code and no source picture, so its decode is measured
        // against the pixels of the encoding object.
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
        // The bounds are the picture's own sides, which leaves out the extra column and row of the
        // decode.
        for (std::size_t x = 0; x < w; ++x)
            for (std::size_t y = 0; y < h; ++y) worst = std::max(worst, std::abs(decoded[x][y] - c->m_Pixels[x][y]));
        // The largest single error finds one lost pixel that an average would hide: left black, it
        // would be off by at least 60. The PSNR floor of 36 dB in turn holds the RMSE to about 4
        // gray levels over the whole picture.
        EXPECT_LT(worst, 16);
        EXPECT_GT(decodedPsnr(*c, c->m_Pixels), 36.0);
        const TBytes file = c->fciBytes("any.fci");
        TFractalCompression loaded;
        loaded.loadFCIBytes(file.data(), file.size(), "any.fci");
        EXPECT_EQ(loaded.fciBytes("any.fci"), file);
        // The counts a decode prices from the header alone (top-level blocks cut at the
        // border included) are those of the stream and of the loaded code.
        const std::string name = scratchFile(".fci");
        writeFile(name, file);
        // The first call counts by walking the stream, the second works from the header alone.
        // Comparing both with the loaded code shows which of the two is wrong if they ever part.
        const TFciSummary counted = summarizeFCI(name), fromHeader = summarizeFCIHeader(name);
        EXPECT_EQ(fromHeader.blocks, static_cast<std::int64_t>(loaded.m_RangePool.m_Blocks.size()));
        EXPECT_EQ(fromHeader.coded, loaded.m_RangePool.codedCount());
        EXPECT_EQ(fromHeader.blocks, counted.blocks);
        EXPECT_EQ(fromHeader.coded, counted.coded);
        EXPECT_EQ(fromHeader.codeMemory, counted.codeMemory);
        EXPECT_EQ(std::make_tuple(fromHeader.type, fromHeader.width, fromHeader.height),
                  std::make_tuple(counted.type, counted.width, counted.height));
        std::filesystem::remove(name);
    }
}

TEST(AdaptiveRD, SpendsMoreBitsForMoreQualityAndMeetsItsTargets) {
    auto c = withPicture(photoCrop("ascent256.bmp", 128, 128));
    std::int64_t previousBytes = 0;
    double previousPsnr = 0.0;
    for (const std::int64_t target : {1000, 1800, 2600}) {
        const TQuadTreeRDResult r = c->encodeAdaptiveRD(paramsFor(TRDTarget::Bytes, static_cast<double>(target)));
        EXPECT_LE(r.fileBytes, target);
        // The product is taken before the integer division, so the floors are exactly 950, 1710
        // and 2470 bytes. Each lies above the previous target, so the files must also grow from
        // step to step.
        EXPECT_GT(r.fileBytes, target * 95 / 100); // the search gets close to the limit
        const double psnr = decodedPsnr(*c, c->m_Pixels);
        EXPECT_GT(r.fileBytes, previousBytes);
        EXPECT_GT(psnr, previousPsnr);
        previousBytes = r.fileBytes;
        previousPsnr = psnr;
    }
    // The PSNR target is a floor, unlike the byte target, which is a ceiling: the result may lie
    // above 30 dB but by less than 0.3 dB.
    const TQuadTreeRDResult r = c->encodeAdaptiveRD(paramsFor(TRDTarget::Psnr, 30.0));
    EXPECT_GE(r.psnr, 30.0);
    EXPECT_LT(r.psnr, 30.3) << "the smallest file that reaches the quality";
    EXPECT_DOUBLE_EQ(decodedPsnr(*c, c->m_Pixels), r.psnr);
}

TEST(AdaptiveRD, RefusesBadParametersAndUnreachableTargetsKeepingTheHeldCode) {
    auto c = withPicture(photoCrop("camera256.bmp", 64, 64));
    c->encodeAdaptiveRD(paramsFor(TRDTarget::Lambda, 50.0));
    // The bytes of a good code are kept here and compared after each refusal, so a refused call
    // that had already touched the held code would be noticed.
    const TBytes before = c->fciBytes("before.fci");
    TAdaptiveRDParams levels = paramsFor(TRDTarget::Lambda, 1.0);
    levels.quadMin = 4;
    levels.quadMax = 3;
    TAdaptiveRDParams tooHigh = paramsFor(TRDTarget::Lambda, 1.0);
    tooHigh.quadMax = 16;
    // Each message is matched as a part of the error text. The first rows hold values wrong for
    // any picture, while 20 bytes and 99 dB can only be judged against what this picture's codes
    // reach, so a refusal may come late and must still leave the old code in place.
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
            // This records a failure without leaving the loop, so the comparison of the held code
            // below still runs for the same case.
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
    // The thread count belongs to each object, so the two encoders differ in nothing else: same
    // crop, same parameters. A result that depended on which thread finished first could show up
    // as different bytes.
    one->setEncoderThreads(1);
    several->setEncoderThreads(4);
    for (const double lambda : {5.0, 80.0}) {
        one->encodeAdaptiveRD(paramsFor(TRDTarget::Lambda, lambda));
        several->encodeAdaptiveRD(paramsFor(TRDTarget::Lambda, lambda));
        EXPECT_EQ(one->fciBytes("one.fci"), several->fciBytes("several.fci")) << "lambda " << lambda;
    }
}

TEST(AdaptiveRD, KeepsItsFilesByteForByte) {
    // FNV-1a of the files this search has written since the type 4 layout settled: a
    // faster search must find the same codes. 96 rows give the two row parities' sample
    // planes unequal heights, 97 equal ones.
    const auto fnv = [](const std::vector<std::uint8_t>& bytes) {
        std::uint64_t h = 14695981039346656037ULL;
        // FNV-1a mixes in the byte first and multiplies afterwards; the other order is a different
        // hash and would match none of the pinned values. The unsigned product wraps modulo 2^64
        // by the rules of the language.
        for (const std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ULL;
        return h;
    };
    const struct {
        std::uint32_t height;
        double lambda;
        std::uint64_t hash;
    } cases[] = {{96, 5.0, 15061185077545921925ULL},
                 {96, 80.0, 800433920550776117ULL},
                 {97, 5.0, 11209327951297814133ULL},
                 {97, 80.0, 4842537484556788013ULL}};
    for (const auto& tc : cases) {
        auto c = withPicture(photoCrop("ascent256.bmp", 160, tc.height));
        c->encodeAdaptiveRD(paramsFor(TRDTarget::Lambda, tc.lambda));
        EXPECT_EQ(fnv(c->fciBytes("pin.fci")), tc.hash) << tc.height << " rows, lambda " << tc.lambda;
    }
}

TEST(AdaptiveRD, AStopLeavesACodeOfTheWholePicture) {
    TFractalCompression c;
    c.loadBitmap(testData("ascent512.bmp"));
    // The stop arrives while the encoding is running, so the call returns early with the code it
    // has by then. The checks below ask that this code is complete and can be saved, not that it
    // meets the byte target.
    stopOnceUnderway(c, [&] { c.encodeAdaptiveRD(paramsFor(TRDTarget::Bytes, 20000)); });
    EXPECT_EQ(c.status(), std::string(StatusStopped));
    ASSERT_TRUE(c.hasRangeBlocks());
    const TBytes file = c.fciBytes("stopped.fci");
    TFractalCompression loaded;
    loaded.loadFCIBytes(file.data(), file.size(), "stopped.fci");
    EXPECT_EQ(loaded.fciBytes("stopped.fci"), file);
    // 15 dB is an RMSE of about 45 gray levels, a low bar that a coarse code passes.
    EXPECT_GT(decodedPsnr(loaded, c.m_Pixels), 15.0) << "no black strips, no pixel left out";
}

TEST(AdaptiveDecoder, ZoomsPassesAndFiltersAsTheFormatSays) {
    auto c = withPicture(photoCrop("camera256.bmp", 96, 80));
    c->encodeAdaptiveRD(paramsFor(TRDTarget::Lambda, 40.0));
    // The later check that the unfiltered picture differs from the filtered one means nothing at
    // strength 0, so the test ends here if the encoder chose no filter.
    ASSERT_GT(c->m_Adaptive.filter, 0) << "this picture's code is filtered";

    // Every pass handed to a caller is what a decode of that many iterations gives.
    TPixels full;
    ASSERT_TRUE(c->decode(full, 3, 1.0));
    std::vector<TPixels> passes;
    TPixels traced;
    ASSERT_TRUE(c->decode(traced, 3, 1.0, [&](int, const TPixels& p) {
        // The decoder hands over a reference, so each pass is copied to keep the pictures apart.
        // Returning true asks for the next pass.
        passes.push_back(p.copy());
        return true;
    }));
    // Passes are numbered from 0 up to and including the iteration count: 3 iterations give passes
    // 0, 1, 2 and 3. For the same reason passes[1] is compared below with a decode of 1 iteration.
    ASSERT_EQ(passes.size(), 4u);
    EXPECT_TRUE(passes.back() == full);
    EXPECT_TRUE(traced == full);
    TPixels two;
    ASSERT_TRUE(c->decode(two, 1, 1.0));
    EXPECT_TRUE(passes[1] == two);
    // A caller that only follows the passes gets the same pictures, stopped or not.
    TPixels followed, stopped;
    ASSERT_TRUE(c->decode(followed, 3, 1.0, TFractalCompression::TPassProgress([](int) { return true; })));
    EXPECT_TRUE(followed == full);
    // The callback says no at pass 1, after that pass is done. The decode still returns true, and
    // its picture is the finished, filtered one of 1 iteration. The explicit type picks the
    // overload whose callback takes the pass number alone.
    ASSERT_TRUE(c->decode(stopped, 3, 1.0, TFractalCompression::TPassProgress([](int pass) { return pass < 1; })));
    EXPECT_TRUE(stopped == two);

    // The filter is the last step: the unfiltered passes give the same picture after it.
    TFractalCompression unfiltered;
    // The code is loaded into a second object because the header's filter strength is changed
    // there; the zoom check below still needs the first object unchanged.
    const TBytes file = c->fciBytes("f.fci");
    unfiltered.loadFCIBytes(file.data(), file.size(), "f.fci");
    const int strength = unfiltered.m_Adaptive.filter;
    unfiltered.m_Adaptive.filter = 0;
    TPixels raw;
    ASSERT_TRUE(unfiltered.decode(raw, 3, 1.0));
    EXPECT_FALSE(raw == full);
    // The strength is handed in from the value saved above, as the header now holds 0. The
    // equality shows that filtering never feeds back into the passes.
    unfiltered.filterAdaptive(raw, 1.0, strength);
    EXPECT_TRUE(raw == full);

    // At zoom 2 every leaf covers twice its side, and a flat leaf is its gray there.
    TPixels zoomed;
    ASSERT_TRUE(c->decode(zoomed, 8, 2.0));
    EXPECT_EQ(zoomed.outer(), 193u);
    EXPECT_EQ(zoomed.inner(), 161u);
    for (const auto& block : c->m_RangePool.m_Blocks) {
        const TTransformation* t = block->m_Transformation.get();
        // Blocks without a transformation, mapped leaves and leaves narrower or lower than 4
        // pixels are passed over. A side of 4 covers 8 pixels at zoom 2, so offset 3 has pixels of
        // the leaf on both sides. A side of 2 would cover only 4, and offset 3 would be its last
        // pixel, which the filter may change.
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
        // The level is shared by the whole program, and a failed ASSERT returns from the test at
        // once. The destructor lifts the limit on that way out as well, so later tests do not run
        // with a reduced set.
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
    // Pictures are stored as zoom 1, zoom 3 for each level in turn, so i % 2 finds the first
    // level's picture at the same zoom: picture 5, the last level at zoom 3, is compared with
    // picture 1.
    for (std::size_t i = 2; i < pictures.size(); ++i) EXPECT_TRUE(pictures[i] == pictures[i % 2]) << "picture " << i;
}

namespace {

// A random type 4 code of a width x height picture: a tree cut at random where its
// levels allow, leaves flat or mapped with any contrast, isometry and domain the
// format allows.
struct TRandomCode {
    TFciAdaptiveHeader header;
    std::uint16_t width = 0, height = 0;
    // Cuts and leaves in the order of the stream: a cut comes before its two parts, and the first
    // part with all below it comes before the second.
    std::vector<TFciAdaptiveNode> nodes;
};

TRandomCode randomCode(std::uint32_t seed, std::uint16_t width, std::uint16_t height) {
    std::mt19937 random(seed);
    // Gives 0 .. n - 1; n must not be 0. The generator's sequence is fixed by the C++ standard and
    // the remainder is plain arithmetic, so a seed names the same code with every standard
    // library. Adding, dropping or moving a draw changes all codes after it.
    const auto below = [&](std::uint32_t n) { return static_cast<int>(random() % n); };
    TRandomCode code;
    code.width = width;
    code.height = height;
    TFciAdaptiveHeader& h = code.header;
    h.topLevel = static_cast<std::uint8_t>(4 + below(2));
    h.minLevel = static_cast<std::uint8_t>(below(2));
    h.aspectLog = static_cast<std::uint8_t>(1 + below(3));
    for (auto& step : h.meanSteps) step = static_cast<std::uint8_t>(1 + below(8));
    h.scaleSteps = static_cast<std::uint8_t>(1 + below(31));
    h.scaleShift = static_cast<std::uint8_t>(below(6));
    h.domainShift = static_cast<std::uint8_t>(below(4));
    const int filters[] = {0, 1, 7, 15};
    h.filter = static_cast<std::uint8_t>(filters[below(4)]);
    // A lambda cannot call itself by name, so it is passed to itself as self. The recursion ends
    // because both parts of a cut are smaller, until neither cut is allowed or the draw, 30 in
    // 100, makes a leaf.
    const auto node = [&](auto& self, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t hh) -> void {
        TFciAdaptiveNode n;
        n.x = static_cast<std::uint16_t>(x);
        n.y = static_cast<std::uint16_t>(y);
        n.w = static_cast<std::uint16_t>(w);
        n.h = static_cast<std::uint16_t>(hh);
        const bool canV = fci4::canSplitVertically(w, hh, h), canH = fci4::canSplitHorizontally(w, hh, h);
        if ((canV || canH) && below(100) < 70) {
            n.leaf = false;
            // The cut's direction is drawn only if both are allowed; otherwise the one allowed is
            // taken.
            n.vertical = canV && (!canH || below(2) == 0);
            code.nodes.push_back(n);
            if (n.vertical) {
                // The second part gets what the first leaves over, so the two cover the block
                // exactly even where a border has given it an odd side.
                self(self, x, y, fci4::firstPart(w), hh);
                self(self, x + fci4::firstPart(w), y, w - fci4::firstPart(w), hh);
            } else {
                self(self, x, y, w, fci4::firstPart(hh));
                self(self, x, y + fci4::firstPart(hh), w, hh - fci4::firstPart(hh));
            }
            return;
        }
        const int cls = fci4::sizeClass(w, hh);
        n.meanCode = static_cast<std::uint8_t>(below(static_cast<std::uint32_t>(h.maxMeanCode(cls)) + 1));
        if (fci4::hasDomain(w, hh, width, height) && below(5) != 0) {
            // The size is drawn from 1 up to the header's limit and the sign apart from it, so a
            // mapped leaf never gets contrast 0, which marks a flat one.
            n.scale = static_cast<std::int8_t>(1 + below(h.scaleSteps));
            if (below(2) == 0) n.scale = static_cast<std::int8_t>(-n.scale);
            const std::uint8_t turns[] = {0, 2, 5, 7};
            n.isometry = w == hh ? static_cast<std::uint8_t>(below(8)) : turns[below(4)];
            const auto domain = [&](std::uint32_t pos, std::uint32_t side, std::uint32_t pictureSide) {
                const std::int64_t base = fci4::domainBase(pos, side, pictureSide);
                const std::int64_t step = fci4::domainStep(side, h);
                const std::int64_t last = std::int64_t{pictureSide} - 2 * std::int64_t{side};
                // Counts the places on the grid through base that keep a domain of twice the
                // leaf's side inside the picture. With side 8 in 64 pixels last is 48; for base 10
                // and step 4, first is -2 and steps is 9 + 2 + 1 = 12, giving the places 2, 6, ..
                // 46.
                const std::int64_t first = -(base / step), steps = (last - base) / step - first + 1;
                return static_cast<std::uint16_t>(base + (first + below(static_cast<std::uint32_t>(steps))) * step);
            };
            n.domainX = domain(x, w, width);
            n.domainY = domain(y, hh, height);
        }
        code.nodes.push_back(n);
    };
    const std::uint32_t top = 1u << h.topLevel;
    // Top blocks go row by row, and the last of a row or column is cut at the border: 77 pixels
    // with blocks of 32 give widths 32, 32 and 13.
    for (std::uint32_t y = 0; y < height; y += top)
        for (std::uint32_t x = 0; x < width; x += top)
            node(node, x, y, std::min(top, width - x), std::min<std::uint32_t>(top, height - y));
    h.nodes = static_cast<std::uint32_t>(code.nodes.size());
    return code;
}

TBytes fileOf(const TRandomCode& code) {
    // The sides are stored low byte first. The header and the stream follow in this order, and the
    // whole body, its first two bytes included, is then compressed.
    TBytes body = {0xFC,
                   ctAdaptive,
                   static_cast<std::uint8_t>(code.width),
                   static_cast<std::uint8_t>(code.width >> 8),
                   static_cast<std::uint8_t>(code.height),
                   static_cast<std::uint8_t>(code.height >> 8)};
    putAdaptiveHeader(body, code.header);
    writeAdaptiveStream(body, code.header, code.width, code.height, code.nodes);
    return zlibCompress(body);
}

// The decoder's steps as the format's comment words them, one pixel at a time.
TPixels literalDecode(const TRandomCode& code, int iterations, double zoom) {
    // Halves go to the even neighbour in the default rounding mode: 77 x 1.5 = 115.5 becomes 116,
    // but 3 x 1.5 = 4.5 becomes 4.
    const auto at = [](double v) { return static_cast<std::int64_t>(std::nearbyint(v)); };
    const std::int64_t width = at(code.width * zoom), height = at(code.height * zoom);
    TPixels p(static_cast<std::size_t>(width + 1), static_cast<std::size_t>(height + 1));
    struct TLeaf {
        std::int64_t x0, y0, x1, y1, dx, dy;
        int gray, k;
        TIsometryFlags f;
    };
    std::vector<TLeaf> leaves;
    for (const TFciAdaptiveNode& n : code.nodes) {
        if (!n.leaf) continue;
        // The far edges are rounded from the sum of position and side, not from a rounded side, so
        // they fall on the next leaf's near edge. At zoom 1.5 a leaf at 1 of width 2 ends at 4.5,
        // rounded to 4, just where the leaf at 3 begins.
        const TLeaf l{at(n.x * zoom),
                      at(n.y * zoom),
                      at(n.x * zoom + n.w * zoom),
                      at(n.y * zoom + n.h * zoom),
                      at(n.domainX * zoom),
                      at(n.domainY * zoom),
                      code.header.meanGray(fci4::sizeClass(n.w, n.h), n.meanCode),
                      n.scale,
                      FlagsOfIsometry[n.isometry]};
        // A leaf that rounding leaves without pixels is dropped; its pixel count would otherwise
        // be a zero divisor below.
        if (l.x1 <= l.x0 || l.y1 <= l.y0) continue;
        leaves.push_back(l);
        for (std::int64_t x = l.x0; x < l.x1; ++x)
            for (std::int64_t y = l.y0; y < l.y1; ++y) p[x][y] = static_cast<std::uint8_t>(l.gray);
    }
    const std::int64_t unit = std::int64_t{1} << code.header.scaleShift;
    for (int pass = 0; pass <= iterations; ++pass) {
        // The passes work in place, so a leaf sees what earlier leaves wrote in the same pass. The
        // leaves must stay in stream order for the result to match.
        for (const TLeaf& l : leaves) {
            if (l.k == 0) continue;
            const std::int64_t nx = l.x1 - l.x0, ny = l.y1 - l.y0;
            const std::int64_t nu = l.f.transpose ? ny : nx, nv = l.f.transpose ? nx : ny;
            // Rounding can push a domain beyond the picture with its extra column and row. Such a
            // leaf keeps the gray it was filled with.
            if (l.dx + 2 * nu > width + 1 || l.dy + 2 * nv > height + 1) continue;
            // All sums are taken before the first pixel is written, because a domain may lie over
            // its own leaf and must be read as it was before this leaf's turn.
            std::vector<std::int64_t> s4;
            std::int64_t t = 0;
            for (std::int64_t i = 0; i < nu; ++i)
                for (std::int64_t j = 0; j < nv; ++j) {
                    const std::int64_t x = l.dx + 2 * i, y = l.dy + 2 * j;
                    s4.push_back(p[x][y] + p[x + 1][y] + p[x][y + 1] + p[x + 1][y + 1]);
                    t += s4.back();
                }
            const std::int64_t n = nu * nv, den = 8 * n * unit;
            for (std::int64_t i = 0; i < nu; ++i)
                for (std::int64_t j = 0; j < nv; ++j) {
                    // Adds the contrast k / unit times the distance of the 2 x 2 mean from the
                    // domain's mean, in whole numbers, with half a unit for rounding. For k = 1,
                    // unit = 2, n = 4, a sum of 420 and t = 1600: num is 160 + 32 = 192, den is
                    // 64, so 3 is added, from 2.5 rounded up.
                    const std::int64_t num =
                        2 * l.k * (n * s4[static_cast<std::size_t>(i * nv + j)] - t) + 4 * n * unit;
                    // C++ division cuts towards zero, so negative values take their own way to
                    // round down: -10 over 64 gives -1, not 0.
                    const std::int64_t v = l.gray + (num >= 0 ? num / den : -((-num + den - 1) / den));
                    // The axes are swapped first and the flips then count from the leaf's own
                    // sides, nx and ny; flipping before the swap would use the wrong side for a
                    // leaf that is not square.
                    std::int64_t a = l.f.transpose ? j : i, b = l.f.transpose ? i : j;
                    if (l.f.flipX) a = nx - 1 - a;
                    if (l.f.flipY) b = ny - 1 - b;
                    p[l.x0 + a][l.y0 + b] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
                }
        }
    }
    const int strength = code.header.filter;
    const auto filter = [&](std::uint8_t& p1, std::uint8_t& p0, std::uint8_t& q0, std::uint8_t& q1) {
        const int d = q0 - p0;
        // A step of four times the strength or more counts as part of the picture and stays. Below
        // that both sides move towards each other: at strength 7, grays 100, 100 | 110, 110 give
        // (40 - 10 + 4) >> 3 = 4, so the edge becomes 104 | 106.
        if (std::abs(d) >= 4 * strength) return;
        const int delta = std::clamp((4 * d + (p1 - q1) + 4) >> 3, -strength, strength);
        p0 = static_cast<std::uint8_t>(std::clamp(p0 + delta, 0, 255));
        q0 = static_cast<std::uint8_t>(std::clamp(q0 - delta, 0, 255));
    };
    if (strength > 0) {
        // Only a leaf's left edge is taken here, so an edge is not filtered again from the
        // neighbour on its other side. Two pixels are needed on each side, which leaves out the
        // picture's border and the extra column.
        for (const TLeaf& l : leaves)
            if (l.x0 >= 2 && l.x0 + 1 < width)
                for (std::int64_t y = l.y0; y < std::min(l.y1, height); ++y)
                    filter(p[l.x0 - 2][y], p[l.x0 - 1][y], p[l.x0][y], p[l.x0 + 1][y]);
        // The upper edges wait until the left edges of all leaves are done, since they read pixels
        // those have changed. Joining the two loops would give other pixels where edges meet.
        for (const TLeaf& l : leaves)
            if (l.y0 >= 2 && l.y0 + 1 < height)
                for (std::int64_t x = l.x0; x < std::min(l.x1, width); ++x)
                    filter(p[x][l.y0 - 2], p[x][l.y0 - 1], p[x][l.y0], p[x][l.y0 + 1]);
    }
    return p;
}

} // namespace

TEST(AdaptiveDecoder, EveryInstructionSetDecodesRandomCodesAsTheFormatWordsIt) {
    // Every leaf shape from 1 x 1 to 32 x 32 (cut at odd picture borders, up to 8 times
    // longer than wide), flat and mapped leaves, every isometry, domains over their own
    // leaf, each edge filter strength; at whole zooms (maps by shifts, the kernels' short
    // paths) and at 1.5 (rounded positions, maps by division).
    struct TRestore {
        ~TRestore() { limitSimdLevel(TSimdLevel::Avx512); }
    } restore;
    const std::pair<std::uint16_t, std::uint16_t> sizes[] = {{64, 64}, {77, 45}, {40, 96}, {5, 3}};
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        // Seeds 1 to 12 use each size three times, beginning with 77 x 45 for seed 1; 64 x 64
        // comes up at seeds 4, 8 and 12.
        const auto [width, height] = sizes[seed % 4];
        const TRandomCode code = randomCode(seed, width, height);
        const TBytes file = fileOf(code);
        TFractalCompression c;
        // The random code reaches the decoder as a file, so the writing and reading of the stream
        // are checked along with the passes.
        c.loadFCIBytes(file.data(), file.size(), "random.fci");
        for (const double zoom : {1.0, 2.0, 1.5}) {
            // The plain decode does not depend on the instruction set, so one picture for each
            // zoom serves all levels. Both sides get 4 iterations, which are five passes.
            const TPixels expected = literalDecode(code, 4, zoom);
            for (const TSimdLevel level : {TSimdLevel::Avx512, TSimdLevel::Avx2, TSimdLevel::Baseline}) {
                limitSimdLevel(level);
                TPixels decoded;
                ASSERT_TRUE(c.decode(decoded, 4, zoom));
                EXPECT_TRUE(decoded == expected) << "seed " << seed << ", zoom " << zoom << ", level "
                                                 << static_cast<int>(level) << ", filter " << int{code.header.filter};
            }
        }
    }
}
