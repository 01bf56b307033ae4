// The Quadtree encoder: range blocks from 2^quadMax down to 2^quadMin pixels, each
// compared with the domain blocks of its own class (and of the inverted class, for
// negative contrasts) under the isometry that the two orientations give, and split
// into four when no domain codes it within the error limit.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../image/uErrors.h"
#include "../image/uNumeric.h"
#include "../model/uClassification.h"
#include "uBlockKernels.h"
#include "uBlockSums.h"
#include "uFractalCompression.h"
#include "uLevelTables.h"
#include "uParallelSearch.h"
#include "uQuantisation.h"

namespace vortanex {

namespace {

// The type 3 file keeps the lattice in four bits.
constexpr std::uint16_t MaxQuadLattice = 15;

// Batches of a list walk grow from a few trials, since the error limit often ends the
// walk early, to enough trials to keep the vector units busy.
// Both are multiples of the lane group, so every batch starts at a group's first block.
constexpr std::size_t FirstQuadBatch = TDomainRows::LaneGroup;
constexpr std::size_t LargestQuadBatch = 16 * TDomainRows::LaneGroup;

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
// (u, v) is paired with. A comparison then walks both the domain's row of samples and
// this buffer contiguously, whatever the isometry. Blocks up to side 512 keep all eight
// layouts (4 MB at most); larger ones re-lay a single slot when the isometry changes,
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

    const std::int16_t* mapped(std::uint8_t isometry) {
        const std::size_t slot = m_Slots == 8 ? isometry : 0;
        std::int16_t* out = m_Buffer.data() + slot * m_N * m_N;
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
    std::vector<std::int16_t> m_Buffer;
};

// Every class list of every level laid out for batched comparison, in list order.
using TClassRows = std::array<std::array<TDomainRows, 24>, 3>;

// A worker's buffers: the range's isometric layouts and one batch of trials. Each on its
// own cache lines, since the workers write them all the time.
struct alignas(CacheLine) TQuadScratch {
    TIsometricRange mapped;
    // Layout k as the lane kernel reads it, once asked for (bit k of pairsReady).
    std::array<std::vector<std::int32_t>, 8> pairs;
    unsigned pairsReady = 0;
    std::vector<double> cross = std::vector<double>(LargestQuadBatch);
    std::vector<std::uint32_t> picked = std::vector<std::uint32_t>(LargestQuadBatch + TMatchScreen::PickSlack);
    TMatchBuffers match = [] {
        TMatchBuffers buffers;
        buffers.resize(LargestQuadBatch);
        return buffers;
    }();
    bool rangeSumsExact = false;  // the range's cached sums are its pixels' (not so for side 1)
    const TDomainBlock* bestDomain = nullptr;  // the best pairing's domain block so far

    void reset(const TPixels& pixels, const TRangeBlock& range) {
        mapped.reset(pixels, range);
        pairsReady = 0;
    }
};

// What the search of one range block reads; it writes only its own scratch buffer.
struct TQuadSearch {
    const TClassGrid& lists;  // the class lists of the block's level
    const TClassRows& rows;   // the same lists' samples and sums
    double rmse;
    double blockRmse;
};

// Walk one class list, keeping the best pairing in `best`; stops as soon as the best
// error is within rmse. Cross sums are formed a batch ahead (batches grow, since the
// walk often ends early) and screened exactly; the trials that may win are matched in
// list order. The list's samples are stored re-laid by each block's own orientation, so
// one layout of the range, by the inverse of the wanted orientation, pairs with all of
// them as composeOrientations pairs each block.
void walkList(const TQuadSearch& search, const TDomainList& list, const TDomainRows& rows, std::uint8_t wanted,
              const TRangeBlock& range, TMatchScreen& screen, TQuadScratch& scratch, TTransformation& best) {
    if (list.empty() || best.m_Error <= search.rmse) return;
    const std::size_t count = rows.count;
    const TCachedSums r = cachedSums(range);
    screen.setExact(scratch.rangeSumsExact && rows.exact);
    screen.setBest(best.m_Error);
    const std::uint8_t layout = InverseIsometry[wanted & 7];
    const std::int16_t* left = scratch.mapped.mapped(layout);
    std::size_t batch = FirstQuadBatch;
    for (std::size_t first = 0; first < list.size() && best.m_Error > search.rmse;
         first += batch, batch = std::min(2 * batch, LargestQuadBatch)) {
        const std::size_t m = std::min(batch, list.size() - first);
        // Lane groups pay for their padding blocks: a batch of a few blocks (the short
        // lists of the large levels) is compared block by block.
        constexpr std::size_t group = TDomainRows::LaneGroup;
        if (!rows.lanes.empty() && 2 * m >= group) {
            if ((scratch.pairsReady & (1u << layout)) == 0) {
                rangePairs(left, count, scratch.pairs[layout]);
                scratch.pairsReady |= 1u << layout;
            }
            dotQuarterLanes(scratch.pairs[layout].data(), rows, first / group, (m + group - 1) / group,
                            scratch.cross.data());
        } else {
            dotQuarterRows(left, rows.row(first), count, m, scratch.cross.data());
        }
        const TTrialBatch trials{scratch.cross.data(), rows.sumQ.data() + first, rows.spreadQ.data() + first,
                                 rows.sum.data() + first, rows.sumSq.data() + first};
        const std::size_t end = screen.pick(trials.crossQ, trials.sumQ, trials.spreadQ, 0, m, scratch.picked.data());
        // The domain's position is copied when the block's search ends.
        matchPicked(
            screen, static_cast<double>(count), r.sum, r.sumSq, trials, scratch.picked.data(), end, scratch.match, best,
            [&](std::size_t j) {
                best.m_Isometry = composeOrientations(wanted, rows.orientation[first + j] & 7);
                scratch.bestDomain = list[first + j].get();
            },
            [&] { return best.m_Error <= search.rmse; });
    }
}

// The best transformation for one classified range block: its own class pair first
// (the direct list, then the list of inverted blocks, the candidates for a negative
// contrast), then every class pair of the level when the best error stays above
// blockRmse. A function of its inputs only, apart from the caller's scratch buffer.
TTransformation searchQuadBlock(const TQuadSearch& search, const TRangeBlock& range, TBlockClass cls,
                                TQuadScratch& scratch) {
    TTransformation best;
    best.m_Error = StartError;
    scratch.bestDomain = nullptr;
    const std::uint8_t invertedWanted = InvOrientationMap[cls.class1 == 2 ? 1 : 0][range.m_Orientation];
    const TCachedSums r = cachedSums(range);
    TMatchScreen screen(static_cast<double>(range.m_Size) * range.m_Size, r.sum, r.sumSq, false);
    const auto visit = [&](int class1, int class2) {
        const auto& grid = search.lists[static_cast<std::size_t>(class1)];
        const auto& rows = search.rows[static_cast<std::size_t>(class1)];
        walkList(search, grid[static_cast<std::size_t>(class2)], rows[static_cast<std::size_t>(class2)],
                 range.m_Orientation, range, screen, scratch, best);
        const auto inverted = static_cast<std::size_t>(InvClassMap[class1 == 2 ? 1 : 0][class2]);
        walkList(search, grid[inverted], rows[inverted], invertedWanted, range, screen, scratch, best);
    };
    visit(cls.class1, cls.class2);
    if (best.m_Error > search.blockRmse)
        for (int class1 = 0; class1 < 3; ++class1)
            for (int class2 = 0; class2 < 24; ++class2) visit(class1, class2);
    // Read once here rather than on every improvement: the walks never visit block objects.
    if (scratch.bestDomain != nullptr) placeDomain(best, *scratch.bestDomain);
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
    // Every class list's samples and sums, once, on every core; the searches only read them.
    std::vector<TClassRows> rows(m_DomainPool.m_ClassLists.size());
    {
        TQuarterPictures quarter;
        buildQuarterPictures(m_SubPixels, quarter);
        constexpr std::size_t ListsPerLevel = 3 * 24;
        team.forEach(rows.size() * ListsPerLevel, [&](std::size_t k, unsigned) {
            const std::size_t level = k / ListsPerLevel, class1 = k % ListsPerLevel / 24, class2 = k % 24;
            const TDomainList& list = m_DomainPool.m_ClassLists[level][class1][class2];
            TDomainRows& out = rows[level][class1][class2];
            out.resize(list.size(), std::size_t{1} << (quadMax - level));
            for (std::size_t j = 0; j < list.size(); ++j) {
                const TDomainBlock& domain = *list[j];
                out.fillMapped(j, quarter[static_cast<std::size_t>(2 * (domain.m_X % 2) + (domain.m_Y % 2))],
                               domain.m_X / 2u, domain.m_Y / 2u, domain.m_Orientation & 7);
                out.orientation[j] = domain.m_Orientation;
                const TCachedSums cached = cachedSums(domain);
                out.sum[j] = cached.sum;
                out.sumSq[j] = cached.sumSq;
                // The matcher takes the cached sums; the screen's bound needs them to be the samples'.
                const double sumQ = domain.m_Sum * 4.0, spreadQ = out.count * (domain.m_SumSq * 16.0) - sumQ * sumQ;
                if (!domain.m_SumsValid || sumQ != out.sumQ[j] || spreadQ != out.spreadQ[j]) out.exact = false;
            }
            out.buildLanes();
        });
    }
    std::vector<TQuadScratch> scratch(team.size());  // one per worker
    searchInListOrder<TQuadResult>(
        team, m_StopRequested, [&] { return blocks.size(); },
        [&](std::size_t i, unsigned worker) {
            TQuadResult result{searchCopyOf(*blocks[i]), {}};
            TRangeBlock& range = result.searched;
            const TBlockClass cls = classifyBlock(range, bkRange, m_Pixels, m_SubPixels);
            scratch[worker].reset(m_Pixels, range);
            TRangeBlock summed(range.m_X, range.m_Y, range.m_Size);
            fillPixelSums(m_Pixels, summed);
            scratch[worker].rangeSumsExact = range.m_SumsValid && range.m_Sum == summed.m_Sum &&
                                             range.m_SumSq == summed.m_SumSq;
            const auto level = static_cast<std::size_t>(levelIndexOf(range));
            const TQuadSearch search{m_DomainPool.m_ClassLists[level], rows[level], rmse, blockRmse};
            result.best = searchQuadBlock(search, range, cls, scratch[worker]);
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
    // Every block of every level in grid order, classified on every core, then filed
    // into its class list in that order, so each list holds its blocks column by column.
    struct TClassified {
        std::unique_ptr<TDomainBlock> block;
        std::size_t levelIndex;
        TBlockClass cls;
    };
    std::vector<TClassified> all;
    for (int level = quadMax; level >= quadMin; --level) {
        const std::size_t levelIndex = static_cast<std::size_t>(quadMax - level);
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
                all.push_back({std::move(block), levelIndex, {}});
            }
        }
    }
    std::vector<std::exception_ptr> errors(all.size());
    {
        TWorkerTeam team(resolveEncoderThreads(m_EncoderThreads));
        team.forEach(all.size(), [&](std::size_t k, unsigned) {
            try {
                all[k].cls = classifyBlock(*all[k].block, bkDomain, m_Pixels, m_SubPixels);
            } catch (...) {
                errors[k] = std::current_exception();
            }
        });
    }
    for (const auto& error : errors)
        if (error) std::rethrow_exception(error);  // the first failure in grid order, as one by one
    for (auto& c : all)
        m_DomainPool.m_ClassLists[c.levelIndex][static_cast<std::size_t>(c.cls.class1)]
                                 [static_cast<std::size_t>(c.cls.class2)]
                                     .push_back(std::move(c.block));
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
