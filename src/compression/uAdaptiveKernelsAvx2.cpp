// The Adaptive RD correlation for AVX2 (this file is built with -mavx2, see CMakeLists.txt).
#include "uAdaptiveKernels.h"

#if VORTANEX_X86_KERNELS
#include <immintrin.h>

#include <algorithm>
#include <limits>

namespace vortanex::adaptivekernels {

// Correlates up to sixteen candidate domains with a range block under several isometries, then
// marks the lanes whose code could still win. Correlation fills dots with sixteen sums per
// isometry, and the screens reduce those to one 16-bit mask per isometry. Both screens end in
// screenLanes and differ in where the operands lie: arrays in the screen itself, or rows of shape
// statistics. Lanes 0 to 7 are the first half, 8 to 15 the second.
void correlateAvx2(const std::int32_t* layouts, std::size_t isometries, std::size_t columns, std::size_t pairs,
                   const std::int32_t* lo, const std::int32_t* hi, std::ptrdiff_t stride,
                   const std::ptrdiff_t* offsetsLo, const std::ptrdiff_t* offsetsHi, std::int32_t* dots) {
    // Four isometries at a time: eight accumulators, the two halves and a broadcast fit
    // the sixteen registers.
    for (std::size_t t0 = 0; t0 < isometries; t0 += 4) {
        const std::size_t count = isometries - t0 < 4 ? isometries - t0 : 4;
        __m256i accLo[4], accHi[4];
        for (std::size_t k = 0; k < 4; ++k) accLo[k] = accHi[k] = _mm256_setzero_si256();
        for (std::size_t i = 0; i < columns; ++i) {
            // Eight pairs are read from here even for a group with fewer candidates; the zero
            // pairs that pad each plane column leave room for that.
            const std::ptrdiff_t column = static_cast<std::ptrdiff_t>(i) * stride;
            for (std::size_t p = 0; p < pairs; ++p) {
                const __m256i dl = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo + column + offsetsLo[p]));
                const __m256i dh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hi + column + offsetsHi[p]));
                for (std::size_t k = 0; k < count; ++k) {
                    // Each 32-bit value holds two neighbouring pixels of a column, so a lane gains
                    // two products per step. Samples reach 4 x 255 = 1020, so the 4096 pixels the
                    // encoder allows sum to at most 1020 x 255 x 4096 = 1065369600, within a
                    // signed lane.
                    const __m256i l = _mm256_set1_epi32(layouts[((t0 + k) * columns + i) * pairs + p]);
                    accLo[k] = _mm256_add_epi32(accLo[k], _mm256_madd_epi16(dl, l));
                    accHi[k] = _mm256_add_epi32(accHi[k], _mm256_madd_epi16(dh, l));
                }
            }
        }
        for (std::size_t k = 0; k < count; ++k) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dots + (t0 + k) * 16), accLo[k]);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dots + (t0 + k) * 16 + 8), accHi[k]);
        }
    }
}

namespace {

// The plain loop's operations lane by lane, four lanes a register, on the lanes'
// operands by quarter.
void screenLanes(const std::int32_t* dots, std::size_t isometries, const TAdaptiveScreen& s, const __m256d* centre,
                 const __m256d* inverse, const __m256d* rates, std::uint16_t* masks) {
    const __m256d quarter = _mm256_set1_pd(0.25), rr = _mm256_set1_pd(s.rr), zero = _mm256_setzero_pd();
    const __m256d ceiling = _mm256_set1_pd(s.ceiling);
    __m256d present[4];
    for (int q = 0; q < 4; ++q) present[q] = _mm256_cmp_pd(inverse[q], zero, _CMP_GT_OQ);
    // Error left by the unrounded least-squares contrast, which no rounded contrast can beat. Dots
    // are in quarter units: rr 100, dot 840, centre 800 and inverse 0.25 give x = 10 and 100 - 25
    // = 75. The encoder's passesScreen repeats these operations in the same order, so change both
    // together.
    const auto least = [&](std::size_t t, int q) {
        const __m128i dot = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dots + t * 16 + 4 * q));
        const __m256d x = _mm256_mul_pd(_mm256_sub_pd(_mm256_cvtepi32_pd(dot), centre[q]), quarter);
        return _mm256_sub_pd(rr, _mm256_mul_pd(_mm256_mul_pd(x, x), inverse[q]));
    };
    // Most calls have no lane below even the ceiling: their thresholds are never needed.
    int any = 0;
    for (std::size_t t = 0; t < isometries; ++t)
        for (int q = 0; q < 4; ++q)
            any |= _mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(least(t, q), ceiling, _CMP_LT_OQ), present[q]));
    // The masks are still written on this early way out, so the result never depends on what the
    // array held before.
    if (any == 0) {
        for (std::size_t t = 0; t < isometries; ++t) masks[t] = 0;
        return;
    }
    __m256d threshold[4];
    for (int q = 0; q < 4; ++q) {
        __m256d t = _mm256_set1_pd(s.lambdas == 0 ? std::numeric_limits<double>::infinity()
                                                  : -std::numeric_limits<double>::infinity());
        for (std::size_t i = 0; i < s.lambdas; ++i)
            t = _mm256_max_pd(
                t, _mm256_sub_pd(_mm256_set1_pd(s.best[i]), _mm256_mul_pd(_mm256_set1_pd(s.perUnit[i]), rates[q])));
        threshold[q] = t;
    }
    for (std::size_t t = 0; t < isometries; ++t) {
        unsigned mask = 0;
        for (int q = 0; q < 4; ++q) {
            const __m256d win = _mm256_and_pd(_mm256_cmp_pd(least(t, q), threshold[q], _CMP_LT_OQ), present[q]);
            // Bit b stands for lane b: lane 1 of quarter 2 becomes bit 9, the second candidate of
            // the second half.
            mask |= static_cast<unsigned>(_mm256_movemask_pd(win)) << (4 * q);
        }
        masks[t] = static_cast<std::uint16_t>(mask);
    }
}

} // namespace

void screenAvx2(const std::int32_t* dots, std::size_t isometries, const TAdaptiveScreen& s, std::uint16_t* masks) {
    __m256d centre[4], inverse[4], rates[4];
    for (int q = 0; q < 4; ++q) {
        // Centres and rates of unused lanes may be left over from an earlier call; their inverse
        // of 0 keeps them out of the masks.
        centre[q] = _mm256_loadu_pd(s.centre + 4 * q);
        inverse[q] = _mm256_loadu_pd(s.inverseEnergy + 4 * q);
        rates[q] = _mm256_loadu_pd(s.rates + 4 * q);
    }
    screenLanes(dots, isometries, s, centre, inverse, rates, masks);
}

// The lanes straight from the rows (masked loads: nothing read past a half's count).
void screenRowsAvx2(const std::int32_t* dots, std::size_t isometries, const TAdaptiveScreen& s,
                    const TAdaptiveRows& rows, std::uint16_t* masks) {
    const __m256d sr = _mm256_set1_pd(rows.sr), base = _mm256_set1_pd(rows.base);
    const __m256i lane = _mm256_setr_epi64x(0, 1, 2, 3);
    __m256d centre[4], inverse[4], rates[4];
    for (int q = 0; q < 4; ++q) {
        const std::size_t h = static_cast<std::size_t>(q) / 2, first = 4 * (static_cast<std::size_t>(q) % 2);
        const auto count = static_cast<long long>(std::min<std::size_t>(rows.count[h], 8));
        // With a count of 5 the first quarter loads all four lanes, and the second compares 1 with
        // 0 to 3 and loads lane 0 alone. A count of 2 gives -2 there and loads none, so the
        // difference has to be signed.
        const __m256i m = _mm256_cmpgt_epi64(_mm256_set1_epi64x(count - static_cast<long long>(first)), lane);
        inverse[q] = _mm256_maskload_pd(rows.inverse[h] + first, m);
        centre[q] = _mm256_mul_pd(sr, _mm256_maskload_pd(rows.mean[h] + first, m));
        rates[q] = _mm256_add_pd(base, _mm256_maskload_pd(rows.rates[h] + first, m));
    }
    screenLanes(dots, isometries, s, centre, inverse, rates, masks);
}

} // namespace vortanex::adaptivekernels
#endif
