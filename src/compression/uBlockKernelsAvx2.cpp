// The block kernels for AVX2 (this file is built with -mavx2, see CMakeLists.txt): the
// plain loops widened by the vectoriser, and hand-written batches where it does not.
#include "uBlockKernelLoops.h"
#include "uBlockKernelsIsa.h"

#if VORTANEX_X86_KERNELS
#include <immintrin.h>

namespace vortanex::blockkernels::avx2 {

namespace {

constexpr std::size_t LaneGroup = TDomainRows::LaneGroup;

// Blocks whose sample count is a multiple of 16 (range sides 4, 8, 16, ...) four at a
// time: pmaddwd over each block's samples, then one horizontal reduction for all four
// blocks instead of one each. Counts up to 8192 keep every int32 lane below 2^31.
// aOf(j) and bOf(j) give the two sample rows of trial j.
template <typename A, typename B>
std::size_t dotAvx2(A aOf, B bOf, std::size_t count, std::size_t m, double* out) {
    std::size_t j = 0;
    for (; j + 4 <= m; j += 4) {
        __m256i p[4];
        for (std::size_t k = 0; k < 4; ++k) {
            const std::int16_t* a = aOf(j + k);
            const std::int16_t* b = bOf(j + k);
            __m256i acc = _mm256_setzero_si256();
            for (std::size_t c = 0; c < count; c += 16)
                acc = _mm256_add_epi32(acc,
                                       _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + c)),
                                                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + c))));
            p[k] = acc;
        }
        const __m256i h = _mm256_hadd_epi32(_mm256_hadd_epi32(p[0], p[1]), _mm256_hadd_epi32(p[2], p[3]));
        const __m128i sums = _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
        _mm256_storeu_pd(out + j, _mm256_cvtepi32_pd(sums));
    }
    return j;
}

template <typename A, typename B>
void dotBatch(A aOf, B bOf, std::size_t count, std::size_t m, double* out) {
    std::size_t j = 0;
    if (count % 16 == 0 && count <= ChunkProducts) j = dotAvx2(aOf, bOf, count, m, out);
    for (; j < m; ++j) out[j] = dotQuarterLoop(aOf(j), bOf(j), count);
}

// Eight int32 sums as doubles.
inline void storeSums(double* o, __m256i acc) {
    _mm256_storeu_pd(o, _mm256_cvtepi32_pd(_mm256_castsi256_si128(acc)));
    _mm256_storeu_pd(o + 4, _mm256_cvtepi32_pd(_mm256_extracti128_si256(acc, 1)));
}

// The screen four trials at a time (the vectoriser leaves this loop scalar: its selects
// read as branches); appends the trials that may win to `picked`, returns the new end.
std::size_t pickAvx2(const double* crossQ, const double* sumQ, const double* spreadQ, std::size_t& from, std::size_t to,
                     std::uint32_t* picked, std::size_t count, double n, double sr, double am, double zeroBeats) {
    const __m256d vn = _mm256_set1_pd(n), vsr = _mm256_set1_pd(sr), vam = _mm256_set1_pd(am);
    const __m256d vzero = _mm256_setzero_pd(), vone = _mm256_set1_pd(1.0), vzb = _mm256_set1_pd(zeroBeats);
    const __m256d quarter = _mm256_set1_pd(0.25), sixteenth = _mm256_set1_pd(0.0625);
    const __m256d two = _mm256_set1_pd(2.0), four = _mm256_set1_pd(4.0), half = _mm256_set1_pd(0.5);
    const __m256d sixteen = _mm256_set1_pd(16.0), thirtyOne = _mm256_set1_pd(31.0);
    const __m256d thirtyTwo = _mm256_set1_pd(32.0), inverse32 = _mm256_set1_pd(1.0 / 32.0);
    const __m256d shift = _mm256_set1_pd(RoundingShift);
    std::size_t j = from;
    for (; j + 4 <= to; j += 4) {
        const __m256d x = _mm256_loadu_pd(crossQ + j), sd = _mm256_loadu_pd(sumQ + j);
        const __m256d b = _mm256_loadu_pd(spreadQ + j);
        const __m256d c = _mm256_sub_pd(_mm256_mul_pd(vn, x), _mm256_mul_pd(sd, vsr));
        // Without the contrast's quantisation the bound is weaker but needs no division;
        // it already rules out most trials of a long search, four at a time.
        const __m256d plain = _mm256_sub_pd(_mm256_mul_pd(vam, b), _mm256_mul_pd(c, c));
        if (_mm256_movemask_pd(_mm256_cmp_pd(plain, vzero, _CMP_LE_OQ)) == 0) continue;
        const __m256d num = _mm256_mul_pd(c, quarter), den = _mm256_mul_pd(b, sixteenth);
        const __m256d flat = _mm256_cmp_pd(den, vzero, _CMP_EQ_OQ);
        const __m256d s = _mm256_blendv_pd(_mm256_div_pd(num, _mm256_blendv_pd(den, vone, flat)), vzero, flat);
        // Halving and dividing by 32 are exact as products with 0.5 and 1 / 32.
        __m256d q = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_add_pd(s, vone), half), thirtyTwo), half);
        q = _mm256_blendv_pd(q, vzero, _mm256_cmp_pd(q, vzero, _CMP_LT_OQ));
        q = _mm256_blendv_pd(q, thirtyOne, _mm256_cmp_pd(q, thirtyOne, _CMP_GT_OQ));
        const __m256d code = _mm256_sub_pd(_mm256_add_pd(q, shift), shift);
        const __m256d sq = _mm256_sub_pd(_mm256_mul_pd(_mm256_mul_pd(code, inverse32), two), vone);
        const __m256d gap = _mm256_sub_pd(_mm256_mul_pd(b, sq), _mm256_mul_pd(four, c));
        const __m256d excess = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(vam, b), _mm256_mul_pd(c, c)),
                                             _mm256_mul_pd(_mm256_mul_pd(gap, gap), sixteenth));
        const __m256d mayBeat = _mm256_cmp_pd(excess, vzero, _CMP_LE_OQ);
        const __m256d zeroScale = _mm256_cmp_pd(code, sixteen, _CMP_EQ_OQ);
        const __m256d zeroWins = _mm256_cmp_pd(vzb, vzero, _CMP_NEQ_OQ);
        int mask = _mm256_movemask_pd(_mm256_blendv_pd(mayBeat, zeroWins, zeroScale));
        while (mask != 0) {
            picked[count++] = static_cast<std::uint32_t>(j + static_cast<std::size_t>(__builtin_ctz(mask)));
            mask &= mask - 1;
        }
    }
    from = j;
    return count;
}

} // namespace

double dotQuarter(const std::int16_t* a, const std::int16_t* b, std::size_t count) {
    return dotQuarterLoop(a, b, count);
}

void dotQuarterMany(const std::int16_t* const* a, const std::int16_t* const* b, std::size_t count, std::size_t m,
                    double* out) {
    dotBatch([a](std::size_t j) { return a[j]; }, [b](std::size_t j) { return b[j]; }, count, m, out);
}

void dotQuarterRows(const std::int16_t* a, const std::int16_t* rows, std::size_t count, std::size_t m, double* out) {
    dotBatch([a](std::size_t) { return a; }, [rows, count](std::size_t j) { return rows + j * count; }, count, m, out);
}

void dotQuarterGather(const std::int16_t* a, const std::int16_t* rows, std::size_t count, const std::uint32_t* index,
                      std::size_t m, double* out) {
    dotBatch([a](std::size_t) { return a; }, [rows, count, index](std::size_t j) { return rows + index[j] * count; },
             count, m, out);
}

// Two groups at a time, each group as two halves: four independent sums in flight.
void dotLanes(const std::int32_t* pairs, const std::int16_t* lanes, std::size_t pairCount, std::size_t groups,
              double* out) {
    const std::size_t stride = pairCount * 2 * LaneGroup;
    std::size_t g = 0;
    for (; g + 2 <= groups; g += 2) {
        const auto* a = reinterpret_cast<const __m256i*>(lanes + g * stride);
        const auto* b = reinterpret_cast<const __m256i*>(lanes + (g + 1) * stride);
        __m256i a0 = _mm256_setzero_si256(), a1 = a0, b0 = a0, b1 = a0;
        for (std::size_t p = 0; p < pairCount; ++p) {
            const __m256i r = _mm256_set1_epi32(pairs[p]);
            a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(r, _mm256_loadu_si256(a + 2 * p)));
            a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(r, _mm256_loadu_si256(a + 2 * p + 1)));
            b0 = _mm256_add_epi32(b0, _mm256_madd_epi16(r, _mm256_loadu_si256(b + 2 * p)));
            b1 = _mm256_add_epi32(b1, _mm256_madd_epi16(r, _mm256_loadu_si256(b + 2 * p + 1)));
        }
        double* o = out + g * LaneGroup;
        storeSums(o, a0);
        storeSums(o + 8, a1);
        storeSums(o + 16, b0);
        storeSums(o + 24, b1);
    }
    // The last group alone, over two interleaved sums of its pairs per half.
    if (g < groups) {
        const auto* a = reinterpret_cast<const __m256i*>(lanes + g * stride);
        __m256i a0 = _mm256_setzero_si256(), a1 = a0, c0 = a0, c1 = a0;
        std::size_t p = 0;
        for (; p + 2 <= pairCount; p += 2) {
            const __m256i r = _mm256_set1_epi32(pairs[p]), s = _mm256_set1_epi32(pairs[p + 1]);
            a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(r, _mm256_loadu_si256(a + 2 * p)));
            a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(r, _mm256_loadu_si256(a + 2 * p + 1)));
            c0 = _mm256_add_epi32(c0, _mm256_madd_epi16(s, _mm256_loadu_si256(a + 2 * p + 2)));
            c1 = _mm256_add_epi32(c1, _mm256_madd_epi16(s, _mm256_loadu_si256(a + 2 * p + 3)));
        }
        if (p < pairCount) {
            const __m256i r = _mm256_set1_epi32(pairs[p]);
            a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(r, _mm256_loadu_si256(a + 2 * p)));
            a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(r, _mm256_loadu_si256(a + 2 * p + 1)));
        }
        storeSums(out + g * LaneGroup, _mm256_add_epi32(a0, c0));
        storeSums(out + g * LaneGroup + 8, _mm256_add_epi32(a1, c1));
    }
}

std::size_t pick(const double* crossQ, const double* sumQ, const double* spreadQ, std::size_t from, std::size_t to,
                 std::uint32_t* picked, double n, double sr, double am, double zeroBeats) {
    const std::size_t count = pickAvx2(crossQ, sumQ, spreadQ, from, to, picked, 0, n, sr, am, zeroBeats);
    return pickLoop(crossQ, sumQ, spreadQ, from, to, picked, count, n, sr, am, zeroBeats);
}

} // namespace vortanex::blockkernels::avx2
#endif
