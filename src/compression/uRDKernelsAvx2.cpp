// The RD search kernels for AVX2 (this file is built with -mavx2, see CMakeLists.txt).
#include "uRDKernels.h"

#if VORTANEX_X86_KERNELS
#include <immintrin.h>

#include <cstring>

#include "uRDKernelLoops.h"

namespace vortanex::rdkernels::avx2 {

namespace {

// Eight int32 sums fill one 256-bit register, so a group is one register wide here; the loads,
// compares and mask stores below all depend on that.
constexpr std::size_t Lanes = TRDKernels::Lanes;

// The low byte of each of the eight lanes, stored in lane order.
inline void storeMaskBytes(__m256i bits, std::uint8_t* mask) {
    // The byte shuffle works within each 128-bit half, so the four low bytes of a half can only
    // gather at that half's start: in int32 elements 0 and 4 of the result. An index of -1 writes
    // a zero byte.
    const __m256i bytes =
        _mm256_shuffle_epi8(bits, _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8,
                                                   12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const auto first = static_cast<std::uint32_t>(_mm256_extract_epi32(bytes, 0));
    const auto second = static_cast<std::uint32_t>(_mm256_extract_epi32(bytes, 4));
    std::memcpy(mask, &first, 4);
    std::memcpy(mask + 4, &second, 4);
}

} // namespace

// The shared loop, compiled here with this file's flags, so its order of operations stays that of
// the plain kernel.
void domainFloors(const TRDQuadrants& range, double rc, const TRDDomainShapes& shapes, std::size_t count, double barN,
                  std::uint8_t* alive) {
    domainFloorsLoop(range, rc, shapes, count, barN, alive);
}

void crossScreen(const std::int32_t* pairs, const std::int16_t* lanes, std::size_t pairCount,
                 const std::uint32_t* groups, std::size_t groupCount, std::size_t stride, const TRDScreen& screen,
                 std::int32_t* dots, std::uint8_t* mask) {
    for (std::size_t j = 0; j < groupCount; ++j) {
        const std::size_t g = groups[j];
        // One __m256i is 16 samples, a pair from each of the eight domains, so group + p is pair p
        // of the whole group.
        const auto* group = reinterpret_cast<const __m256i*>(lanes + g * pairCount * 2 * Lanes);
        // The aligned loads below fault on an address that is not a multiple of 32.
        alignas(32) std::int32_t low[Lanes], high[Lanes];
        groupLimits(screen, g, low, high);
        const __m256i lo = _mm256_load_si256(reinterpret_cast<const __m256i*>(low));
        const __m256i hi = _mm256_load_si256(reinterpret_cast<const __m256i*>(high));
        __m256i bits = _mm256_setzero_si256();
        // Two layouts share each pass over the samples, so a group is read four times instead of
        // eight.
        for (std::size_t t = 0; t < 8; t += 2) {
            const std::int32_t* a = pairs + t * pairCount;
            const std::int32_t* b = a + pairCount;
            __m256i accA = _mm256_setzero_si256(), accB = _mm256_setzero_si256();
            for (std::size_t p = 0; p < pairCount; ++p) {
                const __m256i d = _mm256_loadu_si256(group + p);
                // madd multiplies the int16 halves and adds the two products into one int32 per
                // domain: samples (3, 5) against the pair (2, 4) give 6 + 20 = 26.
                accA = _mm256_add_epi32(accA, _mm256_madd_epi16(d, _mm256_set1_epi32(a[p])));
                accB = _mm256_add_epi32(accB, _mm256_madd_epi16(d, _mm256_set1_epi32(b[p])));
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dots + t * stride + g * Lanes), accA);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dots + (t + 1) * stride + g * Lanes), accB);
            // AVX2 has a signed greater-than but no less-than, so acc < low is written as low >
            // acc. Kept lanes become all ones.
            const __m256i keepA = _mm256_or_si256(_mm256_cmpgt_epi32(accA, hi), _mm256_cmpgt_epi32(lo, accA));
            const __m256i keepB = _mm256_or_si256(_mm256_cmpgt_epi32(accB, hi), _mm256_cmpgt_epi32(lo, accB));
            bits = _mm256_or_si256(bits, _mm256_and_si256(keepA, _mm256_set1_epi32(1 << t)));
            // 2 << t is the bit of layout t + 1; at the last pass, t = 6, it is 128, which still
            // fits the mask byte.
            bits = _mm256_or_si256(bits, _mm256_and_si256(keepB, _mm256_set1_epi32(2 << t)));
        }
        storeMaskBytes(bits, mask + g * Lanes);
    }
}

void crossScreenFolded(const std::int32_t* pairs, const std::int16_t* lanes, std::size_t foldPairs,
                       const std::uint32_t* groups, std::size_t groupCount, std::size_t stride, const TRDScreen& screen,
                       std::int32_t* dots, std::uint8_t* mask) {
    for (std::size_t j = 0; j < groupCount; ++j) {
        const std::size_t g = groups[j];
        // A folded group holds four components of foldPairs registers each, one component after
        // the other.
        const auto* group = reinterpret_cast<const __m256i*>(lanes + g * 4 * foldPairs * 2 * Lanes);
        alignas(32) std::int32_t low[Lanes], high[Lanes];
        groupLimits(screen, g, low, high);
        const __m256i lo = _mm256_load_si256(reinterpret_cast<const __m256i*>(low));
        const __m256i hi = _mm256_load_si256(reinterpret_cast<const __m256i*>(high));
        __m256i products[2][4];
        for (std::size_t c = 0; c < 4; ++c) {
            __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
            for (std::size_t p = 0; p < foldPairs; ++p) {
                const __m256i d = _mm256_loadu_si256(group + c * foldPairs + p);
                a = _mm256_add_epi32(a, _mm256_madd_epi16(d, _mm256_set1_epi32(pairs[c * foldPairs + p])));
                // The components of layout 4 follow the four of layout 0, hence the offset 4 + c;
                // both are multiplied with the same domain samples.
                b = _mm256_add_epi32(b, _mm256_madd_epi16(d, _mm256_set1_epi32(pairs[(4 + c) * foldPairs + p])));
            }
            products[0][c] = a;
            products[1][c] = b;
        }
        __m256i images[2][4];
        for (std::size_t base = 0; base < 2; ++base) {
            const __m256i* c = products[base];
            // Sharing these sums gives four images from eight additions. Products 100, 20, 12, 4
            // make p = 120, m = 80, q = 16, w = 8, so the images are 136, 88, 104, 72 and the
            // cross sums 34, 22, 26, 18. Intermediate wrap-around cancels, since the final values
            // fit in int32.
            const __m256i p = _mm256_add_epi32(c[0], c[1]), m = _mm256_sub_epi32(c[0], c[1]);
            const __m256i q = _mm256_add_epi32(c[2], c[3]), w = _mm256_sub_epi32(c[2], c[3]);
            images[base][0] = _mm256_add_epi32(p, q);
            images[base][1] = _mm256_add_epi32(m, w);
            images[base][2] = _mm256_sub_epi32(p, q);
            images[base][3] = _mm256_sub_epi32(m, w);
        }
        __m256i bits = _mm256_setzero_si256();
#pragma GCC unroll 8
        for (std::size_t t = 0; t < 8; ++t) {
            // Once the loop is unrolled, both indices into the constexpr folding are constants, so
            // picking an image needs no table read. The shift by 2 takes out the factor four
            // exactly.
            const __m256i dot = _mm256_srai_epi32(images[RDFolding.base[t]][RDFolding.image[t]], 2);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dots + t * stride + g * Lanes), dot);
            const __m256i keep = _mm256_or_si256(_mm256_cmpgt_epi32(dot, hi), _mm256_cmpgt_epi32(lo, dot));
            bits = _mm256_or_si256(bits, _mm256_and_si256(keep, _mm256_set1_epi32(1 << t)));
        }
        storeMaskBytes(bits, mask + g * Lanes);
    }
}

// As with domainFloors, the shared loop supplies the arithmetic and this file supplies the
// instruction set.
void pairingFloors(const TRDScaleLines& lines, const TRDPairings& pairings, std::size_t count, double bar,
                   std::uint8_t* keep) {
    pairingFloorsLoop(lines, pairings, count, bar, keep);
}

} // namespace vortanex::rdkernels::avx2
#endif
