// The decoder kernels for AVX-512 F, VL, DQ and BW (this file is built with those flags,
// see CMakeLists.txt).
#include "uDecoderKernels.h"

#if VORTANEX_X86_KERNELS
#include <immintrin.h>

namespace vortanex::decoderkernels {

// GCC 12's AVX-512 headers start some conversions from an undefined vector, which its
// flow analysis reports as maybe uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
namespace {

// sampleBlockAvx2 sixteen samples at a time, for columns of a multiple of 16 samples, with
// the rounding to nearest even done by the conversion to integers; one copy for each
// direction, as there.
template <bool reversed>
void sampleBlock(const std::uint8_t* p, std::int64_t read, std::int64_t rows, std::int64_t nu, std::int64_t nv, double s,
                 double b, std::uint8_t* out, std::int64_t outU) {
    const __m256i ones = _mm256_set1_epi8(1);
    const __m512d quarterS = _mm512_set1_pd(s * 0.25), vb = _mm512_set1_pd(b);
    const __m512i zero = _mm512_setzero_si512();
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    for (std::int64_t u = 0; u < nu; ++u) {
        const std::uint8_t* c0 = p + read + u * 2 * rows;
        const std::uint8_t* c1 = c0 + rows;
        std::uint8_t* column = out + u * outU;
        for (std::int64_t v = 0; v < nv; v += 16) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c0 + 2 * v));
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c1 + 2 * v));
            const __m256i sums = _mm256_add_epi16(_mm256_maddubs_epi16(a, ones), _mm256_maddubs_epi16(d, ones));
            const __m512d y0 = _mm512_add_pd(
                _mm512_mul_pd(quarterS, _mm512_cvtepi32_pd(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(sums)))), vb);
            const __m512d y1 = _mm512_add_pd(
                _mm512_mul_pd(quarterS, _mm512_cvtepi32_pd(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(sums, 1)))),
                vb);
            const __m256i k0 = _mm512_cvt_roundpd_epi32(y0, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            const __m256i k1 = _mm512_cvt_roundpd_epi32(y1, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            // Negative levels to 0, then the unsigned saturation takes those above 255 to 255.
            const __m512i k = _mm512_max_epi32(_mm512_inserti64x4(_mm512_castsi256_si512(k0), k1, 1), zero);
            const __m128i bytes = _mm512_cvtusepi32_epi8(k);
            if constexpr (reversed)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(column - v - 15), _mm_shuffle_epi8(bytes, reverse));
            else
                _mm_storeu_si128(reinterpret_cast<__m128i*>(column + v), bytes);
        }
    }
}

} // namespace

void sampleBlockAvx512(const std::uint8_t* p, std::int64_t read, std::int64_t rows, std::int64_t nu, std::int64_t nv,
                       double s, double b, std::uint8_t* out, std::int64_t outU, bool reversed) {
    if (reversed)
        sampleBlock<true>(p, read, rows, nu, nv, s, b, out, outU);
    else
        sampleBlock<false>(p, read, rows, nu, nv, s, b, out, outU);
}
#pragma GCC diagnostic pop

} // namespace vortanex::decoderkernels
#endif
