// The range blocks of one code, owned, in creation order (row-major or breadth-first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "uBlock.h"

namespace vortanex {

class TRangePool {
public:
    TRangePool() = default;
    TRangePool(TRangePool&&) noexcept = default;
    TRangePool& operator=(TRangePool&&) noexcept = default;
    TRangePool(const TRangePool&) = delete;
    TRangePool& operator=(const TRangePool&) = delete;
    ~TRangePool() { clear(); }

    // Frees every block in index order (each frees its transformation), then empties the
    // list and frees the storage.
    void clear();
    // Storage for `blocks` blocks and `transformations` transformations in one allocation,
    // which placeBlock and placeTransformation hand out until it is used up (then they
    // take the heap): a type 4 code has some 30,000 blocks, and two heap allocations
    // each were a fifth of its load. Replaces storage no block is placed in yet.
    void reserveStorage(std::size_t blocks, std::size_t transformations);
    [[nodiscard]] TRangeBlockPtr placeBlock(std::uint16_t x, std::uint16_t y, std::uint16_t size);
    [[nodiscard]] TTransformationPtr placeTransformation();
    // Append the four quarters of a split quadtree node at the end of the list, in the
    // order top-left, top-right, bottom-left, bottom-right: the breadth-first order the
    // encoder, the file and the decoder share.
    void appendChildren(const TRangeBlock& parent);
    // Number of blocks that own a transformation.
    [[nodiscard]] std::int32_t codedCount() const;

    std::vector<TRangeBlockPtr> m_Blocks;
    std::uint16_t m_Width = 0; // size of the picture the blocks partition
    std::uint16_t m_Height = 0;

private:
    // After m_Blocks: a moved-in pool ends the old blocks' lives before their storage goes.
    struct TStorage {
        std::unique_ptr<std::byte[]> bytes;
        std::size_t blocks = 0, transformations = 0;         // room
        std::size_t blocksUsed = 0, transformationsUsed = 0; // handed out
    } m_Storage;
};

} // namespace vortanex
