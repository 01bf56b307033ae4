// Per-level domain grid tables of the quadtree code: grid columns, rows and index bits.
#pragma once

#include <cstdint>
#include <vector>

namespace vortanex {

struct TLevelTables {
    std::vector<std::uint8_t> indexBits;  // ceil(log2(cols * rows)) per level index
    std::vector<std::int32_t> cols;       // width div (2s + lattice - 1)
    std::vector<std::int32_t> rows;       // height div (2s + lattice - 1)
};

// Tables for level indices k = 0 .. quadMax - quadMin (level quadMax - k, range side
// s = 2^level, domain side 2s). Pure: touches no compressor. Raises ERangeError for
// levels out of order or above 14 (the domain side must fit 16 bits), and EFloatError
// when a level's domain grid has no column or no row (the logarithm of 0).
TLevelTables makeLevelTables(std::uint16_t width, std::uint16_t height, std::uint8_t quadMin,
                             std::uint8_t quadMax, std::uint16_t lattice);

} // namespace vortanex
