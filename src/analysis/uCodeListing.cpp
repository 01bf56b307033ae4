/*
 * Flattens the range pool into plain records and counts, and measures how closely a leaf's map
 * reproduces a given source picture. Listing and measuring are separate steps: listBlocks stores a
 * block's pool position in its record, and addCollageErrors uses that position to find the block
 * again, so the pool must keep its order in between. The collage error takes an integer route for
 * type 4 leaves and goes through transformValue for the others; both return an empty value rather
 * than read outside the source. Statistics come from the pool or from a file summary and fill the
 * same structure.
 */
#include "uCodeListing.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "compression/uQuantisation.h"
#include "image/uErrors.h"
#include "image/uMemoryBudget.h"
#include "image/uNumeric.h"
#include "model/uClassification.h"

namespace vortanex {

namespace {

std::string sizeText(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// The source's 2 x 2 mean whose top-left pixel is (x, y), as the decoder forms it.
double sourceMean(const TPixels& p, std::int64_t x, std::int64_t y) {
    const int sum = p[x][y] + p[x + 1][y] + p[x][y + 1] + p[x + 1][y + 1];
    return sum / 4.0;
}

} // namespace

std::uint64_t blockListingMemory(std::int64_t blocks, std::uint64_t rowBytes) {
    // A negative count is raised to zero before the cast, since -1 would otherwise become 2^64 - 1
    // records.
    const auto count = static_cast<std::uint64_t>(std::max<std::int64_t>(blocks, 0));
    return memoryProduct(count, memorySum(sizeof(TBlockRecord), rowBytes));
}

void checkBlockListingMemory(std::int64_t blocks, std::uint64_t rowBytes) {
    checkMemory(blockListingMemory(blocks, rowBytes), "a listing of " + std::to_string(blocks) + " range blocks");
}

std::vector<TBlockRecord> listBlocks(const TFractalCompression& code) {
    // The budget is asked before reserve, so a listing that is too large is refused before its
    // memory is taken.
    checkBlockListingMemory(static_cast<std::int64_t>(code.m_RangePool.m_Blocks.size()));
    std::vector<TBlockRecord> records;
    records.reserve(code.m_RangePool.m_Blocks.size());
    std::int32_t index = 0;
    for (const auto& block : code.m_RangePool.m_Blocks) {
        TBlockRecord r;
        // The index also advances for blocks without a transformation, so it is a subscript into
        // m_Blocks and not a running number of leaves.
        r.index = index++;
        r.x = block->m_X;
        r.y = block->m_Y;
        r.size = block->m_Size;
        r.height = blockHeight(*block);
        if (const TTransformation* t = block->m_Transformation.get()) {
            r.leaf = true;
            r.hasDomain = true;
            r.domainX = t->m_DomainX;
            r.domainY = t->m_DomainY;
            // The simple methods' decoder ignores the isometry: report what it applies.
            r.isometry =
                code.m_CompressionType == ctQuadTree || code.m_CompressionType == ctAdaptive ? t->m_Isometry : 0;
            r.scaleCode = t->m_ScaleCode;
            r.offsetCode = t->m_OffsetCode;
            if (code.m_CompressionType == ctAdaptive) {
                const int k = adaptiveContrastCode(*t);
                // Contrast code 0 marks a flat leaf. Its domain coordinates were already copied
                // above, so a reader of the record must go by hasDomain and not by the
                // coordinates.
                r.hasDomain = k != 0;
                r.contrast = code.m_Adaptive.contrast(k);
                // The gray depends on the size class of the block's shape as well as on the offset
                // code, so size and height must already be in the record.
                r.brightness = code.m_Adaptive.meanGray(fci4::sizeClass(r.size, r.height), t->m_OffsetCode);
            } else {
                r.contrast = dequantiseScale(t->m_ScaleCode);
                // The offset is dequantised against the contrast, which therefore has to be set
                // first.
                r.brightness = dequantiseOffset(r.contrast, t->m_OffsetCode);
            }
        }
        records.push_back(r);
    }
    return records;
}

namespace {

// A type 4 leaf's map applied once to the source, as one decoding pass at zoom 1 applies
// it reading the source (a flat leaf: its gray).
std::optional<double> adaptiveCollageError(const TFractalCompression& code, const TRangeBlock& block,
                                           const TTransformation& t, const TPixels& source) {
    const std::int64_t w = block.m_Size, h = blockHeight(block);
    const auto width = static_cast<std::int64_t>(source.outer());
    const auto height = static_cast<std::int64_t>(source.inner());
    const int k = adaptiveContrastCode(t);
    // The isometry is checked here because the next line uses it as a subscript into
    // FlagsOfIsometry. A zero side is turned away because the final division is by w * h.
    if (w == 0 || h == 0 || block.m_X + w > width || block.m_Y + h > height || t.m_Isometry > 7) return std::nullopt;
    const TIsometryFlags f = FlagsOfIsometry[t.m_Isometry];
    // nu and nv are the block's sides as seen from the domain, swapped when the isometry
    // transposes. A 16 x 8 leaf with a transposing isometry has nu = 8 and nv = 16, so its domain
    // covers 16 x 32 source pixels. A flat leaf reads no domain, so the bounds check below skips
    // it.
    const std::int64_t nu = f.transpose ? h : w, nv = f.transpose ? w : h;
    if (k != 0 && (t.m_DomainX + 2 * nu > width || t.m_DomainY + 2 * nv > height)) return std::nullopt;
    const int gray = code.m_Adaptive.meanGray(fci4::sizeClass(block.m_Size, blockHeight(block)), t.m_OffsetCode);
    // Returns the sum of a 2 x 2 cell, not its mean, so the arithmetic stays in integers: pixels
    // 10, 11, 12 and 13 give 46 rather than 11.5. The total below adds up these same sums, and
    // map.apply takes its argument in this unit too.
    const auto s4 = [&](std::int64_t i, std::int64_t j) {
        const std::int64_t x = t.m_DomainX + 2 * i, y = t.m_DomainY + 2 * j;
        return source[x][y] + source[x + 1][y] + source[x][y + 1] + source[x + 1][y + 1];
    };
    std::int64_t total = 0;
    // The map needs the total over the whole domain before it can be applied to a single sample,
    // hence one pass here and a second one below. For a flat leaf the total stays 0 and the map is
    // never applied.
    if (k != 0)
        for (std::int64_t i = 0; i < nu; ++i)
            for (std::int64_t j = 0; j < nv; ++j) total += s4(i, j);
    const TAdaptiveMap map = TAdaptiveMap::of(k, code.m_Adaptive.scaleShift, gray, nu * nv, total);
    double sum = 0.0;
    for (std::int64_t i = 0; i < nu; ++i)
        for (std::int64_t j = 0; j < nv; ++j) {
            // The transposition is undone first, which brings a into 0 .. w - 1 and b into 0 .. h
            // - 1; only then can the flips mirror within the block's own sides. In a leaf 16 wide
            // with flipX, a = 0 lands on column m_X + 15.
            const std::int64_t a = f.transpose ? j : i, b = f.transpose ? i : j;
            const std::int64_t x = block.m_X + (f.flipX ? w - 1 - a : a), y = block.m_Y + (f.flipY ? h - 1 - b : b);
            const int mapped = k != 0 ? map.apply(s4(i, j)) : gray;
            const int d = mapped - static_cast<int>(source[x][y]);
            sum = sum + static_cast<double>(d * d);
        }
    return sum / static_cast<double>(w * h);
}

} // namespace

// Type 4 leaves are handed to adaptiveCollageError; the code after that serves square blocks only
// and uses m_Size for both sides. A zero side returns early because the mean would be 0 / 0.
std::optional<double> collageError(const TFractalCompression& code, const TRangeBlock& block, const TPixels& source) {
    const TTransformation* t = block.m_Transformation.get();
    if (!t || block.m_Size == 0) return std::nullopt;
    if (code.m_CompressionType == ctAdaptive) return adaptiveCollageError(code, block, *t, source);
    const bool quadTree = code.m_CompressionType == ctQuadTree;
    // Only quadtree codes are refused for an isometry above 7. For the simple methods the stored
    // value is replaced by 0 below and never reaches isometrySample.
    if (quadTree && t->m_Isometry > 7) return std::nullopt;
    const std::int64_t n = block.m_Size;
    const auto width = static_cast<std::int64_t>(source.outer());
    const auto height = static_cast<std::int64_t>(source.inner());
    // Everything read and written must lie in the source, as the decoder demands of its matrix.
    if (block.m_X + n > width || block.m_Y + n > height || t->m_DomainX + 2 * n > width ||
        t->m_DomainY + 2 * n > height)
        return std::nullopt;
    const std::uint8_t isometry = quadTree ? t->m_Isometry : 0;
    double sum = 0.0;
    for (std::int64_t j = 0; j < n; ++j) {
        for (std::int64_t i = 0; i < n; ++i) {
            int u = 0;
            int v = 0;
            isometrySample(isometry, static_cast<int>(n), static_cast<int>(i), static_cast<int>(j), u, v);
            // The domain is twice as wide and high as the block, so sample (u, v) stands for the 2
            // x 2 cell starting at offset (2u, 2v).
            const double mean = sourceMean(source, t->m_DomainX + 2 * u, t->m_DomainY + 2 * v);
            // The mapped value is rounded to a whole gray before the comparison, so the error
            // includes the rounding. A mapped 120 against a source pixel of 117 adds 9 to the sum.
            const int mapped = static_cast<int>(roundHalfEven(code.transformValue(block, mean)));
            const int d = mapped - static_cast<int>(source[block.m_X + i][block.m_Y + j]);
            sum = sum + static_cast<double>(d * d);
        }
    }
    return sum / static_cast<double>(n * n);
}

void checkSourceSize(const TFractalCompression& code, const TPixels& source, std::int64_t zoom) {
    // The sides are widened to 64 bits before the multiplication, so the zoomed size is not
    // computed in a narrower type.
    const std::int64_t width = std::int64_t{code.m_Width} * zoom;
    const std::int64_t height = std::int64_t{code.m_Height} * zoom;
    if (static_cast<std::int64_t>(source.outer()) != width || static_cast<std::int64_t>(source.inner()) != height)
        throw ERangeError(
            "the source picture is " +
            sizeText(static_cast<std::int64_t>(source.outer()), static_cast<std::int64_t>(source.inner())) +
            " pixels, the decoded code " + sizeText(width, height));
}

void addCollageErrors(const TFractalCompression& code, const TPixels& source, std::vector<TBlockRecord>& records) {
    // The size check comes before the loop, so a mismatch throws while the records are still
    // unchanged.
    checkSourceSize(code, source);
    const auto& blocks = code.m_RangePool.m_Blocks;
    for (TBlockRecord& r : records) {
        const auto index = static_cast<std::size_t>(r.index);
        // A negative index becomes a huge unsigned value in the cast above, so this one comparison
        // covers both ends. Such a record gets an empty error, which also clears any earlier
        // value.
        r.collageMse = index < blocks.size() ? collageError(code, *blocks[index], source) : std::nullopt;
    }
}

std::optional<double> bitsPerPixel(std::int64_t bytes, std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    // For example, 4096 bytes for a 256 x 256 picture give 32768 / 65536 = 0.5.
    return 8.0 * static_cast<double>(bytes) / static_cast<double>(width * height);
}

TCodeStatistics codeStatistics(const TFractalCompression& code, std::int64_t fileBytes) {
    TCodeStatistics s;
    s.type = code.m_CompressionType;
    s.width = code.m_Width;
    s.height = code.m_Height;
    s.fileBytes = fileBytes;
    s.bitsPerPixel = bitsPerPixel(fileBytes, code.m_Width, code.m_Height);
    const auto& blocks = code.m_RangePool.m_Blocks;
    s.lattice = code.m_Lattice;
    if (code.m_CompressionType == ctQuadTree || code.m_CompressionType == ctAdaptive) {
        s.quadMin = code.m_QuadMin;
        s.quadMax = code.m_QuadMax;
    } else if (!blocks.empty()) {
        s.rangeSide = blocks.front()->m_Size;
    }
    s.blocks = static_cast<std::int64_t>(blocks.size());
    s.coded = code.m_RangePool.codedCount();
    if (code.m_CompressionType == ctAdaptive) {
        // Shapes by area, then width, largest first, as the file's summary lists them.
        std::map<std::pair<std::uint64_t, std::uint16_t>, TLevelCount, std::greater<>> shapes;
        for (const auto& block : blocks) {
            const std::uint16_t h = blockHeight(*block);
            // The first block of a shape creates its entry with zero counts. Blocks of 16 x 8 and
            // 8 x 16 share the area 128 but differ in the width part of the key, so they stay two
            // entries, the wider one first.
            TLevelCount& shape = shapes[{std::uint64_t{block->m_Size} * h, block->m_Size}];
            shape.side = block->m_Size;
            shape.height = h;
            ++shape.blocks;
            if (block->m_Transformation) ++shape.coded;
        }
        for (const auto& [key, shape] : shapes) s.levels.push_back(shape);
        return s;
    }
    if (code.m_CompressionType == ctQuadTree) {
        // The level is a signed int so that a minimum of 0 ends the loop at -1. Levels 5 down to 3
        // give the sides 32, 16 and 8, and a level without blocks stays listed with zero counts.
        for (int level = code.m_QuadMax; level >= code.m_QuadMin && level >= 0; --level)
            s.levels.push_back({static_cast<std::uint16_t>(1u << level), 0, 0});
    } else if (!blocks.empty()) {
        s.levels.push_back({blocks.front()->m_Size, 0, 0});
    }
    for (const auto& block : blocks) {
        for (TLevelCount& level : s.levels) {
            // A block whose side matches no level is left out of the levels but is still part of
            // s.blocks, so the level counts need not add up to the total.
            if (level.side != block->m_Size) continue;
            ++level.blocks;
            if (block->m_Transformation) ++level.coded;
            break;
        }
    }
    return s;
}

TCodeStatistics codeStatistics(const TFciSummary& summary, std::int64_t fileBytes) {
    TCodeStatistics s;
    s.type = summary.type;
    s.width = summary.width;
    s.height = summary.height;
    s.lattice = summary.lattice;
    if (summary.type == ctQuadTree || summary.type == ctAdaptive) {
        s.quadMin = summary.quadMin;
        s.quadMax = summary.quadMax;
    } else if (summary.blocks > 0) {
        s.rangeSide = summary.rangeSide;
    }
    s.fileBytes = fileBytes;
    s.bitsPerPixel = bitsPerPixel(fileBytes, summary.width, summary.height);
    s.blocks = summary.blocks;
    s.coded = summary.coded;
    // The levels keep the summary's order. The braces follow the field order of TLevelCount, where
    // height comes last.
    for (const TFciSummary::TLevel& level : summary.levels)
        s.levels.push_back({level.side, level.blocks, level.coded, level.height});
    return s;
}

} // namespace vortanex
