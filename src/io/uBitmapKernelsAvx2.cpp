// The bitmap writer's kernels for AVX2 (this file is built with -mavx2, see CMakeLists.txt).
#include "uBitmapKernels.h"

#if VORTANEX_X86_KERNELS
#include <immintrin.h>

namespace vortanex::bitmapkernels {

// The same through 8 x 32 byte transposes: eight columns' 32 rows are loaded whole, so a
// cache line of the column-major picture is read once, not once per row.
void columnsToRowsAvx2(const TPixels& pixels, std::size_t width, std::size_t y0, std::size_t rows, std::uint8_t* out,
                       std::size_t stride) {
    const std::size_t top = y0 + rows - 1; // written to out's first row
    std::size_t y = y0;
    for (; y + 32 <= y0 + rows; y += 32) {
        std::size_t x = 0;
        for (; x + 8 <= width; x += 8) {
            __m256i a[8];
            for (std::size_t i = 0; i < 8; ++i)
                a[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels[x + i] + y));
            __m256i b[8], c[8], d[8];
            for (std::size_t i = 0; i < 4; ++i) {
                b[2 * i] = _mm256_unpacklo_epi8(a[2 * i], a[2 * i + 1]);
                b[2 * i + 1] = _mm256_unpackhi_epi8(a[2 * i], a[2 * i + 1]);
            }
            for (std::size_t i = 0; i < 2; ++i) {
                c[4 * i] = _mm256_unpacklo_epi16(b[4 * i], b[4 * i + 2]);
                c[4 * i + 1] = _mm256_unpackhi_epi16(b[4 * i], b[4 * i + 2]);
                c[4 * i + 2] = _mm256_unpacklo_epi16(b[4 * i + 1], b[4 * i + 3]);
                c[4 * i + 3] = _mm256_unpackhi_epi16(b[4 * i + 1], b[4 * i + 3]);
            }
            for (std::size_t i = 0; i < 4; ++i) {
                d[2 * i] = _mm256_unpacklo_epi32(c[i], c[i + 4]);
                d[2 * i + 1] = _mm256_unpackhi_epi32(c[i], c[i + 4]);
            }
            // d[k] holds rows y + 2k, y + 2k + 1 in its low lane and y + 16 + 2k, y + 17 + 2k in
            // its high lane, eight columns each.
            for (std::size_t k = 0; k < 8; ++k) {
                const __m128i low = _mm256_castsi256_si128(d[k]);
                const __m128i high = _mm256_extracti128_si256(d[k], 1);
                const std::size_t row = y + 2 * k;
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (top - row) * stride + x), low);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (top - row - 1) * stride + x),
                                 _mm_unpackhi_epi64(low, low));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (top - row - 16) * stride + x), high);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (top - row - 17) * stride + x),
                                 _mm_unpackhi_epi64(high, high));
            }
        }
        columnsToRowsPlain(pixels, width, y, 32, out + (top - (y + 31)) * stride, stride, x);
    }
    if (y < y0 + rows)
        columnsToRowsPlain(pixels, width, y, y0 + rows - y, out + (top - (y0 + rows - 1)) * stride, stride);
}
// Gray bytes to triples, 16 pixels (48 bytes) per step.
void grayToTriplesAvx2(const std::uint8_t* g, std::size_t width, std::uint8_t* o) {
    const __m128i first = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i middle = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i last = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    std::size_t x = 0;
    for (; x + 16 <= width; x += 16, o += 48) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(v, first));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_shuffle_epi8(v, middle));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), _mm_shuffle_epi8(v, last));
    }
    grayToTriplesPlain(g + x, width - x, o);
}
} // namespace vortanex::bitmapkernels
#endif
