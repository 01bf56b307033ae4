/*
 * Computes the cross sums of a range's eight layouts with groups of domains in plain C++, and
 * picks the kernel table for an instruction set. A caller gets a table from rdKernels, fills dots
 * through crossSums, then passes those sums to screenChunk with the same stride.
 */
#include "uRDKernels.h"

#include "uRDKernelLoops.h"

namespace vortanex {

namespace {

constexpr std::size_t Lanes = TRDKernels::Lanes;

// dots[t * stride + b] = cross sum of layout t (its samples as pairs packed in int32:
// low half first) with domain b, for every domain of `groups` groups.
void crossSumsPlain(const std::int32_t* pairs, const std::int16_t* lanes, std::size_t pairCount, std::size_t groups,
                    std::size_t stride, std::int32_t* dots) {
    for (std::size_t g = 0; g < groups; ++g) {
        // A group takes pairCount * 16 samples, so with 8 pairs group 1 starts at sample 128.
        const std::int16_t* group = lanes + g * pairCount * 2 * Lanes;
        for (std::size_t t = 0; t < 8; ++t) {
            std::int32_t acc[Lanes] = {};
            for (std::size_t p = 0; p < pairCount; ++p) {
                const auto lo = static_cast<std::int16_t>(pairs[t * pairCount + p] & 0xFFFF);
                // Both halves go back through int16 to recover their signs: 0xFFFF0002 gives lo 2
                // and hi -1.
                const auto hi = static_cast<std::int16_t>(static_cast<std::uint32_t>(pairs[t * pairCount + p]) >> 16);
                const std::int16_t* d = group + p * 2 * Lanes;
                for (std::size_t b = 0; b < Lanes; ++b) acc[b] += d[2 * b] * lo + d[2 * b + 1] * hi;
            }
            for (std::size_t b = 0; b < Lanes; ++b) dots[t * stride + g * Lanes + b] = acc[b];
        }
    }
}

// The count must not exceed ScreenChunk, because the loop keeps its limits in a local array of
// that size.
void screenChunkPlain(const std::int32_t* dots, std::size_t stride, const double* sum4, const double* rootSpread,
                      std::size_t count, double n, double sr, double rootRoom, std::uint8_t* mask) {
    rdkernels::screenChunkLoop(dots, stride, sum4, rootSpread, count, n, sr, rootRoom, mask);
}

// Without the x86 kernels each row holds the plain pair, so the lookup by level works in either
// build.
constexpr TRDKernels RDKernelTables[3] = {
    {crossSumsPlain, screenChunkPlain},
#if VORTANEX_X86_KERNELS
    {rdkernels::crossSumsAvx2, rdkernels::screenChunkAvx2},
    {rdkernels::crossSumsAvx2, rdkernels::screenChunkAvx2},
#else
    {crossSumsPlain, screenChunkPlain},
    {crossSumsPlain, screenChunkPlain},
#endif
};

} // namespace

const TRDKernels& rdKernels(TSimdLevel level) { return kernelTableFor(RDKernelTables, level); }

} // namespace vortanex
