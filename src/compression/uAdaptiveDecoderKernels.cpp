/*
 * Chooses the loops for decoding passes and edge filtering by instruction set, and packs each
 * mapped leaf into the compact plan those loops read. The decoder makes the plans once per decode,
 * then runs the chosen applyPass over them for every pass. A plan either describes a small leaf
 * completely, with its sample order copied from a table built at first use, or just points to the
 * leaf's walk.
 */
#include "uAdaptiveDecoderKernels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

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

// Ordered plain, AVX2, AVX-512. Without the x86 kernels the plain pair fills all three places, so
// the table keeps its length.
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

namespace {

// TAdaptiveLeafPlan::order of every small shape (log2 outer * 5 + log2 inner) and set
// of flags (4 transpose + 2 flipX + flipY): column a, row b takes sample (i, j), or
// (b, a) transposed, each counted from the far side when mirrored.
using TSmallOrders = std::array<std::array<std::array<std::uint8_t, 16>, 8>, 25>;
const TSmallOrders& smallOrders() {
    static const TSmallOrders orders = [] {
        TSmallOrders t{};
        for (int shape = 0; shape < 25; ++shape) {
            // Each side is 1 to 16 samples: shape 7 is 2 columns (7 / 5 = 1) of 4 rows (7 % 5 =
            // 2).
            const int nu = 1 << (shape / 5), nv = 1 << (shape % 5);
            for (int flags = 0; flags < 8; ++flags) {
                std::array<std::uint8_t, 16>& order =
                    t[static_cast<std::size_t>(shape)][static_cast<std::size_t>(flags)];
                // Shapes of more than 16 samples keep this filler throughout; adaptiveLeafPlan
                // returns before looking them up.
                order.fill(0x80);
                if (nu * nv > 16) continue;
                const bool transpose = (flags & 4) != 0, flipX = (flags & 2) != 0, flipY = (flags & 1) != 0;
                for (int a = 0; a < nu; ++a)
                    for (int b = 0; b < nv; ++b) {
                        // A 2 x 2 leaf with flags 6 (transpose, flipX) gets the order 1, 3, 0, 2.
                        // The transposed formula holds for square shapes only.
                        const int column = flipX ? nu - 1 - a : a, row = flipY ? nv - 1 - b : b;
                        const int sample = transpose ? row * nv + column : column * nv + row;
                        order[static_cast<std::size_t>(a * nv + b)] = static_cast<std::uint8_t>(sample);
                    }
            }
        }
        return t;
    }();
    return orders;
}

} // namespace

// The caller must append the walk at `index` whenever the returned shape is General, since write
// then refers to it.
TAdaptiveLeafPlan adaptiveLeafPlan(const TAdaptiveLeafWalk& w, std::int64_t rows, std::int64_t index) {
    TAdaptiveLeafPlan plan;
    plan.read = w.read;
    plan.write = index;
    const std::int64_t n = w.outer * w.inner;
    const auto power = [](std::int64_t v) { return v > 0 && (v & (v - 1)) == 0; };
    // The leaf's columns are its samples' columns (transposed leaves are square).
    if (w.denShift < 0 || n > 16 || w.inner > 8 || !power(w.outer) || !power(w.inner) || w.x1 - w.x0 != w.outer)
        return plan;
    // From here the leaf is small, and write changes from a walk's index to a pixel offset.
    plan.write = w.x0 * rows + w.y0;
    plan.twoK = static_cast<std::int16_t>(2 * w.k);
    // Half the denominator 8 n 2^shift, so that shifting by denShift rounds to nearest: 4 samples
    // with shift 3 give 128 of 256.
    plan.half = static_cast<std::int16_t>(4 * n << w.shift);
    plan.logN = static_cast<std::uint8_t>(std::countr_zero(static_cast<std::uint64_t>(n)));
    plan.denShift = static_cast<std::uint8_t>(w.denShift);
    plan.gray = static_cast<std::uint8_t>(w.gray);
    plan.shape = static_cast<std::uint8_t>(std::countr_zero(static_cast<std::uint64_t>(w.outer)) * 5 +
                                           std::countr_zero(static_cast<std::uint64_t>(w.inner)));
    // The bits must match the flags smallOrders() is indexed by.
    const std::size_t isometry = (w.transpose ? 4u : 0u) + (w.flipX ? 2u : 0u) + (w.flipY ? 1u : 0u);
    std::memcpy(plan.order, smallOrders()[plan.shape][isometry].data(), sizeof plan.order);
    return plan;
}

const TAdaptiveDecoderKernels& adaptiveDecoderKernels(TSimdLevel level) { return kernelTableFor(Tables, level); }

} // namespace vortanex
