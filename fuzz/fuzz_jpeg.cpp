// The JPEG reader (libjpeg behind our error manager) on any bytes.
#include <cstdint>

#include "fuzzSupport.h"
#include "image/uErrors.h"
#include "io/uJpegIO.h"

using namespace vortanex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (fuzz::useSmallBudget(), true);
    (void)ready;
    try {
        const TPixels pixels = readJpegGray(fuzz::scratchFile(data, size, ".jpg"));
        if (pixels.outer() == 0 || pixels.inner() == 0) __builtin_trap();
    } catch (const VortanexError&) {
    }
    return 0;
}
