#include "uBlockKernels.h"

#include <algorithm>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "uQuantisation.h"

#include "../image/uSimd.h"

namespace vortanex {

namespace {

// An int32 lane holds 8192 products of 255 * 1020 (below 2^31); longer sums go by chunks.
constexpr std::size_t ChunkProducts = 8192;

template <std::size_t Count>
inline double dotFixed(const std::int16_t* a, const std::int16_t* b) {
    std::int32_t s = 0;
    for (std::size_t k = 0; k < Count; ++k) s += static_cast<std::int32_t>(a[k]) * b[k];
    return s;
}

inline double dotAny(const std::int16_t* a, const std::int16_t* b, std::size_t count) {
    std::int64_t total = 0;
    for (std::size_t k0 = 0; k0 < count; k0 += ChunkProducts) {
        const std::size_t end = std::min(count, k0 + ChunkProducts);
        std::int32_t s = 0;
        for (std::size_t k = k0; k < end; ++k) s += static_cast<std::int32_t>(a[k]) * b[k];
        total += s;
    }
    return static_cast<double>(total);
}

} // namespace

void buildQuarterPictures(const TExtPixelsArray& subPixels, TQuarterPictures& out) {
    for (std::size_t p = 0; p < 4; ++p) {
        const TExtPixels& sub = subPixels[p];
        TMatrix<std::int16_t>& q = out[p];
        q = TMatrix<std::int16_t>(sub.outer(), sub.inner());
        const std::size_t size = sub.outer() * sub.inner();
        for (std::size_t k = 0; k < size; ++k) q.data()[k] = static_cast<std::int16_t>(sub.data()[k] * 4.0);
    }
}

VORTANEX_KERNEL
double dotQuarter(const std::int16_t* a, const std::int16_t* b, std::size_t count) {
    return count == 16 ? dotFixed<16>(a, b) : dotAny(a, b, count);
}

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

// Blocks whose sample count is a multiple of 16 (range sides 4, 8, 16, ...) four at a
// time: pmaddwd over each block's samples, then one horizontal reduction for all four
// blocks instead of one each. Counts up to 8192 keep every int32 lane below 2^31.
// aOf(j) and bOf(j) give the two sample rows of trial j.
template <typename A, typename B>
__attribute__((target("avx2"))) std::size_t dotAvx2(A aOf, B bOf, std::size_t count, std::size_t m, double* out) {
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

} // namespace
#endif

namespace {

template <typename A, typename B>
void dotBatch(A aOf, B bOf, std::size_t count, std::size_t m, double* out) {
    std::size_t j = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (cpuHasAvx2() && count % 16 == 0 && count <= ChunkProducts) j = dotAvx2(aOf, bOf, count, m, out);
#endif
    for (; j < m; ++j) out[j] = dotQuarter(aOf(j), bOf(j), count);
}

} // namespace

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

void TDomainRows::resize(std::size_t blocks, std::size_t n) {
    side = n;
    count = n * n;
    samples.assign(blocks * count, 0);
    sumQ.assign(blocks, 0.0);
    spreadQ.assign(blocks, 0.0);
    orientation.assign(blocks, 0);
    sum.assign(blocks, 0.0);
    sumSq.assign(blocks, 0.0);
}

void TDomainRows::fill(std::size_t j, const TMatrix<std::int16_t>& picture, std::size_t x, std::size_t y) {
    std::int16_t* out = samples.data() + j * count;
    std::int64_t sum = 0, sumSq = 0;
    for (std::size_t i = 0; i < side; ++i) {
        const std::int16_t* column = picture[x + i] + y;
        for (std::size_t k = 0; k < side; ++k) {
            const std::int64_t v = column[k];
            out[i * side + k] = column[k];
            sum += v;
            sumSq += v * v;
        }
    }
    sumQ[j] = static_cast<double>(sum);
    spreadQ[j] = static_cast<double>(static_cast<std::int64_t>(count) * sumSq - sum * sum);
}

void rangeRow(const TPixels& pixels, const TBlock& range, std::int16_t* out) {
    const std::size_t n = range.m_Size;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* column = pixels[range.m_X + i] + range.m_Y;
        for (std::size_t k = 0; k < n; ++k) out[i * n + k] = column[k];
    }
}

TMatchScreen::TMatchScreen(double count, double sr, double srr, bool exact)
    : m_Count(count), m_Sr(sr), m_Spread(count * srr - sr * sr), m_Exact(exact) {
    std::uint8_t scaleCode = 0, offsetCode = 0;
    // Zero domain sums give the contrast code 16 path of the matcher: the same formula
    // and the same bits as every trial whose contrast is exactly 0.
    quantiseMatch(count, sr, srr, 0.0, 0.0, 0.0, scaleCode, offsetCode, m_ZeroScaleError);
}

void TMatchScreen::setBest(double best) {
    // Slack for the rounding of the matcher's error formula (its terms stay below 2^21
    // times N, so its absolute error is below 1e-8) and of the bound itself.
    const double slack = 1e-6 + best * 1e-9;
    m_SpreadMinusBest = m_Spread - m_Count * m_Count * (best + slack);
    m_ZeroScaleBeats = m_ZeroScaleError < best;
}

namespace {

// One trial of the screen; the vector form below does the same operations lane by lane.
inline double screenOne(double crossQ, double sumQ, double b, double n, double sr, double am, double zeroBeats) {
    const double c = n * crossQ - sumQ * sr; // exact: every term is an integer below 2^53
    // The matcher's contrast and scale code, from the same exact operands by the same
    // operations: its numerator and denominator are c / 4 and b / 16.
    const double num = c * 0.25, den = b * 0.0625;
    const double s = den == 0.0 ? 0.0 : num / den;
    double q = (s + 1.0) / 2.0 * 32.0 + 0.5;
    if (q < 0) q = 0;
    if (q > 31) q = 31;
    const double code = roundHalfEvenSmall(q);
    if (code == 16.0) return zeroBeats;
    const double sq = code / 32.0 * 2.0 - 1.0;
    // N^2 B times the least error with contrast sq, minus N^2 B (best + slack):
    // (B sq - 4 C)^2 / 16 = B^2 (sq - s*)^2 / 16 is what the quantised contrast adds.
    const double gap = b * sq - 4.0 * c;
    const double excess = am * b - c * c + gap * gap * 0.0625;
    return excess <= 0.0 ? 1.0 : 0.0;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The screen four trials at a time (the vectoriser leaves this loop scalar: its selects
// read as branches); appends the trials that may win to `picked`, returns the new end.
__attribute__((target("avx2"))) std::size_t pickAvx2(const double* crossQ, const double* sumQ, const double* spreadQ,
                                                     std::size_t& from, std::size_t to, std::uint32_t* picked,
                                                     std::size_t count, double n, double sr, double am,
                                                     double zeroBeats) {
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
#endif

} // namespace

std::size_t TMatchScreen::pick(const double* crossQ, const double* sumQ, const double* spreadQ, std::size_t from,
                               std::size_t to, std::uint32_t* picked) const {
    std::size_t count = 0;
    if (!m_Exact) {
        for (std::size_t j = from; j < to; ++j) picked[count++] = static_cast<std::uint32_t>(j);
        return count;
    }
    const double zeroBeats = m_ZeroScaleBeats ? 1.0 : 0.0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (cpuHasAvx2())
        count = pickAvx2(crossQ, sumQ, spreadQ, from, to, picked, count, m_Count, m_Sr, m_SpreadMinusBest, zeroBeats);
#endif
    for (std::size_t j = from; j < to; ++j)
        if (screenOne(crossQ[j], sumQ[j], spreadQ[j], m_Count, m_Sr, m_SpreadMinusBest, zeroBeats) != 0.0)
            picked[count++] = static_cast<std::uint32_t>(j);
    return count;
}

} // namespace vortanex
