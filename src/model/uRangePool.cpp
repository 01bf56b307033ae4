/*
 * Builds range blocks and their transformations in one byte array, or on the heap once its room is
 * used up. Each placement takes the next slot and marks the object as pooled, so that its deleter
 * leaves the memory alone. The place calls hand over ownership without touching m_Blocks, while
 * appendChildren fills that list with blocks from the heap.
 */
#include "uRangePool.h"

#include <new>

namespace vortanex {

void TRangePool::clear() {
    for (auto& block : m_Blocks) block.reset();
    m_Blocks.clear();
    // Pooled blocks end their lives inside these bytes, so the list is emptied first.
    m_Storage = {};
}

void TRangePool::reserveStorage(std::size_t blocks, std::size_t transformations) {
    // Replacing the array after a placement would leave live objects dangling, so the call then
    // does nothing.
    if (m_Storage.blocksUsed != 0 || m_Storage.transformationsUsed != 0) return;
    m_Storage = {};
    m_Storage.bytes.reset(new std::byte[blocks * sizeof(TRangeBlock) + transformations * sizeof(TTransformation)]);
    m_Storage.blocks = blocks;
    m_Storage.transformations = transformations;
}

TRangeBlockPtr TRangePool::placeBlock(std::uint16_t x, std::uint16_t y, std::uint16_t size) {
    if (m_Storage.blocksUsed == m_Storage.blocks) return std::make_unique<TRangeBlock>(x, y, size);
    TRangeBlockPtr block(new (m_Storage.bytes.get() + m_Storage.blocksUsed++ * sizeof(TRangeBlock))
                             TRangeBlock(x, y, size));
    block->m_Pooled.m_On = true;
    return block;
}

TTransformationPtr TRangePool::placeTransformation() {
    if (m_Storage.transformationsUsed == m_Storage.transformations) return std::make_unique<TTransformation>();
    // Transformations follow the room for all blocks: with room for 10, the third starts at 10 *
    // sizeof(TRangeBlock) + 2 * sizeof(TTransformation).
    std::byte* const at = m_Storage.bytes.get() + m_Storage.blocks * sizeof(TRangeBlock) +
                          m_Storage.transformationsUsed++ * sizeof(TTransformation);
    TTransformationPtr t(new (at) TTransformation());
    t->m_Pooled.m_On = true;
    return t;
}

void TRangePool::appendChildren(const TRangeBlock& parent) {
    const std::uint16_t x = parent.m_X, y = parent.m_Y;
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
