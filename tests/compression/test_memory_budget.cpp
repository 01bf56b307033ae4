// The memory budget against hostile .fci files and parameters: refused before anything
// is built, with what they would need and the limit, leaving the code as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compression/uFractalCompression.h"
#include "image/uMemoryBudget.h"
#include "support/fciSupport.h"
#include "support/testPictures.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

// Restores the default budget however a test ends.
struct TBudget {
    explicit TBudget(std::uint64_t bytes) { setMemoryLimit(bytes); }
    ~TBudget() { setMemoryLimit(DefaultMemoryLimit); }
};

TBodyBuilder quadHeader(unsigned width, unsigned height, unsigned qmin, unsigned qmax, std::uint32_t count) {
    TBodyBuilder b;
    b.header(3, width, height).put(4, 1).put(4, qmin).put(4, qmax).put(32, count);
    return b;
}

} // namespace

// Tiny files that announce huge codes: the grid or node count is priced from the header.
TEST(MemoryBudget, HostileFciHeadersAreRefusedBeforeAnythingIsBuilt) {
    struct Case {
        const char* name;
        TBytes body;
        const char* message;
    };
    TBytes splitFlood = quadHeader(65535, 65535, 0, 14, 10'000'000).done();
    splitFlood.resize(splitFlood.size() + 10'000'000 / 8 + 1, 0); // every node a split flag
    const std::vector<Case> cases = {
        {"65535 x 65535 grid of side 1", TBodyBuilder().header(1, 65535, 65535).u16(1).u32(0).u16(1).done(),
         "its grid of 4294836225 range blocks of side 1 would need"},
        {"ten million split flags", splitFlood, "its 10000000 quadtree nodes would need"},
        {"node count 2^31 - 1", quadHeader(65535, 65535, 0, 14, 0x7FFFFFFF).done(), "its 2147483647 quadtree nodes"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TFractalCompression c;
        makeSimpleCode(c, ctAllSimple, 16, 16, 4, 1);
        const TCodeSnapshot before = snapshot(c);
        const std::string name = fciFileWithBody(k.body);
        try {
            c.loadFCI(name);
            ADD_FAILURE() << "loaded";
        } catch (const EMemoryError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(name), std::string::npos) << message;
            EXPECT_NE(message.find(k.message), std::string::npos) << message;
            EXPECT_NE(message.find("more than the memory limit of 2.0 GB"), std::string::npos) << message;
        }
        EXPECT_EQ(snapshot(c), before);
        std::filesystem::remove(name);
    }
}

// The same file loads under a larger budget and is refused under a smaller one.
TEST(MemoryBudget, TheLimitDecidesAndItsMessageNamesIt) {
    TFractalCompression c;
    makeSimpleCode(c, ctAllSimple, 512, 512, 1, 1);
    c.m_RangePool.m_Blocks[0]->m_Transformation = transformation(0, 0, 16, 10);
    const std::string name = scratchFile(".fci");
    c.saveFCI(name);
    {
        TBudget budget(1 << 20);
        TFractalCompression small;
        EXPECT_THROW(small.loadFCI(name), EMemoryError);
        EXPECT_FALSE(small.hasRangeBlocks());
    }
    TFractalCompression loaded;
    loaded.loadFCI(name);
    EXPECT_EQ(loaded.m_RangePool.m_Blocks.size(), 512u * 512u);

    TBudget budget(100 << 10);
    TPixels pixels;
    try {
        loaded.decode(pixels, 0, 2.0);
        ADD_FAILURE() << "decoded";
    } catch (const EMemoryError& e) {
        EXPECT_NE(std::string(e.what()).find("the decoded picture of 1024 x 1024 pixels would need 1.0 MB, more than "
                                             "the memory limit of 100 KB"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(pixels.empty());
    std::filesystem::remove(name);
}

// An encoding whose planes and pools exceed the budget is refused before it changes the code.
TEST(MemoryBudget, EncodingsAreSizedFirst) {
    TFractalCompression c;
    c.setPicture(makePicture(256, 256, [](auto x, auto y) { return x ^ y; }));
    c.encodeAllSimple(16, 1, 100.0);
    const TCodeSnapshot before = snapshot(c);
    TBudget budget(256 << 10);
    EXPECT_THROW(c.encodeAllSimple(4, 1, 8.0), EMemoryError);
    EXPECT_THROW(c.encodeRandomSimple(4, 8, 1), EMemoryError);
    EXPECT_THROW(c.encodeQuadTree(2, 6, 8.0, 256.0, 1), EMemoryError);
    EXPECT_EQ(snapshot(c), before);
}

// A Quadtree RD encoding prices, before its search, the full tree with the copies its
// re-coding weighs, every level's domains, the workers' scratch and the codes and decodes
// of its target: one byte short of that price it is refused with the need and the limit
// before the search begins (the search would raise the progress) and the held code
// stays; at the price it runs, its own checks inside included.
TEST(MemoryBudget, QuadTreeRDEncodingsArePricedBeforeTheirSearch) {
    TFractalCompression c;
    c.setPicture(makePicture(256, 192, [](auto x, auto y) { return (x * 7 + y * 13 + x * y % 29) % 256; }));
    c.setEncoderThreads(2);
    c.encodeAllSimple(16, 1, 100.0);
    const TCodeSnapshot before = snapshot(c);
    std::vector<TQuadTreeRDParams> cases(3);
    for (TQuadTreeRDParams& p : cases) p.quadMax = 6; // a domain of side 128 fits 192 rows
    cases[0].target = TRDTarget::Bytes;
    cases[0].targetBytes = 6000;
    cases[1].target = TRDTarget::Psnr;
    cases[1].targetPsnr = 18.0;
    cases[2].target = TRDTarget::Lambda;
    cases[2].quadMin = 1;
    cases[2].quadMax = 5;
    cases[2].lattice = 2;
    for (const TQuadTreeRDParams& p : cases) {
        const std::uint64_t price = rdEncodingMemory(256, 192, p, 2);
        SCOPED_TRACE("target " + std::to_string(static_cast<int>(p.target)) + ", price " + formatMemory(price));
        TBudget budget(price - 1);
        try {
            c.encodeQuadTreeRD(p);
            ADD_FAILURE() << "encoded";
        } catch (const EMemoryError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("encoding the picture of 256 x 192 pixels with Quadtree RD would need " +
                                   formatMemory(price) + ", more than the memory limit of " + formatMemory(price - 1)),
                      std::string::npos)
                << message;
        }
        EXPECT_EQ(c.progress(), 0.0) << "the search ran";
        EXPECT_EQ(snapshot(c), before);
    }
    for (const TQuadTreeRDParams& p : cases) {
        TBudget budget(rdEncodingMemory(256, 192, p, 2));
        EXPECT_NO_THROW(c.encodeQuadTreeRD(p)) << "target " << static_cast<int>(p.target);
    }
    // Each more thread takes its own scratch.
    EXPECT_LT(rdEncodingMemory(256, 192, cases[0], 1), rdEncodingMemory(256, 192, cases[0], 2));
}

TEST(MemoryBudget, SizesParseWithBinaryUnits) {
    EXPECT_EQ(parseMemorySize("2G"), std::uint64_t{2} << 30);
    EXPECT_EQ(parseMemorySize("512m"), std::uint64_t{512} << 20);
    EXPECT_EQ(parseMemorySize("1.5GB"), std::uint64_t{3} << 29);
    EXPECT_EQ(parseMemorySize("1000"), 1000u);
    for (const char* bad : {"", "0", "-1G", "G", "2X", "1e99T", "nan"})
        EXPECT_THROW(parseMemorySize(bad), ERangeError) << bad;
}
