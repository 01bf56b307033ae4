// The SSIM sums' loops built for AVX2 (this file is built with -mavx2, see CMakeLists.txt).
#include "uMetricsKernels.h"

#if VORTANEX_X86_KERNELS
#include "uMetricsKernelLoops.h"

namespace vortanex::metricskernels {

void addRowAvx2(const std::uint8_t* a, const std::uint8_t* b, int sign, std::int32_t* c1, std::int32_t* c2,
                std::int32_t* c11, std::int32_t* c22, std::int32_t* c12, std::size_t w) {
    addRowLoop(a, b, sign, c1, c2, c11, c22, c12, w);
}

void sumEightAvx2(const std::int32_t* column, std::int32_t* window, std::size_t across) {
    sumEightLoop(column, window, across);
}

void ssimValuesAvx2(const std::int32_t* s1, const std::int32_t* s2, const std::int32_t* s11, const std::int32_t* s22,
                    const std::int32_t* s12, double* out, std::size_t across) {
    ssimValuesLoop(s1, s2, s11, s22, s12, out, across);
}

} // namespace vortanex::metricskernels
#endif
