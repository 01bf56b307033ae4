// The kernels of the decoder's independent blocks: a block's 2 x 2 samples mapped and
// rounded, and a tile of them written across the picture's columns. One table per
// instruction set (see uSimd.h): the plain kernel in uDecoderKernels.cpp, the AVX2 and
// AVX-512 ones in uDecoderKernelsAvx2.cpp and uDecoderKernelsAvx512.cpp.
#pragma once

#include <cstdint>

#include "image/uSimd.h"

namespace vortanex {

struct TDecoderKernels {
    // The gray levels of a block's 2 x 2 samples, nu column pairs of nv samples from the
    // group whose top-left pixel is p[read] (columns `rows` bytes apart): the literal
    // mean s x (sum / 4) + b, round half to even, clamped to 0..255. Sample (u, v) goes to
    // tile[u * nv + v].
    void (*sampleTile)(const std::uint8_t* p, std::int64_t read, std::int64_t rows, std::int64_t nu, std::int64_t nv,
                       double s, double b, std::uint8_t* tile);
    // The same samples to out[u * outU + v], or to out[u * outU - v] when `reversed`, for
    // nv a multiple of 16 (sampleColumns16) or of 4 (sampleColumns4); null where the
    // level has none.
    void (*sampleColumns16)(const std::uint8_t* p, std::int64_t read, std::int64_t rows, std::int64_t nu,
                            std::int64_t nv, double s, double b, std::uint8_t* out, std::int64_t outU, bool reversed);
    void (*sampleColumns4)(const std::uint8_t* p, std::int64_t read, std::int64_t rows, std::int64_t nu,
                           std::int64_t nv, double s, double b, std::uint8_t* out, std::int64_t outU, bool reversed);
    // Tile sample (u, v) to origin[u * writeU + v * writeV], for writeU 1 or -1 and nu,
    // nv multiples of 4; null where the level has none.
    void (*writeTransposed)(const std::uint8_t* tile, std::int64_t nu, std::int64_t nv, std::uint8_t* origin,
                            std::int64_t writeU, std::int64_t writeV);
};

// The table for `level`, and for the level simdLevel() gives.
const TDecoderKernels& decoderKernels(TSimdLevel level);
inline const TDecoderKernels& decoderKernels() { return decoderKernels(simdLevel()); }

namespace decoderkernels {
// Built for AVX2 in uDecoderKernelsAvx2.cpp.
void sampleTileAvx2(const std::uint8_t* p, std::int64_t read, std::int64_t rows, std::int64_t nu, std::int64_t nv,
                    double s, double b, std::uint8_t* tile);
void sampleBlockAvx2(const std::uint8_t* p, std::int64_t read, std::int64_t rows, std::int64_t nu, std::int64_t nv,
                     double s, double b, std::uint8_t* out, std::int64_t outU, bool reversed);
void writeTransposedAvx2(const std::uint8_t* tile, std::int64_t nu, std::int64_t nv, std::uint8_t* origin,
                         std::int64_t writeU, std::int64_t writeV);
// Built for AVX-512 in uDecoderKernelsAvx512.cpp.
void sampleBlockAvx512(const std::uint8_t* p, std::int64_t read, std::int64_t rows, std::int64_t nu, std::int64_t nv,
                       double s, double b, std::uint8_t* out, std::int64_t outU, bool reversed);
} // namespace decoderkernels

} // namespace vortanex
