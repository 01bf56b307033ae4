// A hand-made 16 x 16 quadtree code with known blocks, and its source picture, for the
// tests of the block listing, the partition picture and the command line's study options.
#pragma once

#include "support/fciSupport.h"

namespace vortanex::test {

// Levels 2..3, lattice 1: blocks 0, 1 and 3 are 8 x 8 leaves, block 2 (0, 8) is split
// into the 4 x 4 leaves 4..7. Domains lie on the file's lattice, so a save and a load
// keep every field.
inline void makeStudyCode(TFractalCompression& c) {
    makeQuadCode(c, 16, 16, 2, 3, 1);
    leaf(c, 0, transformation(0, 0, 16, 100, 0)); // s = 0: every pixel becomes 100
    leaf(c, 1, transformation(0, 0, 24, 128, 2)); // s = 0.5, rotated by 180 degrees
    split(c, 2);
    leaf(c, 3, transformation(0, 0, 0, 200, 5)); // s = -1, mirrored top to bottom
    const int isometries[4] = {1, 3, 6, 7};
    for (int k = 0; k < 4; ++k) leaf(c, 4 + k, transformation(8, 8, 20 + k, 50 + k, isometries[k], 1, 1));
}

// A source with no two neighbours alike, so every map and isometry shows in its errors.
inline TPixels studySource() {
    return makePicture(16, 16,
                       [](std::size_t x, std::size_t y) { return static_cast<int>((x * 37 + y * 11 + x * y) % 256); });
}

} // namespace vortanex::test
