// The Adaptive RD correlation for AVX-512 (built with its flags, see CMakeLists.txt):
// both halves of the sixteen candidates in one register, every isometry's accumulator
// at once.
#include "uAdaptiveKernels.h"

#if VORTANEX_X86_KERNELS
#include <immintrin.h>

#include <algorithm>
#include <limits>

namespace vortanex::adaptivekernels {

// Computes the sixteen correlations of every isometry in one pass over the range's columns, then
// screens them eight doubles at a time. The dots written here are the input of either screen,
// which the encoder calls next with rr, the ceiling and the costs per lambda already set. One
// screen reads prepared operands and the other builds them from shared statistics rows, before the
// same lane test yields a 16-bit mask per isometry.
void correlateAvx512(const std::int32_t* layouts, std::size_t isometries, std::size_t columns, std::size_t pairs,
                     const std::int32_t* lo, const std::int32_t* hi, std::ptrdiff_t stride,
                     const std::ptrdiff_t* offsetsLo, const std::ptrdiff_t* offsetsHi, std::int32_t* dots) {
    // One accumulator per isometry, indexed directly by t, so a call may pass at most eight
    // isometries.
    __m512i acc[8];
    for (std::size_t k = 0; k < 8; ++k) acc[k] = _mm512_setzero_si512();
    for (std::size_t i = 0; i < columns; ++i) {
        const std::ptrdiff_t column = static_cast<std::ptrdiff_t>(i) * stride;
        // The second address is set back by 8 because a masked load keeps lane positions: lane 8
        // then reads hi + column + offset - 8 + 8, the half's first pair.
        for (std::size_t p = 0; p < pairs; ++p) {
            // Lanes 8..15 from the second half; masked lanes are never read.
            const __m512i d = _mm512_mask_loadu_epi32(_mm512_maskz_loadu_epi32(0x00FF, lo + column + offsetsLo[p]),
                                                      0xFF00, hi + column + offsetsHi[p] - 8);
            for (std::size_t t = 0; t < isometries; ++t)
                acc[t] = _mm512_add_epi32(
                    acc[t], _mm512_madd_epi16(d, _mm512_set1_epi32(layouts[(t * columns + i) * pairs + p])));
        }
    }
    for (std::size_t t = 0; t < isometries; ++t) _mm512_storeu_si512(dots + t * 16, acc[t]);
}

namespace {

// The plain loop's operations lane by lane, eight lanes a register, on the lanes' operands
// by half.
void screenLanes(const std::int32_t* dots, std::size_t isometries, const TAdaptiveScreen& s, const __m512d* centre,
                 const __m512d* inverse, const __m512d* rates, std::uint16_t* masks) {
    const __m512d quarter = _mm512_set1_pd(0.25), rr = _mm512_set1_pd(s.rr), zero = _mm512_setzero_pd();
    const __m512d ceiling = _mm512_set1_pd(s.ceiling);
    __m512d threshold[2];
    __mmask8 present[2];
    // A flat domain or an unused lane has inverse 0. Its least error would come out as rr, which
    // could pass a high threshold, so it is masked out here.
    for (int h = 0; h < 2; ++h) present[h] = _mm512_cmp_pd_mask(inverse[h], zero, _CMP_GT_OQ);
    const auto least = [&](std::size_t t, int h) {
        const __m256i dot = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dots + t * 16 + 8 * h));
        const __m512d x = _mm512_mul_pd(_mm512_sub_pd(_mm512_maskz_cvtepi32_pd(0xFF, dot), centre[h]), quarter);
        return _mm512_sub_pd(rr, _mm512_mul_pd(_mm512_mul_pd(x, x), inverse[h]));
    };
    // Most calls have no lane below even the ceiling: their thresholds are never needed.
    unsigned any = 0;
    // The encoder sets the ceiling to the threshold of the call's cheapest lane. Dearer lanes have
    // lower thresholds, so a lane that fails here would fail its own as well.
    for (std::size_t t = 0; t < isometries; ++t)
        for (int h = 0; h < 2; ++h) any |= _mm512_cmp_pd_mask(least(t, h), ceiling, _CMP_LT_OQ) & present[h];
    if (any == 0) {
        for (std::size_t t = 0; t < isometries; ++t) masks[t] = 0;
        return;
    }
    for (int h = 0; h < 2; ++h) {
        // Without lambdas every lane with a domain that is not flat passes. Otherwise the largest
        // threshold counts, since winning for one lambda is enough: at rate 600, best 500 with 0.5
        // per unit gives 200, best 900 with 2 per unit gives -300, and the lane must stay below
        // 200.
        __m512d t = _mm512_set1_pd(s.lambdas == 0 ? std::numeric_limits<double>::infinity()
                                                  : -std::numeric_limits<double>::infinity());
        for (std::size_t i = 0; i < s.lambdas; ++i)
            t = _mm512_mask_max_pd(
                t, 0xFF, t,
                _mm512_sub_pd(_mm512_set1_pd(s.best[i]), _mm512_mul_pd(_mm512_set1_pd(s.perUnit[i]), rates[h])));
        threshold[h] = t;
    }
    for (std::size_t t = 0; t < isometries; ++t) {
        unsigned mask = 0;
        for (int h = 0; h < 2; ++h) {
            // The comparison is strict, so a lane that merely equals its threshold is dropped.
            const __mmask8 win = _mm512_cmp_pd_mask(least(t, h), threshold[h], _CMP_LT_OQ);
            mask |= static_cast<unsigned>(win & present[h]) << (8 * h);
        }
        masks[t] = static_cast<std::uint16_t>(mask);
    }
}

} // namespace

void screenAvx512(const std::int32_t* dots, std::size_t isometries, const TAdaptiveScreen& s, std::uint16_t* masks) {
    __m512d centre[2], inverse[2], rates[2];
    for (int h = 0; h < 2; ++h) {
        centre[h] = _mm512_loadu_pd(s.centre + 8 * h);
        inverse[h] = _mm512_loadu_pd(s.inverseEnergy + 8 * h);
        rates[h] = _mm512_loadu_pd(s.rates + 8 * h);
    }
    screenLanes(dots, isometries, s, centre, inverse, rates, masks);
}

// The lanes straight from the rows (masked loads: nothing read past a half's count).
void screenRowsAvx512(const std::int32_t* dots, std::size_t isometries, const TAdaptiveScreen& s,
                      const TAdaptiveRows& rows, std::uint16_t* masks) {
    const __m512d sr = _mm512_set1_pd(rows.sr), base = _mm512_set1_pd(rows.base);
    __m512d centre[2], inverse[2], rates[2];
    for (int h = 0; h < 2; ++h) {
        const std::size_t count = std::min<std::size_t>(rows.count[h], 8);
        // A count of 3 gives binary 111, 8 gives all eight bits, and 0 gives an empty mask, as for
        // a call without a second group.
        const auto m = static_cast<__mmask8>((1u << count) - 1u);
        // Lanes outside the mask become 0, so screenLanes treats them like flat domains, whatever
        // their centre and rate.
        inverse[h] = _mm512_maskz_loadu_pd(m, rows.inverse[h]);
        centre[h] = _mm512_mul_pd(sr, _mm512_maskz_loadu_pd(m, rows.mean[h]));
        rates[h] = _mm512_add_pd(base, _mm512_maskz_loadu_pd(m, rows.rates[h]));
    }
    screenLanes(dots, isometries, s, centre, inverse, rates, masks);
}

} // namespace vortanex::adaptivekernels
#endif
