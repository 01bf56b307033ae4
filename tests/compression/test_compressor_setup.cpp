/*
 * Checks the stages of the compressor that come before a search: taking in a picture, averaging it
 * into four sub-sampled pictures, and laying out range and domain blocks. Most cases give a fresh
 * TFractalCompression a synthetic picture through setPicture, call one builder and read the public
 * members it filled. The positions helpers reduce a block pool to its (x, y) pairs in pool order,
 * so one comparison covers both the places and the order of the blocks. The bitmap cases at the
 * end work on real files, in a directory the fixture creates and removes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "compression/uFractalCompression.h"
#include "image/uErrors.h"
#include "io/uBitmapIO.h"
#include "support/testPictures.h"

using namespace vortanex;
using vortanex::test::makePicture;

namespace {

std::vector<std::pair<int, int>> positions(const TRangePool& pool) {
    std::vector<std::pair<int, int>> out;
    for (const auto& b : pool.m_Blocks) out.emplace_back(b->m_X, b->m_Y);
    return out;
}

std::vector<std::pair<int, int>> positions(const TDomainPool& pool) {
    std::vector<std::pair<int, int>> out;
    for (const auto& b : pool.m_Blocks) out.emplace_back(b->m_X, b->m_Y);
    return out;
}

} // namespace

TEST(Compressor, FreshCompressorHoldsNothing) {
    TFractalCompression c;
    EXPECT_FALSE(c.isImageLoaded());
    EXPECT_FALSE(c.hasRangeBlocks());
    EXPECT_EQ(c.m_CompressionType, ctNone);
    EXPECT_EQ(c.progress(), 0.0);
    EXPECT_EQ(c.status(), "");
    EXPECT_FALSE(c.m_StopRequested.load());
}

TEST(Compressor, ImageLoadedNeedsMatchingMatrix) {
    TFractalCompression c;
    c.setPicture(makePicture(6, 4, [](auto, auto) { return 1; }));
    EXPECT_TRUE(c.isImageLoaded());
    // The pixel matrix keeps its 6 columns, so a check that only asked whether the matrix is empty
    // would still say true.
    c.m_Width = 8;  // as after loading a code of another size
    EXPECT_FALSE(c.isImageLoaded());
}

TEST(SubSampling, EvenPictureGivesFourPhasePictures) {
    TFractalCompression c;
    // 4 x 4 picture with distinct pixel values x + 4y.
    c.setPicture(makePicture(4, 4, [](auto x, auto y) { return x + 4 * y; }));
    c.buildSubSampledImages();
    for (const auto& sub : c.m_SubPixels) {
        ASSERT_EQ(sub.outer(), 2u);
        ASSERT_EQ(sub.inner(), 2u);
    }
    // Average of the 2 x 2 group whose top-left pixel is (x, y): mean(0, 0) = (0 + 1 + 4 + 5) / 4
    // = 2.5. Quarters of small integers are exact in a double, so the comparisons need no
    // tolerance.
    const auto mean = [](int x, int y) { return ((x + 4 * y) + (x + 1 + 4 * y) + (x + 4 * (y + 1)) + (x + 1 + 4 * (y + 1))) / 4.0; };
    // Picture 0: every group.
    EXPECT_EQ(c.m_SubPixels[0][0][0], mean(0, 0));
    EXPECT_EQ(c.m_SubPixels[0][1][1], mean(2, 2));
    // Picture 1 (row phase 1): only row 0 of groups fits; the last row stays 0.
    EXPECT_EQ(c.m_SubPixels[1][1][0], mean(2, 1));
    // The second row of groups would start at pixel row 3 and need row 4, which a picture of 4
    // rows lacks.
    EXPECT_EQ(c.m_SubPixels[1][1][1], 0.0);
    // Picture 2 (column phase 1): last column stays 0.
    EXPECT_EQ(c.m_SubPixels[2][0][1], mean(1, 2));
    // The first index is the column: column 1 of this phase would need pixel columns 3 and 4.
    EXPECT_EQ(c.m_SubPixels[2][1][0], 0.0);
    // Picture 3: only element [0][0], from pixels (1..2, 1..2).
    EXPECT_EQ(c.m_SubPixels[3][0][0], mean(1, 1));
    EXPECT_EQ(c.m_SubPixels[3][1][0], 0.0);
    EXPECT_EQ(c.m_SubPixels[3][0][1], 0.0);
    EXPECT_EQ(c.m_SubPixels[3][1][1], 0.0);
}

TEST(SubSampling, OddPictureComputesEveryWholeGroupAndReadsNothingOutside) {
    TFractalCompression c;
    // 5 x 3: groups starting at odd columns fit (1..2, 3..4), the even-phase groups too.
    c.setPicture(makePicture(5, 3, [](auto x, auto y) { return 10 * x + y; }));
    c.buildSubSampledImages();
    ASSERT_EQ(c.m_SubPixels[0].outer(), 2u);
    ASSERT_EQ(c.m_SubPixels[0].inner(), 1u);
    // The two right-hand pixels add 10 each and the two lower ones 1 each, 22 in all: mean(2, 0) =
    // (80 + 22) / 4 = 25.5.
    const auto mean = [](int x, int y) { return (4 * (10 * x + y) + 10 + 1 + 10 + 1) / 4.0; };
    EXPECT_EQ(c.m_SubPixels[0][1][0], mean(2, 0));
    EXPECT_EQ(c.m_SubPixels[2][1][0], mean(3, 0));  // groups at columns 3..4
    EXPECT_EQ(c.m_SubPixels[1][0][0], mean(0, 1));  // rows 1..2 fit in a 3-row picture
    EXPECT_EQ(c.m_SubPixels[3][1][0], mean(3, 1));
}

TEST(Layouts, RangeBlocksAreWholeAndRowMajor) {
    TFractalCompression c;
    c.setPicture(makePicture(6, 4, [](auto, auto) { return 0; }));
    c.createRangeBlocks(4);
    // A second block would start at column 4 and need column 7, so columns 4 and 5 belong to no
    // block.
    EXPECT_EQ(positions(c.m_RangePool), (std::vector<std::pair<int, int>>{{0, 0}}));

    c.setPicture(makePicture(16, 16, [](auto, auto) { return 0; }));
    c.createRangeBlocks(4);
    // The compressor is reused, so 16 blocks and not 17 also shows that the earlier layout is
    // gone.
    ASSERT_EQ(c.m_RangePool.m_Blocks.size(), 16u);
    EXPECT_EQ(positions(c.m_RangePool)[1], std::make_pair(4, 0));
    EXPECT_EQ(positions(c.m_RangePool)[4], std::make_pair(0, 4));
    EXPECT_EQ(c.m_RangePool.m_Blocks[0]->m_Size, 4);
}

TEST(Layouts, DomainBlocksFollowTheLattice) {
    TFractalCompression c;
    c.setPicture(makePicture(16, 16, [](auto, auto) { return 0; }));
    using P = std::vector<std::pair<int, int>>;
    const struct {
        std::uint16_t lattice;
        P expected;
    } cases[] = {
        {1, P{{0, 0}, {8, 0}, {0, 8}, {8, 8}}},
        {2, P{{0, 0}}},                          // step 9: the next block would need column 16
        {0, P{{0, 0}, {7, 0}, {0, 7}, {7, 7}}},  // step 7: neighbours share a column
    };
    for (const auto& tc : cases) {
        // A domain block has twice the range side, and the steps in the table are that side plus
        // the lattice minus 1. Each call must replace the previous list, or the exact comparison
        // would fail from the second case on.
        c.createDomainBlocks(4, tc.lattice);
        EXPECT_EQ(positions(c.m_DomainPool), tc.expected) << "lattice " << tc.lattice;
        for (const auto& b : c.m_DomainPool.m_Blocks) EXPECT_EQ(b->m_Size, 8);
    }
}

TEST(Layouts, CountsOnA256Picture) {
    TFractalCompression c;
    c.setPicture(makePicture(256, 256, [](auto x, auto y) { return (x ^ y) & 255; }));
    c.createRangeBlocks(4);
    c.createDomainBlocks(4, 1);
    // 256 / 4 = 64 range blocks per side give 64 * 64 = 4096; domain blocks of side 8 at step 8
    // give 32 * 32 = 1024.
    EXPECT_EQ(c.m_RangePool.m_Blocks.size(), 4096u);
    EXPECT_EQ(c.m_DomainPool.m_Blocks.size(), 1024u);
}

TEST(Layouts, QuadRangeGridUsesWholeBlocksOfTheTopLevel) {
    TFractalCompression c;
    c.setPicture(makePicture(300, 200, [](auto, auto) { return 0; }));
    c.createQuadRangeBlocks(6);
    // Exponent 6 means side 64: 300 / 64 = 4 columns and 200 / 64 = 3 rows of whole blocks.
    ASSERT_EQ(c.m_RangePool.m_Blocks.size(), 12u);
    EXPECT_EQ(positions(c.m_RangePool)[3], std::make_pair(192, 0));
    EXPECT_EQ(positions(c.m_RangePool)[4], std::make_pair(0, 64));
    EXPECT_EQ(c.m_RangePool.m_Blocks[11]->m_Size, 64);
    EXPECT_THROW(c.createQuadRangeBlocks(15), ERangeError);
}

TEST(Layouts, SizeZeroIsAnErrorNotAnEndlessLoop) {
    TFractalCompression c;
    c.setPicture(makePicture(8, 8, [](auto, auto) { return 0; }));
    EXPECT_THROW(c.createRangeBlocks(0), ERangeError);
    // Side 0 with lattice 1 gives a step of 0 + 1 - 1 = 0, with which a loop over positions would
    // never advance.
    EXPECT_THROW(c.createDomainBlocks(0, 1), ERangeError);
}

TEST(Compressor, StatusAndStopAreSharedSafely) {
    TFractalCompression c;
    c.setStatus("Hladam vhodne transformacie");
    EXPECT_EQ(c.status(), "Hladam vhodne transformacie");
    c.requestStop();
    EXPECT_TRUE(c.m_StopRequested.load());
    // Stops the build on a platform where an atomic double would need a lock.
    static_assert(std::atomic<double>::is_always_lock_free);
}

class LoadBitmap : public ::testing::Test {
protected:
    std::filesystem::path dir = test::uniqueTestDir();
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(LoadBitmap, ReadsGrayLevelsFromTheBlueChannel) {
    const auto file = (dir / "two.bmp").string();
    writeBitmapGray(file, makePicture(2, 1, [](auto x, auto) { return x == 0 ? 10 : 200; }));
    TFractalCompression c;
    c.loadBitmap(file);
    EXPECT_EQ(c.m_Width, 2);
    EXPECT_EQ(c.m_Height, 1);
    EXPECT_EQ(c.m_Pixels[0][0], 10);
    EXPECT_EQ(c.m_Pixels[1][0], 200);
}

TEST_F(LoadBitmap, FailureKeepsThePreviousPictureAndCode) {
    TFractalCompression c;
    c.setPicture(makePicture(8, 8, [](auto x, auto) { return x; }));
    c.createRangeBlocks(4);
    const auto damaged = (dir / "damaged.bmp").string();
    {
        // The inner scope closes the stream, and so flushes it, before loadBitmap opens the file.
        // The text begins with a bitmap's signature BM, so a check of those two bytes alone would
        // let it through.
        std::ofstream f(damaged, std::ios::binary);
        f << "BM this is not a bitmap";
    }
    for (const auto& name : {damaged, (dir / "missing.bmp").string()}) {
        try {
            c.loadBitmap(name);
            FAIL() << name;
        } catch (const EFileError& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
        // Both failures must leave the state from before the loop: a loader that cleared members
        // before it had read the file would fail here.
        EXPECT_EQ(c.m_Width, 8);
        EXPECT_EQ(c.m_Pixels[7][0], 7);
        EXPECT_EQ(c.m_RangePool.m_Blocks.size(), 4u);
    }
}
