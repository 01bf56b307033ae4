#include "uRangePool.h"

namespace vortanex {

void TRangePool::clear() {
    for (auto& block : m_Blocks) block.reset();
    m_Blocks.clear();
}

std::int32_t TRangePool::codedCount() const {
    std::int32_t count = 0;
    for (const auto& block : m_Blocks)
        if (block->m_Transformation) ++count;
    return count;
}

} // namespace vortanex
