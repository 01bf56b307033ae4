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
        // A stopped quadtree encoding leaves nodes stored as splits whose children were
        // never read: saved again, those children become nodes that are read, and below
        // the smallest level they are refused. Only complete trees go round again.
        const auto& blocks = code.m_RangePool.m_Blocks;
        const auto coded = static_cast<std::size_t>(code.m_RangePool.codedCount());
        const std::size_t top = code.m_CompressionType == ctQuadTree
                                    ? std::size_t{static_cast<std::uint32_t>(code.m_Width >> code.m_QuadMax)} *
                                          static_cast<std::uint32_t>(code.m_Height >> code.m_QuadMax)
                                    : 0;
        const bool complete =
            code.m_CompressionType != ctQuadTree || blocks.size() == top + 4 * (blocks.size() - coded);
        if (blocks.size() <= 1024 && complete) {
            const auto saved = code.fciBytes("fuzz.fci");
            TFractalCompression again;
            again.loadFCIBytes(saved.data(), saved.size(), "resaved.fci");
        }
    } catch (const VortanexError&) {
        std::abort(); // a loaded code must decode, save and load again
    }
    return 0;
}
