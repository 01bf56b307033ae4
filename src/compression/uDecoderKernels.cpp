/*
 * Maps a SIMD level to the table of kernels the decoder calls through, with the portable loop as
 * the fallback.
 */
#include "uDecoderKernels.h"

#include "uDecoderKernelLoops.h"

namespace vortanex {

namespace {

void sampleTilePlain(const std::uint8_t* p, std::int64_t read, std::int64_t rows, std::int64_t nu, std::int64_t nv,
                     double s, double b, std::uint8_t* tile) {
    decoderkernels::sampleTileLoop(p, read, rows, nu, nv, s, b, tile);
}

// sampleTile must be set in each row, since applyIndependent calls it unchecked; the others may be
// null. With the second row, 16-sample columns therefore go to sampleColumns4.
constexpr TDecoderKernels DecoderKernelTables[3] = {
    {sampleTilePlain, nullptr, nullptr, nullptr},
#if VORTANEX_X86_KERNELS
    {decoderkernels::sampleTileAvx2, nullptr, decoderkernels::sampleBlockAvx2, decoderkernels::writeTransposedAvx2},
    {decoderkernels::sampleTileAvx2, decoderkernels::sampleBlockAvx512, decoderkernels::sampleBlockAvx2,
     decoderkernels::writeTransposedAvx2},
#else
    {sampleTilePlain, nullptr, nullptr, nullptr},
    {sampleTilePlain, nullptr, nullptr, nullptr},
#endif
};

} // namespace

const TDecoderKernels& decoderKernels(TSimdLevel level) { return kernelTableFor(DecoderKernelTables, level); }

} // namespace vortanex
