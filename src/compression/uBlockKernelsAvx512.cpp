// The block kernels for AVX-512 F, VL, DQ and BW (this file is built with those flags,
// see CMakeLists.txt): the lane dots sixteen blocks wide, and the screen and the matcher
// eight trials at a time. The kernels this set has no version of are the AVX2 ones.
#include "uBlockKernelsIsa.h"

#if VORTANEX_X86_KERNELS
#include <immintrin.h>

#include "image/uConsts.h"
#include "image/uNumeric.h"

namespace vortanex::blockkernels::avx512 {

namespace {

constexpr std::size_t LaneGroup = TDomainRows::LaneGroup;

} // namespace

// GCC 12's AVX-512 headers start some conversions from an undefined vector, which its
// flow analysis reports as maybe uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Sixteen int32 sums as doubles.
static inline void storeSums(double* o, __m512i acc) {
    _mm512_storeu_pd(o, _mm512_cvtepi32_pd(_mm512_castsi512_si256(acc)));
    _mm512_storeu_pd(o + 8, _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(acc, 1)));
}

// Pair p of a range with pair p of the sixteen blocks of a group.
static inline __m512i laneTerm(const std::int32_t* pairs, const std::int16_t* group, std::size_t p) {
    return _mm512_madd_epi16(_mm512_set1_epi32(pairs[p]), _mm512_loadu_si512(group + p * 2 * LaneGroup));
}

// Four groups at a time: four independent sums in flight.
void dotLanes(const std::int32_t* pairs, const std::int16_t* lanes, std::size_t pairCount, std::size_t groups,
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

// if (v < low) v = low; if (v > high) v = high;
inline __m512d clamp(__m512d v, __m512d low, __m512d high) {
    v = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(v, low, _CMP_LT_OQ), v, low);
    return _mm512_mask_blend_pd(_mm512_cmp_pd_mask(v, high, _CMP_GT_OQ), v, high);
}

// roundHalfEven for values 0..2^51, lane by lane: (v + 2^52) - 2^52.
inline __m512d roundSmall(__m512d v) {
    const __m512d shift = _mm512_set1_pd(RoundingShift);
    return _mm512_sub_pd(_mm512_add_pd(v, shift), shift);
}

// The matcher's contrast code of num / den (a contrast of 0 where den is 0): the least-
// squares contrast s as (s + 1) / 2 * 32 + 0.5, clamped to 0..31 and rounded. Halving and
// dividing by 32 are exact as products with 0.5 and 1 / 32.
inline __m512d contrastCode(__m512d num, __m512d den) {
    const __m512d vzero = _mm512_setzero_pd(), vone = _mm512_set1_pd(1.0), half = _mm512_set1_pd(0.5);
    const __mmask8 steep = _mm512_cmp_pd_mask(den, vzero, _CMP_NEQ_UQ);
    const __m512d s = _mm512_maskz_div_pd(steep, num, _mm512_mask_blend_pd(steep, vone, den));
    const __m512d q =
        _mm512_add_pd(_mm512_mul_pd(_mm512_mul_pd(_mm512_add_pd(s, vone), half), _mm512_set1_pd(32.0)), half);
    return roundSmall(clamp(q, vzero, _mm512_set1_pd(31.0)));
}

// The contrast s' of a code: code / 32 * 2 - 1.
inline __m512d contrastOf(__m512d code) {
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
inline __mmask8 fullScreen(const TScreenLanes& v, __m512d c, __m512d b) {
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

inline TScreenLanes screenLanes(double n, double sr, double am, double zeroBeats) {
    return {_mm512_set1_pd(n), _mm512_set1_pd(sr), _mm512_set1_pd(am),
            static_cast<__mmask8>(zeroBeats != 0.0 ? 0xFF : 0)};
}

inline __m512d offsetsOf(const TScreenLanes& v, __m512d crossQ, __m512d sumQ) {
    return _mm512_sub_pd(_mm512_mul_pd(v.n, crossQ), _mm512_mul_pd(sumQ, v.sr));
}

inline __mmask8 liveLanes(std::size_t left) { return static_cast<__mmask8>(left >= 8 ? 0xFF : (1u << left) - 1); }

// The screen eight trials at a time, in two passes, so that no branch depends on a
// trial: the division-free bound over a chunk of trials, the indices, offsets and
// spreads of those it passes compressed into local arrays, then the full screen over
// those only, its picks compressed into `picked`. Writes up to 8 entries past the last
// one kept (TMatchScreen::PickSlack).
std::size_t pickAvx512(const double* crossQ, const double* sumQ, const double* spreadQ, std::size_t from,
                       std::size_t to, std::uint32_t* picked, double n, double sr, double am, double zeroBeats) {
    const TScreenLanes v = screenLanes(n, sr, am, zeroBeats);
    constexpr std::size_t Chunk = 256;
    alignas(64) std::uint32_t index[Chunk + 8];
    alignas(64) double offset[Chunk + 8], spread[Chunk + 8];
    const __m512d vzero = _mm512_setzero_pd();
    const __m256i step = _mm256_set1_epi32(8);
    std::size_t kept = 0;
    for (std::size_t begin = from; begin < to; begin += Chunk) {
        const std::size_t end = to - begin < Chunk ? to : begin + Chunk;
        __m256i lane =
            _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(begin)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        std::size_t count = 0;
        for (std::size_t j = begin; j < end; j += 8, lane = _mm256_add_epi32(lane, step)) {
            const __mmask8 live = liveLanes(end - j);
            const __m512d b = _mm512_maskz_loadu_pd(live, spreadQ + j);
            const __m512d c =
                offsetsOf(v, _mm512_maskz_loadu_pd(live, crossQ + j), _mm512_maskz_loadu_pd(live, sumQ + j));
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
std::size_t screenListAvx512(const double* crossQ, const double* sumQ, const double* spreadQ, std::uint32_t* picked,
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
void quantiseMatchListAvx512(double n, double sr, double srr, const TTrialBatch& batch, const std::uint32_t* picked,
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

std::size_t pick(const double* crossQ, const double* sumQ, const double* spreadQ, std::size_t from, std::size_t to,
                 std::uint32_t* picked, double n, double sr, double am, double zeroBeats) {
    return pickAvx512(crossQ, sumQ, spreadQ, from, to, picked, n, sr, am, zeroBeats);
}

std::size_t screenList(const double* crossQ, const double* sumQ, const double* spreadQ, std::uint32_t* picked,
                       std::size_t count, double n, double sr, double am, double zeroBeats) {
    return screenListAvx512(crossQ, sumQ, spreadQ, picked, count, n, sr, am, zeroBeats);
}

void quantiseMatchList(double n, double sr, double srr, const TTrialBatch& batch, const std::uint32_t* picked,
                       std::size_t count, double* error, std::uint8_t* scale, std::uint8_t* offset) {
    quantiseMatchListAvx512(n, sr, srr, batch, picked, count, error, scale, offset);
}

} // namespace vortanex::blockkernels::avx512
#endif
