#include "uAdaptiveDecoderKernels.h"

#include <algorithm>
#include <bit>
#include <iterator>

#include "uAdaptiveDecoderLoops.h"

namespace vortanex {

namespace {

void applyPassPlain(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafPlan* plans, std::size_t count,
                    const TAdaptiveLeafWalk* walks, std::int32_t* s4, std::uint8_t* m) {
    adaptivedecoder::applyPassLoop(p, rows, plans, count, walks, s4, m);
}

void filterEdgesPlain(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafRect* leaves, std::size_t count,
                      std::int64_t width, std::int64_t height, int strength) {
    adaptivedecoder::filterEdgesLoop(p, rows, leaves, count, width, height, strength);
}

constexpr TAdaptiveDecoderKernels Tables[3] = {
    {applyPassPlain, filterEdgesPlain},
#if VORTANEX_X86_KERNELS
    {adaptivedecoder::applyPassAvx2, adaptivedecoder::filterEdgesAvx2},
    {adaptivedecoder::applyPassAvx512, adaptivedecoder::filterEdgesAvx512},
#else
    {applyPassPlain, filterEdgesPlain},
    {applyPassPlain, filterEdgesPlain},
#endif
};

} // namespace

TAdaptiveLeafPlan adaptiveLeafPlan(const TAdaptiveLeafWalk& w, std::int64_t rows, std::int64_t index) {
    TAdaptiveLeafPlan plan;
    plan.read = w.read;
    plan.write = index;
    const std::int64_t n = w.outer * w.inner;
    const auto power = [](std::int64_t v) { return v > 0 && (v & (v - 1)) == 0; };
    // The leaf's columns are its samples' columns (transposed leaves are square).
    if (w.denShift < 0 || n > 16 || w.inner > 8 || !power(w.outer) || !power(w.inner) || w.x1 - w.x0 != w.outer)
        return plan;
    plan.write = w.x0 * rows + w.y0;
    plan.twoK = static_cast<std::int16_t>(2 * w.k);
    plan.half = static_cast<std::int16_t>(4 * n << w.shift);
    plan.logN = static_cast<std::uint8_t>(std::countr_zero(static_cast<std::uint64_t>(n)));
    plan.denShift = static_cast<std::uint8_t>(w.denShift);
    plan.gray = static_cast<std::uint8_t>(w.gray);
    plan.shape = static_cast<std::uint8_t>(std::countr_zero(static_cast<std::uint64_t>(w.outer)) * 5 +
                                           std::countr_zero(static_cast<std::uint64_t>(w.inner)));
    std::fill(std::begin(plan.order), std::end(plan.order), std::uint8_t{0x80});
    for (std::int64_t a = 0; a < w.outer; ++a)
        for (std::int64_t b = 0; b < w.inner; ++b)
            plan.order[a * w.inner + b] = static_cast<std::uint8_t>(w.placeBase + a * w.placeAcross + b * w.placeAlong);
    return plan;
}

const TAdaptiveDecoderKernels& adaptiveDecoderKernels(TSimdLevel level) { return kernelTableFor(Tables, level); }

} // namespace vortanex
