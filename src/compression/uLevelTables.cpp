/*
 * Works out, level by level, how many domain blocks fit across and down a picture and how many
 * bits are needed to number them. The level limits are checked first because the table size is
 * derived from them. Levels are then walked from largest to smallest, and the first one with an
 * empty grid ends the call with an error, so a caller never receives partly filled tables.
 */
#include "uLevelTables.h"

#include <algorithm>
#include <string>

#include "image/uErrors.h"
#include "image/uNumeric.h"

namespace vortanex {

TLevelTables makeLevelTables(std::uint16_t width, std::uint16_t height, std::uint8_t quadMin,
                             std::uint8_t quadMax, std::uint16_t lattice) {
    if (quadMax > 14)
        throw ERangeError("largest quadtree level " + std::to_string(quadMax) +
                          " is outside the range 0..14 (its domain side 2^" + std::to_string(quadMax + 1) +
                          " must fit in 16 bits)");
    if (quadMin > quadMax)
        throw ERangeError("smallest quadtree level " + std::to_string(quadMin) + " is above the largest level " +
                          std::to_string(quadMax));
    TLevelTables t;
    const std::size_t count = static_cast<std::size_t>(quadMax - quadMin + 1);
    t.indexBits.resize(count);
    t.cols.resize(count);
    t.rows.resize(count);
    for (int level = quadMax; level >= quadMin; --level) {
        const std::size_t k = static_cast<std::size_t>(quadMax - level);
        // Level 3 with lattice 1 gives 2 * 8 + 1 - 1 = 16, so a picture 100 pixels wide gets 100 /
        // 16 = 6 columns.
        const std::int32_t spacing = 2 * (1 << level) + lattice - 1;
        const std::int32_t cols = width / spacing;
        const std::int32_t rows = height / spacing;
        if (cols == 0 || rows == 0) {
            // The largest level whose domain grid still has a column and a row, for the message.
            int fits = level - 1;
            while (fits >= 0 && 2 * (1 << fits) + lattice - 1 > std::min(width, height)) --fits;
            throw EFloatError(
                "quadtree level " + std::to_string(level) + " is too large for the picture of " +
                std::to_string(width) + " x " + std::to_string(height) + " pixels: no domain block of side " +
                std::to_string(2 * (1 << level)) + " with lattice " + std::to_string(lattice) +
                " fits (it needs at least " + std::to_string(spacing) + " x " + std::to_string(spacing) + "); " +
                (fits >= 0 ? "the largest level that fits is " + std::to_string(fits) : std::string("no level fits")));
        }
        // Level 0 with lattice 0 has spacing 1, so a 65535 x 65535 picture has more blocks than a
        // signed 32-bit integer holds.
        const std::int32_t product = checkedMul32(cols, rows);
        // Smallest width that numbers every block: 6 x 5 = 30 blocks take 5 bits, a single block
        // takes 0.
        std::uint8_t bits = 0;
        while ((std::int64_t{1} << bits) < product) ++bits;
        t.indexBits[k] = bits;
        t.cols[k] = cols;
        t.rows[k] = rows;
    }
    return t;
}

} // namespace vortanex
