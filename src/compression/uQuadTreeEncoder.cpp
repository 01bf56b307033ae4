// The Quadtree encoder: range blocks from 2^quadMax down to 2^quadMin pixels, each
// compared with the domain blocks of its own class (and of the inverted class, for
// negative contrasts) under the isometry that the two orientations give, and split
// into four when no domain codes it within the error limit.
#include <bit>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../image/uErrors.h"
#include "../image/uNumeric.h"
#include "../model/uClassification.h"
#include "uFractalCompression.h"
#include "uLevelTables.h"
#include "uParallelSearch.h"
#include "uQuantisation.h"

namespace vortanex {

namespace {

// The type 3 file keeps the lattice in four bits.
constexpr std::uint16_t MaxQuadLattice = 15;

// A block's cached sums; a block never summed counts with 0 for both.
struct TCachedSums {
    double sum;
    double sumSq;
};
TCachedSums cachedSums(const TBlock& block) {
    return block.m_SumsValid ? TCachedSums{block.m_Sum, block.m_SumSq} : TCachedSums{0.0, 0.0};
}

const TExtPixels& domainPicture(const TExtPixelsArray& subPixels, const TBlock& domain) {
    return subPixels[static_cast<std::size_t>(2 * (domain.m_X % 2) + (domain.m_Y % 2))];
}

// The pixels of one range block re-laid in domain-sample order for each isometry
// that the search asks for: entry u * n + v holds the range pixel that sample
// (u, v) is paired with. A comparison then walks both the domain's columns and this
// buffer contiguously, whatever the isometry. Blocks up to side 512 keep all eight
// layouts (2 MB at most); larger ones re-lay a single slot when the isometry changes,
// which costs no more than the comparison itself.
class TIsometricRange {
public:
    void reset(const TPixels& pixels, const TRangeBlock& range) {
        m_Pixels = &pixels;
        m_Range = &range;
        m_N = range.m_Size;
        m_Slots = m_N <= 512 ? 8 : 1;
        m_Ready = 0;
        const std::size_t needed = m_Slots * m_N * m_N;
        if (m_Buffer.size() < needed) m_Buffer.resize(needed);
    }

    const std::uint8_t* mapped(std::uint8_t isometry) {
        const std::size_t slot = m_Slots == 8 ? isometry : 0;
        std::uint8_t* out = m_Buffer.data() + slot * m_N * m_N;
        const unsigned tag = m_Slots == 8 ? 1u << isometry : 0x100u << isometry;
        if (m_Slots == 8 ? (m_Ready & tag) == 0 : m_Ready != tag) {
            const int n = static_cast<int>(m_N);
            for (int i = 0; i < n; ++i) {
                const std::uint8_t* column = (*m_Pixels)[m_Range->m_X + static_cast<std::size_t>(i)] + m_Range->m_Y;
                for (int j = 0; j < n; ++j) {
                    int u = 0, v = 0;
                    isometrySample(isometry, n, i, j, u, v);
                    out[static_cast<std::size_t>(u) * m_N + static_cast<std::size_t>(v)] = column[j];
                }
            }
            m_Ready = m_Slots == 8 ? m_Ready | tag : tag;
        }
        return out;
    }

    [[nodiscard]] std::size_t side() const { return m_N; }

private:
    const TPixels* m_Pixels = nullptr;
    const TRangeBlock* m_Range = nullptr;
    std::size_t m_N = 0;
    std::size_t m_Slots = 8;
    unsigned m_Ready = 0;  // one bit per laid-out isometry; the single slot's isometry as bit 8 + k
    std::vector<std::uint8_t> m_Buffer;
};

// Sum of range pixel times paired domain sample. Every product is a multiple of 0.25
// below 2^16 and the block has at most 2^28 of them, so each partial sum and the
// total are exact: four accumulators give the same bits as one.
double crossSum(const std::uint8_t* mapped, const TExtPixels& sub, std::size_t dx, std::size_t dy, std::size_t n) {
    double acc0 = 0.0, acc1 = 0.0, acc2 = 0.0, acc3 = 0.0;
    for (std::size_t u = 0; u < n; ++u) {
        const double* d = sub[dx + u] + dy;
        const std::uint8_t* r = mapped + u * n;
        std::size_t v = 0;
        for (; v + 4 <= n; v += 4) {
            acc0 += r[v] * d[v];
            acc1 += r[v + 1] * d[v + 1];
            acc2 += r[v + 2] * d[v + 2];
            acc3 += r[v + 3] * d[v + 3];
        }
        for (; v < n; ++v) acc0 += r[v] * d[v];
    }
    return (acc0 + acc1) + (acc2 + acc3);
}

// What the search of one range block reads; it writes only its own scratch buffer.
struct TQuadSearch {
    const TExtPixelsArray& subPixels;
    const TClassGrid& lists;  // the class lists of the block's level
    double rmse;
    double blockRmse;
};

// Walk one class list, keeping the best pairing in `best`; stops as soon as the best
// error is within rmse.
void walkList(const TQuadSearch& search, const TDomainList& list, std::uint8_t wanted, const TRangeBlock& range,
              TIsometricRange& mapped, TTransformation& best) {
    const std::size_t n = mapped.side();
    const double count = static_cast<double>(n * n);
    const TCachedSums r = cachedSums(range);
    for (const auto& domainPtr : list) {
        if (best.m_Error <= search.rmse) return;
        const TDomainBlock& domain = *domainPtr;
        const std::uint8_t isometry = composeOrientations(wanted, domain.m_Orientation);
        const double srd = crossSum(mapped.mapped(isometry), domainPicture(search.subPixels, domain),
                                    domain.m_X / 2u, domain.m_Y / 2u, n);
        const TCachedSums d = cachedSums(domain);
        std::uint8_t scaleCode = 0, offsetCode = 0;
        double error = 0.0;
        quantiseMatch(count, r.sum, r.sumSq, d.sum, d.sumSq, srd, scaleCode, offsetCode, error);
        keepIfBetter(best, domain, scaleCode, offsetCode, error, isometry);
    }
}

// The best transformation for one classified range block: its own class pair first
// (the direct list, then the list of inverted blocks, the candidates for a negative
// contrast), then every class pair of the level when the best error stays above
// blockRmse. A function of its inputs only, apart from the caller's scratch buffer.
TTransformation searchQuadBlock(const TQuadSearch& search, const TRangeBlock& range, TBlockClass cls,
                                TIsometricRange& mapped) {
    TTransformation best;
    best.m_Error = StartError;
    const std::uint8_t invertedWanted = InvOrientationMap[cls.class1 == 2 ? 1 : 0][range.m_Orientation];
    const auto visit = [&](int class1, int class2) {
        const auto& grid = search.lists[static_cast<std::size_t>(class1)];
        walkList(search, grid[static_cast<std::size_t>(class2)], range.m_Orientation, range, mapped, best);
        const int invertedClass2 = InvClassMap[class1 == 2 ? 1 : 0][class2];
        walkList(search, grid[static_cast<std::size_t>(invertedClass2)], invertedWanted, range, mapped, best);
    };
    visit(cls.class1, cls.class2);
    if (best.m_Error > search.blockRmse)
        for (int class1 = 0; class1 < 3; ++class1)
            for (int class2 = 0; class2 < 24; ++class2) visit(class1, class2);
    return best;
}

// One range block searched on a copy of it, which holds its class and cached sums.
struct TQuadResult {
    TRangeBlock searched;
    TTransformation best;
};

// The level tables of a picture, refusing also a lattice the file cannot keep. Asked
// for the largest picture size, which fits every level, it checks levels and lattice alone.
TLevelTables checkedLevelTables(std::uint16_t width, std::uint16_t height, std::uint8_t quadMin,
                                std::uint8_t quadMax, std::uint16_t lattice) {
    if (lattice > MaxQuadLattice)
        throw ERangeError("quadtree lattice " + std::to_string(lattice) + " is outside the range 0.." +
                          std::to_string(MaxQuadLattice) + " (the file keeps it in four bits)");
    return makeLevelTables(width, height, quadMin, quadMax, lattice);
}

} // namespace

void TFractalCompression::encodeQuadTree(std::uint8_t quadMin, std::uint8_t quadMax, double rmse, double blockRmse,
                                         std::uint16_t lattice) {
    // Everything that can refuse the call is checked before anything changes, so a
    // refused call leaves the previous code (and its pools) exactly as it was.
    TLevelTables tables;
    if (isImageLoaded()) {
        checkEncodablePicture();
        tables = checkedLevelTables(m_Width, m_Height, quadMin, quadMax, lattice);
        checkQuadTreeEncoding(tables.cols, tables.rows);
    } else {
        constexpr std::uint16_t largest = std::numeric_limits<std::uint16_t>::max();
        checkedLevelTables(largest, largest, quadMin, quadMax, lattice);
    }

    beginEncoding("encodeQuadTree");
    if (!isImageLoaded()) return;
    m_StopRequested.store(false);
    m_QuadMin = quadMin;
    m_QuadMax = quadMax;
    m_Lattice = lattice;
    m_CompressionType = ctQuadTree;

    setStatus(StatusSubSampling);
    buildSubSampledImages();
    m_DomainIndexBits = std::move(tables.indexBits);
    m_DomainCols = std::move(tables.cols);
    m_DomainRows = std::move(tables.rows);

    setStatus(StatusQuadRangeBlocks);
    createQuadRangeBlocks(quadMax);
    setStatus(StatusDomainBlocks);
    createQuadDomainBlocks(quadMin, quadMax, lattice);
    m_RangePool.m_Width = m_Width;
    m_RangePool.m_Height = m_Height;

    setStatus(StatusSearching);
    const int smallestLevelIndex = quadMax - quadMin;
    auto& blocks = m_RangePool.m_Blocks;
    const auto levelIndexOf = [&](const TRangeBlock& range) {
        return quadMax - std::countr_zero(static_cast<unsigned>(range.m_Size));
    };
    TWorkerTeam team(resolveEncoderThreads(m_EncoderThreads));
    std::vector<TIsometricRange> mapped(team.size());  // one scratch buffer per worker
    searchInListOrder<TQuadResult>(
        team, m_StopRequested, [&] { return blocks.size(); },
        [&](std::size_t i, unsigned worker) {
            TQuadResult result{searchCopyOf(*blocks[i]), {}};
            TRangeBlock& range = result.searched;
            const TBlockClass cls = classifyBlock(range, bkRange, m_Pixels, m_SubPixels);
            mapped[worker].reset(m_Pixels, range);
            const TQuadSearch search{
                m_SubPixels, m_DomainPool.m_ClassLists[static_cast<std::size_t>(levelIndexOf(range))], rmse, blockRmse};
            result.best = searchQuadBlock(search, range, cls, mapped[worker]);
            return result;
        },
        [&](std::size_t i, TSearchOutcome<TQuadResult>& outcome) {
            const TQuadResult result = outcome.take();
            TRangeBlock& range = *blocks[i];
            keepSearchedFields(range, result.searched);
            if (result.best.m_Error > rmse && levelIndexOf(range) < smallestLevelIndex) {
                range.m_Transformation.reset();
                range.m_HasTransformation = false;
                m_RangePool.appendChildren(range);
            } else {
                range.m_Transformation = std::make_unique<TTransformation>(result.best);
                range.m_HasTransformation = true;
            }
            m_Progress.store(static_cast<double>(i) / static_cast<double>(blocks.size() + 1));
        });
    finishEncoding();
}

void TFractalCompression::createQuadDomainBlocks(std::uint8_t quadMin, std::uint8_t quadMax, std::uint16_t lattice) {
    // The level tables count the grid columns and rows a file can address; a lattice
    // of 2 or more could fit one more, which would be read back as another domain.
    if (!isImageLoaded() || m_SubPixels[0].outer() != m_Width / 2u || m_SubPixels[0].inner() != m_Height / 2u)
        throw ERangeError("quadtree domain blocks need a picture and its sub-sampled pictures");
    const TLevelTables tables = makeLevelTables(m_Width, m_Height, quadMin, quadMax, lattice);

    m_DomainPool.clear();
    m_DomainPool.createClassLists(quadMin, quadMax);
    const std::uint32_t top = 1u << quadMax;
    const std::uint32_t areaW = m_Width / top * top;
    const std::uint32_t areaH = m_Height / top * top;
    for (int level = quadMax; level >= quadMin; --level) {
        const std::size_t levelIndex = static_cast<std::size_t>(quadMax - level);
        TClassGrid& grid = m_DomainPool.m_ClassLists[levelIndex];
        const std::uint32_t side = 2u << level;
        const std::uint32_t step = side + lattice - 1;
        for (std::int32_t col = 0; col < tables.cols[levelIndex] && col * step + side <= areaW; ++col) {
            for (std::int32_t row = 0; row < tables.rows[levelIndex] && row * step + side <= areaH; ++row) {
                auto block = std::make_unique<TDomainBlock>();
                block->m_X = static_cast<std::uint16_t>(col * step);
                block->m_Y = static_cast<std::uint16_t>(row * step);
                block->m_Col = col;
                block->m_Row = row;
                block->m_Size = static_cast<std::uint16_t>(side);
                const TBlockClass cls = classifyBlock(*block, bkDomain, m_Pixels, m_SubPixels);
                grid[static_cast<std::size_t>(cls.class1)][static_cast<std::size_t>(cls.class2)].push_back(
                    std::move(block));
            }
        }
    }
}

void TFractalCompression::matchIsometric(const TRangeBlock& range, const TDomainBlock& domain, std::uint8_t isometry,
                                         std::uint8_t& scaleCode, std::uint8_t& offsetCode, double& error) const {
    checkRange(isometry, 0, 7, "isometry");
    const int n = range.m_Size;
    const std::int32_t count = checkedMul32(n, n);
    const TExtPixels& sub = domainPicture(m_SubPixels, domain);
    const std::size_t dx = domain.m_X / 2u;
    const std::size_t dy = domain.m_Y / 2u;
    if (range.m_X + static_cast<std::size_t>(n) > m_Pixels.outer() ||
        range.m_Y + static_cast<std::size_t>(n) > m_Pixels.inner() || dx + static_cast<std::size_t>(n) > sub.outer() ||
        dy + static_cast<std::size_t>(n) > sub.inner())
        throw ERangeError("range block at (" + std::to_string(range.m_X) + ", " + std::to_string(range.m_Y) +
                          ") or domain block at (" + std::to_string(domain.m_X) + ", " + std::to_string(domain.m_Y) +
                          ") of side " + std::to_string(n) + " reaches outside the picture");

    double srd = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            int u = 0, v = 0;
            isometrySample(isometry, n, i, j, u, v);
            srd += m_Pixels[range.m_X + static_cast<std::size_t>(i)][range.m_Y + static_cast<std::size_t>(j)] *
                   sub[dx + static_cast<std::size_t>(u)][dy + static_cast<std::size_t>(v)];
        }
    const TCachedSums r = cachedSums(range);
    const TCachedSums d = cachedSums(domain);
    quantiseMatch(static_cast<double>(count), r.sum, r.sumSq, d.sum, d.sumSq, srd, scaleCode, offsetCode, error);
}

} // namespace vortanex
