#include "uCoverage.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "uFractalCompression.h"
#include "uMethodRegistry.h"

namespace vortanex {

namespace {

// Range sides the simple methods take (the block matcher counts a block's pixels in 16 bits).
constexpr std::int64_t MaxSimpleSide = 255;
constexpr int MaxLevel = 14;

} // namespace

TCoverage gridCoverage(const std::string& parameter, std::uint32_t side, std::uint16_t width, std::uint16_t height) {
    TCoverage c;
    c.parameter = parameter;
    c.side = side;
    if (side == 0) return c;
    c.uncoveredColumns = side > width ? width : width % side;
    c.uncoveredRows = side > height ? height : height % side;
    return c;
}

TCoverage methodCoverage(const TMethodValues& values, std::uint16_t width, std::uint16_t height) {
    const TMethodDescriptor& method = values.method();
    return method.coverage ? method.coverage(values, width, height) : TCoverage{};
}

TCoverage quadTreeCoverage(const TMethodValues& values, std::uint16_t width, std::uint16_t height) {
    const std::uint32_t common = std::gcd(std::uint32_t{width}, std::uint32_t{height});
    const auto quadMax = static_cast<int>(std::clamp(values.value("quad-max"), 0.0, double(MaxLevel)));
    const auto quadMin = static_cast<int>(std::clamp(values.value("quad-min"), 0.0, double(MaxLevel)));
    TCoverage c = gridCoverage("quad-max", 1u << quadMax, width, height);
    if (c.complete() || common == 0) return c;
    // The largest level up to the given one whose side divides both picture sides
    // (every side is a multiple of 1, so level 0 always does).
    int level = quadMax;
    while (level > 0 && common % (1u << level) != 0) --level;
    c.coveringValue = level;
    c.coveringNeedsLowerMin = level < quadMin;
    return c;
}

TCoverage simpleCoverage(const TMethodValues& values, std::uint16_t width, std::uint16_t height) {
    const std::uint32_t common = std::gcd(std::uint32_t{width}, std::uint32_t{height});
    const auto side = static_cast<std::int64_t>(std::clamp(values.value("range-size"), 0.0, double(MaxSimpleSide)));
    TCoverage c = gridCoverage("range-size", static_cast<std::uint32_t>(side), width, height);
    if (c.complete() || common == 0) return c;
    // A side dividing both picture sides whose domain block (twice the side) fits; 1 only
    // when nothing larger does, since single pixels are no code worth studying.
    std::optional<std::int64_t> best;
    for (std::int64_t s = 2; s <= MaxSimpleSide; ++s) {
        if (common % s != 0 || 2 * s > width || 2 * s > height) continue;
        if (!best || std::abs(s - side) < std::abs(*best - side) ||
            (std::abs(s - side) == std::abs(*best - side) && s > *best))
            best = s;
    }
    c.coveringValue = best ? *best : 1;
    return c;
}

TCodedLeaves codedLeaves(const TFractalCompression& code) {
    const auto& blocks = code.m_RangePool.m_Blocks;
    TCodedLeaves result;
    if (blocks.empty()) return result;
    // The first level's blocks come first, all of one side; every split node appended four
    // children after them (breadth-first), so the rest of the list counts the splits.
    std::int64_t top = 0;
    while (top < std::int64_t(blocks.size()) && blocks[std::size_t(top)]->m_Size == blocks.front()->m_Size) ++top;
    const std::int64_t splits = (std::int64_t(blocks.size()) - top) / 4;
    result.leaves = std::int64_t(blocks.size()) - splits;
    result.coded = code.m_RangePool.codedCount();
    return result;
}

TCoverage codeCoverage(const TFractalCompression& code) {
    const TRangePool& pool = code.m_RangePool;
    TCoverage c;
    if (pool.m_Blocks.empty()) return c;
    std::uint32_t right = 0, bottom = 0;
    for (const auto& block : pool.m_Blocks) {
        right = std::max<std::uint32_t>(right, std::uint32_t{block->m_X} + block->m_Size);
        bottom = std::max<std::uint32_t>(bottom, std::uint32_t{block->m_Y} + block->m_Size);
    }
    c.side = pool.m_Blocks.front()->m_Size;
    c.uncoveredColumns = pool.m_Width > right ? pool.m_Width - right : 0;
    c.uncoveredRows = pool.m_Height > bottom ? pool.m_Height - bottom : 0;
    return c;
}

} // namespace vortanex
