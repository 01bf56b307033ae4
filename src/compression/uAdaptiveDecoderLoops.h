// The loops of the type 4 decoder's passes, compiled once per instruction set (see
// uAdaptiveDecoderKernels.h). Internal linkage: each kernel file keeps its own copy.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "uAdaptiveDecoderKernels.h"
#include "uFciAdaptive.h"

namespace vortanex::adaptivedecoder {

namespace {

// Leaves of up to this many samples with a power-of-two count take the fast path: every
// numerator of their map fits 32 bits.
constexpr std::int64_t FastSamples = 4096;

// Places the mapped samples m: column a, row b of the leaf takes sample
// placeBase + a placeAcross + b placeAlong. H: the leaf's height when known (a column of
// a few bytes copied in place, not by a call).
template <std::int64_t H = 0>
void place(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafWalk& w, const std::uint8_t* m) {
    const std::int64_t along = w.placeAlong, height = H != 0 ? H : w.y1 - w.y0;
    for (std::int64_t a = 0; a < w.x1 - w.x0; ++a) {
        std::uint8_t* dst = p + (w.x0 + a) * rows + w.y0;
        const std::uint8_t* src = m + w.placeBase + a * w.placeAcross;
        if (along == 1 && H == 0) {
            std::copy(src, src + height, dst);
        } else {
            for (std::int64_t b = 0; b < height; ++b) dst[b] = src[b * along];
        }
    }
}

// The fast path of a leaf of NU x NV samples (0: as the walk says): sums, map by shift.
template <std::int64_t NU, std::int64_t NV>
void applyFast(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafWalk& w, std::int32_t* s4, std::uint8_t* m) {
    const std::int64_t nu = NU != 0 ? NU : w.outer, nv = NV != 0 ? NV : w.inner;
    std::int32_t total = 0;
    for (std::int64_t i = 0; i < nu; ++i) {
        const std::uint8_t* c0 = p + w.read + 2 * i * rows;
        const std::uint8_t* c1 = c0 + rows;
        std::int32_t* out = s4 + i * nv;
        for (std::int64_t j = 0; j < nv; ++j) {
            const std::int32_t v = c0[2 * j] + c0[2 * j + 1] + c1[2 * j] + c1[2 * j + 1];
            out[j] = v;
            total += v;
        }
    }
    // The map of TAdaptiveMap in 32 bits: gray + ((a s4 + b) >> shift).
    const std::int32_t a = 2 * w.k * static_cast<std::int32_t>(nu * nv);
    const std::int32_t b = (4 * static_cast<std::int32_t>(nu * nv) << w.shift) - 2 * w.k * total;
    const int shift = w.denShift;
    const std::int32_t gray = w.gray;
    for (std::int64_t k = 0; k < nu * nv; ++k) {
        const std::int32_t v = gray + ((a * s4[k] + b) >> shift);
        m[k] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    // The leaf's height: its samples' columns, or rows when transposed (NU = NV then).
    place<NU == NV ? NV : 0>(p, rows, w, m);
}

// Any other leaf: sums, then the map with 64-bit numerators (by shift or division).
void applyLeaf(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafWalk& w, std::int32_t* s4, std::uint8_t* m) {
    const std::int64_t n = w.outer * w.inner;
    std::int64_t total = 0;
    for (std::int64_t i = 0; i < w.outer; ++i) {
        const std::uint8_t* c0 = p + w.read + 2 * i * rows;
        const std::uint8_t* c1 = c0 + rows;
        std::int32_t* out = s4 + i * w.inner;
        std::int32_t sum = 0;
        for (std::int64_t j = 0; j < w.inner; ++j) {
            const int v = c0[2 * j] + c0[2 * j + 1] + c1[2 * j] + c1[2 * j + 1];
            out[j] = v;
            sum += v;
        }
        total += sum;
    }
    const TAdaptiveMap map = TAdaptiveMap::of(w.k, w.shift, w.gray, n, total);
    if (w.denShift >= 0) {
        for (std::int64_t k = 0; k < n; ++k) {
            const std::int64_t v = map.gray + ((map.a * s4[k] + map.b) >> w.denShift);
            m[k] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    } else {
        for (std::int64_t k = 0; k < n; ++k) m[k] = static_cast<std::uint8_t>(map.apply(s4[k]));
    }
    place(p, rows, w, m);
}

#if defined(__AVX2__)
// A leaf of more samples whose columns are multiples of 4 samples: the sums 8 (or 4) at a
// time by byte pairs, the map in 32-bit lanes (numerators fit: at most FastSamples
// samples), and each column of 8 (or 4) bytes stored where the isometry puts it. s16
// holds the sums as 16-bit words.
inline void applyWide(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafWalk& w, std::int16_t* s16,
                      std::uint8_t* m) {
    const std::int64_t nu = w.outer, nv = w.inner, n = nu * nv;
    const __m128i ones8 = _mm_set1_epi8(1), ones16 = _mm_set1_epi16(1);
    __m128i acc = _mm_setzero_si128();
    for (std::int64_t i = 0; i < nu; ++i) {
        const std::uint8_t* c0 = p + w.read + 2 * i * rows;
        const std::uint8_t* c1 = c0 + rows;
        std::int16_t* out = s16 + i * nv;
        std::int64_t j = 0;
        for (; j + 8 <= nv; j += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c0 + 2 * j));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c1 + 2 * j));
            const __m128i sums = _mm_add_epi16(_mm_maddubs_epi16(a, ones8), _mm_maddubs_epi16(b, ones8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), sums);
            acc = _mm_add_epi32(acc, _mm_madd_epi16(sums, ones16));
        }
        if (j < nv) {
            const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c0 + 2 * j));
            const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c1 + 2 * j));
            const __m128i sums = _mm_add_epi16(_mm_maddubs_epi16(a, ones8), _mm_maddubs_epi16(b, ones8));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), sums);
            acc = _mm_add_epi32(acc, _mm_madd_epi16(sums, ones16));
        }
    }
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4E));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xB1));
    const std::int32_t total = _mm_cvtsi128_si32(acc);
    // The map of TAdaptiveMap in 32 bits: gray + ((a s4 + b) >> shift).
    const auto a = static_cast<std::int32_t>(2 * w.k * n);
    const auto b = static_cast<std::int32_t>((4 * n << w.shift) - 2 * w.k * total);
    const __m256i va = _mm256_set1_epi32(a), vb = _mm256_set1_epi32(b), gray = _mm256_set1_epi32(w.gray);
    const __m128i shift = _mm_cvtsi32_si128(w.denShift);
    // Samples k .. k + 7 (or + 3) as bytes in the low lanes.
    const auto map = [&](const std::int16_t* at, bool eight) {
        const __m128i words = eight ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(at))
                                    : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
        const __m256i num = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_cvtepi16_epi32(words), va), vb);
        const __m256i v = _mm256_add_epi32(_mm256_sra_epi32(num, shift), gray);
        const __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        return _mm_packus_epi16(packed, packed);
    };
    if (!w.transpose) {
        // Sample column i is a column of the leaf, its samples down (or up) its rows.
        const __m128i reverse = _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
        const __m128i reverse4 = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
        for (std::int64_t i = 0; i < nu; ++i) {
            std::uint8_t* column = p + (w.flipX ? w.x1 - 1 - i : w.x0 + i) * rows;
            const std::int16_t* in = s16 + i * nv;
            std::int64_t j = 0;
            for (; j + 8 <= nv; j += 8) {
                __m128i bytes = map(in + j, true);
                if (w.flipY) bytes = _mm_shuffle_epi8(bytes, reverse);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(column + (w.flipY ? w.y1 - 8 - j : w.y0 + j)), bytes);
            }
            if (j < nv) {
                __m128i bytes = map(in + j, false);
                if (w.flipY) bytes = _mm_shuffle_epi8(bytes, reverse4);
                const int four = _mm_cvtsi128_si32(bytes);
                std::memcpy(column + (w.flipY ? w.y1 - 4 - j : w.y0 + j), &four, 4);
            }
        }
        return;
    }
    // Transposed (a square leaf, sides multiples of 4): the mapped samples in m, then
    // 4 x 4 at a time turned in a register; sample (i, j) goes to column j, row i, each
    // counted from the far side when mirrored.
    for (std::int64_t k = 0; k < n; k += 8) {
        const __m128i bytes = map(s16 + k, true);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(m + k), bytes);
    }
    const __m128i order = w.flipY ? _mm_setr_epi8(12, 8, 4, 0, 13, 9, 5, 1, 14, 10, 6, 2, 15, 11, 7, 3)
                                  : _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    for (std::int64_t i0 = 0; i0 < nu; i0 += 4)
        for (std::int64_t j0 = 0; j0 < nv; j0 += 4) {
            std::int32_t four[4];
            for (int q = 0; q < 4; ++q) std::memcpy(&four[q], m + (i0 + q) * nv + j0, 4);
            const __m128i t = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(four)), order);
            alignas(16) std::int32_t columns[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(columns), t);
            const std::int64_t y = w.flipY ? w.y1 - 4 - i0 : w.y0 + i0;
            for (int c = 0; c < 4; ++c) {
                const std::int64_t x = w.flipX ? w.x1 - 1 - (j0 + c) : w.x0 + j0 + c;
                std::memcpy(p + x * rows + y, &columns[c], 4);
            }
        }
}
#endif

void apply(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafWalk& w, std::int32_t* s4, std::uint8_t* m) {
    if (w.denShift < 0 || w.outer * w.inner > FastSamples) return applyLeaf(p, rows, w, s4, m);
#if defined(__AVX2__)
    if (w.inner % 4 == 0 && (!w.transpose || w.outer % 4 == 0))
        return applyWide(p, rows, w, reinterpret_cast<std::int16_t*>(s4), m);
#endif
    switch (w.outer * 16 + w.inner) {
        case 2 * 16 + 2:
            return applyFast<2, 2>(p, rows, w, s4, m);
        case 2 * 16 + 4:
            return applyFast<2, 4>(p, rows, w, s4, m);
        case 4 * 16 + 2:
            return applyFast<4, 2>(p, rows, w, s4, m);
        case 4 * 16 + 4:
            return applyFast<4, 4>(p, rows, w, s4, m);
        case 4 * 16 + 8:
            return applyFast<4, 8>(p, rows, w, s4, m);
        case 8 * 16 + 4:
            return applyFast<8, 4>(p, rows, w, s4, m);
        case 8 * 16 + 8:
            return applyFast<8, 8>(p, rows, w, s4, m);
        default:
            return applyFast<0, 0>(p, rows, w, s4, m);
    }
}

// Small leaves (TAdaptiveLeafPlan): NU x NV samples, NU NV <= 16, NV <= 8, the leaf
// NU columns of NV rows. Every sample is read before a pixel is written.
#if defined(__AVX2__)
// The bytes that domain column pair `pair` (0: even columns, 1: odd) gives the samples
// of register r: 2 NV bytes per sample column, 16 / (2 NV) columns per register.
template <int NU, int NV>
__m128i domainBytes(const std::uint8_t* d, std::int64_t rows, int r, int pair) {
    constexpr int B = 2 * NV, PerReg = std::min(16 / B, NU);
    const auto column = [&](int q) { return d + (2 * (r * PerReg + q) + pair) * rows; };
    if constexpr (B == 16) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(column(0)));
    } else if constexpr (B == 8) {
        std::uint64_t c[2] = {};
        for (int q = 0; q < PerReg; ++q) std::memcpy(&c[q], column(q), 8);
        return _mm_set_epi64x(static_cast<std::int64_t>(c[1]), static_cast<std::int64_t>(c[0]));
    } else if constexpr (B == 4) {
        std::uint32_t c[4] = {};
        for (int q = 0; q < PerReg; ++q) std::memcpy(&c[q], column(q), 4);
        return _mm_set_epi32(static_cast<int>(c[3]), static_cast<int>(c[2]), static_cast<int>(c[1]),
                             static_cast<int>(c[0]));
    } else {
        std::uint16_t c[8] = {};
        for (int q = 0; q < PerReg; ++q) std::memcpy(&c[q], column(q), 2);
        return _mm_setr_epi16(static_cast<short>(c[0]), static_cast<short>(c[1]), static_cast<short>(c[2]),
                              static_cast<short>(c[3]), static_cast<short>(c[4]), static_cast<short>(c[5]),
                              static_cast<short>(c[6]), static_cast<short>(c[7]));
    }
}

// The 2 x 2 sums by byte pairs added in a multiply-add with ones (sample k in lane k of
// 16) and, beside them, their total t from sums of absolute differences with zero; the
// numerator is 2k n s4 + (4 n 2^shift - 2k t), both parts by multiply-adds of 16-bit
// pairs, so t need not reach every lane before the samples are scaled. The saturating
// packs clamp the pixels, a shuffle puts them in the leaf's order.
template <int NU, int NV>
void applySmall(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafPlan& w) {
    constexpr int B = 2 * NV, PerReg = std::min(16 / B, NU), Regs = (NU + PerReg - 1) / PerReg;
    const std::uint8_t* d = p + w.read;
    const __m128i ones8 = _mm_set1_epi8(1), zero = _mm_setzero_si128();
    __m128i s[2] = {zero, zero};
    __m128i total = zero;
    for (int r = 0; r < Regs; ++r) {
        const __m128i even = domainBytes<NU, NV>(d, rows, r, 0), odd = domainBytes<NU, NV>(d, rows, r, 1);
        s[r] = _mm_add_epi16(_mm_maddubs_epi16(even, ones8), _mm_maddubs_epi16(odd, ones8));
        total = _mm_add_epi64(total, _mm_add_epi64(_mm_sad_epu8(even, zero), _mm_sad_epu8(odd, zero)));
    }
    // (t, 1) in every 32-bit lane (t <= 16 x 1020), times (-2k, 4 n 2^shift).
    total = _mm_add_epi64(total, _mm_unpackhi_epi64(total, total));
    const __m128i pair = _mm_or_si128(_mm_shuffle_epi32(total, 0), _mm_set1_epi32(1 << 16));
    const auto word = [](int low, int high) {
        return _mm_set1_epi32(static_cast<int>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16) |
                                               static_cast<std::uint16_t>(low)));
    };
    const __m128i offset = _mm_madd_epi16(pair, word(-w.twoK, w.half));
    const __m128i scale = word(w.twoK * (1 << w.logN), 0);
    const __m128i denShift = _mm_cvtsi32_si128(w.denShift);
    const __m128i gray = _mm_set1_epi32(w.gray);
    __m128i words[2] = {zero, zero};
    for (int r = 0; r < Regs; ++r) {
        const __m128i lo = _mm_add_epi32(
            _mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(s[r], zero), scale), offset), denShift),
            gray);
        const __m128i hi = _mm_add_epi32(
            _mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(s[r], zero), scale), offset), denShift),
            gray);
        words[r] = _mm_packs_epi32(lo, hi);
    }
    const __m128i placed = _mm_shuffle_epi8(_mm_packus_epi16(words[0], words[1]),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(w.order)));
    const std::uint64_t half[2] = {static_cast<std::uint64_t>(_mm_cvtsi128_si64(placed)),
                                   static_cast<std::uint64_t>(_mm_extract_epi64(placed, 1))};
    std::uint8_t* dst = p + w.write;
    for (int a = 0; a < NU; ++a) {
        const std::uint64_t column = half[a * NV / 8] >> (8 * (a * NV % 8));
        std::memcpy(dst + a * rows, &column, NV);
    }
}
#else
template <int NU, int NV>
void applySmall(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafPlan& w) {
    std::int32_t s4[NU * NV];
    std::int32_t total = 0;
    for (int i = 0; i < NU; ++i) {
        const std::uint8_t* c0 = p + w.read + 2 * i * rows;
        const std::uint8_t* c1 = c0 + rows;
        for (int j = 0; j < NV; ++j) {
            s4[i * NV + j] = c0[2 * j] + c0[2 * j + 1] + c1[2 * j] + c1[2 * j + 1];
            total += s4[i * NV + j];
        }
    }
    std::uint8_t m[16] = {};
    for (int k = 0; k < NU * NV; ++k) {
        const std::int32_t v = w.gray + ((w.twoK * ((s4[k] << w.logN) - total) + w.half) >> w.denShift);
        m[k] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    std::uint8_t* dst = p + w.write;
    for (int a = 0; a < NU; ++a)
        for (int b = 0; b < NV; ++b) dst[a * rows + b] = m[w.order[a * NV + b] & 15];
}
#endif

// The filter across p1 p0 | q0 q1 where |q0 - p0| < 4 strength: p0 and q0 move by the
// clamped delta, d = clamp((4 (q0 - p0) + (p1 - q1) + 4) >> 3, -strength, strength).
inline void filterTaps(int p1, std::uint8_t& p0, std::uint8_t& q0, int q1, int strength) {
    const int a = p0, b = q0, diff = b - a;
    // Off, the delta is 0 (and a + 0 needs no clamp): no branch on the pixels.
    const int on = (diff < 0 ? -diff : diff) < 4 * strength ? -1 : 0;
    const int delta = std::clamp((4 * diff + (p1 - q1) + 4) >> 3, -strength, strength) & on;
    p0 = static_cast<std::uint8_t>(std::clamp(a + delta, 0, 255));
    q0 = static_cast<std::uint8_t>(std::clamp(b - delta, 0, 255));
}

inline void filterEdgesLoop(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafRect* leaves, std::size_t count,
                            std::int64_t width, std::int64_t height, int strength) {
    // Left edges: the four taps are four columns, read along the edge's rows.
    for (std::size_t l = 0; l < count; ++l) {
        const TAdaptiveLeafRect& w = leaves[l];
        if (w.x0 < 2 || w.x0 + 1 >= width) continue;
        std::uint8_t* c1 = p + (w.x0 - 2) * rows;
        std::uint8_t* c0 = c1 + rows;
        std::uint8_t* d0 = c0 + rows;
        std::uint8_t* d1 = d0 + rows;
        for (std::int64_t y = w.y0; y < std::min(w.y1, height); ++y) filterTaps(c1[y], c0[y], d0[y], d1[y], strength);
    }
    // Top edges: the four taps are four rows of each column.
    for (std::size_t l = 0; l < count; ++l) {
        const TAdaptiveLeafRect& w = leaves[l];
        if (w.y0 < 2 || w.y0 + 1 >= height) continue;
        for (std::int64_t x = w.x0; x < std::min(w.x1, width); ++x) {
            std::uint8_t* c = p + x * rows + w.y0;
            filterTaps(c[-2], c[-1], c[0], c[1], strength);
        }
    }
}

// A plan by its shape: a small leaf's kernel, or its walk.
inline void applyPlan(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafPlan& w, const TAdaptiveLeafWalk* walks,
                      std::int32_t* s4, std::uint8_t* m) {
    constexpr auto shape = [](int logU, int logV) { return logU * 5 + logV; };
    switch (w.shape) {
        case shape(0, 0):
            return applySmall<1, 1>(p, rows, w);
        case shape(0, 1):
            return applySmall<1, 2>(p, rows, w);
        case shape(0, 2):
            return applySmall<1, 4>(p, rows, w);
        case shape(0, 3):
            return applySmall<1, 8>(p, rows, w);
        case shape(1, 0):
            return applySmall<2, 1>(p, rows, w);
        case shape(1, 1):
            return applySmall<2, 2>(p, rows, w);
        case shape(1, 2):
            return applySmall<2, 4>(p, rows, w);
        case shape(1, 3):
            return applySmall<2, 8>(p, rows, w);
        case shape(2, 0):
            return applySmall<4, 1>(p, rows, w);
        case shape(2, 1):
            return applySmall<4, 2>(p, rows, w);
        case shape(2, 2):
            return applySmall<4, 4>(p, rows, w);
        case shape(3, 0):
            return applySmall<8, 1>(p, rows, w);
        case shape(3, 1):
            return applySmall<8, 2>(p, rows, w);
        case shape(4, 0):
            return applySmall<16, 1>(p, rows, w);
        default:
            return apply(p, rows, walks[w.write], s4, m);
    }
}

inline void applyPassLoop(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafPlan* plans, std::size_t count,
                          const TAdaptiveLeafWalk* walks, std::int32_t* s4, std::uint8_t* m) {
    for (std::size_t l = 0; l < count; ++l) applyPlan(p, rows, plans[l], walks, s4, m);
}

} // namespace

} // namespace vortanex::adaptivedecoder
