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

#include "image/uErrors.h"
#include "image/uNumeric.h"
#include "model/uClassification.h"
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
            // Both walks are affine. The picture is read down its columns, and the layout
            // written in order too when the isometry keeps columns as rows of it; else each
            // column goes out with a stride (into a buffer that stays in the cache).
            const int n = static_cast<int>(m_N);
            const auto inner = static_cast<std::ptrdiff_t>(m_Pixels->inner());
            const auto last = static_cast<std::ptrdiff_t>(m_N) - 1;
            const TIsometryMap& inverse = IsometryMaps[InverseIsometry[isometry & 7]];
            if (inverse.uj == 0) {
                // Entry (u, v) takes the pixel that the inverse isometry maps it to.
                const std::ptrdiff_t stepU = inverse.ui * inner + inverse.vi, stepV = inverse.vj;
                const std::uint8_t* corner = (*m_Pixels)[m_Range->m_X + static_cast<std::size_t>(inverse.uc * last)] +
                                             m_Range->m_Y + inverse.vc * last;
                for (std::size_t u = 0; u < m_N; ++u) {
                    const std::uint8_t* in = corner + static_cast<std::ptrdiff_t>(u) * stepU;
                    std::int16_t* row = out + u * m_N;
                    for (std::size_t v = 0; v < m_N; ++v) row[v] = in[static_cast<std::ptrdiff_t>(v) * stepV];
                }
            } else {
                const TIsometryMap& map = IsometryMaps[isometry & 7];
                const std::ptrdiff_t stepJ = map.uj * static_cast<std::ptrdiff_t>(n) + map.vj;
                for (int i = 0; i < n; ++i) {
                    const std::uint8_t* column = (*m_Pixels)[m_Range->m_X + static_cast<std::size_t>(i)] + m_Range->m_Y;
                    int u = 0, v = 0;
                    isometrySample(isometry, n, i, 0, u, v);
                    std::int16_t* first = out + static_cast<std::ptrdiff_t>(u) * n + v;
                    for (int j = 0; j < n; ++j) first[static_cast<std::ptrdiff_t>(j) * stepJ] = column[j];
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

// The class lists of one level laid out one after the other for batched comparison:
// list c (class1 * 24 + class2) holds blocks first[c] .. first[c + 1] - 1 of `rows`, in
// list order. One set of rows per level lets a search compare a range with every list
// in a few long batches instead of one short batch per list.
constexpr std::size_t ClassLists = 3 * 24;
struct TLevelRows {
    TDomainRows rows;
    std::array<std::size_t, ClassLists + 1> first{};
    std::array<bool, ClassLists> exact{};  // whether each list's cached sums are its samples'
    bool allExact = true;
    std::vector<const TDomainBlock*> blocks;  // the same order
};

// A worker's buffers: the range's isometric layouts and one batch of trials. Each on its
// own cache lines, since the workers write them all the time.
struct alignas(CacheLine) TQuadScratch {
    // A batch starts anywhere in a lane group and ends at a group's end.
    static constexpr std::size_t BatchRoom = LargestQuadBatch + 2 * TDomainRows::LaneGroup;

    TIsometricRange mapped;
    // Layout k as the lane kernel reads it, once asked for (bit k of pairsReady).
    std::array<std::vector<std::int32_t>, 8> pairs;
    unsigned pairsReady = 0;
    std::vector<double> cross = std::vector<double>(BatchRoom);
    std::vector<std::uint32_t> picked = std::vector<std::uint32_t>(BatchRoom + TMatchScreen::PickSlack);
    TMatchBuffers match = [] {
        TMatchBuffers buffers;
        buffers.resize(BatchRoom);
        return buffers;
    }();
    // The all-class search: the trials that passed the screen, by layout (block, cross
    // sum), and one list's of them gathered as a batch.
    struct TCandidate {
        std::uint32_t block;
        double crossQ;
    };
    std::array<std::vector<TCandidate>, 2> candidates;
    std::vector<double> listCross, listSumQ, listSpreadQ, listSum, listSumSq;
    bool rangeSumsExact = false;  // the range's cached sums are its pixels' (not so for side 1)
    const TDomainBlock* bestDomain = nullptr;  // the best pairing's domain block so far

    void reset(const TPixels& pixels, const TRangeBlock& range) {
        mapped.reset(pixels, range);
        pairsReady = 0;
    }

    // The range laid out by `layout`, as the lane kernel reads it.
    const std::int32_t* rangePairsOf(std::uint8_t layout) {
        if ((pairsReady & (1u << layout)) == 0) {
            rangePairs(mapped.mapped(layout), mapped.side() * mapped.side(), pairs[layout]);
            pairsReady |= 1u << layout;
        }
        return pairs[layout].data();
    }
};

// What the search of one range block reads; it writes only its own scratch buffer.
struct TQuadSearch {
    const TLevelRows& level;  // the class lists of the block's level
    double rmse;
    double blockRmse;
};

// The cross sums of the range laid out by `layout` with blocks from .. to - 1 of the
// level; the sum of block from + j is at the result's j. Lane groups pay for their
// padding blocks: fewer than half a group are compared block by block.
const double* crossSums(const TDomainRows& rows, std::uint8_t layout, std::size_t from, std::size_t to,
                        TQuadScratch& scratch) {
    constexpr std::size_t group = TDomainRows::LaneGroup;
    if (!rows.lanes.empty() && 2 * (to - from) >= group) {
        const std::size_t g0 = from / group, g1 = (to + group - 1) / group;
        dotQuarterLanes(scratch.rangePairsOf(layout), rows, g0, g1 - g0, scratch.cross.data());
        return scratch.cross.data() + (from - g0 * group);
    }
    dotQuarterRows(scratch.mapped.mapped(layout), rows.row(from), rows.count, to - from, scratch.cross.data());
    return scratch.cross.data();
}

// The end of the batch that starts at block `from` and holds about `batch` blocks (never
// beyond `end`): the end of a lane group, so that the next batch starts at a group's start.
std::size_t batchEnd(std::size_t from, std::size_t batch, std::size_t end) {
    constexpr std::size_t group = TDomainRows::LaneGroup;
    return std::min(end, (from + batch + group - 1) / group * group);
}

// Walk class list c, keeping the best pairing in `best`; stops as soon as the best error
// is within rmse. Cross sums are formed a batch ahead (batches grow, since the walk
// often ends early) and screened exactly; the trials that may win are matched in list
// order. The samples are stored re-laid by each block's own orientation, so one layout
// of the range, by the inverse of the wanted orientation, pairs with all of them as
// composeOrientations pairs each block.
void walkList(const TQuadSearch& search, std::size_t c, std::uint8_t wanted, const TRangeBlock& range,
              TMatchScreen& screen, TQuadScratch& scratch, TTransformation& best) {
    const TLevelRows& level = search.level;
    const std::size_t begin = level.first[c], end = level.first[c + 1];
    if (begin == end || best.m_Error <= search.rmse) return;
    const TDomainRows& rows = level.rows;
    const TCachedSums r = cachedSums(range);
    screen.setExact(scratch.rangeSumsExact && level.exact[c]);
    screen.setBest(best.m_Error);
    const std::uint8_t layout = InverseIsometry[wanted & 7];
    std::size_t batch = FirstQuadBatch;
    for (std::size_t from = begin; from < end && best.m_Error > search.rmse;
         batch = std::min(2 * batch, LargestQuadBatch)) {
        const std::size_t to = batchEnd(from, batch, end);
        const TTrialBatch trials{crossSums(rows, layout, from, to, scratch), rows.sumQ.data() + from,
                                 rows.spreadQ.data() + from, rows.sum.data() + from, rows.sumSq.data() + from};
        const std::size_t picked =
            screen.pick(trials.crossQ, trials.sumQ, trials.spreadQ, 0, to - from, scratch.picked.data());
        // The domain's position is copied when the block's search ends.
        matchPicked(
            screen, static_cast<double>(rows.count), r.sum, r.sumSq, trials, scratch.picked.data(), picked,
            scratch.match, best,
            [&](std::size_t j) {
                best.m_Isometry = composeOrientations(wanted, rows.orientation[from + j] & 7);
                scratch.bestDomain = level.blocks[from + j];
            },
            [&] { return best.m_Error <= search.rmse; });
        from = to;
    }
}

// The trials of blocks from .. to - 1 under `layout` that pass the screen as it stands,
// appended to `out` in block order.
void collectCandidates(const TDomainRows& rows, std::uint8_t layout, std::size_t from, std::size_t to,
                       const TMatchScreen& screen, TQuadScratch& scratch,
                       std::vector<TQuadScratch::TCandidate>& out) {
    while (from < to) {
        const std::size_t end = batchEnd(from, LargestQuadBatch, to);
        const double* cross = crossSums(rows, layout, from, end, scratch);
        const std::size_t picked =
            screen.pick(cross, rows.sumQ.data() + from, rows.spreadQ.data() + from, 0, end - from, scratch.picked.data());
        for (std::size_t k = 0; k < picked; ++k) {
            const std::uint32_t j = scratch.picked[k];
            out.push_back({static_cast<std::uint32_t>(from + j), cross[j]});
        }
        from = end;
    }
}

// Class list c of the level as walkList walks it, from the candidates of its layout:
// the trials the screen let through when the best was no smaller than it is now. The
// screen only tightens as the best falls, so every trial that walkList would match is
// among them, and the others cannot beat the best: the same pairings win.
void matchCandidates(const TQuadSearch& search, std::size_t c, std::uint8_t wanted, const TRangeBlock& range,
                     const std::vector<TQuadScratch::TCandidate>& candidates, TMatchScreen& screen,
                     TQuadScratch& scratch, TTransformation& best) {
    if (best.m_Error <= search.rmse) return;
    const TLevelRows& level = search.level;
    const auto byBlock = [](const TQuadScratch::TCandidate& a, std::size_t block) { return a.block < block; };
    const auto lo = std::lower_bound(candidates.begin(), candidates.end(), level.first[c], byBlock);
    const auto hi = std::lower_bound(lo, candidates.end(), level.first[c + 1], byBlock);
    const auto n = static_cast<std::size_t>(hi - lo);
    if (n == 0) return;
    const TDomainRows& rows = level.rows;
    for (auto* v : {&scratch.listCross, &scratch.listSumQ, &scratch.listSpreadQ, &scratch.listSum, &scratch.listSumSq})
        if (v->size() < n) v->resize(n);
    if (scratch.picked.size() < n + TMatchScreen::PickSlack) scratch.picked.resize(n + TMatchScreen::PickSlack);
    if (scratch.match.error.size() < n) scratch.match.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t b = lo[static_cast<std::ptrdiff_t>(k)].block;
        scratch.listCross[k] = lo[static_cast<std::ptrdiff_t>(k)].crossQ;
        scratch.listSumQ[k] = rows.sumQ[b];
        scratch.listSpreadQ[k] = rows.spreadQ[b];
        scratch.listSum[k] = rows.sum[b];
        scratch.listSumSq[k] = rows.sumSq[b];
        scratch.picked[k] = static_cast<std::uint32_t>(k);
    }
    const TTrialBatch trials{scratch.listCross.data(), scratch.listSumQ.data(), scratch.listSpreadQ.data(),
                             scratch.listSum.data(), scratch.listSumSq.data()};
    const TCachedSums r = cachedSums(range);
    matchPicked(
        screen, static_cast<double>(rows.count), r.sum, r.sumSq, trials, scratch.picked.data(), n, scratch.match, best,
        [&](std::size_t k) {
            const std::size_t b = lo[static_cast<std::ptrdiff_t>(k)].block;
            best.m_Isometry = composeOrientations(wanted, rows.orientation[b] & 7);
            scratch.bestDomain = level.blocks[b];
        },
        [&] { return best.m_Error <= search.rmse; });
}

// Every class pair of the level in order, each as its direct list with the range's own
// orientation and its inverted list with the inverted one: the range's cross sums with
// a whole class1 row of lists are formed in long batches and screened before its lists
// are matched in order. Needs every list's sums to be its samples' (the screen is exact).
void searchAllClasses(const TQuadSearch& search, const TRangeBlock& range, std::uint8_t invertedWanted,
                      TMatchScreen& screen, TQuadScratch& scratch, TTransformation& best) {
    const TLevelRows& level = search.level;
    const std::uint8_t wanted[2] = {range.m_Orientation, invertedWanted};
    screen.setExact(true);
    for (int class1 = 0; class1 < 3 && best.m_Error > search.rmse; ++class1) {
        const std::size_t row = static_cast<std::size_t>(class1) * 24;
        const std::size_t from = level.first[row], to = level.first[row + 24];
        if (from == to) continue;
        screen.setBest(best.m_Error);
        for (std::size_t k = 0; k < 2; ++k) {
            scratch.candidates[k].clear();
            collectCandidates(level.rows, InverseIsometry[wanted[k] & 7], from, to, screen, scratch,
                              scratch.candidates[k]);
        }
        for (int class2 = 0; class2 < 24; ++class2) {
            matchCandidates(search, row + static_cast<std::size_t>(class2), wanted[0], range, scratch.candidates[0],
                            screen, scratch, best);
            const std::size_t inverted = row + InvClassMap[class1 == 2 ? 1 : 0][class2];
            matchCandidates(search, inverted, wanted[1], range, scratch.candidates[1], screen, scratch, best);
        }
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
        const auto row = static_cast<std::size_t>(class1) * 24;
        walkList(search, row + static_cast<std::size_t>(class2), range.m_Orientation, range, screen, scratch, best);
        walkList(search, row + InvClassMap[class1 == 2 ? 1 : 0][class2], invertedWanted, range, screen, scratch, best);
    };
    visit(cls.class1, cls.class2);
    if (best.m_Error > search.blockRmse) {
        if (scratch.rangeSumsExact && search.level.allExact) {
            searchAllClasses(search, range, invertedWanted, screen, scratch, best);
        } else {
            for (int class1 = 0; class1 < 3; ++class1)
                for (int class2 = 0; class2 < 24; ++class2) visit(class1, class2);
        }
    }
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
    // One team for the whole encoding: starting threads costs more here than classifying.
    TWorkerTeam team(resolveEncoderThreads(m_EncoderThreads));
    setStatus(StatusDomainBlocks);
    createQuadDomainBlocks(quadMin, quadMax, lattice, team);
    m_RangePool.m_Width = m_Width;
    m_RangePool.m_Height = m_Height;

    setStatus(StatusSearching);
    const int smallestLevelIndex = quadMax - quadMin;
    auto& blocks = m_RangePool.m_Blocks;
    const auto levelIndexOf = [&](const TRangeBlock& range) {
        return quadMax - std::countr_zero(static_cast<unsigned>(range.m_Size));
    };
    // Every level's samples and sums, once, on every core; the searches only read them.
    std::vector<TLevelRows> levels(m_DomainPool.m_ClassLists.size());
    for (std::size_t level = 0; level < levels.size(); ++level) {
        TLevelRows& out = levels[level];
        for (std::size_t c = 0; c < ClassLists; ++c)
            out.first[c + 1] = out.first[c] + m_DomainPool.m_ClassLists[level][c / 24][c % 24].size();
        out.rows.resize(out.first[ClassLists], std::size_t{1} << (quadMax - level));
        out.blocks.resize(out.first[ClassLists]);
    }
    {
        TQuarterPictures quarter;
        buildQuarterPictures(m_SubPixels, quarter);
        team.forEach(levels.size() * ClassLists, [&](std::size_t k, unsigned) {
            TLevelRows& out = levels[k / ClassLists];
            const std::size_t c = k % ClassLists;
            const TDomainList& list = m_DomainPool.m_ClassLists[k / ClassLists][c / 24][c % 24];
            TDomainRows& rows = out.rows;
            bool exact = true;
            for (std::size_t j = 0, b = out.first[c]; j < list.size(); ++j, ++b) {
                const TDomainBlock& domain = *list[j];
                out.blocks[b] = &domain;
                rows.fillMapped(b, quarter[static_cast<std::size_t>(2 * (domain.m_X % 2) + (domain.m_Y % 2))],
                                domain.m_X / 2u, domain.m_Y / 2u, domain.m_Orientation & 7);
                rows.orientation[b] = domain.m_Orientation;
                const TCachedSums cached = cachedSums(domain);
                rows.sum[b] = cached.sum;
                rows.sumSq[b] = cached.sumSq;
                // The matcher takes the cached sums; the screen's bound needs them to be the samples'.
                const double sumQ = domain.m_Sum * 4.0, spreadQ = rows.count * (domain.m_SumSq * 16.0) - sumQ * sumQ;
                if (!domain.m_SumsValid || sumQ != rows.sumQ[b] || spreadQ != rows.spreadQ[b]) exact = false;
            }
            out.exact[c] = exact;
        });
        team.forEach(levels.size(), [&](std::size_t level, unsigned) {
            TLevelRows& out = levels[level];
            out.rows.buildLanes();
            out.allExact = std::all_of(out.exact.begin(), out.exact.end(), [](bool e) { return e; });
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
            const TQuadSearch search{levels[level], rmse, blockRmse};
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
    TWorkerTeam team(resolveEncoderThreads(m_EncoderThreads));
    createQuadDomainBlocks(quadMin, quadMax, lattice, team);
}

void TFractalCompression::createQuadDomainBlocks(std::uint8_t quadMin, std::uint8_t quadMax, std::uint16_t lattice,
                                                 TWorkerTeam& team) {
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
    // In runs of blocks: one block takes less time than handing it out to a thread.
    constexpr std::size_t Run = 64;
    team.forEach((all.size() + Run - 1) / Run, [&](std::size_t run, unsigned) {
        for (std::size_t k = run * Run; k < std::min(all.size(), (run + 1) * Run); ++k) {
            try {
                all[k].cls = classifyBlock(*all[k].block, bkDomain, m_Pixels, m_SubPixels);
            } catch (...) {
                errors[k] = std::current_exception();
            }
        }
    });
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
