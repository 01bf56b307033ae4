// The passes of the type 4 decoder: every leaf's samples summed, mapped and placed. One
// table per instruction set (uSimd.h): the loops of uAdaptiveDecoderLoops.h compiled in
// uAdaptiveDecoderKernels.cpp, ...Avx2.cpp and ...Avx512.cpp, each widened by its compiler
// run; integer arithmetic (and IEEE division), so every width gives the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/uSimd.h"

namespace vortanex {

// The pixels a leaf covers at the decoded zoom: columns x0 .. x1 - 1, rows y0 .. y1 - 1.
struct TAdaptiveLeafRect {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// One leaf at the decoded zoom: the pixels it covers, and for a leaf with a domain the
// walk of its samples over the matrix's storage (column x at x * rows).
struct TAdaptiveLeafWalk {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int gray = 0;
    bool transpose = false, flipX = false, flipY = false; // the isometry's flags
    int k = 0, shift = 0;
    int denShift = -1;                 // the map's denominator 8 n 2^shift as a power of two, or -1
    std::int64_t outer = 0, inner = 0; // samples: i < outer, j < inner
    std::int64_t read = 0;             // top-left pixel of sample (0, 0)
    // Column a, row b of the leaf holds sample placeBase + a placeAcross + b placeAlong
    // (samples numbered i inner + j).
    std::int64_t placeBase = 0, placeAcross = 0, placeAlong = 0;
};

// A mapped leaf as a pass applies it, worked out once per decode (40 bytes, so the
// passes stream the plans of a 512 x 512 code from the cache). A small leaf (at most 16
// samples, sides powers of two, not transposed across a shape that is not square) is
// applied whole in registers; any other goes through its walk.
struct TAdaptiveLeafPlan {
    static constexpr std::uint8_t General = 0xFF;
    std::int64_t read = 0;  // top-left pixel of sample (0, 0)
    std::int64_t write = 0; // small: the leaf's top-left pixel; general: the index of its walk
    // Small: the map's numerator 2k (n s4 - t) + 4 n 2^shift (n s4 - t fits 16 bits for
    // 16 samples of 4 bytes) over 2^denShift, added to gray.
    std::int16_t twoK = 0, half = 0;
    std::uint8_t shape = General; // small: log2(outer) * 5 + log2(inner)
    std::uint8_t logN = 0, denShift = 0, gray = 0;
    // Small: pixel a * height + b of the leaf (column a, row b) takes sample order[it];
    // 0x80 past the leaf's pixels.
    std::uint8_t order[16] = {};
};

// The plan of `walk` for a pass; `index` is the walk's place among the general walks.
TAdaptiveLeafPlan adaptiveLeafPlan(const TAdaptiveLeafWalk& walk, std::int64_t rows, std::int64_t index);

struct TAdaptiveDecoderKernels {
    // One pass: the leaves in order, in place over the matrix p of `rows` rows; walks
    // holds the general leaves' walks, s4 and m the largest of their samples.
    void (*applyPass)(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafPlan* plans, std::size_t count,
                      const TAdaptiveLeafWalk* walks, std::int32_t* s4, std::uint8_t* m);
    // The edge filter of `strength` (1..15) over the edges of `leaves` (every leaf).
    void (*filterEdges)(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafRect* leaves, std::size_t count,
                        std::int64_t width, std::int64_t height, int strength);
};

const TAdaptiveDecoderKernels& adaptiveDecoderKernels(TSimdLevel level);
inline const TAdaptiveDecoderKernels& adaptiveDecoderKernels() { return adaptiveDecoderKernels(simdLevel()); }

namespace adaptivedecoder {
void applyPassAvx2(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafPlan* plans, std::size_t count,
                   const TAdaptiveLeafWalk* walks, std::int32_t* s4, std::uint8_t* m);
void applyPassAvx512(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafPlan* plans, std::size_t count,
                     const TAdaptiveLeafWalk* walks, std::int32_t* s4, std::uint8_t* m);
void filterEdgesAvx2(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafRect* leaves, std::size_t count,
                     std::int64_t width, std::int64_t height, int strength);
void filterEdgesAvx512(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafRect* leaves, std::size_t count,
                       std::int64_t width, std::int64_t height, int strength);
} // namespace adaptivedecoder

} // namespace vortanex
