// The .fci loader on any bytes, then what info shows and a decode of what it loaded.
// A load either fails with a VortanexError or gives a code that decodes and saves.
#include <cstdint>
#include <cstdlib>

#include "compression/uFractalCompression.h"
#include "fuzzSupport.h"
#include "image/uErrors.h"

using namespace vortanex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // 4 MB (about 45 000 blocks): enough for every structure a hostile header can
    // announce to meet the limit, small enough for thousands of loads a second.
    static const bool ready = (setMemoryLimit(std::uint64_t{4} << 20), true);
    (void)ready;
    TFractalCompression code;
    try {
        code.loadFCIBytes(data, size, "fuzz.fci");
    } catch (const VortanexError&) {
        return 0;
    }
    if (!code.hasRangeBlocks()) return 0;
    // info: counts, leaves per side.
    std::int64_t leaves = code.m_RangePool.codedCount();
    for (const auto& block : code.m_RangePool.m_Blocks) leaves += block->m_HasTransformation ? 1 : 0;
    (void)leaves;
    TPixels pixels;
    try {
        // One pass reaches every block; large pictures and codes would only be slow.
        if (std::uint64_t{code.m_Width} * code.m_Height <= (1u << 16)) code.decode(pixels, 0, 1.0);
        if (code.m_RangePool.m_Blocks.size() <= 1024) {
            const auto saved = code.fciBytes("fuzz.fci");
            TFractalCompression again;
            again.loadFCIBytes(saved.data(), saved.size(), "resaved.fci");
        }
    } catch (const VortanexError&) {
        std::abort(); // a loaded code must decode, save and load again
    }
    return 0;
}
