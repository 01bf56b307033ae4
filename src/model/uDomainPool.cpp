/*
 * Frees the pool's owned domain blocks and rebuilds the per-level class lists, replacing whatever
 * grids were there before.
 */
#include "uDomainPool.h"

#include <string>

#include "image/uErrors.h"

namespace vortanex {

void TDomainPool::clearBlocks() {
    for (auto& block : m_Blocks) block.reset();
    m_Blocks.clear();
}

void TDomainPool::createClassLists(std::uint8_t first, std::uint8_t last) {
    if (first > last)
        throw ERangeError("class list levels " + std::to_string(first) + ".." + std::to_string(last) +
                          " are in the wrong order");
    m_MinLevel = first;
    m_MaxLevel = last;
    // Dropping the old grids first makes the resize build each grid empty; levels 2..5 give 5 - 2
    // + 1 = 4.
    freeClassLists();
    m_ClassLists.resize(static_cast<std::size_t>(last - first + 1));
}

void TDomainPool::freeClassLists() {
    for (auto& grid : m_ClassLists)
        for (auto& row : grid)
            for (auto& list : row) list.clear();
    m_ClassLists.clear();
}

} // namespace vortanex
