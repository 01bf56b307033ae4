/*
 * Scores a range block's isometric layouts against sixteen candidate domains in portable C++, and
 * picks the kernel set for an instruction level. Correlation fills the dots, fifteen lanes after
 * the first in each isometry's row; a screen then reads those dots and turns each row into a bit
 * mask, so correlation must come first. The functions keep no state between calls.
 */
#include "uAdaptiveKernels.h"

#include "uAdaptiveKernelLoops.h"

namespace vortanex {

namespace {

constexpr std::size_t Lanes = TAdaptiveKernels::Lanes;
constexpr std::size_t Half = Lanes / 2;

// Sums run in a local array, one isometry at a time, and reach dots only when complete; zero
// columns or pairs therefore give zeros.
void correlatePlain(const std::int32_t* layouts, std::size_t isometries, std::size_t columns, std::size_t pairs,
                    const std::int32_t* lo, const std::int32_t* hi, std::ptrdiff_t stride,
                    const std::ptrdiff_t* offsetsLo, const std::ptrdiff_t* offsetsHi, std::int32_t* dots) {
    for (std::size_t t = 0; t < isometries; ++t) {
        std::int32_t acc[Lanes] = {};
        for (std::size_t i = 0; i < columns; ++i) {
            const std::ptrdiff_t column = static_cast<std::ptrdiff_t>(i) * stride;
            for (std::size_t p = 0; p < pairs; ++p) {
                const std::int32_t pair = layouts[(t * columns + i) * pairs + p];
                const auto a = static_cast<std::int16_t>(pair & 0xFFFF);
                // Shifting as unsigned and then narrowing restores the second sample's sign:
                // 0xFFFE0003 gives a = 3 and b = -2.
                const auto b = static_cast<std::int16_t>(static_cast<std::uint32_t>(pair) >> 16);
                const std::int32_t* dl = lo + column + offsetsLo[p];
                const std::int32_t* dh = hi + column + offsetsHi[p];
                for (std::size_t k = 0; k < Half; ++k) {
                    const auto u = static_cast<std::uint32_t>(dl[k]), v = static_cast<std::uint32_t>(dh[k]);
                    acc[k] += static_cast<std::int16_t>(u & 0xFFFF) * a + static_cast<std::int16_t>(u >> 16) * b;
                    // Lane Half + k reads the second domain row, whose offsets are independent of
                    // the first's.
                    acc[Half + k] += static_cast<std::int16_t>(v & 0xFFFF) * a + static_cast<std::int16_t>(v >> 16) * b;
                }
            }
        }
        for (std::size_t k = 0; k < Lanes; ++k) dots[t * Lanes + k] = acc[k];
    }
}

void screenPlain(const std::int32_t* dots, std::size_t isometries, const TAdaptiveScreen& screen,
                 std::uint16_t* masks) {
    adaptivekernels::screenLoop(dots, isometries, screen, masks);
}

void screenRowsPlain(const std::int32_t* dots, std::size_t isometries, const TAdaptiveScreen& screen,
                     const TAdaptiveRows& rows, std::uint16_t* masks) {
    // The copy keeps the caller's lambdas, rr and ceiling, while fillRows overwrites all sixteen
    // lanes; absent candidates get inverse energy 0 and so never pass.
    TAdaptiveScreen s = screen;
    adaptivekernels::fillRows(rows, s);
    adaptivekernels::screenLoop(dots, isometries, s, masks);
}

// Rows run plain, AVX2, AVX-512; without x86 kernels the plain row repeats, keeping three entries.
constexpr TAdaptiveKernels AdaptiveKernelTables[3] = {
    {correlatePlain, screenPlain, screenRowsPlain},
#if VORTANEX_X86_KERNELS
    {adaptivekernels::correlateAvx2, adaptivekernels::screenAvx2, adaptivekernels::screenRowsAvx2},
    {adaptivekernels::correlateAvx512, adaptivekernels::screenAvx512, adaptivekernels::screenRowsAvx512},
#else
    {correlatePlain, screenPlain, screenRowsPlain},
    {correlatePlain, screenPlain, screenRowsPlain},
#endif
};

} // namespace

const TAdaptiveKernels& adaptiveKernels(TSimdLevel level) { return kernelTableFor(AdaptiveKernelTables, level); }

} // namespace vortanex
