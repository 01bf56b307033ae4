// The Adaptive RD correlation for AVX2 (this file is built with -mavx2, see CMakeLists.txt).
#include "uAdaptiveKernels.h"

#if VORTANEX_X86_KERNELS
#include <immintrin.h>

#include <limits>

namespace vortanex::adaptivekernels {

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
            const std::ptrdiff_t column = static_cast<std::ptrdiff_t>(i) * stride;
            for (std::size_t p = 0; p < pairs; ++p) {
                const __m256i dl = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo + column + offsetsLo[p]));
                const __m256i dh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hi + column + offsetsHi[p]));
                for (std::size_t k = 0; k < count; ++k) {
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

// The plain loop's operations lane by lane, four lanes a register.
void screenAvx2(const std::int32_t* dots, std::size_t isometries, const TAdaptiveScreen& s, std::uint16_t* masks) {
    const __m256d quarter = _mm256_set1_pd(0.25), rr = _mm256_set1_pd(s.rr), zero = _mm256_setzero_pd();
    const __m256d ceiling = _mm256_set1_pd(s.ceiling);
    const auto least = [&](std::size_t t, int q) {
        const __m128i dot = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dots + t * 16 + 4 * q));
        const __m256d x =
            _mm256_mul_pd(_mm256_sub_pd(_mm256_cvtepi32_pd(dot), _mm256_loadu_pd(s.centre + 4 * q)), quarter);
        return _mm256_sub_pd(rr, _mm256_mul_pd(_mm256_mul_pd(x, x), _mm256_loadu_pd(s.inverseEnergy + 4 * q)));
    };
    // Most calls have no lane below even the ceiling: their thresholds are never needed.
    int any = 0;
    for (std::size_t t = 0; t < isometries; ++t)
        for (int q = 0; q < 4; ++q) {
            const __m256d present = _mm256_cmp_pd(_mm256_loadu_pd(s.inverseEnergy + 4 * q), zero, _CMP_GT_OQ);
            any |= _mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(least(t, q), ceiling, _CMP_LT_OQ), present));
        }
    if (any == 0) {
        for (std::size_t t = 0; t < isometries; ++t) masks[t] = 0;
        return;
    }
    __m256d threshold[4];
    for (int q = 0; q < 4; ++q) {
        const __m256d rates = _mm256_loadu_pd(s.rates + 4 * q);
        __m256d t = _mm256_set1_pd(s.lambdas == 0 ? std::numeric_limits<double>::infinity()
                                                  : -std::numeric_limits<double>::infinity());
        for (std::size_t i = 0; i < s.lambdas; ++i)
            t = _mm256_max_pd(
                t, _mm256_sub_pd(_mm256_set1_pd(s.best[i]), _mm256_mul_pd(_mm256_set1_pd(s.perUnit[i]), rates)));
        threshold[q] = t;
    }
    for (std::size_t t = 0; t < isometries; ++t) {
        unsigned mask = 0;
        for (int q = 0; q < 4; ++q) {
            const __m256d inverse = _mm256_loadu_pd(s.inverseEnergy + 4 * q);
            __m256d win = _mm256_cmp_pd(least(t, q), threshold[q], _CMP_LT_OQ);
            win = _mm256_and_pd(win, _mm256_cmp_pd(inverse, zero, _CMP_GT_OQ));
            mask |= static_cast<unsigned>(_mm256_movemask_pd(win)) << (4 * q);
        }
        masks[t] = static_cast<std::uint16_t>(mask);
    }
}

} // namespace vortanex::adaptivekernels
#endif
