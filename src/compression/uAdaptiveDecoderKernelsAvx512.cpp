// The type 4 decoder's passes for AVX-512 (this file gets its flags in CMakeLists.txt).
#include "uAdaptiveDecoderKernels.h"

#if VORTANEX_X86_KERNELS
#include "uAdaptiveDecoderLoops.h"

namespace vortanex::adaptivedecoder {

void applyPassAvx512(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafPlan* plans, std::size_t count,
                     const TAdaptiveLeafWalk* walks, std::int32_t* s4, std::uint8_t* m) {
    applyPassLoop(p, rows, plans, count, walks, s4, m);
}

void filterEdgesAvx512(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafRect* leaves, std::size_t count,
                       std::int64_t width, std::int64_t height, int strength) {
    filterEdgesLoop(p, rows, leaves, count, width, height, strength);
}

} // namespace vortanex::adaptivedecoder
#endif
