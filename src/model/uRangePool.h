// The range blocks of one code, owned, in creation order (row-major or breadth-first).
#pragma once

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

    // Frees every block in index order (each frees its transformation), then empties the list.
    void clear();
    // Append the four quarters of a split quadtree node at the end of the list, in the
    // order top-left, top-right, bottom-left, bottom-right: the breadth-first order the
    // encoder, the file and the decoder share.
    void appendChildren(const TRangeBlock& parent);
    // Number of blocks that own a transformation.
    [[nodiscard]] std::int32_t codedCount() const;

    std::vector<std::unique_ptr<TRangeBlock>> m_Blocks;
    std::uint16_t m_Width = 0;   // size of the picture the blocks partition
    std::uint16_t m_Height = 0;
};

} // namespace vortanex
