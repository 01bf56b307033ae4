// The study paths on any bytes: the counts `info` shows without building blocks, the
// block listing, and a decode with the trace, the partition picture and the error map.
// The counts refuse exactly the files the loader refuses and agree with the loaded code;
// every study of a loaded code either succeeds or is refused by the memory budget.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "analysis/uCodeListing.h"
#include "analysis/uCodePictures.h"
#include "analysis/uTrace.h"
#include "compression/uFciFormat.h"
#include "compression/uFractalCompression.h"
#include "fuzzSupport.h"
#include "image/uErrors.h"
#include "image/uMemoryBudget.h"

using namespace vortanex;

namespace {

// The loaded code's counts must be the file's counts, level by level.
void checkCounts(const TFractalCompression& code, const TFciSummary& summary, std::int64_t fileBytes) {
    const TCodeStatistics a = codeStatistics(code, fileBytes);
    const TCodeStatistics b = codeStatistics(summary, fileBytes);
    bool same = a.type == b.type && a.width == b.width && a.height == b.height && a.lattice == b.lattice &&
                a.quadMin == b.quadMin && a.quadMax == b.quadMax && a.rangeSide == b.rangeSide &&
                a.blocks == b.blocks && a.coded == b.coded && a.levels.size() == b.levels.size();
    for (std::size_t k = 0; same && k < a.levels.size(); ++k)
        same = a.levels[k].side == b.levels[k].side && a.levels[k].blocks == b.levels[k].blocks &&
               a.levels[k].coded == b.levels[k].coded;
    if (!same) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // 4 MB, as for the loader alone: every hostile header meets the limit at once.
    static const bool ready = (setMemoryLimit(std::uint64_t{4} << 20), true);
    (void)ready;
    TFciSummary summary;
    bool counted = true;
    try {
        summary = summarizeFCIBytes(data, size, "fuzz.fci");
    } catch (const VortanexError&) {
        counted = false;
    }
    // The counts refuse every defect the loader refuses; the loader may refuse one more
    // thing, a code the memory budget cannot hold, which the counts report instead.
    TFractalCompression code;
    bool loaded = true;
    try {
        code.loadFCIBytes(data, size, "fuzz.fci");
    } catch (const EMemoryError&) {
        loaded = false;
    } catch (const VortanexError&) {
        if (counted) std::abort();
        loaded = false;
    }
    if (loaded && !counted) std::abort();
    if (!loaded || summary.type == ctNone) return 0;
    checkCounts(code, summary, static_cast<std::int64_t>(size));
    if (!code.hasRangeBlocks()) return 0;

    try {
        std::vector<TBlockRecord> records = listBlocks(code);
        // Small pictures only, at zoom 1 or 2: larger ones would only be slow.
        const double zoom = 1.0 + static_cast<double>(size % 2);
        const std::uint64_t pixels = std::uint64_t{code.m_Width} * code.m_Height;
        if (static_cast<double>(pixels) * zoom * zoom > 65536.0) return 0;
        TPixels source(code.m_Width, code.m_Height);
        for (std::size_t x = 0; x < source.outer(); ++x)
            for (std::size_t y = 0; y < source.inner(); ++y) source[x][y] = static_cast<std::uint8_t>(x * 7 + y * 13);
        addCollageErrors(code, source, records);
        const TPixels* zoomed = zoom == 1.0 ? &source : nullptr;
        const TTraceResult trace = traceDecode(code, 1, zoom, zoomed);
        if (!trace.decoded || trace.passes.size() != 2) std::abort();
        (void)renderPartition(trace.pixels, trace.width, trace.height, code, zoom);
        if (zoomed != nullptr) (void)renderErrorMap(trace.pixels, source, code, zoom);
        std::int32_t covered = 0;
        for (const TBlockRect& r : codedBlockRects(code, zoom)) covered += r.x1 > r.x0 && r.y1 > r.y0 ? 1 : 0;
        (void)covered;
    } catch (const EMemoryError&) {
        return 0; // refused by the budget, as it should be before anything is made
    } catch (const VortanexError&) {
        std::abort(); // a loaded code must list, decode and draw
    }
    return 0;
}
