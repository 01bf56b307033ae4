// The decoder kernels for AVX2 (this file is built with -mavx2, see CMakeLists.txt).
#include "uDecoderKernels.h"

#if VORTANEX_X86_KERNELS
#include <cstring>

#include <immintrin.h>

#include "image/uNumeric.h"
#include "uDecoderKernelLoops.h"

namespace vortanex::decoderkernels {

void sampleTileAvx2(const std::uint8_t* p, std::int64_t read, std::int64_t rows, std::int64_t nu, std::int64_t nv,
                    double s, double b, std::uint8_t* tile) {
    sampleTileLoop(p, read, rows, nu, nv, s, b, tile);
}

namespace {

// sampleTile four samples at a time for columns of a multiple of 4 samples: the 2 x 2
// sums from byte pairs added by a multiply-add with ones, then sampleTile's double
// operations in four lanes (s x (sum / 4) is exact, so it equals (s / 4) x sum).
// Sample (u, v) goes to out[u * outU + v], or to out[u * outU - v] when `reversed`
// (a column written upwards). One copy for each direction: most blocks are 4 x 4, and
// choosing the direction column by column made a whole decode about 5 % slower.
template <bool reversed>
void sampleBlock(const std::uint8_t* p, std::int64_t read, std::int64_t rows, std::int64_t nu, std::int64_t nv, double s,
                 double b, std::uint8_t* out, std::int64_t outU) {
    const __m128i ones = _mm_set1_epi8(1);
    const __m256d quarterS = _mm256_set1_pd(s * 0.25), vb = _mm256_set1_pd(b);
    const __m256d shift = _mm256_set1_pd(RoundingShift);
    const __m128i low = _mm_setzero_si128(), high = _mm_set1_epi32(255);
    // Bytes 0..3 in the order a column written upwards stores them.
    const __m128i order = reversed ? _mm_setr_epi8(3, 2, 1, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)
                                   : _mm_setr_epi8(0, 1, 2, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i order8 = reversed ? _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, -1, -1, -1, -1, -1, -1, -1, -1)
                                    : _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    for (std::int64_t u = 0; u < nu; ++u) {
        const std::uint8_t* c0 = p + read + u * 2 * rows;
        const std::uint8_t* c1 = c0 + rows;
        std::uint8_t* column = out + u * outU;
        std::int64_t v = 0;
        for (; v + 8 <= nv; v += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c0 + 2 * v));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c1 + 2 * v));
            const __m128i sums = _mm_add_epi16(_mm_maddubs_epi16(a, ones), _mm_maddubs_epi16(d, ones));
            const __m256d y0 = _mm256_add_pd(_mm256_mul_pd(quarterS, _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(sums))), vb);
            const __m256d y1 = _mm256_add_pd(
                _mm256_mul_pd(quarterS, _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(_mm_srli_si128(sums, 8)))), vb);
            __m128i k0 = _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_add_pd(y0, shift), shift));
            __m128i k1 = _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_add_pd(y1, shift), shift));
            // packus clamps to 0..255 as the min and max do.
            const __m128i bytes = _mm_shuffle_epi8(_mm_packus_epi16(_mm_packs_epi32(k0, k1), low), order8);
            std::memcpy(reversed ? column - v - 7 : column + v, &bytes, 8);
        }
        for (; v < nv; v += 4) {
            const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c0 + 2 * v));
            const __m128i d = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c1 + 2 * v));
            const __m128i sums = _mm_add_epi16(_mm_maddubs_epi16(a, ones), _mm_maddubs_epi16(d, ones));
            const __m256d y = _mm256_add_pd(_mm256_mul_pd(quarterS, _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(sums))), vb);
            __m128i k = _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_add_pd(y, shift), shift));
            k = _mm_min_epi32(_mm_max_epi32(k, low), high);
            const __m128i bytes = _mm_shuffle_epi8(_mm_packus_epi16(_mm_packus_epi32(k, k), low), order);
            const int four = _mm_cvtsi128_si32(bytes);
            std::memcpy(reversed ? column - v - 3 : column + v, &four, 4);
        }
    }
}

} // namespace

void sampleBlockAvx2(const std::uint8_t* p, std::int64_t read, std::int64_t rows, std::int64_t nu, std::int64_t nv,
                     double s, double b, std::uint8_t* out, std::int64_t outU, bool reversed) {
    if (reversed)
        sampleBlock<true>(p, read, rows, nu, nv, s, b, out, outU);
    else
        sampleBlock<false>(p, read, rows, nu, nv, s, b, out, outU);
}
// The tile (sample (u, v) at u * nv + v) written with u along the picture's columns:
// 4 x 4 samples at a time, transposed in a register, each as four bytes of a column
// (in reverse for a column written upwards, writeU = -1).
void writeTransposedAvx2(const std::uint8_t* tile, std::int64_t nu, std::int64_t nv, std::uint8_t* origin,
                         std::int64_t writeU, std::int64_t writeV) {
    const __m128i transpose = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m128i transposeReversed = _mm_setr_epi8(12, 8, 4, 0, 13, 9, 5, 1, 14, 10, 6, 2, 15, 11, 7, 3);
    const __m128i order = writeU < 0 ? transposeReversed : transpose;
    if (nu % 8 == 0 && nv % 8 == 0) {
        // 8 x 8 samples at a time: three rounds of interleaving turn eight rows of the tile
        // into eight columns of the picture, written eight bytes each.
        const __m128i reverse8 = _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
        for (std::int64_t u0 = 0; u0 < nu; u0 += 8)
            for (std::int64_t v0 = 0; v0 < nv; v0 += 8) {
                __m128i r[8];
                for (int i = 0; i < 8; ++i)
                    r[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(tile + (u0 + i) * nv + v0));
                const __m128i t0 = _mm_unpacklo_epi8(r[0], r[1]), t1 = _mm_unpacklo_epi8(r[2], r[3]);
                const __m128i t2 = _mm_unpacklo_epi8(r[4], r[5]), t3 = _mm_unpacklo_epi8(r[6], r[7]);
                const __m128i q0 = _mm_unpacklo_epi16(t0, t1), q1 = _mm_unpackhi_epi16(t0, t1);
                const __m128i q2 = _mm_unpacklo_epi16(t2, t3), q3 = _mm_unpackhi_epi16(t2, t3);
                __m128i c[4] = {_mm_unpacklo_epi32(q0, q2), _mm_unpackhi_epi32(q0, q2), _mm_unpacklo_epi32(q1, q3),
                                _mm_unpackhi_epi32(q1, q3)};
                for (int j = 0; j < 4; ++j) {
                    if (writeU < 0) c[j] = _mm_shuffle_epi8(c[j], reverse8);
                    alignas(16) std::uint8_t two[16];
                    _mm_store_si128(reinterpret_cast<__m128i*>(two), c[j]);
                    for (int h = 0; h < 2; ++h) {
                        std::uint8_t* d = origin + (v0 + 2 * j + h) * writeV + u0 * writeU;
                        std::memcpy(writeU < 0 ? d - 7 : d, two + 8 * h, 8);
                    }
                }
            }
        return;
    }
    for (std::int64_t u0 = 0; u0 < nu; u0 += 4)
        for (std::int64_t v0 = 0; v0 < nv; v0 += 4) {
            std::int32_t rows4[4];
            for (int i = 0; i < 4; ++i) std::memcpy(&rows4[i], tile + (u0 + i) * nv + v0, 4);
            const __m128i t = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows4)), order);
            alignas(16) std::int32_t columns[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(columns), t);
            for (int j = 0; j < 4; ++j) {
                std::uint8_t* d = origin + (v0 + j) * writeV + u0 * writeU;
                std::memcpy(writeU < 0 ? d - 3 : d, &columns[j], 4);
            }
        }
}
} // namespace vortanex::decoderkernels
#endif
