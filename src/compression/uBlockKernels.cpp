#include "uBlockKernels.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "uQuantisation.h"

#include "../model/uClassification.h"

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

void TDomainRows::fillMapped(std::size_t j, const TMatrix<std::int16_t>& picture, std::size_t x, std::size_t y,
                             std::uint8_t isometry) {
    if ((isometry & 7) == 0) return fill(j, picture, x, y);
    std::int16_t* out = samples.data() + j * count;
    std::int64_t sum = 0, sumSq = 0;
    // isometrySample is affine in (i, k): walk the picture with its two steps.
    const TIsometryMap& map = IsometryMaps[isometry & 7];
    const auto inner = static_cast<std::ptrdiff_t>(picture.inner());
    const auto last = static_cast<std::ptrdiff_t>(side) - 1;
    const std::ptrdiff_t stepI = map.ui * inner + map.vi, stepK = map.uj * inner + map.vj;
    const std::int16_t* corner = picture[x + static_cast<std::size_t>(map.uc * last)] + y + map.vc * last;
    for (std::size_t i = 0; i < side; ++i) {
        const std::int16_t* in = corner + static_cast<std::ptrdiff_t>(i) * stepI;
        for (std::size_t k = 0; k < side; ++k) {
            const std::int16_t sample = in[static_cast<std::ptrdiff_t>(k) * stepK];
            out[i * side + k] = sample;
            sum += sample;
            sumSq += std::int64_t{sample} * sample;
        }
    }
    sumQ[j] = static_cast<double>(sum);
    spreadQ[j] = static_cast<double>(static_cast<std::int64_t>(count) * sumSq - sum * sum);
}

void TDomainRows::buildLanes() {
    lanes.clear();
    pairs = (count + 1) / 2;
    if (count == 0 || count > ChunkProducts) return;
    const std::size_t blocks = sumQ.size();
    const std::size_t groups = (blocks + LaneGroup - 1) / LaneGroup;
    lanes.assign(groups * pairs * 2 * LaneGroup, 0);
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::int16_t* in = row(b);
        std::int16_t* out = lanes.data() + (b / LaneGroup) * pairs * 2 * LaneGroup + 2 * (b % LaneGroup);
        for (std::size_t k = 0; k < count; ++k) out[(k / 2) * 2 * LaneGroup + k % 2] = in[k];
    }
}

void rangePairs(const std::int16_t* range, std::size_t count, std::vector<std::int32_t>& out) {
    out.resize((count + 1) / 2);
    if constexpr (std::endian::native == std::endian::little) {
        // Two int16 in memory order are the pair, first sample in the low half.
        if (!out.empty()) out.back() = 0;
        std::memcpy(out.data(), range, count * sizeof(std::int16_t));
        return;
    }
    std::fill(out.begin(), out.end(), 0);
    for (std::size_t k = 0; k < count; ++k) {
        const auto bits = static_cast<std::uint32_t>(static_cast<std::uint16_t>(range[k]));
        out[k / 2] = static_cast<std::int32_t>(static_cast<std::uint32_t>(out[k / 2]) | (bits << (16 * (k % 2))));
    }
}

namespace {

constexpr std::size_t LaneGroup = TDomainRows::LaneGroup;

void dotLanesPlain(const std::int32_t* pairs, const std::int16_t* lanes, std::size_t pairCount, std::size_t groups,
                   double* out) {
    for (std::size_t g = 0; g < groups; ++g) {
        const std::int16_t* group = lanes + g * pairCount * 2 * LaneGroup;
        std::int32_t acc[LaneGroup] = {};
        for (std::size_t p = 0; p < pairCount; ++p) {
            const auto lo = static_cast<std::int16_t>(static_cast<std::uint32_t>(pairs[p]) & 0xFFFF);
            const auto hi = static_cast<std::int16_t>(static_cast<std::uint32_t>(pairs[p]) >> 16);
            const std::int16_t* d = group + p * 2 * LaneGroup;
            for (std::size_t l = 0; l < LaneGroup; ++l) acc[l] += d[2 * l] * lo + d[2 * l + 1] * hi;
        }
        for (std::size_t l = 0; l < LaneGroup; ++l) out[g * LaneGroup + l] = acc[l];
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Eight int32 sums as doubles.
__attribute__((target("avx2"))) inline void storeSums(double* o, __m256i acc) {
    _mm256_storeu_pd(o, _mm256_cvtepi32_pd(_mm256_castsi256_si128(acc)));
    _mm256_storeu_pd(o + 4, _mm256_cvtepi32_pd(_mm256_extracti128_si256(acc, 1)));
}

// Two groups at a time, each group as two halves: four independent sums in flight.
__attribute__((target("avx2"))) void dotLanesAvx2(const std::int32_t* pairs, const std::int16_t* lanes,
                                                  std::size_t pairCount, std::size_t groups, double* out) {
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

// GCC 12's AVX-512 headers start some conversions from an undefined vector, which its
// flow analysis reports as maybe uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Sixteen int32 sums as doubles.
__attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw"))) inline void storeSums(double* o, __m512i acc) {
    _mm512_storeu_pd(o, _mm512_cvtepi32_pd(_mm512_castsi512_si256(acc)));
    _mm512_storeu_pd(o + 8, _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(acc, 1)));
}

// Pair p of a range with pair p of the sixteen blocks of a group.
__attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw"))) inline __m512i
laneTerm(const std::int32_t* pairs, const std::int16_t* group, std::size_t p) {
    return _mm512_madd_epi16(_mm512_set1_epi32(pairs[p]), _mm512_loadu_si512(group + p * 2 * LaneGroup));
}

// Four groups at a time: four independent sums in flight.
__attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw"))) void
dotLanesAvx512(const std::int32_t* pairs, const std::int16_t* lanes, std::size_t pairCount, std::size_t groups,
               double* out) {
    const std::size_t stride = pairCount * 2 * LaneGroup;
    std::size_t g = 0;
    for (; g + 4 <= groups; g += 4) {
        const std::int16_t* base = lanes + g * stride;
        __m512i s0 = _mm512_setzero_si512(), s1 = s0, s2 = s0, s3 = s0;
        for (std::size_t p = 0; p < pairCount; ++p) {
            const __m512i r = _mm512_set1_epi32(pairs[p]);
            const std::int16_t* d = base + p * 2 * LaneGroup;
            s0 = _mm512_add_epi32(s0, _mm512_madd_epi16(r, _mm512_loadu_si512(d)));
            s1 = _mm512_add_epi32(s1, _mm512_madd_epi16(r, _mm512_loadu_si512(d + stride)));
            s2 = _mm512_add_epi32(s2, _mm512_madd_epi16(r, _mm512_loadu_si512(d + 2 * stride)));
            s3 = _mm512_add_epi32(s3, _mm512_madd_epi16(r, _mm512_loadu_si512(d + 3 * stride)));
        }
        double* o = out + g * LaneGroup;
        storeSums(o, s0);
        storeSums(o + LaneGroup, s1);
        storeSums(o + 2 * LaneGroup, s2);
        storeSums(o + 3 * LaneGroup, s3);
    }
    // The last groups one by one, each over four interleaved sums of its pairs.
    for (; g < groups; ++g) {
        const std::int16_t* base = lanes + g * stride;
        __m512i s0 = _mm512_setzero_si512(), s1 = s0, s2 = s0, s3 = s0;
        std::size_t p = 0;
        for (; p + 4 <= pairCount; p += 4) {
            s0 = _mm512_add_epi32(s0, laneTerm(pairs, base, p));
            s1 = _mm512_add_epi32(s1, laneTerm(pairs, base, p + 1));
            s2 = _mm512_add_epi32(s2, laneTerm(pairs, base, p + 2));
            s3 = _mm512_add_epi32(s3, laneTerm(pairs, base, p + 3));
        }
        for (; p < pairCount; ++p) s0 = _mm512_add_epi32(s0, laneTerm(pairs, base, p));
        storeSums(out + g * LaneGroup, _mm512_add_epi32(_mm512_add_epi32(s0, s1), _mm512_add_epi32(s2, s3)));
    }
}
#pragma GCC diagnostic pop
#endif

} // namespace

void dotQuarterLanes(const std::int32_t* pairs, const TDomainRows& rows, std::size_t firstGroup, std::size_t groups,
                     double* out) {
    const std::int16_t* lanes = rows.lanes.data() + firstGroup * rows.pairs * 2 * LaneGroup;
#if defined(__x86_64__) && defined(__GNUC__)
    if (cpuHasAvx512()) return dotLanesAvx512(pairs, lanes, rows.pairs, groups, out);
    if (cpuHasAvx2()) return dotLanesAvx2(pairs, lanes, rows.pairs, groups, out);
#endif
    dotLanesPlain(pairs, lanes, rows.pairs, groups, out);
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

// GCC 12's AVX-512 headers start some conversions from an undefined vector, which its
// flow analysis reports as maybe uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// if (v < low) v = low; if (v > high) v = high;
__attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw"))) inline __m512d clamp(__m512d v, __m512d low,
                                                                                   __m512d high) {
    v = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(v, low, _CMP_LT_OQ), v, low);
    return _mm512_mask_blend_pd(_mm512_cmp_pd_mask(v, high, _CMP_GT_OQ), v, high);
}

// roundHalfEven for values 0..2^51, lane by lane: (v + 2^52) - 2^52.
__attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw"))) inline __m512d roundSmall(__m512d v) {
    const __m512d shift = _mm512_set1_pd(RoundingShift);
    return _mm512_sub_pd(_mm512_add_pd(v, shift), shift);
}

// The matcher's contrast code of num / den (a contrast of 0 where den is 0): the least-
// squares contrast s as (s + 1) / 2 * 32 + 0.5, clamped to 0..31 and rounded. Halving and
// dividing by 32 are exact as products with 0.5 and 1 / 32.
__attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw"))) inline __m512d contrastCode(__m512d num,
                                                                                          __m512d den) {
    const __m512d vzero = _mm512_setzero_pd(), vone = _mm512_set1_pd(1.0), half = _mm512_set1_pd(0.5);
    const __mmask8 steep = _mm512_cmp_pd_mask(den, vzero, _CMP_NEQ_UQ);
    const __m512d s = _mm512_maskz_div_pd(steep, num, _mm512_mask_blend_pd(steep, vone, den));
    const __m512d q = _mm512_add_pd(_mm512_mul_pd(_mm512_mul_pd(_mm512_add_pd(s, vone), half), _mm512_set1_pd(32.0)), half);
    return roundSmall(clamp(q, vzero, _mm512_set1_pd(31.0)));
}

// The contrast s' of a code: code / 32 * 2 - 1.
__attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw"))) inline __m512d contrastOf(__m512d code) {
    return _mm512_sub_pd(_mm512_mul_pd(_mm512_mul_pd(code, _mm512_set1_pd(1.0 / 32.0)), _mm512_set1_pd(2.0)),
                         _mm512_set1_pd(1.0));
}

// The screen's constants, eight lanes wide.
struct TScreenLanes {
    __m512d n, sr, am;
    __mmask8 zeroWins;
};

// The full screen of eight trials with offsets c = N crossQ - sumQ Sr and spreads b: the
// lanes that may win. The same operations as screenOne, lane by lane.
__attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw"))) inline __mmask8
fullScreen(const TScreenLanes& v, __m512d c, __m512d b) {
    const __m512d vzero = _mm512_setzero_pd(), sixteenth = _mm512_set1_pd(0.0625);
    // The matcher's numerator and denominator are c / 4 and b / 16.
    const __m512d code = contrastCode(_mm512_mul_pd(c, _mm512_set1_pd(0.25)), _mm512_mul_pd(b, sixteenth));
    const __m512d sq = contrastOf(code);
    const __m512d gap = _mm512_sub_pd(_mm512_mul_pd(b, sq), _mm512_mul_pd(_mm512_set1_pd(4.0), c));
    const __m512d excess = _mm512_add_pd(_mm512_sub_pd(_mm512_mul_pd(v.am, b), _mm512_mul_pd(c, c)),
                                         _mm512_mul_pd(_mm512_mul_pd(gap, gap), sixteenth));
    const __mmask8 mayBeat = _mm512_cmp_pd_mask(excess, vzero, _CMP_LE_OQ);
    const __mmask8 zeroScale = _mm512_cmp_pd_mask(code, _mm512_set1_pd(16.0), _CMP_EQ_OQ);
    return static_cast<__mmask8>((mayBeat & ~zeroScale) | (v.zeroWins & zeroScale));
}

__attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw"))) inline TScreenLanes
screenLanes(double n, double sr, double am, double zeroBeats) {
    return {_mm512_set1_pd(n), _mm512_set1_pd(sr), _mm512_set1_pd(am), static_cast<__mmask8>(zeroBeats != 0.0 ? 0xFF : 0)};
}

__attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw"))) inline __m512d
offsetsOf(const TScreenLanes& v, __m512d crossQ, __m512d sumQ) {
    return _mm512_sub_pd(_mm512_mul_pd(v.n, crossQ), _mm512_mul_pd(sumQ, v.sr));
}

inline __mmask8 liveLanes(std::size_t left) { return static_cast<__mmask8>(left >= 8 ? 0xFF : (1u << left) - 1); }

// The screen eight trials at a time, in two passes, so that no branch depends on a
// trial: the division-free bound over a chunk of trials, the indices, offsets and
// spreads of those it passes compressed into local arrays, then the full screen over
// those only, its picks compressed into `picked`. Writes up to 8 entries past the last
// one kept (TMatchScreen::PickSlack).
__attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw"))) std::size_t
pickAvx512(const double* crossQ, const double* sumQ, const double* spreadQ, std::size_t from, std::size_t to,
           std::uint32_t* picked, double n, double sr, double am, double zeroBeats) {
    const TScreenLanes v = screenLanes(n, sr, am, zeroBeats);
    constexpr std::size_t Chunk = 256;
    alignas(64) std::uint32_t index[Chunk + 8];
    alignas(64) double offset[Chunk + 8], spread[Chunk + 8];
    const __m512d vzero = _mm512_setzero_pd();
    const __m256i step = _mm256_set1_epi32(8);
    std::size_t kept = 0;
    for (std::size_t begin = from; begin < to; begin += Chunk) {
        const std::size_t end = std::min(to, begin + Chunk);
        __m256i lane = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(begin)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        std::size_t count = 0;
        for (std::size_t j = begin; j < end; j += 8, lane = _mm256_add_epi32(lane, step)) {
            const __mmask8 live = liveLanes(end - j);
            const __m512d b = _mm512_maskz_loadu_pd(live, spreadQ + j);
            const __m512d c = offsetsOf(v, _mm512_maskz_loadu_pd(live, crossQ + j), _mm512_maskz_loadu_pd(live, sumQ + j));
            const __m512d plain = _mm512_sub_pd(_mm512_mul_pd(v.am, b), _mm512_mul_pd(c, c));
            const __mmask8 pass = _mm512_mask_cmp_pd_mask(live, plain, vzero, _CMP_LE_OQ);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(index + count), _mm256_maskz_compress_epi32(pass, lane));
            _mm512_storeu_pd(offset + count, _mm512_maskz_compress_pd(pass, c));
            _mm512_storeu_pd(spread + count, _mm512_maskz_compress_pd(pass, b));
            count += static_cast<std::size_t>(__builtin_popcount(pass));
        }
        for (std::size_t i = 0; i < count; i += 8) {
            const __mmask8 live = liveLanes(count - i);
            const auto keep = static_cast<__mmask8>(
                fullScreen(v, _mm512_maskz_loadu_pd(live, offset + i), _mm512_maskz_loadu_pd(live, spread + i)) & live);
            const __m256i idx = _mm256_maskz_loadu_epi32(live, index + i);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(picked + kept), _mm256_maskz_compress_epi32(keep, idx));
            kept += static_cast<std::size_t>(__builtin_popcount(keep));
        }
    }
    return kept;
}

// The full screen over the trials listed in picked[0 .. count), eight at a time; keeps
// those that may win, in order, in place. Writes up to 8 entries past the last one kept.
__attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw"))) std::size_t
screenListAvx512(const double* crossQ, const double* sumQ, const double* spreadQ, std::uint32_t* picked,
                 std::size_t count, double n, double sr, double am, double zeroBeats) {
    const TScreenLanes v = screenLanes(n, sr, am, zeroBeats);
    const __m512d vzero = _mm512_setzero_pd();
    std::size_t kept = 0;
    // In place: the entries written at `kept` <= i have all been read.
    for (std::size_t i = 0; i < count; i += 8) {
        const __mmask8 live = liveLanes(count - i);
        const __m256i idx = _mm256_maskz_loadu_epi32(live, picked + i);
        const __m512d c = offsetsOf(v, _mm512_mask_i32gather_pd(vzero, live, idx, crossQ, 8),
                                    _mm512_mask_i32gather_pd(vzero, live, idx, sumQ, 8));
        const __m512d b = _mm512_mask_i32gather_pd(vzero, live, idx, spreadQ, 8);
        const auto keep = static_cast<__mmask8>(fullScreen(v, c, b) & live);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(picked + kept), _mm256_maskz_compress_epi32(keep, idx));
        kept += static_cast<std::size_t>(__builtin_popcount(keep));
    }
    return kept;
}

// quantiseMatch eight trials at a time, every operation in the scalar form's order and
// without fused multiply-adds, so every lane gives its bits. Quartering is exact as a
// product with 0.25.
__attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw"))) void
quantiseMatchListAvx512(double n, double sr, double srr, const TTrialBatch& batch, const std::uint32_t* picked,
                        std::size_t count, double* error, std::uint8_t* scale, std::uint8_t* offset) {
    const __m512d vn = _mm512_set1_pd(n), vsr = _mm512_set1_pd(sr), vsrr = _mm512_set1_pd(srr);
    const __m512d vzero = _mm512_setzero_pd(), vone = _mm512_set1_pd(1.0), two = _mm512_set1_pd(2.0);
    const __m512d half = _mm512_set1_pd(0.5), quarter = _mm512_set1_pd(0.25), gray = _mm512_set1_pd(GrayMax);
    for (std::size_t k = 0; k < count; k += 8) {
        const __mmask8 live = liveLanes(count - k);
        const __m256i idx = _mm256_maskz_loadu_epi32(live, picked + k);
        const __m512d srd = _mm512_mul_pd(_mm512_mask_i32gather_pd(vzero, live, idx, batch.crossQ, 8), quarter);
        const __m512d sd = _mm512_mask_i32gather_pd(vzero, live, idx, batch.sum, 8);
        const __m512d sdd = _mm512_mask_i32gather_pd(vzero, live, idx, batch.sumSq, 8);
        // Contrast: least squares, quantised to 5 bits.
        const __m512d den = _mm512_sub_pd(_mm512_mul_pd(vn, sdd), _mm512_mul_pd(sd, sd));
        const __m512d num = _mm512_sub_pd(_mm512_mul_pd(vn, srd), _mm512_mul_pd(sd, vsr));
        const __m512d code = contrastCode(num, den);
        const __m512d sq = contrastOf(code);
        // Offset for that contrast, quantised to 8 bits in steps of (|s'| + 1).
        const __mmask8 positive = _mm512_cmp_pd_mask(sq, vzero, _CMP_GT_OQ);
        const __mmask8 nonzero = _mm512_cmp_pd_mask(sq, vzero, _CMP_NEQ_UQ);
        __m512d o = _mm512_div_pd(_mm512_sub_pd(vsr, _mm512_mul_pd(sq, sd)), vn);
        o = _mm512_mask_add_pd(o, positive, o, _mm512_mul_pd(sq, gray));
        const __m512d step = _mm512_mul_pd(_mm512_add_pd(_mm512_abs_pd(sq), vone), gray);
        const __m512d q =
            _mm512_mask_blend_pd(nonzero, o, _mm512_add_pd(_mm512_mul_pd(_mm512_div_pd(o, step), gray), half));
        const __m512d offsetCode = roundSmall(clamp(q, vzero, gray));
        __m512d oq = _mm512_mask_blend_pd(nonzero, offsetCode, _mm512_mul_pd(step, _mm512_div_pd(offsetCode, gray)));
        oq = _mm512_mask_sub_pd(oq, positive, oq, _mm512_mul_pd(sq, gray));
        // (sq (sq sdd - 2 srd + 2 oq sd) + srr + oq (n oq - 2 sr)) / n
        const __m512d inner = _mm512_add_pd(_mm512_sub_pd(_mm512_mul_pd(sq, sdd), _mm512_mul_pd(two, srd)),
                                            _mm512_mul_pd(_mm512_mul_pd(two, oq), sd));
        const __m512d tail = _mm512_mul_pd(oq, _mm512_sub_pd(_mm512_mul_pd(vn, oq), _mm512_mul_pd(two, vsr)));
        const __m512d e = _mm512_div_pd(_mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(sq, inner), vsrr), tail), vn);
        _mm512_mask_storeu_pd(error + k, live, e);
        _mm_mask_storeu_epi8(scale + k, live, _mm256_cvtepi32_epi8(_mm512_cvtpd_epi32(code)));
        _mm_mask_storeu_epi8(offset + k, live, _mm256_cvtepi32_epi8(_mm512_cvtpd_epi32(offsetCode)));
    }
}
#pragma GCC diagnostic pop
#endif

} // namespace

void quantiseMatchList(double n, double sr, double srr, const TTrialBatch& batch, const std::uint32_t* picked,
                       std::size_t count, double* error, std::uint8_t* scale, std::uint8_t* offset) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (cpuHasAvx512()) return quantiseMatchListAvx512(n, sr, srr, batch, picked, count, error, scale, offset);
#endif
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t j = picked[k];
        quantiseMatch(n, sr, srr, batch.sum[j], batch.sumSq[j], batch.crossQ[j] / 4.0, scale[k], offset[k], error[k]);
    }
}

std::size_t TMatchScreen::pickAgain(const double* crossQ, const double* sumQ, const double* spreadQ,
                                    std::uint32_t* picked, std::size_t count) const {
    if (!m_Exact) return count;
    const double zeroBeats = m_ZeroScaleBeats ? 1.0 : 0.0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (cpuHasAvx512())
        return screenListAvx512(crossQ, sumQ, spreadQ, picked, count, m_Count, m_Sr, m_SpreadMinusBest, zeroBeats);
#endif
    std::size_t kept = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t j = picked[k];
        if (screenOne(crossQ[j], sumQ[j], spreadQ[j], m_Count, m_Sr, m_SpreadMinusBest, zeroBeats) != 0.0)
            picked[kept++] = j;
    }
    return kept;
}

std::size_t TMatchScreen::pick(const double* crossQ, const double* sumQ, const double* spreadQ, std::size_t from,
                               std::size_t to, std::uint32_t* picked) const {
    std::size_t count = 0;
    if (!m_Exact) {
        for (std::size_t j = from; j < to; ++j) picked[count++] = static_cast<std::uint32_t>(j);
        return count;
    }
    const double zeroBeats = m_ZeroScaleBeats ? 1.0 : 0.0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (cpuHasAvx512())
        return pickAvx512(crossQ, sumQ, spreadQ, from, to, picked, m_Count, m_Sr, m_SpreadMinusBest, zeroBeats);
    if (cpuHasAvx2())
        count = pickAvx2(crossQ, sumQ, spreadQ, from, to, picked, count, m_Count, m_Sr, m_SpreadMinusBest, zeroBeats);
#endif
    for (std::size_t j = from; j < to; ++j)
        if (screenOne(crossQ[j], sumQ[j], spreadQ[j], m_Count, m_Sr, m_SpreadMinusBest, zeroBeats) != 0.0)
            picked[count++] = static_cast<std::uint32_t>(j);
    return count;
}

} // namespace vortanex
