// The code block by block: listing, collage errors and level counts of a hand-made code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "analysis/uCodeListing.h"
#include "analysis/uCodePictures.h"
#include "analysis/uTrace.h"
#include "image/uErrors.h"
#include "image/uMemoryBudget.h"
#include "support/studyCode.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

// The collage error written out from the definitions: range pixel (i, j) receives the
// domain sample (u, v) of the isometry table, the sample is the mean of a 2 x 2 source
// group, the map is s * mean + o clamped and rounded half to even.
double expectedCollage(const TPixels& src, int x, int y, int n, int dx, int dy, int scale, int offset, int iso) {
    const double s = scale / 32.0 * 2.0 - 1.0;
    double o = s != 0.0 ? (std::fabs(s) + 1.0) * 255.0 * (offset / 255.0) : offset;
    if (s > 0.0) o = o - 255.0 * s;
    double sum = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int m = n - 1;
            const int uv[8][2] = {{i, j}, {j, m - i}, {m - i, m - j}, {m - j, i},
                                  {j, i}, {i, m - j}, {m - j, m - i}, {m - i, j}};
            const int u = dx + 2 * uv[iso][0];
            const int v = dy + 2 * uv[iso][1];
            const double mean = (src[u][v] + src[u + 1][v] + src[u][v + 1] + src[u + 1][v + 1]) / 4.0;
            const double value = std::clamp(s * mean + o, 0.0, 255.0);
            const double d = std::nearbyint(value) - src[x + i][y + j];
            sum += d * d;
        }
    return sum / (n * n);
}

} // namespace

TEST(CodeListing, ListsEveryBlockInPoolOrderWithCodesAndTheirValues) {
    TFractalCompression c;
    makeStudyCode(c);
    const std::vector<TBlockRecord> records = listBlocks(c);
    ASSERT_EQ(records.size(), 8u);

    struct Row {
        int x, y, size;
        bool leaf;
        int domainX, domainY, isometry, scale, offset;
        double contrast;
    };
    const Row expected[] = {
        {0, 0, 8, true, 0, 0, 0, 16, 100, 0.0},   {8, 0, 8, true, 0, 0, 2, 24, 128, 0.5},
        {0, 8, 8, false, 0, 0, 0, 0, 0, 0.0},     {8, 8, 8, true, 0, 0, 5, 0, 200, -1.0},
        {0, 8, 4, true, 8, 8, 1, 20, 50, 0.25},   {4, 8, 4, true, 8, 8, 3, 21, 51, 0.3125},
        {0, 12, 4, true, 8, 8, 6, 22, 52, 0.375}, {4, 12, 4, true, 8, 8, 7, 23, 53, 0.4375},
    };
    // brightness = (|s| + 1) * 255 * (o / 255), minus 255 s when s > 0; o itself when s = 0
    const auto brightness = [](double s, int o) {
        if (s == 0.0) return static_cast<double>(o);
        const double b = (std::fabs(s) + 1.0) * 255.0 * (o / 255.0);
        return s > 0.0 ? b - 255.0 * s : b;
    };
    for (std::size_t k = 0; k < records.size(); ++k) {
        SCOPED_TRACE("block " + std::to_string(k));
        const TBlockRecord& r = records[k];
        const Row& e = expected[k];
        EXPECT_EQ(r.index, static_cast<int>(k));
        EXPECT_EQ(r.x, e.x);
        EXPECT_EQ(r.y, e.y);
        EXPECT_EQ(r.size, e.size);
        EXPECT_EQ(r.leaf, e.leaf);
        EXPECT_FALSE(r.collageMse.has_value());
        if (!e.leaf) continue;
        EXPECT_EQ(r.domainX, e.domainX);
        EXPECT_EQ(r.domainY, e.domainY);
        EXPECT_EQ(r.isometry, e.isometry);
        EXPECT_EQ(r.scaleCode, e.scale);
        EXPECT_EQ(r.offsetCode, e.offset);
        EXPECT_EQ(r.contrast, e.contrast);
        EXPECT_EQ(r.brightness, brightness(e.contrast, e.offset));
        // The values are exactly the decoder's: the map of a mean of 0 is the brightness.
        TRangeBlock probe;
        probe.m_Transformation = transformation(0, 0, r.scaleCode, r.offsetCode);
        EXPECT_EQ(c.transformValue(probe, 0.0), std::clamp(r.brightness, 0.0, 255.0));
    }
}

TEST(CodeListing, CollageErrorAppliesTheQuantisedMapOnceToTheSource) {
    TFractalCompression c;
    makeStudyCode(c);
    const TPixels source = studySource();
    std::vector<TBlockRecord> records = listBlocks(c);
    addCollageErrors(c, source, records);
    for (const TBlockRecord& r : records) {
        SCOPED_TRACE("block " + std::to_string(r.index));
        if (!r.leaf) {
            EXPECT_FALSE(r.collageMse.has_value());
            continue;
        }
        ASSERT_TRUE(r.collageMse.has_value());
        EXPECT_EQ(*r.collageMse, expectedCollage(source, r.x, r.y, r.size, r.domainX, r.domainY, r.scaleCode,
                                                 r.offsetCode, r.isometry));
    }
    // A map of s = 0 writes its brightness whatever the domain holds.
    double flat = 0.0;
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) flat += (100.0 - source[x][y]) * (100.0 - source[x][y]);
    EXPECT_EQ(*records[0].collageMse, flat / 64.0);
}

TEST(CodeListing, ASourceOfAnotherSizeIsRefusedBeforeAnyRecordChanges) {
    TFractalCompression c;
    makeStudyCode(c);
    std::vector<TBlockRecord> records = listBlocks(c);
    const TPixels wrong = makePicture(16, 8, [](std::size_t, std::size_t) { return 0; });
    EXPECT_THROW(addCollageErrors(c, wrong, records), ERangeError);
    for (const TBlockRecord& r : records) EXPECT_FALSE(r.collageMse.has_value());
}

TEST(CodeListing, CountsBlocksPerLevelAndBitsPerPixelOfTheFile) {
    TFractalCompression c;
    makeStudyCode(c);
    c.m_RangePool.m_Blocks[7]->m_Transformation.reset(); // as a stopped encoding leaves it
    const TCodeStatistics s = codeStatistics(c, 40);
    EXPECT_EQ(s.blocks, 8);
    EXPECT_EQ(s.coded, 6);
    ASSERT_EQ(s.levels.size(), 2u);
    EXPECT_EQ(s.levels[0].side, 8);
    EXPECT_EQ(s.levels[0].blocks, 4);
    EXPECT_EQ(s.levels[0].coded, 3);
    EXPECT_EQ(s.levels[1].side, 4);
    EXPECT_EQ(s.levels[1].blocks, 4);
    EXPECT_EQ(s.levels[1].coded, 3);
    EXPECT_EQ(s.bitsPerPixel, 8.0 * 40 / 256);

    TFractalCompression simple;
    makeSimpleCode(simple, ctAllSimple, 16, 12, 4, 1);
    const TCodeStatistics t = codeStatistics(simple, 100);
    ASSERT_EQ(t.levels.size(), 1u);
    EXPECT_EQ(t.levels[0].side, 4);
    EXPECT_EQ(t.levels[0].blocks, 12);
    EXPECT_EQ(t.levels[0].coded, 0);
}

namespace {

// A memory limit for one test, restored when it ends.
struct TBudget {
    explicit TBudget(std::uint64_t bytes) { setMemoryLimit(bytes); }
    ~TBudget() { setMemoryLimit(DefaultMemoryLimit); }
    TBudget(const TBudget&) = delete;
    TBudget& operator=(const TBudget&) = delete;
};

} // namespace

// Every study structure sized from the code or the zoom is priced before it is made:
// with a budget too small for it each is refused, and with room enough it is made.
TEST(StudyPricing, ListingsPicturesAndTracesAreRefusedBeforeTheyAreMade) {
    TFractalCompression c;
    makeStudyCode(c);
    const TPixels source = studySource();
    TPixels decoded;
    ASSERT_TRUE(c.decode(decoded, 2, 1.0));
    struct Case {
        const char* name;
        std::uint64_t needs; // what the structure is priced at
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        {"listing", blockListingMemory(8), [&] { (void)listBlocks(c); }},
        {"partition", codePictureMemory(16, 16, 7), [&] { (void)renderPartition(decoded, 16, 16, c, 1.0); }},
        {"error map", codePictureMemory(16, 16, 7), [&] { (void)renderErrorMap(decoded, source, c, 1.0); }},
        {"trace", traceMemory(16, 16), [&] { (void)traceDecode(c, 1, 1.0, &source); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_GT(k.needs, 16u * 16u);
        {
            TBudget budget(k.needs - 1);
            EXPECT_THROW(k.make(), EMemoryError);
        }
        TBudget budget(k.needs);
        EXPECT_NO_THROW(k.make());
    }
    // A listing of the largest quadtree (every node of levels 0..14 of a 65535 x 65535
    // picture) is priced without overflowing.
    EXPECT_THROW(checkBlockListingMemory(std::int64_t{1} << 40), EMemoryError);
}

// The counts `info` shows come from the file alone and equal those of the loaded code.
TEST(CodeListing, StatisticsOfTheFileEqualThoseOfTheLoadedCode) {
    TFractalCompression c;
    makeStudyCode(c);
    c.m_RangePool.m_Blocks[7]->m_Transformation.reset();
    c.m_RangePool.m_Blocks[7]->m_HasTransformation = false; // unreached: its children lie beyond the count
    const std::string name = scratchFile(".fci");
    c.saveFCI(name);
    TFractalCompression loaded;
    loaded.loadFCI(name);
    const TCodeStatistics fromCode = codeStatistics(loaded, 40);
    const TCodeStatistics fromFile = codeStatistics(summarizeFCI(name), 40);
    EXPECT_EQ(fromFile.type, fromCode.type);
    EXPECT_EQ(fromFile.width, fromCode.width);
    EXPECT_EQ(fromFile.lattice, fromCode.lattice);
    EXPECT_EQ(fromFile.quadMin, fromCode.quadMin);
    EXPECT_EQ(fromFile.quadMax, fromCode.quadMax);
    EXPECT_EQ(fromFile.blocks, fromCode.blocks);
    EXPECT_EQ(fromFile.blocks, 12);
    EXPECT_EQ(fromFile.coded, fromCode.coded);
    ASSERT_EQ(fromFile.levels.size(), fromCode.levels.size());
    for (std::size_t k = 0; k < fromCode.levels.size(); ++k) {
        EXPECT_EQ(fromFile.levels[k].side, fromCode.levels[k].side);
        EXPECT_EQ(fromFile.levels[k].blocks, fromCode.levels[k].blocks);
        EXPECT_EQ(fromFile.levels[k].coded, fromCode.levels[k].coded);
    }
    std::filesystem::remove(name);
}
