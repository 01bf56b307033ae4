// The RD search kernels for AVX-512 (F, VL, DQ, BW; this file gets its flags in
// CMakeLists.txt). Each step is the plain loop's, in its order, eight doubles or sixteen
// int32 at a time; std::max(a, b) is max_pd(b, a) and std::min(a, b) is min_pd(b, a), so
// even equal operands give the plain loop's bits.
#include "uRDKernels.h"

#if VORTANEX_X86_KERNELS
#include <immintrin.h>

#include <cmath>

#include "uRDKernelLoops.h"

// GCC 12's intrinsics start the masked and converting forms from an undefined register, which its
// flow analysis reports as maybe uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

namespace vortanex::rdkernels::avx512 {

namespace {

constexpr std::size_t Lanes = TRDKernels::Lanes;
// Rounding modes for roundscale. The upper four bits of the immediate are zero, which keeps no
// fraction bits and so rounds to whole numbers.
constexpr int Floor = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
constexpr int Ceil = _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC;
constexpr int Nearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;

// The mask of the lanes still in range: 3 left gives 0b111, 8 or more gives all eight. The test
// comes first because shifting a 32-bit value by 32 or more is undefined.
inline __mmask8 tail8(std::size_t left) {
    return left >= 8 ? __mmask8{0xFF} : static_cast<__mmask8>((1u << left) - 1u);
}
inline __m512d absolute(__m512d x) { return _mm512_abs_pd(x); }

} // namespace

// The domain floors, eight domains per step, with the formula written out instead of calling the
// bound functions. Keep the order of products and sums: regrouping them, or fusing a product with
// a sum, changes the rounding and may change a result bit.
void domainFloors(const TRDQuadrants& range, double rc, const TRDDomainShapes& shapes, std::size_t count, double barN,
                  std::uint8_t* alive) {
    const __m512d rh = _mm512_set1_pd(range.h), rv = _mm512_set1_pd(range.v), rg = _mm512_set1_pd(range.g);
    const __m512d rr = _mm512_set1_pd(range.rootRest), rcv = _mm512_set1_pd(rc), bar = _mm512_set1_pd(barN);
    // The factor lifts the ceiling by a relative 2^-40, against roundings of about 2^-53 per
    // operation.
    const __m512d up = _mm512_set1_pd(1.0 + 0x1p-40), zero = _mm512_setzero_pd(), sixteen = _mm512_set1_pd(16.0);
    const __m512d one = _mm512_set1_pd(1.0), sixteenth = _mm512_set1_pd(1.0 / 16.0), half = _mm512_set1_pd(0.5);
    const __m128i ones = _mm_set1_epi8(1);
    for (std::size_t b = 0; b < count; b += 8) {
        const __mmask8 m = tail8(count - b);
        // Masked loads do not touch memory past the count; the unused lanes read as 0 and their
        // results are dropped by the masked store.
        const __m512d dh = _mm512_maskz_loadu_pd(m, shapes.h + b), dv = _mm512_maskz_loadu_pd(m, shapes.v + b);
        const __m512d dg = _mm512_maskz_loadu_pd(m, shapes.g + b), dr = _mm512_maskz_loadu_pd(m, shapes.rootRest + b);
        const __m512d dc = _mm512_maskz_loadu_pd(m, shapes.dc16 + b);
        const __m512d gs = _mm512_maskz_loadu_pd(m, shapes.gridScale + b);
        const __m512d straight = _mm512_add_pd(_mm512_mul_pd(rh, dh), _mm512_mul_pd(rv, dv));
        // The domain's h and v may pair with the range's either way round, so the larger of the
        // two sums goes into the ceiling.
        const __m512d swapped = _mm512_add_pd(_mm512_mul_pd(rh, dv), _mm512_mul_pd(rv, dh));
        __m512d ceiling = _mm512_add_pd(_mm512_max_pd(swapped, straight), _mm512_mul_pd(rg, dg));
        ceiling = _mm512_mul_pd(_mm512_add_pd(ceiling, _mm512_mul_pd(rr, dr)), up);
        // The floor is the parabola rc - a ceiling / 2 + a^2 dc16 / 16, lowest at a = 4 ceiling /
        // dc16. With gridScale = 64 / dc16, grid is that point in sixteenths.
        const __m512d grid = _mm512_mul_pd(ceiling, gs);
        // Over multiples of 1/16 the parabola is lowest at one of the two neighbours of its
        // vertex, so two points are enough. With dc16 = 640 and ceiling = 56, grid is 5.6: k0 = 5
        // gives rc - 4.84375 and k1 = 6 gives rc - 4.875, which is the floor. Both are held to
        // 0..16, so past the end they coincide at 16.
        const __m512d k0 = _mm512_min_pd(_mm512_max_pd(_mm512_roundscale_pd(grid, Floor), zero), sixteen);
        const __m512d k1 = _mm512_min_pd(sixteen, _mm512_add_pd(k0, one));
        const __m512d a0 = _mm512_mul_pd(k0, sixteenth), a1 = _mm512_mul_pd(k1, sixteenth);
        const __m512d h = _mm512_mul_pd(ceiling, half), dcq = _mm512_mul_pd(dc, sixteenth);
        const __m512d g0 =
            _mm512_add_pd(_mm512_sub_pd(rcv, _mm512_mul_pd(a0, h)), _mm512_mul_pd(_mm512_mul_pd(a0, a0), dcq));
        const __m512d g1 =
            _mm512_add_pd(_mm512_sub_pd(rcv, _mm512_mul_pd(a1, h)), _mm512_mul_pd(_mm512_mul_pd(a1, a1), dcq));
        const __mmask8 below = _mm512_cmp_pd_mask(_mm512_min_pd(g1, g0), bar, _CMP_LT_OQ);
        // Writes 1 or 0 for the lanes in range and leaves the bytes after the last domain
        // untouched.
        _mm_mask_storeu_epi8(alive + b, m, _mm_maskz_mov_epi8(below, ones));
    }
}

namespace {

// The limits of the sixteen domains of groups ga and gb (see screenLimits), one group per
// half.
[[gnu::always_inline]] inline void sixteenLimits(const TRDScreen& screen, std::size_t ga, std::size_t gb, __m512i& low,
                                                 __m512i& high) {
    // The reciprocal is taken once and multiplied in, as groupLimits does; dividing by n instead
    // could round differently.
    const __m512d inverseN = _mm512_set1_pd(1.0 / screen.n), sr = _mm512_set1_pd(screen.sr);
    const __m512d room = _mm512_set1_pd(screen.rootRoom), top = _mm512_set1_pd(Int32Top);
    const __m512d minusOne = _mm512_set1_pd(-1.0), zero = _mm512_setzero_pd(), margin = _mm512_set1_pd(LimitMargin);
    __m256i lo8[2], hi8[2];
    const std::size_t gs[2] = {ga, gb};
    for (std::size_t h = 0; h < 2; ++h) {
        const std::size_t at = gs[h] * Lanes;
        const __m512d s4 = _mm512_loadu_pd(screen.sum4 + at);
        const __m512d spread = _mm512_loadu_pd(screen.rootSpread + at);
        const __m128i living = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(screen.alive + at));
        // The test sets a bit for a nonzero alive byte, and its complement is cut to the eight
        // bytes that were loaded.
        __mmask8 dead = static_cast<__mmask8>(~_mm_test_epi8_mask(living, living) & 0xFF);
        // Not-greater-than, unordered: like !(spread > 0), this also holds for a NaN.
        __mmask8 all = _mm512_cmp_pd_mask(spread, zero, _CMP_NGT_UQ);
        // A negative room opens the screen to the flat and the other domains alike, so flatMayWin
        // matters only when the room is at least 0.
        if (screen.rootRoom < 0.0)
            all = 0xFF;
        else if (!screen.flatMayWin)
            dead = static_cast<__mmask8>(dead | all);
        // For flat domains, or a negative room, this product has no meaning as a limit; the masked
        // moves below replace what comes of it.
        const __m512d limit = _mm512_mul_pd(room, spread);
        const __m512d c = _mm512_mul_pd(sr, s4);
        __m512d hi = _mm512_mul_pd(_mm512_add_pd(c, limit), inverseN);
        // With n = 16, c = 160000 and a limit of 16000, the quotients are 11000 and 9000. The
        // margin makes high 10999 and low 9001, so sums of at least 11000 or at most 9000 are
        // kept. The exact test would drop 11000 and 9000 themselves: the margin errs towards
        // keeping.
        hi = _mm512_roundscale_pd(_mm512_sub_pd(hi, margin), Floor);
        hi = _mm512_min_pd(_mm512_max_pd(hi, minusOne), top);
        __m512d lo = _mm512_mul_pd(_mm512_sub_pd(c, limit), inverseN);
        lo = _mm512_roundscale_pd(_mm512_add_pd(lo, margin), Ceil);
        lo = _mm512_min_pd(_mm512_max_pd(lo, zero), top);
        hi = _mm512_mask_mov_pd(hi, all, minusOne);
        lo = _mm512_mask_mov_pd(lo, all, zero);
        // The dead lanes are written after the open ones and so override them, as the first branch
        // of screenLimits does: a domain that is not alive stays out even when the room is
        // negative.
        hi = _mm512_mask_mov_pd(hi, dead, top);
        lo = _mm512_mask_mov_pd(lo, dead, zero);
        // The values are whole and already clamped to the int32 range, so the conversion is exact
        // in whatever rounding mode is set.
        lo8[h] = _mm512_cvtpd_epi32(lo);
        hi8[h] = _mm512_cvtpd_epi32(hi);
    }
    low = _mm512_inserti64x4(_mm512_castsi256_si512(lo8[0]), lo8[1], 1);
    high = _mm512_inserti64x4(_mm512_castsi256_si512(hi8[0]), hi8[1], 1);
}

// The eight cross sums of groups ga (low half) and gb (high half) stored, screened, and
// their mask bytes stored.
[[gnu::always_inline]] inline void storeScreened(const __m512i (&dot)[8], std::size_t ga, std::size_t gb,
                                                 std::size_t stride, const TRDScreen& screen, std::int32_t* dots,
                                                 std::uint8_t* mask) {
    __m512i low, high;
    // The limits depend on the domain and not on the layout, so one pair of registers serves all
    // eight cross sums.
    sixteenLimits(screen, ga, gb, low, high);
    __m512i bits = _mm512_setzero_si512();
    for (std::size_t t = 0; t < 8; ++t) {
        // Row t holds layout t, and each half goes to its own group's columns, because ga and gb
        // need not be neighbours. When both are the same group, the second store repeats the
        // first.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dots + t * stride + ga * Lanes), _mm512_castsi512_si256(dot[t]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dots + t * stride + gb * Lanes),
                            _mm512_extracti64x4_epi64(dot[t], 1));
        const __mmask16 keep = _mm512_cmpgt_epi32_mask(dot[t], high) | _mm512_cmplt_epi32_mask(dot[t], low);
        // The masked OR sets bit t in the kept lanes and passes the other lanes through unchanged.
        bits = _mm512_mask_or_epi32(bits, keep, bits, _mm512_set1_epi32(1 << t));
    }
    // Bits 0 to 7 are the only ones set, so cutting each lane to its low byte loses nothing. The
    // first eight bytes belong to ga, the next eight to gb.
    const __m128i bytes = _mm512_cvtepi32_epi8(bits);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(mask + ga * Lanes), bytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(mask + gb * Lanes), _mm_unpackhi_epi64(bytes, bytes));
}

// The cross sums and screen of Pack x 2 groups: each register holds two groups side by
// side, and the layouts' pairs are broadcast once for all of them.
template <std::size_t Pack>
inline void crossScreenPack(const std::int32_t* pairs, const std::int16_t* lanes, std::size_t pairCount,
                            const std::size_t* gs, std::size_t stride, const TRDScreen& screen, std::int32_t* dots,
                            std::uint8_t* mask) {
    const std::size_t groupSize = pairCount * 2 * Lanes;
    const __m256i* d[2 * Pack];
    for (std::size_t k = 0; k < 2 * Pack; ++k) d[k] = reinterpret_cast<const __m256i*>(lanes + gs[k] * groupSize);
    // With Pack 2 the inner loop keeps 16 sums, two sample registers and one broadcast, 19 of the
    // 32 vector registers, so a larger Pack soon runs short.
    __m512i acc[Pack][8];
    for (auto& row : acc)
        for (auto& a : row) a = _mm512_setzero_si512();
    // The pairs form the outer loop here and the layouts the inner one, the reverse of the plain
    // loop. Integer addition gives the same sums in either order.
    for (std::size_t p = 0; p < pairCount; ++p) {
        __m512i v[Pack];
        for (std::size_t k = 0; k < Pack; ++k)
            v[k] = _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256(d[2 * k] + p)),
                                      _mm256_loadu_si256(d[2 * k + 1] + p), 1);
        for (std::size_t t = 0; t < 8; ++t) {
            const __m512i r = _mm512_set1_epi32(pairs[t * pairCount + p]);
            for (std::size_t k = 0; k < Pack; ++k) acc[k][t] = _mm512_add_epi32(acc[k][t], _mm512_madd_epi16(v[k], r));
        }
    }
    for (std::size_t k = 0; k < Pack; ++k) storeScreened(acc[k], gs[2 * k], gs[2 * k + 1], stride, screen, dots, mask);
}

} // namespace

// Four groups at a time, then two; a lone last group is paired with itself.
void crossScreen(const std::int32_t* pairs, const std::int16_t* lanes, std::size_t pairCount,
                 const std::uint32_t* groups, std::size_t groupCount, std::size_t stride, const TRDScreen& screen,
                 std::int32_t* dots, std::uint8_t* mask) {
    // j carries on from the first loop into the second: seven groups go as one pack of four, then
    // groups 4 and 5, then group 6 twice.
    std::size_t j = 0;
    for (; j + 4 <= groupCount; j += 4) {
        const std::size_t gs[4] = {groups[j], groups[j + 1], groups[j + 2], groups[j + 3]};
        crossScreenPack<2>(pairs, lanes, pairCount, gs, stride, screen, dots, mask);
    }
    for (; j < groupCount; j += 2) {
        // Doubling the last group keeps the read inside the list, at the cost of computing that
        // group's sums twice.
        const std::size_t gs[2] = {groups[j], j + 1 < groupCount ? groups[j + 1] : groups[j]};
        crossScreenPack<1>(pairs, lanes, pairCount, gs, stride, screen, dots, mask);
    }
}

namespace {

// Two groups side by side in one register, as crossScreen; FoldPairs 0 reads the count
// at run time, the levels' common counts unroll.
template <std::size_t FoldPairs>
void crossScreenFoldedOf(const std::int32_t* pairs, const std::int16_t* lanes, std::size_t foldPairs,
                         const std::uint32_t* groups, std::size_t groupCount, std::size_t stride,
                         const TRDScreen& screen, std::int32_t* dots, std::uint8_t* mask) {
    // For a nonzero FoldPairs this is a compile-time constant, which lets the loop over p unroll
    // completely; the argument must then equal it, as the switch in crossScreenFolded ensures.
    const std::size_t fp = FoldPairs != 0 ? FoldPairs : foldPairs;
    const std::size_t groupSize = 4 * fp * 2 * Lanes;
    for (std::size_t j = 0; j < groupCount; j += 2) {
        const std::size_t ga = groups[j], gb = j + 1 < groupCount ? groups[j + 1] : ga;
        const auto* da = reinterpret_cast<const __m256i*>(lanes + ga * groupSize);
        const auto* db = reinterpret_cast<const __m256i*>(lanes + gb * groupSize);
        __m512i products[2][4];
#pragma GCC unroll 4
        for (std::size_t c = 0; c < 4; ++c) {
            __m512i a = _mm512_setzero_si512(), b = _mm512_setzero_si512();
#pragma GCC unroll 8
            for (std::size_t p = 0; p < fp; ++p) {
                // k runs through the four components in turn, so 4 fp + k is the same component
                // and pair of layout 4.
                const std::size_t k = c * fp + p;
                const __m512i d = _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256(da + k)),
                                                     _mm256_loadu_si256(db + k), 1);
                a = _mm512_add_epi32(a, _mm512_madd_epi16(d, _mm512_set1_epi32(pairs[k])));
                b = _mm512_add_epi32(b, _mm512_madd_epi16(d, _mm512_set1_epi32(pairs[4 * fp + k])));
            }
            products[0][c] = a;
            products[1][c] = b;
        }
        __m512i images[2][4];
#pragma GCC unroll 2
        for (std::size_t base = 0; base < 2; ++base) {
            const __m512i* c = products[base];
            // Sums and differences shared by the four sign patterns, for sixteen domains at once.
            const __m512i p = _mm512_add_epi32(c[0], c[1]), m = _mm512_sub_epi32(c[0], c[1]);
            const __m512i q = _mm512_add_epi32(c[2], c[3]), w = _mm512_sub_epi32(c[2], c[3]);
            images[base][0] = _mm512_add_epi32(p, q);
            images[base][1] = _mm512_add_epi32(m, w);
            images[base][2] = _mm512_sub_epi32(p, q);
            images[base][3] = _mm512_sub_epi32(m, w);
        }
        __m512i dot[8];
#pragma GCC unroll 8
        for (std::size_t t = 0; t < 8; ++t)
            dot[t] = _mm512_srai_epi32(images[RDFolding.base[t]][RDFolding.image[t]], 2);
        // The dots are already divided by four here, so the limits apply to them as they do to
        // unfolded cross sums.
        storeScreened(dot, ga, gb, stride, screen, dots, mask);
    }
}

} // namespace

void crossScreenFolded(const std::int32_t* pairs, const std::int16_t* lanes, std::size_t foldPairs,
                       const std::uint32_t* groups, std::size_t groupCount, std::size_t stride, const TRDScreen& screen,
                       std::int32_t* dots, std::uint8_t* mask) {
    // A component of an n x n block has n^2 / 4 samples, two to a pair: 2 pairs for 4 x 4 and 8
    // for 8 x 8. Other counts, such as 32 for 16 x 16, take the general version, which gives the
    // same results.
    switch (foldPairs) {
        case 1:
            return crossScreenFoldedOf<1>(pairs, lanes, foldPairs, groups, groupCount, stride, screen, dots, mask);
        case 2:
            return crossScreenFoldedOf<2>(pairs, lanes, foldPairs, groups, groupCount, stride, screen, dots, mask);
        case 8:
            return crossScreenFoldedOf<8>(pairs, lanes, foldPairs, groups, groupCount, stride, screen, dots, mask);
        default:
            return crossScreenFoldedOf<0>(pairs, lanes, foldPairs, groups, groupCount, stride, screen, dots, mask);
    }
}

namespace {

// Entry q of a 32-entry table held in four registers.
inline __m512d lookup32(const __m512d (&table)[4], __m512i q) {
    // The two-register permute looks at the low four bits of an index, so both halves of the table
    // are looked up and bit 4 decides between them. Entry 21 is place 5 of the upper half, that is
    // table[2][5]. q must lie in 0..31 for a meaningful entry.
    const __mmask8 upper = _mm512_cmpge_epi64_mask(q, _mm512_set1_epi64(16));
    return _mm512_mask_blend_pd(upper, _mm512_permutex2var_pd(table[0], q, table[1]),
                                _mm512_permutex2var_pd(table[2], q, table[3]));
}

// The scale lines loaded into registers once per call, so the lookups in the loop need no gathers.
// Each of the four arrays must have 32 entries.
struct TScaleTables {
    __m512d scale[4], base[4], slope[4], step[4];
    explicit TScaleTables(const TRDScaleLines& lines) {
        for (std::size_t k = 0; k < 4; ++k) {
            scale[k] = _mm512_loadu_pd(lines.scale.data() + 8 * k);
            base[k] = _mm512_loadu_pd(lines.base.data() + 8 * k);
            slope[k] = _mm512_loadu_pd(lines.slope.data() + 8 * k);
            step[k] = _mm512_loadu_pd(lines.step.data() + 8 * k);
        }
    }
};

// rdScaleParabola and rdScaleError, eight pairings at a time.
inline __m512d parabola(const TRDScaleLines& lines, __m512d s, __m512d x4, __m512d dcq) {
    // The error per pixel at scale s before any offset rounding: (rc - s x4 / 2 + s^2 dcq) / n,
    // where dcq is dc16 / 16.
    const __m512d bent =
        _mm512_sub_pd(_mm512_set1_pd(lines.rc), _mm512_mul_pd(_mm512_mul_pd(s, x4), _mm512_set1_pd(0.5)));
    return _mm512_mul_pd(_mm512_add_pd(bent, _mm512_mul_pd(_mm512_mul_pd(s, s), dcq)), _mm512_set1_pd(lines.inverseN));
}
inline __m512d scaleError(const TRDScaleLines& lines, const TScaleTables& tables, __m512i q, __m512d x4, __m512d sum4,
                          __m512d dcq) {
    const __m512d c = _mm512_sub_pd(lookup32(tables.base, q), _mm512_mul_pd(lookup32(tables.slope, q), sum4));
    // The distance from c to the nearest whole number, in units of the step, is what rounding the
    // offset costs. With c = 3.3, step 2 and n = 16, off is 0.6 and the error grows by 16 x 0.36 =
    // 5.76. At a tie the distance is 0.5 either way.
    const __m512d off =
        _mm512_mul_pd(absolute(_mm512_sub_pd(c, _mm512_roundscale_pd(c, Nearest))), lookup32(tables.step, q));
    return _mm512_add_pd(parabola(lines, lookup32(tables.scale, q), x4, dcq),
                         _mm512_mul_pd(_mm512_mul_pd(_mm512_set1_pd(lines.n), off), off));
}

} // namespace

void pairingFloors(const TRDScaleLines& lines, const TRDPairings& pairings, std::size_t count, double bar,
                   std::uint8_t* keep) {
    const TScaleTables tables(lines);
    const __m512d barv = _mm512_set1_pd(bar), sixteenth = _mm512_set1_pd(1.0 / 16.0);
    const __m512i one = _mm512_set1_epi64(1), two = _mm512_set1_epi64(2), last = _mm512_set1_epi64(31);
    const __m128i ones = _mm_set1_epi8(1);
    for (std::size_t j = 0; j < count; j += 8) {
        const __mmask8 m = tail8(count - j);
        const __m512d x4 = _mm512_maskz_loadu_pd(m, pairings.x4 + j);
        const __m512d sum4 = _mm512_maskz_loadu_pd(m, pairings.sum4 + j);
        const __m512d dcq = _mm512_mul_pd(_mm512_maskz_loadu_pd(m, pairings.dc16 + j), sixteenth);
        // x4 gridScale is the parabola's vertex in sixteenths, and 16 moves it to a table index.
        // x4 = -50 with gridScale 0.1 gives index 11, and a flat domain, with gridScale 0, gives
        // 16.
        const __m512d grid =
            _mm512_add_pd(_mm512_mul_pd(x4, _mm512_maskz_loadu_pd(m, pairings.gridScale + j)), _mm512_set1_pd(16.0));
        const __m512d clamped = _mm512_min_pd(_mm512_max_pd(grid, _mm512_setzero_pd()), _mm512_set1_pd(31.0));
        const __m512i k0 = _mm512_cvttpd_epi64(_mm512_roundscale_pd(clamped, Floor));
        // At the top end k1 stays at 31 and repeats k0 instead of leaving the table.
        const __m512i k1 = _mm512_min_epi64(_mm512_add_epi64(k0, one), last);
        // The two scales around the vertex get the full error, offset rounding included.
        __m512d floor =
            _mm512_min_pd(scaleError(lines, tables, k1, x4, sum4, dcq), scaleError(lines, tables, k0, x4, sum4, dcq));
        // k0 - 1 exists from k0 = 1 on and k0 + 2 up to k0 = 29. Outside these ranges the lookup
        // still returns some entry, without reading memory, and the mask discards it.
        const __mmask8 below = _mm512_cmpge_epi64_mask(k0, one);
        const __mmask8 above = _mm512_cmple_epi64_mask(_mm512_add_epi64(k0, two), last);
        const __m512i down = _mm512_sub_epi64(k0, one), up = _mm512_add_epi64(k0, two);
        // One step further out on each side the parabola alone is enough: the offset term is at
        // least 0, so leaving it out can only lower the floor. The parabola rises away from its
        // vertex, so with the scales in order those beyond cannot go below these two. For k0 = 11
        // the four indices are 10, 11, 12 and 13.
        floor = _mm512_mask_min_pd(floor, below, parabola(lines, lookup32(tables.scale, down), x4, dcq), floor);
        floor = _mm512_mask_min_pd(floor, above, parabola(lines, lookup32(tables.scale, up), x4, dcq), floor);
        // A strict comparison: a floor equal to the bar, or a NaN, gives 0 and drops the pairing.
        const __mmask8 under = _mm512_cmp_pd_mask(floor, barv, _CMP_LT_OQ);
        _mm_mask_storeu_epi8(keep + j, m, _mm_maskz_mov_epi8(under, ones));
    }
}

} // namespace vortanex::rdkernels::avx512

#pragma GCC diagnostic pop
#endif
