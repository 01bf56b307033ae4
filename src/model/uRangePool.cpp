/*
 * Releases the pool's blocks, splits a quadtree node into four children at the end of the list,
 * and counts blocks by the transformation they own.
 */
#include "uRangePool.h"

namespace vortanex {

void TRangePool::clear() {
    for (auto& block : m_Blocks) block.reset();
    m_Blocks.clear();
}

void TRangePool::appendChildren(const TRangeBlock& parent) {
    const std::uint16_t x = parent.m_X, y = parent.m_Y;
    // A parent at (8, 0) of size 8 gives h = 4 and children at (8, 0), (12, 0), (8, 4), (12, 4).
    const auto h = static_cast<std::uint16_t>(parent.m_Size / 2u);
    m_Blocks.push_back(std::make_unique<TRangeBlock>(x, y, h));
    m_Blocks.push_back(std::make_unique<TRangeBlock>(static_cast<std::uint16_t>(x + h), y, h));
    m_Blocks.push_back(std::make_unique<TRangeBlock>(x, static_cast<std::uint16_t>(y + h), h));
    m_Blocks.push_back(
        std::make_unique<TRangeBlock>(static_cast<std::uint16_t>(x + h), static_cast<std::uint16_t>(y + h), h));
}

std::int32_t TRangePool::codedCount() const {
    std::int32_t count = 0;
    for (const auto& block : m_Blocks)
        if (block->m_Transformation) ++count;
    return count;
}

} // namespace vortanex
