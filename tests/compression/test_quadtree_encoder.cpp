#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "compression/uFractalCompression.h"
#include "image/uErrors.h"
#include "model/uClassification.h"
#include "support/quadTreeSupport.h"
#include "support/stopSupport.h"
#include "support/testPictures.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

// Everything a code consists of, so a refused call can be shown to change nothing.
struct TCodeState {
    std::uint8_t type, quadMin, quadMax;
    std::uint16_t lattice, poolWidth, poolHeight;
    std::string status;
    double progress;
    std::vector<std::array<double, 12>> ranges;
    std::vector<std::size_t> domainLists;
    std::vector<std::uint8_t> indexBits;
    std::vector<std::int32_t> cols, rows;
    std::array<std::vector<double>, 4> sub;
    bool operator==(const TCodeState&) const = default;
};

TCodeState stateOf(const TFractalCompression& c) {
    TCodeState s{c.m_CompressionType, c.m_QuadMin, c.m_QuadMax, c.m_Lattice, c.m_RangePool.m_Width,
                 c.m_RangePool.m_Height, c.status(), c.progress(), {}, {}, c.m_DomainIndexBits,
                 c.m_DomainCols, c.m_DomainRows, {}};
    for (const auto& b : c.m_RangePool.m_Blocks) {
        const TTransformation t = b->m_Transformation ? *b->m_Transformation : TTransformation{};
        s.ranges.push_back({double(b->m_X), double(b->m_Y), double(b->m_Size), double(b->m_HasTransformation),
                            double(b->m_Transformation != nullptr), double(t.m_DomainX), double(t.m_DomainY),
                            double(t.m_DomainCol * 65536 + t.m_DomainRow), double(t.m_ScaleCode),
                            double(t.m_OffsetCode), t.m_Error, double(t.m_Isometry)});
    }
    for (const auto& grid : c.m_DomainPool.m_ClassLists)
        for (const auto& row : grid)
            for (const auto& list : row) s.domainLists.push_back(list.size());
    s.domainLists.push_back(c.m_DomainPool.m_Blocks.size());
    for (std::size_t k = 0; k < 4; ++k)
        s.sub[k].assign(c.m_SubPixels[k].data(), c.m_SubPixels[k].data() + c.m_SubPixels[k].outer() * c.m_SubPixels[k].inner());
    return s;
}

} // namespace

TEST(QuadTree, WithoutPictureOnlyTheStatusChanges) {
    TFractalCompression c;
    c.m_CompressionType = ctRandomSimple;
    c.m_StopRequested = true;
    c.encodeQuadTree(2, 7, 8, 256, 1);
    EXPECT_EQ(c.status(), "encodeQuadTree");
    EXPECT_EQ(c.progress(), 0.0);
    EXPECT_EQ(c.m_CompressionType, ctRandomSimple);
    EXPECT_TRUE(c.m_StopRequested.load());
    EXPECT_FALSE(c.hasRangeBlocks());
}

TEST(QuadTree, RefusedParametersLeaveTheCodeUnchanged) {
    struct TCase {
        const char* what;
        std::size_t width, height;
        int quadMin, quadMax, lattice;
        std::vector<std::string> named;  // parts the message must contain
    };
    const TCase cases[] = {
        {"largest level above 14", 64, 64, 2, 15, 1, {"15", "0..14"}},
        {"smallest level above largest", 64, 64, 5, 3, 1, {"5", "3"}},
        {"lattice above 15", 64, 64, 1, 3, 16, {"16", "0..15"}},
        {"picture too small for the largest level", 200, 300, 2, 7, 1, {"256", "200 x 300"}},
        {"picture too small for largest level and lattice", 264, 264, 2, 7, 10, {"265", "264 x 264"}},
        {"picture of one pixel", 1, 1, 0, 0, 0, {"1 x 1"}},
    };
    for (const TCase& tc : cases) {
        SCOPED_TRACE(tc.what);
        // A previous code, then a new picture as loadBitmap would bring it.
        auto c = withPicture(texture(32, 32));
        c->encodeQuadTree(1, 3, 20, 256, 1);
        c->setPicture(texture(tc.width, tc.height));
        const TCodeState before = stateOf(*c);
        try {
            c->encodeQuadTree(static_cast<std::uint8_t>(tc.quadMin), static_cast<std::uint8_t>(tc.quadMax), 8, 256,
                              static_cast<std::uint16_t>(tc.lattice));
            ADD_FAILURE() << "the call was accepted";
        } catch (const VortanexError& e) {
            for (const std::string& part : tc.named) EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
        EXPECT_TRUE(stateOf(*c) == before);
    }
    // Levels and lattice are refused even without a picture.
    TFractalCompression empty;
    EXPECT_THROW(empty.encodeQuadTree(2, 15, 8, 256, 1), ERangeError);
    EXPECT_THROW(empty.encodeQuadTree(2, 7, 8, 256, 16), ERangeError);
    EXPECT_EQ(empty.status(), "");
}

TEST(QuadTree, HalfBlackPictureIsCodedByTheInvertedList) {
    auto c = withPicture(makePicture(16, 16, [](auto x, auto) { return x < 8 ? 0 : 255; }));
    c->encodeQuadTree(2, 3, 8, 256, 1);

    const auto& whole = c->m_DomainPool.m_ClassLists[0][1][16];
    ASSERT_EQ(domainsOfLevel(*c, 0).size(), 1u);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0]->m_Orientation, 2);
    EXPECT_EQ(whole[0]->m_Size, 16);

    const auto& blocks = c->m_RangePool.m_Blocks;
    ASSERT_EQ(blocks.size(), 4u);
    const int offsets[4] = {0, 255, 0, 255};  // top-left, top-right, bottom-left, bottom-right
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(blocks[i]->m_HasTransformation);
        const TTransformation& t = *blocks[i]->m_Transformation;
        EXPECT_EQ(blocks[i]->m_Orientation, 0);
        EXPECT_EQ(t.m_Isometry, 5);
        EXPECT_EQ(t.m_ScaleCode, 16);
        EXPECT_EQ(t.m_OffsetCode, offsets[i]);
        EXPECT_EQ(t.m_Error, 0.0);
        EXPECT_EQ(t.m_DomainX, 0);
        EXPECT_EQ(t.m_DomainCol, 0);
    }
    EXPECT_EQ(c->status(), "Hotovo");
    EXPECT_EQ(c->progress(), 0.0);
}

TEST(QuadTree, UnreachableBlockRmseKeepsTheStartErrorForBlocksWithEmptyLists) {
    // The flat blocks' own lists are empty at the top level; the search of all class
    // lists does not run, so they keep the start value and a zero transformation.
    auto c = withPicture(makePicture(16, 16, [](auto x, auto) { return x < 8 ? 0 : 255; }));
    c->encodeQuadTree(3, 3, 8, 1e99, 1);
    ASSERT_EQ(c->m_RangePool.m_Blocks.size(), 4u);
    for (const auto& b : c->m_RangePool.m_Blocks) {
        ASSERT_TRUE(b->m_Transformation);
        EXPECT_EQ(b->m_Transformation->m_Error, 1e99);
        EXPECT_EQ(b->m_Transformation->m_ScaleCode, 0);
        EXPECT_EQ(b->m_Transformation->m_OffsetCode, 0);
    }
    // One level lower the flat halves are domains of their own class: every child
    // is coded exactly with contrast 0.
    c->encodeQuadTree(2, 3, 8, 1e99, 1);
    ASSERT_EQ(c->m_RangePool.m_Blocks.size(), 4u + 16u);
    for (std::size_t i = 4; i < 20; ++i) {
        const TRangeBlock& b = *c->m_RangePool.m_Blocks[i];
        ASSERT_TRUE(b.m_HasTransformation);
        EXPECT_EQ(b.m_Transformation->m_Error, 0.0);
        EXPECT_EQ(b.m_Transformation->m_ScaleCode, 16);
        EXPECT_EQ(b.m_Transformation->m_OffsetCode, b.m_X < 8 ? 0 : 255);
    }
}

TEST(QuadTree, FlatPicturesAreCodedByTheFirstDomainWithoutSplitting) {
    for (int v : {0, 90, 255}) {
        SCOPED_TRACE(v);
        auto c = withPicture(makePicture(48, 32, [&](auto, auto) { return v; }));
        c->encodeQuadTree(2, 4, 8, 256, 1);
        const auto& blocks = c->m_RangePool.m_Blocks;
        ASSERT_EQ(blocks.size(), 6u);
        for (const auto& b : blocks) {
            ASSERT_TRUE(b->m_HasTransformation);
            const TTransformation& t = *b->m_Transformation;
            EXPECT_EQ(std::tie(t.m_DomainX, t.m_DomainY, t.m_DomainCol, t.m_DomainRow), std::make_tuple(0, 0, 0, 0));
            EXPECT_EQ(t.m_Isometry, 0);
            EXPECT_EQ(t.m_ScaleCode, 16);
            EXPECT_EQ(t.m_OffsetCode, v);
            EXPECT_EQ(t.m_Error, 0.0);
        }
        EXPECT_EQ(c->m_CompressionType, ctQuadTree);
        EXPECT_EQ(c->m_RangePool.m_Width, 48);
        EXPECT_EQ(c->m_RangePool.m_Height, 32);
    }
}

TEST(QuadTree, SplitsFollowTheErrorLimitAndTheLevels) {
    const TPixels photo = photoCrop("ascent256.bmp", 64, 64);
    struct TCase {
        int quadMin, quadMax;
        double rmse;
        std::size_t blocks;  // 0: not fixed
    };
    const TCase cases[] = {
        {3, 3, -1, 64},                      // one level: every top-level block is a leaf
        {1, 3, -1, 64 + 256 + 1024},         // negative limit: every block above the smallest side splits
        {2, 4, 1e98, 16},                    // a limit every error meets: nothing splits
        {2, 4, 30, 0},
    };
    for (const TCase& tc : cases) {
        SCOPED_TRACE(tc.rmse);
        auto c = withPicture(photo.copy());
        c->encodeQuadTree(static_cast<std::uint8_t>(tc.quadMin), static_cast<std::uint8_t>(tc.quadMax), tc.rmse, 256, 1);
        const auto& blocks = c->m_RangePool.m_Blocks;
        if (tc.blocks != 0) {
            EXPECT_EQ(blocks.size(), tc.blocks);
        }
        // Breadth-first: the children of the k-th split block follow the top-level grid k-th.
        std::size_t next = 0;
        while (next < blocks.size() && blocks[next]->m_Size == (1 << tc.quadMax)) ++next;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const TRangeBlock& b = *blocks[i];
            const int levelIndex = levelIndexOf(*c, b);
            if (b.m_HasTransformation) {
                ASSERT_TRUE(b.m_Transformation);
                EXPECT_TRUE(b.m_Transformation->m_Error <= tc.rmse || levelIndex == tc.quadMax - tc.quadMin);
            } else {
                EXPECT_FALSE(b.m_Transformation);
                ASSERT_LT(levelIndex, tc.quadMax - tc.quadMin);
                const int h = b.m_Size / 2;
                const int dx[4] = {0, h, 0, h}, dy[4] = {0, 0, h, h};
                for (int q = 0; q < 4; ++q) {
                    ASSERT_LT(next, blocks.size());
                    EXPECT_EQ(blocks[next]->m_X, b.m_X + dx[q]);
                    EXPECT_EQ(blocks[next]->m_Y, b.m_Y + dy[q]);
                    EXPECT_EQ(blocks[next]->m_Size, h);
                    ++next;
                }
            }
        }
        EXPECT_EQ(next, blocks.size());
    }
}

// For a code encoded with both limits negative, where every domain of the level is
// compared under the isometries of its direct and its inverted use: the stored
// pairing must be the smallest of them, and matchIsometric must reproduce it exactly.
// Gives the number of leaves checked.
int expectBestPairings(const TFractalCompression& c) {
    int leaves = 0;
    for (const auto& bp : c.m_RangePool.m_Blocks) {
        const TRangeBlock& r = *bp;
        if (!r.m_HasTransformation) continue;
        ++leaves;
        const int levelIndex = levelIndexOf(c, r);
        const TTransformation& t = *r.m_Transformation;
        const TDomainBlock* chosen = domainAt(c, levelIndex, t.m_DomainX, t.m_DomainY);
        if (chosen == nullptr) {
            ADD_FAILURE() << "no domain at " << t.m_DomainX << ", " << t.m_DomainY;
            continue;
        }
        EXPECT_EQ(chosen->m_Col, t.m_DomainCol);
        EXPECT_EQ(chosen->m_Row, t.m_DomainRow);
        std::uint8_t sc = 0, oc = 0;
        double err = 0;
        c.matchIsometric(r, *chosen, t.m_Isometry, sc, oc, err);
        EXPECT_EQ(sc, t.m_ScaleCode);
        EXPECT_EQ(oc, t.m_OffsetCode);
        EXPECT_EQ(err, t.m_Error);

        TRangeBlock copy(r.m_X, r.m_Y, r.m_Size);
        const TBlockClass cls = classifyBlock(copy, bkRange, c.m_Pixels, c.m_SubPixels);
        const std::uint8_t inverted = InvOrientationMap[cls.class1 == 2 ? 1 : 0][r.m_Orientation];
        for (const TDomainBlock* d : domainsOfLevel(c, levelIndex))
            for (std::uint8_t wanted : {r.m_Orientation, inverted}) {
                c.matchIsometric(r, *d, composeOrientations(wanted, d->m_Orientation), sc, oc, err);
                EXPECT_GE(err, t.m_Error);
            }
    }
    return leaves;
}

TEST(QuadTree, SearchFindsTheBestIsometricPairing) {
    auto c = withPicture(photoCrop("camera256.bmp", 64, 64));
    c->encodeQuadTree(2, 4, -1, -1, 1);
    EXPECT_GT(expectBestPairings(*c), 100);
}

TEST(QuadTree, BlocksAbove512PixelsSearchLikeSmallOnes) {
    // Range blocks of side 1024 lay out one isometry at a time instead of all eight.
    auto c = withPicture(texture(2048, 2048));
    c->encodeQuadTree(10, 10, -1, -1, 1);
    EXPECT_EQ(expectBestPairings(*c), 4);
}

TEST(QuadTree, DomainGridsPerLevelInColumnOrder) {
    // 300 x 200 with largest level 6: the coded area is 256 x 192.
    auto c = withPicture(texture(300, 200));
    c->encodeQuadTree(4, 6, 8, 256, 1);
    EXPECT_EQ(std::count_if(c->m_RangePool.m_Blocks.begin(), c->m_RangePool.m_Blocks.end(),
                            [](const auto& b) { return b->m_Size == 64; }),
              12);
    std::vector<std::tuple<int, int, int, int>> top;
    for (const TDomainBlock* d : domainsOfLevel(*c, 0)) top.emplace_back(d->m_X, d->m_Y, d->m_Col, d->m_Row);
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::tuple<int, int, int, int>>{{0, 0, 0, 0}, {128, 0, 1, 0}}));
    // Level index 2 (domain side 32): 8 columns by 6 rows, each list column by column.
    EXPECT_EQ(domainsOfLevel(*c, 2).size(), 48u);
    for (const auto& row : c->m_DomainPool.m_ClassLists[2])
        for (const auto& list : row)
            for (std::size_t i = 1; i < list.size(); ++i)
                EXPECT_LT(std::make_pair(list[i - 1]->m_Col, list[i - 1]->m_Row),
                          std::make_pair(list[i]->m_Col, list[i]->m_Row));
}

TEST(QuadTree, LatticeSpacesTheDomainGridWithinTheLevelTables) {
    struct TCase {
        int lattice;
        std::size_t side;       // picture side
        int step;               // spacing of domain blocks of side 4
        std::size_t perSide;    // domain blocks of side 4 per row and column
    };
    const TCase cases[] = {
        {0, 24, 3, 7},  // overlap by one pixel
        {1, 24, 4, 6},
        // A one-pixel gap: x = 20 would still fit 24 pixels, but the file's tables
        // count only 24 div 5 = 4 columns, so the grid stops there.
        {2, 24, 5, 4},
    };
    for (const TCase& tc : cases) {
        SCOPED_TRACE(tc.lattice);
        auto c = withPicture(texture(tc.side, tc.side));
        c->encodeQuadTree(1, 2, -1, 256, static_cast<std::uint16_t>(tc.lattice));
        const auto domains = domainsOfLevel(*c, 1);
        EXPECT_EQ(domains.size(), tc.perSide * tc.perSide);
        for (const TDomainBlock* d : domains) {
            EXPECT_EQ(d->m_X, d->m_Col * tc.step);
            EXPECT_EQ(d->m_Y, d->m_Row * tc.step);
            EXPECT_LT(d->m_Col, c->m_DomainCols[1]);
            EXPECT_LT(d->m_Row, c->m_DomainRows[1]);
        }
    }
}

TEST(QuadTree, LevelZeroCodesSinglePixelsWithEmptyQuadrants) {
    // The hidden sub-sampling path: levels 0 and 0, lattice 0.
    auto c = withPicture(texture(8, 6));
    c->encodeQuadTree(0, 0, 0, 0, 0);
    const auto& blocks = c->m_RangePool.m_Blocks;
    ASSERT_EQ(blocks.size(), 48u);
    for (const auto& b : blocks) {
        ASSERT_TRUE(b->m_HasTransformation);
        const TTransformation& t = *b->m_Transformation;
        EXPECT_EQ(std::tie(t.m_DomainX, t.m_DomainY, t.m_Isometry), std::make_tuple(0, 0, 0));
        EXPECT_EQ(t.m_ScaleCode, 16);
        EXPECT_EQ(t.m_OffsetCode, 0);
        EXPECT_EQ(t.m_Error, 0.0);
    }
    // Domain blocks of side 2 at every pixel step: 7 x 5, all in class (1, 0).
    EXPECT_EQ(c->m_DomainPool.m_ClassLists[0][1][0].size(), 35u);
    EXPECT_EQ(c->status(), "Hotovo");
}

TEST(QuadTree, StopRequestedBeforeTheCallIsForgotten) {
    auto c = withPicture(texture(32, 32));
    c->requestStop();
    c->encodeQuadTree(2, 3, 8, 256, 1);
    EXPECT_EQ(c->status(), "Hotovo");
    EXPECT_GT(c->m_RangePool.codedCount(), 0);
    // Every block was handled: a leaf, or split with its four children behind it.
    std::size_t splits = 0;
    for (const auto& b : c->m_RangePool.m_Blocks) {
        EXPECT_EQ(b->m_HasTransformation, b->m_Transformation != nullptr);
        if (!b->m_HasTransformation) ++splits;
    }
    EXPECT_EQ(c->m_RangePool.m_Blocks.size(), 16 + 4 * splits);
}

TEST(QuadTree, StopDuringTheSearchKeepsHandledBlocksAndTheProgress) {
    // Both limits negative down to side 2 on 512 x 512: far too long to finish, so
    // the stop always arrives while range blocks are being searched.
    TFractalCompression c;
    c.loadBitmap(test::testData("ascent512.bmp"));
    stopOnceUnderway(c, [&] { c.encodeQuadTree(1, 7, -1, -1, 1); });

    EXPECT_EQ(c.status(), "Prerusene uzivatelom");
    EXPECT_EQ(c.m_CompressionType, ctQuadTree);
    const auto& blocks = c.m_RangePool.m_Blocks;
    // Progress i / (n + 1) after block i names the last handled block.
    const double p = c.progress();
    const auto handled = static_cast<std::size_t>(p * double(blocks.size() + 1) + 0.5) + 1;
    ASSERT_LT(handled, blocks.size());
    EXPECT_EQ(p, double(handled - 1) / double(blocks.size() + 1));
    std::size_t splits = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const TRangeBlock& b = *blocks[i];
        if (i >= handled) {
            EXPECT_FALSE(b.m_HasTransformation);
            EXPECT_FALSE(b.m_Transformation);
        } else if (!b.m_HasTransformation) {
            ++splits;
        }
    }
    EXPECT_EQ(16 + 4 * splits, blocks.size());
}

TEST(QuadTree, EncodingTwiceGivesTheSameCode) {
    auto a = withPicture(photoCrop("camera256.bmp", 128, 128));
    auto b = withPicture(photoCrop("camera256.bmp", 128, 128));
    a->encodeQuadTree(2, 5, 8, 256, 1);
    a->encodeQuadTree(2, 5, 8, 256, 1);  // a second run on the same compressor replaces the first
    b->encodeQuadTree(2, 5, 8, 256, 1);
    EXPECT_TRUE(stateOf(*a) == stateOf(*b));
    EXPECT_GT(a->m_RangePool.m_Blocks.size(), 16u);
}
