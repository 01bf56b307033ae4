// The domain blocks of one encoding: a uniform list, or the quadtree's class lists per level.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "uBlock.h"

namespace vortanex {

using TDomainList = std::vector<std::unique_ptr<TDomainBlock>>;
// One grid of class lists per level, indexed [class1 0..4][class2 0..24]; only
// class1 0..3 and class2 0..23 are ever filled.
using TClassGrid = std::array<std::array<TDomainList, 25>, 5>;
using TListArray = std::vector<TClassGrid>;

class TDomainPool {
public:
    TDomainPool() = default;
    TDomainPool(TDomainPool&&) noexcept = default;
    TDomainPool& operator=(TDomainPool&&) noexcept = default;
    TDomainPool(const TDomainPool&) = delete;
    TDomainPool& operator=(const TDomainPool&) = delete;
    ~TDomainPool() { clear(); }

    void clear() {
        clearBlocks();
        freeClassLists();
    }
    void clearBlocks();
    // One empty list per level First..Last, class1 0..3, class2 0..23.
    void createClassLists(std::uint8_t first, std::uint8_t last);
    void freeClassLists();

    TDomainList m_Blocks;            // uniform domain blocks (simple encoders)
    std::uint8_t m_MinLevel = 0;
    std::uint8_t m_MaxLevel = 0;
    TListArray m_ClassLists;         // quadtree domain blocks, each in exactly one list
};

} // namespace vortanex
