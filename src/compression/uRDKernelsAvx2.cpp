// The RD search kernels for AVX2 (this file is built with -mavx2, see CMakeLists.txt).
#include "uRDKernels.h"

#if VORTANEX_X86_KERNELS
#include <immintrin.h>

#include "uRDKernelLoops.h"

namespace vortanex::rdkernels {

namespace {

constexpr std::size_t Lanes = TRDKernels::Lanes;

} // namespace

// Gives the sums of the plain kernel, with one 256-bit vector holding pair p of all eight domains
// in a group.
void crossSumsAvx2(const std::int32_t* pairs, const std::int16_t* lanes, std::size_t pairCount, std::size_t groups,
                   std::size_t stride, std::int32_t* dots) {
    for (std::size_t g = 0; g < groups; ++g) {
        const auto* group = reinterpret_cast<const __m256i*>(lanes + g * pairCount * 2 * Lanes);
        // Two layouts share each loaded domain vector, which halves the loads; eight is even, so t
        // + 1 stays in range.
        for (std::size_t t = 0; t < 8; t += 2) {
            const std::int32_t* a = pairs + t * pairCount;
            const std::int32_t* b = a + pairCount;
            __m256i accA = _mm256_setzero_si256(), accB = _mm256_setzero_si256();
            for (std::size_t p = 0; p < pairCount; ++p) {
                // The unaligned load lets lanes start at any int16 address.
                const __m256i d = _mm256_loadu_si256(group + p);
                // Each int32 lane gets low product plus high product: the layout pair (3, -2) with
                // domain samples (10, 4) adds 30 - 8 = 22.
                accA = _mm256_add_epi32(accA, _mm256_madd_epi16(d, _mm256_set1_epi32(a[p])));
                accB = _mm256_add_epi32(accB, _mm256_madd_epi16(d, _mm256_set1_epi32(b[p])));
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dots + t * stride + g * Lanes), accA);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dots + (t + 1) * stride + g * Lanes), accB);
        }
    }
}

void screenChunkAvx2(const std::int32_t* dots, std::size_t stride, const double* sum4, const double* rootSpread,
                     std::size_t count, double n, double sr, double rootRoom, std::uint8_t* mask) {
    // A domain with zero rootSpread gets limit -1, which an absolute value exceeds even at 0, so
    // its mask becomes 255 and no layout is screened out.
    screenChunkLoop(dots, stride, sum4, rootSpread, count, n, sr, rootRoom, mask);
}

} // namespace vortanex::rdkernels
#endif
