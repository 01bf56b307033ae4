// Block classes by quadrant brightness and variance, the eight isometries of a square
// block, and the rule that turns two orientations into the isometry joining them.
#pragma once

#include <cstdint>

#include "image/uMatrix.h"
#include "uBlock.h"

namespace vortanex {

// Block kinds: a range block reads the picture's bytes, a domain block the
// sub-sampled picture of its position's parity (m_Size / 2 samples a side).
enum : int {
    bkRange = 1,
    bkDomain = 2,
};

struct TQuadrantSums {
    double sum = 0.0;
    double sumSq = 0.0;
};

// Sum and sum of squares of quadrant 0..3 (top-left, top-right, bottom-left,
// bottom-right) of the block's samples. A quadrant of a range block of side 1 or
// a domain block of side 2 is empty and sums to 0. Raises ERangeError for a kind
// other than 1 or 2, a quadrant outside 0..3, or a block reaching outside its matrix.
TQuadrantSums quadrantSums(const TBlock& block, int quadrant, int kind, const TPixels& pixels,
                           const TExtPixelsArray& subPixels);

struct TBlockClass {
    int class1 = 0;  // 0..2: brightness rank of the quadrant opposite the brightest, minus 1
    int class2 = 0;  // 0..23: permutation code of the quadrants' variance order
};

// Class2 of a block with inverted gray levels, for a block of class2 c:
// row 0 serves class1 0 and 1, row 1 serves class1 2.
inline constexpr std::uint8_t InvClassMap[2][24] = {
    {23, 17, 21, 11, 15, 9, 22, 16, 19, 5, 13, 3, 20, 10, 18, 4, 7, 1, 14, 8, 12, 2, 6, 0},
    {16, 22, 10, 20, 8, 14, 17, 23, 4, 18, 2, 12, 11, 21, 5, 19, 0, 6, 9, 15, 3, 13, 1, 7},
};

// Orientation of a block with inverted gray levels, rows as for InvClassMap.
inline constexpr std::uint8_t InvOrientationMap[2][8] = {
    {7, 4, 5, 6, 1, 2, 3, 0},
    {2, 3, 0, 1, 6, 7, 4, 5},
};

// Classify the block: sets m_Sum, m_SumSq, m_SumsValid and m_Orientation (0..7:
// ring position of the brightest quadrant, plus 4 when reflected).
TBlockClass classifyBlock(TBlock& block, int kind, const TPixels& pixels, const TExtPixelsArray& subPixels);

// Range pixel (i, j) of a block of side n receives domain sample
// (u, v) = (uc (n-1) + ui i + uj j, vc (n-1) + vi i + vj j).
struct TIsometryMap {
    int ui, uj, uc;
    int vi, vj, vc;
};

// Codes 0..3 rotate clockwise by k quarter turns; 4 + k mirrors on the main
// diagonal after rotation k. The decoder applies the same numbering.
inline constexpr TIsometryMap IsometryMaps[8] = {
    {1, 0, 0, 0, 1, 0},    // 0 identity: (i, j)
    {0, 1, 0, -1, 0, 1},   // 1 rotation 90 clockwise: (j, n-1-i)
    {-1, 0, 1, 0, -1, 1},  // 2 rotation 180: (n-1-i, n-1-j)
    {0, -1, 1, 1, 0, 0},   // 3 rotation 90 counter-clockwise: (n-1-j, i)
    {0, 1, 0, 1, 0, 0},    // 4 mirror on the main diagonal: (j, i)
    {1, 0, 0, 0, -1, 1},   // 5 mirror top to bottom: (i, n-1-j)
    {0, -1, 1, -1, 0, 1},  // 6 mirror on the anti-diagonal: (n-1-j, n-1-i)
    {-1, 0, 1, 0, 1, 0},   // 7 mirror left to right: (n-1-i, j)
};

// The domain sample (u, v) that range pixel (i, j) of a block of side n receives.
inline void isometrySample(std::uint8_t isometry, int n, int i, int j, int& u, int& v) {
    const TIsometryMap& m = IsometryMaps[isometry & 7];
    u = m.uc * (n - 1) + m.ui * i + m.uj * j;
    v = m.vc * (n - 1) + m.vi * i + m.vj * j;
}

// The inverse of each isometry: rotations by a quarter turn undo each other, the rest
// undo themselves.
inline constexpr std::uint8_t InverseIsometry[8] = {0, 3, 2, 1, 4, 5, 6, 7};

// The isometry that lays a domain block of orientation `domain` onto a range block
// whose wanted orientation is `wanted`: as a map of pixels, isometry `domain` after
// isometry InverseIsometry[wanted] (for domain orientations 0..7).
inline std::uint8_t composeOrientations(std::uint8_t wanted, std::uint8_t domain) {
    const int g = wanted % 4;
    const int j = domain % 4;
    if ((wanted < 4) == (domain < 4)) return static_cast<std::uint8_t>((j - g + 4) % 4);
    return static_cast<std::uint8_t>((g + j) % 4 + 4);
}

} // namespace vortanex
