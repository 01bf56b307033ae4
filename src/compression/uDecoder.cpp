// The iterative decoder: the held code applied pass after pass to a black picture, in place.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "../image/uErrors.h"
#include "../image/uMemoryBudget.h"
#include "../image/uNumeric.h"
#include "../image/uSimd.h"
#include "../image/uUtils.h"
#include "uFractalCompression.h"
#include "uQuantisation.h"

namespace vortanex {

namespace {

// The rounded zoomed coordinate round(value), as an index; value is never negative here.
// Below 2^51, adding and taking away 2^52 rounds as nearbyint does, without a call.
std::int64_t at(double value) {
    if (value >= 0.0 && value < RoundingShift / 2) return static_cast<std::int64_t>(roundHalfEvenSmall(value));
    return static_cast<std::int64_t>(roundHalfEven(value));
}

// Mean of the 2 x 2 pixels whose top-left pixel is (x, y): the four bytes summed as
// integers and divided by 4.0, an exact multiple of 0.25.
double domainMean(const TPixels& p, std::int64_t x, std::int64_t y) {
    const int sum = p[x][y] + p[x + 1][y] + p[x][y + 1] + p[x + 1][y + 1];
    return sum / 4.0;
}

// Where sample (i, j) of a quadtree block is written: column x0 + xi*i + xj*j, row
// y0 + yi*i + yj*j, from the origin corner chosen by the isometry; `outerIsRows` says
// whether the outer loop (i) runs over the range's rows rather than its columns.
struct TIsometryWalk {
    bool outerIsRows;
    bool fromRight;   // x0 = X1 - 1 instead of X0
    bool fromBottom;  // y0 = Y1 - 1 instead of Y0
    int xi, xj, yi, yj;
};

// Isometries 0..7: identity, rotation by 90 degrees clockwise, by 180 degrees, by 90
// degrees counter-clockwise, mirror on the main diagonal, top to bottom, on the
// anti-diagonal, left to right (x to the right, y down).
constexpr TIsometryWalk IsometryWalks[8] = {
    {false, false, false, 1, 0, 0, 1},   // (X0 + i, Y0 + j)
    {true, true, false, 0, -1, 1, 0},    // (X1 - 1 - j, Y0 + i)
    {false, true, true, -1, 0, 0, -1},   // (X1 - 1 - i, Y1 - 1 - j)
    {true, false, true, 0, 1, -1, 0},    // (X0 + j, Y1 - 1 - i)
    {true, false, false, 0, 1, 1, 0},    // (X0 + j, Y0 + i)
    {false, false, true, 1, 0, 0, -1},   // (X0 + i, Y1 - 1 - j)
    {true, true, true, 0, -1, -1, 0},    // (X1 - 1 - j, Y1 - 1 - i)
    {false, true, false, -1, 0, 0, 1},   // (X1 - 1 - i, Y0 + j)
};

} // namespace

double TFractalCompression::transformValue(const TRangeBlock& block, double mean) const {
    if (!block.m_Transformation)
        throw ERangeError("the range block at (" + std::to_string(block.m_X) + ", " + std::to_string(block.m_Y) +
                          ") has no transformation");
    const TTransformation& t = *block.m_Transformation;
    // The written order of every formula is kept: (|s| + 1) * 255 * (o / 255) is not
    // (|s| + 1) * o, and the two round to different pixels.
    const double s = dequantiseScale(t.m_ScaleCode);
    const double b = dequantiseOffset(s, t.m_OffsetCode);
    double y = s * mean + b;
    if (y < 0) y = 0;
    if (y > 255) y = 255;
    return y;
}

namespace {

// One block of a pass as a walk over the matrix's storage (column x at x * rows): an
// outer and an inner loop, each advancing the top-left sample of the domain's 2 x 2
// group and the pixel written by a fixed stride. The isometry is only the choice of
// the written pixel's start and strides, so every block runs the same branch-free loop.
struct TBlockWalk {
    std::int64_t outer = 0, inner = 0;
    std::int64_t read = 0, readOuter = 0, readInner = 0;
    std::int64_t write = 0, writeOuter = 0, writeInner = 0;
    double s = 0.0, b = 0.0;  // the block's intensity map, formed once as transformValue forms it
    // A block whose domain does not overlap its range reads no pixel it writes, so its
    // samples may be formed first and written after: sample (u, v) is read at domain
    // column pair u, row pair v and written to write + u * writeU + v * writeV.
    bool independent = false;
    std::int64_t columns = 0, rowsOfSamples = 0, writeU = 0, writeV = 0;
};

// The gray levels of a block's 2 x 2 samples, nu column pairs of nv samples from the
// group whose top-left pixel is p[read]: the literal mean and map, then round half to
// even and the clamp to 0..255 (rounding to the integers 0 and 255 commutes with
// clamping to them). Sample (u, v) goes to tile[u * nv + v].
VORTANEX_KERNEL
void sampleBlock(const std::uint8_t* p, std::int64_t read, std::int64_t rows, std::int64_t nu, std::int64_t nv,
                 double s, double b, std::uint8_t* tile) {
    for (std::int64_t u = 0; u < nu; ++u) {
        const std::uint8_t* c0 = p + read + u * 2 * rows;
        const std::uint8_t* c1 = c0 + rows;
        std::uint8_t* out = tile + u * nv;
        for (std::int64_t v = 0; v < nv; ++v) {
            const int sum = c0[2 * v] + c0[2 * v + 1] + c1[2 * v] + c1[2 * v + 1];
            const double y = s * (sum / 4.0) + b;
            int k = static_cast<int>(roundHalfEvenSmall(y));
            k = k < 0 ? 0 : k;
            k = k > 255 ? 255 : k;
            out[v] = static_cast<std::uint8_t>(k);
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// sampleBlock four samples at a time for columns of a multiple of 4 samples: the 2 x 2
// sums from byte pairs added by a multiply-add with ones, then sampleBlock's double
// operations in four lanes (s x (sum / 4) is exact, so it equals (s / 4) x sum).
// Sample (u, v) goes to out[u * outU + v], or to out[u * outU - v] when `reversed`
// (a column written upwards).
__attribute__((target("avx2"))) void sampleBlockAvx2(const std::uint8_t* p, std::int64_t read, std::int64_t rows,
                                                     std::int64_t nu, std::int64_t nv, double s, double b,
                                                     std::uint8_t* out, std::int64_t outU, bool reversed) {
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
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// GCC 12's AVX-512 headers start some conversions from an undefined vector, which its
// flow analysis reports as maybe uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// sampleBlockAvx2 sixteen samples at a time, for columns of a multiple of 16 samples, with
// the rounding to nearest even done by the conversion to integers.
__attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw"))) void
sampleBlockAvx512(const std::uint8_t* p, std::int64_t read, std::int64_t rows, std::int64_t nu, std::int64_t nv,
                  double s, double b, std::uint8_t* out, std::int64_t outU, bool reversed) {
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
            if (reversed)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(column - v - 15), _mm_shuffle_epi8(bytes, reverse));
            else
                _mm_storeu_si128(reinterpret_cast<__m128i*>(column + v), bytes);
        }
    }
}
#pragma GCC diagnostic pop

// The tile (sample (u, v) at u * nv + v) written with u along the picture's columns:
// 4 x 4 samples at a time, transposed in a register, each as four bytes of a column
// (in reverse for a column written upwards, writeU = -1).
__attribute__((target("avx2"))) void writeTransposedAvx2(const std::uint8_t* tile, std::int64_t nu, std::int64_t nv,
                                                         std::uint8_t* origin, std::int64_t writeU,
                                                         std::int64_t writeV) {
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
#endif

// Applies an independent block: all samples into `tile`, then the tile into the
// picture along the isometry, walking the picture's columns contiguously.
void applyIndependent(std::uint8_t* p, std::int64_t rows, const TBlockWalk& w, std::uint8_t* tile) {
    const std::int64_t nu = w.columns, nv = w.rowsOfSamples, writeU = w.writeU, writeV = w.writeV;
    std::uint8_t* const origin = p + w.write;
#if defined(__x86_64__) && defined(__GNUC__)
    if (nv % 16 == 0 && cpuHasAvx512()) {
        if (writeV == 1 || writeV == -1)
            return sampleBlockAvx512(p, w.read, rows, nu, nv, w.s, w.b, origin, writeU, writeV < 0);
        sampleBlockAvx512(p, w.read, rows, nu, nv, w.s, w.b, tile, nv, false);
    } else if (nv % 4 == 0 && cpuHasAvx2()) {
        // Columns written along the picture's own columns need no tile.
        if (writeV == 1 || writeV == -1) return sampleBlockAvx2(p, w.read, rows, nu, nv, w.s, w.b, origin, writeU, writeV < 0);
        sampleBlockAvx2(p, w.read, rows, nu, nv, w.s, w.b, tile, nv, false);
    } else
#endif
        sampleBlock(p, w.read, rows, nu, nv, w.s, w.b, tile);
    if (writeV == 1 || writeV == -1) {
        for (std::int64_t u = 0; u < nu; ++u) {
            std::uint8_t* d = origin + u * writeU;
            const std::uint8_t* t = tile + u * nv;
            for (std::int64_t v = 0; v < nv; ++v) d[v * writeV] = t[v];
        }
    } else {
#if defined(__x86_64__) && defined(__GNUC__)
        if (nu % 4 == 0 && nv % 4 == 0 && (writeU == 1 || writeU == -1) && cpuHasAvx2())
            return writeTransposedAvx2(tile, nu, nv, origin, writeU, writeV);
#endif
        for (std::int64_t v = 0; v < nv; ++v) {
            std::uint8_t* d = origin + v * writeV;
            for (std::int64_t u = 0; u < nu; ++u) d[u * writeU] = tile[u * nv + v];
        }
    }
}

// Blocks of fewer samples skip the tile (a range side of 4 pixels has 16).
constexpr std::int64_t MinTileSamples = 16;

// True when the 2 x 2 groups read (domain columns dx .. dx + 2 nu - 1, rows dy ..
// dy + 2 nv - 1) miss the written rectangle (columns x0 .. x1 - 1, rows y0 .. y1 - 1).
bool disjoint(std::int64_t dx, std::int64_t dy, std::int64_t nu, std::int64_t nv, std::int64_t x0, std::int64_t y0,
              std::int64_t x1, std::int64_t y1) {
    return dx + 2 * nu <= x0 || x1 <= dx || dy + 2 * nv <= y0 || y1 <= dy;
}

inline int roundGray(double y) { return static_cast<int>(roundHalfEvenSmall(y)); }

// Applies one block in its sample order; a block whose domain overlaps its range reads
// the pixels it has just written, exactly as the literal loop does.
void applyWalk(std::uint8_t* p, std::int64_t rows, const TBlockWalk& w) {
    // Locals, since every byte written could otherwise alias the walk's fields.
    const std::int64_t outer = w.outer, inner = w.inner, readInner = w.readInner, writeInner = w.writeInner;
    const double s = w.s, b = w.b;
    for (std::int64_t i = 0; i < outer; ++i) {
        std::int64_t r = w.read + i * w.readOuter;
        std::int64_t t = w.write + i * w.writeOuter;
        for (std::int64_t j = 0; j < inner; ++j, r += readInner, t += writeInner) {
            const int sum = p[r] + p[r + rows] + p[r + 1] + p[r + rows + 1];
            // The domain mean sum / 4.0 of the literal loop and the map; rounding to the
            // integers 0 and 255 commutes with transformValue's clamp to them.
            int k = roundGray(s * (sum / 4.0) + b);
            k = k < 0 ? 0 : k;
            k = k > 255 ? 255 : k;
            p[t] = static_cast<std::uint8_t>(k);
        }
    }
}

} // namespace

bool TFractalCompression::decode(TPixels& pixels, std::uint8_t iterations, double zoom,
                                 const TPassCallback& afterPass) const {
    if (!(zoom > 0.0) || !std::isfinite(zoom))
        throw ERangeError("the decoding zoom " + formatGeneral(zoom) + " must be above 0");
    if (!hasRangeBlocks()) return false;
    const std::int64_t cols = roundToInt64(m_RangePool.m_Width * zoom, "decoded picture width") + 1;
    const std::int64_t rows = roundToInt64(m_RangePool.m_Height * zoom, "decoded picture height") + 1;
    checkMemory(memoryProduct(static_cast<std::uint64_t>(cols), static_cast<std::uint64_t>(rows)),
                "decoding at zoom " + formatGeneral(zoom) + ": the decoded picture of " + std::to_string(cols - 1) +
                    " x " + std::to_string(rows - 1) + " pixels");
    // The extra column and row may pass 65535: a 65535-pixel code must decode.
    TPixels p(static_cast<std::size_t>(cols), static_cast<std::size_t>(rows));

    // A block is applied only when everything it reads and writes lies in the matrix;
    // only a damaged code can fail this. Rounding is monotonic, so the last sample of
    // a loop gives its largest index.
    const auto fits = [&](std::int64_t lastColumn, std::int64_t lastRow) { return lastColumn < cols && lastRow < rows; };
    const auto integral = [](double v) { return v == std::floor(v); };

    // Every block's walk, worked out once for all passes. A simple block whose zoomed
    // position is not a whole number is rounded pixel by pixel (halves round to even,
    // so its pixels are not evenly spaced) and is applied by the literal loop instead.
    const bool quadTree = m_CompressionType == ctQuadTree;
    std::vector<TBlockWalk> walks;
    std::vector<const TRangeBlock*> literal;  // per walk: the block to apply literally, or none
    walks.reserve(m_RangePool.m_Blocks.size());
    for (const auto& blockPtr : m_RangePool.m_Blocks) {
        const TRangeBlock& block = *blockPtr;
        if (!block.m_Transformation) continue;
        const TTransformation& t = *block.m_Transformation;
        TBlockWalk w;
        w.s = dequantiseScale(t.m_ScaleCode);
        w.b = dequantiseOffset(w.s, t.m_OffsetCode);
        if (!quadTree) {
            const std::int64_t n = at(block.m_Size * zoom);
            if (n <= 0) continue;
            if (!fits(at(block.m_X * zoom + (n - 1)), at(block.m_Y * zoom + (n - 1))) ||
                !fits(at(t.m_DomainX * zoom + 2 * (n - 1)) + 1, at(t.m_DomainY * zoom + 2 * (n - 1)) + 1))
                continue;
            const double x = block.m_X * zoom, y = block.m_Y * zoom;
            const double dx = t.m_DomainX * zoom, dy = t.m_DomainY * zoom;
            if (!integral(x) || !integral(y) || !integral(dx) || !integral(dy)) {
                walks.push_back(w);
                literal.push_back(&block);
                continue;
            }
            // Rows outer, columns inner, as the literal loop runs.
            w.outer = w.inner = n;
            w.read = at(dx) * rows + at(dy);
            w.readOuter = 2;
            w.readInner = 2 * rows;
            w.write = at(x) * rows + at(y);
            w.writeOuter = 1;
            w.writeInner = rows;
            w.independent = disjoint(at(dx), at(dy), n, n, at(x), at(y), at(x) + n, at(y) + n);
            w.columns = w.rowsOfSamples = n;
            w.writeU = rows;
            w.writeV = 1;
        } else {
            if (t.m_Isometry > 7) continue;
            const TIsometryWalk& iw = IsometryWalks[t.m_Isometry];
            const std::int64_t x0 = at(block.m_X * zoom), y0 = at(block.m_Y * zoom);
            const std::int64_t x1 = at(block.m_X * zoom + block.m_Size * zoom);
            const std::int64_t y1 = at(block.m_Y * zoom + block.m_Size * zoom);
            const std::int64_t dx0 = at(t.m_DomainX * zoom), dy0 = at(t.m_DomainY * zoom);
            w.outer = iw.outerIsRows ? y1 - y0 : x1 - x0;
            w.inner = iw.outerIsRows ? x1 - x0 : y1 - y0;
            if (w.outer <= 0 || w.inner <= 0) continue;
            if (!fits(x1 - 1, y1 - 1) || !fits(dx0 + 2 * (w.outer - 1) + 1, dy0 + 2 * (w.inner - 1) + 1)) continue;
            const std::int64_t xs = iw.fromRight ? x1 - 1 : x0;
            const std::int64_t ys = iw.fromBottom ? y1 - 1 : y0;
            w.read = dx0 * rows + dy0;
            w.readOuter = 2 * rows;
            w.readInner = 2;
            w.write = xs * rows + ys;
            w.writeOuter = iw.xi * rows + iw.yi;
            w.writeInner = iw.xj * rows + iw.yj;
            w.independent = disjoint(dx0, dy0, w.outer, w.inner, x0, y0, x1, y1);
            w.columns = w.outer;
            w.rowsOfSamples = w.inner;
            w.writeU = w.writeOuter;
            w.writeV = w.writeInner;
        }
        walks.push_back(w);
        literal.push_back(nullptr);
    }

    std::size_t largest = 0;
    for (const TBlockWalk& w : walks)
        if (w.independent && w.columns * w.rowsOfSamples >= MinTileSamples) largest = std::max(largest, static_cast<std::size_t>(w.columns * w.rowsOfSamples));
    std::vector<std::uint8_t> tile(largest);
    for (int pass = 0; pass <= iterations; ++pass) {
        for (std::size_t k = 0; k < walks.size(); ++k) {
            if (!literal[k]) {
                // Small blocks are cheaper applied directly than formed as a tile first.
                if (walks[k].independent && walks[k].columns * walks[k].rowsOfSamples >= MinTileSamples)
                    applyIndependent(p.data(), rows, walks[k], tile.data());
                else
                    applyWalk(p.data(), rows, walks[k]);
                continue;
            }
            const TRangeBlock& block = *literal[k];
            const TTransformation& t = *block.m_Transformation;
            const std::int64_t n = at(block.m_Size * zoom);
            for (std::int64_t j = 0; j < n; ++j) {
                for (std::int64_t i = 0; i < n; ++i) {
                    const double mean = domainMean(p, at(t.m_DomainX * zoom + 2 * i), at(t.m_DomainY * zoom + 2 * j));
                    p[at(block.m_X * zoom + i)][at(block.m_Y * zoom + j)] =
                        static_cast<std::uint8_t>(roundHalfEven(transformValue(block, mean)));
                }
            }
        }
        if (afterPass && !afterPass(pass, p)) break;
    }
    pixels = std::move(p);
    return true;
}

} // namespace vortanex
