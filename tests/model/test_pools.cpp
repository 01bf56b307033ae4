/*
 * Checks how range and domain pools own their blocks: what counts as coded, where placed objects
 * live, and when they are freed. Derived block types raise and lower one shared counter, so the
 * clearing tests can compare live blocks before and after a pool lets go of them. The storage test
 * instead reads the m_Pooled.m_On flag to tell pool storage from the heap, then moves the pool and
 * clears it. Because the counter is shared by the whole file, a test that reads it must first set
 * it to zero.
 */
#include <gtest/gtest.h>

#include <memory>

#include "image/uErrors.h"
#include "model/uDomainPool.h"
#include "model/uRangePool.h"

using namespace vortanex;

namespace {

// Counts live blocks, so a test can see that a pool frees each block exactly once.
int g_liveBlocks = 0;

// The pool holds this through a TRangeBlock pointer, so the count falls only because the base
// destructor is virtual.
struct TCountedRange : TRangeBlock {
    TCountedRange() { ++g_liveBlocks; }
    ~TCountedRange() override { --g_liveBlocks; }
};

struct TCountedDomain : TDomainBlock {
    TCountedDomain() { ++g_liveBlocks; }
    ~TCountedDomain() override { --g_liveBlocks; }
};

} // namespace

TEST(Blocks, StartZeroedWithoutTransformation) {
    TRangeBlock r;
    EXPECT_EQ(r.m_X, 0);
    EXPECT_EQ(r.m_Size, 0);
    EXPECT_FALSE(r.m_SumsValid);
    EXPECT_FALSE(r.m_HasTransformation);
    EXPECT_EQ(r.m_Transformation, nullptr);
    TDomainBlock d;
    EXPECT_EQ(d.m_Col, 0);
    EXPECT_EQ(d.m_Row, 0);
    TTransformation t;
    EXPECT_EQ(t.m_Error, 0.0);
    EXPECT_EQ(t.m_Isometry, 0);
}

TEST(RangePool, CodedCountAndClear) {
    TRangePool pool;
    EXPECT_EQ(pool.codedCount(), 0);
    g_liveBlocks = 0;
    for (int i = 0; i < 5; ++i) {
        auto b = std::make_unique<TCountedRange>();
        // Blocks 0, 2 and 4 get a transformation, hence 3 coded out of 5. Their
        // m_HasTransformation stays false, so the count rests on the pointer and not on that flag.
        if (i % 2 == 0) b->m_Transformation = std::make_unique<TTransformation>();
        pool.m_Blocks.push_back(std::move(b));
    }
    EXPECT_EQ(g_liveBlocks, 5);
    EXPECT_EQ(pool.codedCount(), 3);
    pool.clear();
    EXPECT_EQ(g_liveBlocks, 0);
    EXPECT_TRUE(pool.m_Blocks.empty());
    EXPECT_EQ(pool.codedCount(), 0);
}

// Blocks and transformations placed in the pool's storage, from the heap once it is used
// up, replaced, moved with the pool and freed with it (a sanitizer build sees a wrong free).
TEST(RangePool, StorageHandsOutItsRoomThenTheHeap) {
    TRangePool pool;
    // Room for two blocks and one transformation: the third block and the second transformation
    // below must come from the heap.
    pool.reserveStorage(2, 1);
    for (std::uint16_t i = 0; i < 3; ++i) pool.m_Blocks.push_back(pool.placeBlock(i, 0, 4));
    EXPECT_TRUE(pool.m_Blocks[0]->m_Pooled.m_On);
    EXPECT_TRUE(pool.m_Blocks[1]->m_Pooled.m_On);
    EXPECT_FALSE(pool.m_Blocks[2]->m_Pooled.m_On);
    pool.m_Blocks[0]->m_Transformation = pool.placeTransformation();
    pool.m_Blocks[1]->m_Transformation = pool.placeTransformation();
    EXPECT_TRUE(pool.m_Blocks[0]->m_Transformation->m_Pooled.m_On);
    EXPECT_FALSE(pool.m_Blocks[1]->m_Transformation->m_Pooled.m_On);
    // A copy lives on the heap.
    const TTransformation copy = *pool.m_Blocks[0]->m_Transformation;
    EXPECT_FALSE(copy.m_Pooled.m_On);
    pool.m_Blocks[2]->m_Transformation = std::make_unique<TTransformation>(copy);
    // This destroys a transformation lying in pool storage and puts a heap one in its place, so
    // both kinds of release are exercised. All three blocks are now coded.
    pool.m_Blocks[0]->m_Transformation = std::make_unique<TTransformation>();
    EXPECT_EQ(pool.m_Blocks[1]->m_X, 1);
    EXPECT_EQ(pool.codedCount(), 3);
    TRangePool moved(std::move(pool));
    TRangePool other;
    other.reserveStorage(1, 1);
    other.m_Blocks.push_back(other.placeBlock(7, 7, 2));
    // The target still holds a placed block of its own, which has to be destroyed while its old
    // storage exists.
    other = std::move(moved);
    EXPECT_EQ(other.m_Blocks.size(), 3u);
    EXPECT_EQ(other.m_Blocks[1]->m_X, 1);
    other.clear();
    EXPECT_TRUE(other.m_Blocks.empty());
    // Clearing also gives up the reserved room, so without another reserveStorage call this block
    // comes from the heap.
    other.m_Blocks.push_back(other.placeBlock(0, 0, 1));
    EXPECT_FALSE(other.m_Blocks[0]->m_Pooled.m_On);
}

TEST(DomainPool, ClassListsHaveOneGridPerLevel) {
    TDomainPool pool;
    pool.createClassLists(2, 7);
    EXPECT_EQ(pool.m_MinLevel, 2);
    EXPECT_EQ(pool.m_MaxLevel, 7);
    // Both end levels count: 7 - 2 + 1 = 6.
    ASSERT_EQ(pool.m_ClassLists.size(), 6u);
    for (const auto& grid : pool.m_ClassLists)
        for (const auto& row : grid)
            for (const auto& list : row) EXPECT_TRUE(list.empty());
    EXPECT_THROW(pool.createClassLists(3, 2), ERangeError);
}

TEST(DomainPool, ClearFreesUniformBlocksAndClassListsOnce) {
    g_liveBlocks = 0;
    {
        TDomainPool pool;
        pool.createClassLists(0, 1);
        for (int i = 0; i < 3; ++i) pool.m_Blocks.push_back(std::make_unique<TCountedDomain>());
        // The first index counts from the lowest level, followed by the two class numbers.
        pool.m_ClassLists[0][1][16].push_back(std::make_unique<TCountedDomain>());
        pool.m_ClassLists[1][2][23].push_back(std::make_unique<TCountedDomain>());
        EXPECT_EQ(g_liveBlocks, 5);
        pool.clear();
        EXPECT_EQ(g_liveBlocks, 0);
        EXPECT_TRUE(pool.m_Blocks.empty());
        EXPECT_TRUE(pool.m_ClassLists.empty());
        // A pool destroyed while holding blocks frees them too.
        pool.m_Blocks.push_back(std::make_unique<TCountedDomain>());
        pool.createClassLists(4, 4);
        pool.m_ClassLists[0][0][0].push_back(std::make_unique<TCountedDomain>());
    }
    EXPECT_EQ(g_liveBlocks, 0);
}

TEST(RangePool, MovesOwnershipWithoutCopies) {
    TRangePool a;
    a.m_Blocks.push_back(std::make_unique<TRangeBlock>(4, 8, 4));
    a.m_Width = 16;
    TRangePool b = std::move(a);
    ASSERT_EQ(b.m_Blocks.size(), 1u);
    EXPECT_EQ(b.m_Blocks[0]->m_Y, 8);
    EXPECT_EQ(b.m_Width, 16);
}
