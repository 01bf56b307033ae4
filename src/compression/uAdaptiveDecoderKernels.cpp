#include "uAdaptiveDecoderKernels.h"

#include "uAdaptiveDecoderLoops.h"

namespace vortanex {

namespace {

void applyPassPlain(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafWalk* leaves, std::size_t count,
                    std::int32_t* s4, std::uint8_t* m) {
    adaptivedecoder::applyPassLoop(p, rows, leaves, count, s4, m);
}

void filterEdgesPlain(std::uint8_t* p, std::int64_t rows, const TAdaptiveLeafWalk* leaves, std::size_t count,
                      std::int64_t width, std::int64_t height, int strength) {
    adaptivedecoder::filterEdgesLoop(p, rows, leaves, count, width, height, strength);
}

constexpr TAdaptiveDecoderKernels Tables[3] = {
    {applyPassPlain, filterEdgesPlain},
#if VORTANEX_X86_KERNELS
    {adaptivedecoder::applyPassAvx2, adaptivedecoder::filterEdgesAvx2},
    {adaptivedecoder::applyPassAvx512, adaptivedecoder::filterEdgesAvx512},
#else
    {applyPassPlain, filterEdgesPlain},
    {applyPassPlain, filterEdgesPlain},
#endif
};

} // namespace

const TAdaptiveDecoderKernels& adaptiveDecoderKernels(TSimdLevel level) { return kernelTableFor(Tables, level); }

} // namespace vortanex
