#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "compression/uFractalCompression.h"
#include "compression/uRandom.h"
#include "image/uErrors.h"
#include "support/fciSupport.h"
#include "support/quadTreeSupport.h"
#include "support/stopSupport.h"
#include "support/testPictures.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

// A 64 x 64 photograph crop: 256 range blocks of side 4 and 64 domain blocks of side 8.
TCompressor photo64() { return withPicture(photoCrop("ascent256.bmp", 64, 64)); }

void expectStartTransformation(const TRangeBlock& b) {
    ASSERT_TRUE(b.m_Transformation);
    const TTransformation& t = *b.m_Transformation;
    EXPECT_EQ(t.m_DomainX, 0);
    EXPECT_EQ(t.m_DomainY, 0);
    EXPECT_EQ(t.m_ScaleCode, 0);
    EXPECT_EQ(t.m_OffsetCode, 0);
    EXPECT_EQ(t.m_Isometry, 0);
    EXPECT_EQ(t.m_Error, 1e99);
    EXPECT_FALSE(b.m_HasTransformation);
}

// errors[b][d]: matchBlocks of range block b with domain block d, after the set-up of
// an encoding with the given parameters (an All Simple run with an unreachable limit
// builds the blocks without trying any).
std::vector<std::vector<double>> allErrors(TFractalCompression& c, std::uint16_t rSize, std::uint16_t lattice) {
    c.encodeAllSimple(rSize, lattice, 1e99);
    std::vector<std::vector<double>> errors;
    for (auto& r : c.m_RangePool.m_Blocks) {
        errors.emplace_back();
        for (auto& d : c.m_DomainPool.m_Blocks) {
            std::uint8_t scale = 0, offset = 0;
            double error = 0;
            c.matchBlocks(*r, *d, scale, offset, error);
            errors.back().push_back(error);
        }
    }
    return errors;
}

std::size_t domainIndexOf(const TFractalCompression& c, const TTransformation& t) {
    const auto& domains = c.m_DomainPool.m_Blocks;
    for (std::size_t d = 0; d < domains.size(); ++d)
        if (domains[d]->m_X == t.m_DomainX && domains[d]->m_Y == t.m_DomainY) return d;
    return domains.size();
}

} // namespace

TEST(RandomSimple, FirstEncodingOfARunIsReproducibleAndTheNextOneDiffers) {
    auto c = photo64();
    resetRandomSeedForTesting();  // the state of a fresh program run
    c->encodeRandomSimple(4, 16, 1);
    const TCodeSnapshot first = snapshot(*c);
    c->encodeRandomSimple(4, 16, 1);
    EXPECT_NE(snapshot(*c), first) << "the generator continues between encodings of one run";
    resetRandomSeedForTesting();
    c->encodeRandomSimple(4, 16, 1);
    EXPECT_EQ(snapshot(*c), first);
}

TEST(RandomSimple, DrawsIndexDomainBlocksInPoolOrderStartingAtZero) {
    auto c = photo64();
    resetRandomSeedForTesting();
    c->encodeRandomSimple(4, 1, 1);
    // 64 domain blocks in rows of 8; Random(64) gives 0, 2, 55 from a fresh seed.
    const auto domainOf = [&](std::size_t block) {
        const TTransformation& t = *c->m_RangePool.m_Blocks[block]->m_Transformation;
        return std::pair<int, int>(t.m_DomainX, t.m_DomainY);
    };
    EXPECT_EQ(domainOf(0), std::pair(0, 0));
    EXPECT_EQ(domainOf(1), std::pair(16, 0));
    EXPECT_EQ(domainOf(2), std::pair(56, 48));
}

TEST(RandomSimple, DrawsAttemptsPerBlockAndNothingWithoutTrialsOrDomains) {
    struct Case {
        std::size_t width, height;
        std::int32_t attempts;
        std::uint64_t draws;  // expected number of draws
        bool startOnly;       // every block keeps the start transformation
    };
    const Case cases[] = {
        {16, 16, 10, 16 * 10, false},
        {16, 16, 0, 0, true},
        {16, 16, -3, 0, true},
        {6, 4, 10, 0, true},  // one range block, no domain block fits
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.width) + " x " + std::to_string(k.height) + ", attempts " +
                     std::to_string(k.attempts));
        auto c = withPicture(texture(k.width, k.height));
        resetRandomSeedForTesting(77);
        c->encodeRandomSimple(4, k.attempts, 1);
        EXPECT_EQ(randomSeedForTesting(), [&] {
            std::uint32_t s = 77;
            for (std::uint64_t i = 0; i < k.draws; ++i) s = nextRandomSeed(s);
            return s;
        }());
        EXPECT_EQ(c->m_RangePool.codedCount(), static_cast<std::int32_t>(c->m_RangePool.m_Blocks.size()));
        if (k.startOnly)
            for (const auto& b : c->m_RangePool.m_Blocks) expectStartTransformation(*b);
    }
}

TEST(AllSimple, NegativeLimitGivesTheFirstSmallestErrorInPoolOrder) {
    auto oracle = photo64();
    const auto errors = allErrors(*oracle, 4, 1);
    auto c = photo64();
    c->encodeAllSimple(4, 1, -1.0);
    for (std::size_t b = 0; b < errors.size(); ++b) {
        const auto best = static_cast<std::size_t>(
            std::min_element(errors[b].begin(), errors[b].end()) - errors[b].begin());  // first of equals
        const TTransformation& t = *c->m_RangePool.m_Blocks[b]->m_Transformation;
        EXPECT_EQ(domainIndexOf(*c, t), best) << "block " << b;
        EXPECT_EQ(t.m_Error, errors[b][best]);
    }
    const TCodeSnapshot once = snapshot(*c);
    c->encodeAllSimple(4, 1, -1.0);
    EXPECT_EQ(snapshot(*c), once);

    // A flat picture: every domain block gives the same error, the first one is kept.
    auto flat = withPicture(makePicture(16, 16, [](auto, auto) { return 77; }));
    flat->encodeAllSimple(4, 1, -5.0);
    for (const auto& b : flat->m_RangePool.m_Blocks) {
        EXPECT_EQ(b->m_Transformation->m_DomainX, 0);
        EXPECT_EQ(b->m_Transformation->m_DomainY, 0);
        EXPECT_EQ(b->m_Transformation->m_ScaleCode, 16);
        EXPECT_EQ(b->m_Transformation->m_OffsetCode, 77);
        EXPECT_EQ(b->m_Transformation->m_Error, 0.0);
    }
}

TEST(AllSimple, TheWalkGoesOnWhileTheBestErrorIsStrictlyAboveTheLimit) {
    auto oracle = photo64();
    const auto errors = allErrors(*oracle, 4, 1);

    // A limit that any trial meets: only domain block 0 is tried.
    auto c = photo64();
    c->encodeAllSimple(4, 1, 1000000.0);
    for (std::size_t b = 0; b < errors.size(); ++b) {
        EXPECT_EQ(domainIndexOf(*c, *c->m_RangePool.m_Blocks[b]->m_Transformation), 0u);
        EXPECT_EQ(c->m_RangePool.m_Blocks[b]->m_Transformation->m_Error, errors[b][0]);
    }
    // The start error 1e99 is not above a limit of 1e99 or more: nothing is tried.
    for (const double limit : {1e99, 1e300, std::numeric_limits<double>::infinity()}) {
        c->encodeAllSimple(4, 1, limit);
        for (const auto& b : c->m_RangePool.m_Blocks) expectStartTransformation(*b);
    }

    // A block whose walk first improves on domain 0 at index j, and a later domain
    // block that would improve again: a limit equal to the error at j ends the walk
    // there; a limit just below it does not.
    std::size_t block = errors.size(), j = 0;
    for (std::size_t b = 0; b < errors.size() && block == errors.size(); ++b) {
        std::size_t first = 1;
        while (first < errors[b].size() && !(errors[b][first] < errors[b][0])) ++first;
        if (first >= errors[b].size()) continue;
        for (std::size_t later = first + 1; later < errors[b].size(); ++later)
            if (errors[b][later] < errors[b][first]) {
                block = b;
                j = first;
                break;
            }
    }
    ASSERT_LT(block, errors.size());
    const double e = errors[block][j];
    c->encodeAllSimple(4, 1, e);
    EXPECT_EQ(domainIndexOf(*c, *c->m_RangePool.m_Blocks[block]->m_Transformation), j);
    c->encodeAllSimple(4, 1, std::nextafter(e, -1.0));
    EXPECT_GT(domainIndexOf(*c, *c->m_RangePool.m_Blocks[block]->m_Transformation), j);
}

TEST(SimpleEncoders, FrameLeavesTypeLatticeSizeAndStatus) {
    struct Case {
        const char* name;
        std::uint8_t type;
        void (*run)(TFractalCompression&);
    };
    const Case cases[] = {
        {"Random Simple", ctRandomSimple, [](TFractalCompression& c) { c.encodeRandomSimple(4, 5, 3); }},
        {"All Simple", ctAllSimple, [](TFractalCompression& c) { c.encodeAllSimple(4, 3, 8.0); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = withPicture(texture(30, 22));  // 7 x 5 blocks; the strips beyond stay uncovered
        c->requestStop();                       // an old stop request is cleared by the encoding
        k.run(*c);
        EXPECT_EQ(c->m_CompressionType, k.type);
        EXPECT_EQ(c->m_Lattice, 3);
        EXPECT_EQ(c->m_RangePool.m_Width, 30);
        EXPECT_EQ(c->m_RangePool.m_Height, 22);
        EXPECT_EQ(c->m_RangePool.m_Blocks.size(), 35u);
        EXPECT_EQ(c->m_RangePool.codedCount(), 35);
        EXPECT_EQ(c->status(), "Hotovo");
        EXPECT_EQ(c->progress(), 0.0);
        for (const auto& b : c->m_RangePool.m_Blocks) EXPECT_FALSE(b->m_HasTransformation);
    }
}

TEST(SimpleEncoders, WithoutPictureOnlyStatusAndProgressChange) {
    TFractalCompression c;
    makeSimpleCode(c, ctAllSimple, 16, 16, 4, 1);  // as after loading a file
    c.m_RangePool.m_Blocks[0]->m_Transformation = transformation(8, 8, 20, 30);
    const TCodeSnapshot before = snapshot(c);
    c.encodeRandomSimple(4, 10, 1);
    EXPECT_EQ(snapshot(c), before);
    EXPECT_EQ(c.status(), "Hotovo");
    c.requestStop();  // not cleared without a picture
    c.encodeAllSimple(4, 1, 8.0);
    EXPECT_EQ(snapshot(c), before);
    EXPECT_EQ(c.status(), "Prerusene uzivatelom");
}

TEST(SimpleEncoders, RefusedParametersChangeNoCode) {
    auto c = withPicture(texture(16, 16));
    c->encodeAllSimple(4, 1, 8.0);
    const TCodeSnapshot before = snapshot(*c);
    EXPECT_THROW(c->encodeRandomSimple(0, 10, 1), ERangeError);
    EXPECT_THROW(c->encodeAllSimple(256, 1, 8.0), ERangeError);
    EXPECT_EQ(snapshot(*c), before);
    c->setPicture(makePicture(1, 16, [](auto, auto) { return 3; }));  // too narrow to sub-sample
    const TCodeSnapshot withNarrowPicture = snapshot(*c);
    EXPECT_THROW(c->encodeAllSimple(1, 1, 8.0), ERangeError);
    EXPECT_EQ(snapshot(*c), withNarrowPicture);
}

TEST(SimpleEncoders, StopBetweenRangeBlocksKeepsTheBlocksSearchedSoFar) {
    auto c = photo64();
    // Slow blocks (a million trials each) on one thread, so the stop lands long before the
    // end even when a loaded machine leaves the stopping thread waiting: on every core the
    // whole encoding took under a second, less than such a wait. The parallel encoding
    // tests stop encodings on several threads.
    c->setEncoderThreads(1);
    stopOnceUnderway(*c, [&] { c->encodeRandomSimple(4, 1000000, 1); });

    EXPECT_EQ(c->status(), "Prerusene uzivatelom");
    const auto& blocks = c->m_RangePool.m_Blocks;
    const auto coded = static_cast<std::size_t>(c->m_RangePool.codedCount());
    ASSERT_GE(coded, 2u);
    ASSERT_LT(coded, blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(blocks[i]->m_Transformation != nullptr, i < coded) << i;
    // Progress of the last finished block i: i / (N + 1).
    EXPECT_EQ(c->progress(), static_cast<double>(coded - 1) / (static_cast<double>(blocks.size()) + 1.0));
}

// A range size whose domain blocks cannot fit the picture gives a code no reader
// accepts: the front ends' check refuses it up front, and saveFCI never writes it.
TEST(SimpleEncoders, RangeSizesWithoutAFittingDomainAreRefused) {
    for (const std::uint16_t side : {33, 40, 64, 65}) {
        SCOPED_TRACE(side);
        vortanex::TFractalCompression c;
        c.setPicture(vortanex::test::makePicture(64, 64, [](auto x, auto y) { return x + y; }));
        EXPECT_THROW(c.checkSimpleRangeSize(side), vortanex::EParameterError);
        c.encodeAllSimple(side, 1, 8.0);
        if (!c.hasRangeBlocks()) continue;
        const std::string name = vortanex::test::scratchFile(".fci");
        EXPECT_THROW(c.saveFCI(name), vortanex::ERangeError);
        EXPECT_FALSE(std::filesystem::exists(name));
    }
    vortanex::TFractalCompression c;
    c.setPicture(vortanex::test::makePicture(64, 64, [](auto x, auto y) { return x + y; }));
    EXPECT_NO_THROW(c.checkSimpleRangeSize(32));
}
