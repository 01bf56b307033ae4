// Random Simple and All Simple: fixed-size range blocks, each given the best of the
// uniform domain blocks it tries (identity isometry).
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "image/uNumeric.h"
#include "uBlockKernels.h"
#include "uBlockSums.h"
#include "uFractalCompression.h"
#include "uParallelSearch.h"
#include "uQuantisation.h"
#include "uRandom.h"

namespace vortanex {

namespace {

// The transformation a range block starts its search with: error 1e99, all else 0.
TTransformation startTransformation() {
    TTransformation t;
    t.m_Error = StartError;
    return t;
}

// What the searches below read besides the picture: the domain blocks, whose sums are
// filled before the search starts, and the same blocks laid out for batched comparison.
// A search writes only the range block it is given and its worker's scratch.
struct TSimpleSearch {
    const TFractalCompression& fc;
    const TDomainList& domains;
    const TDomainRows& rows;
};

// Per-worker buffers of a search: the range's pixels, a batch of cross sums and its screen,
// each on its own cache lines.
struct alignas(CacheLine) TSimpleScratch {
    std::vector<std::int16_t> range;
    std::vector<std::int32_t> rangePairs;
    std::vector<std::uint32_t> draws;
    std::vector<double> cross, sumQ, spreadQ, sum, sumSq;
    std::vector<std::uint32_t> picked;
    TMatchBuffers match;
    std::size_t bestDomain = 0;  // the pool index of the best pairing's domain block
};

constexpr std::size_t NoDomain = ~std::size_t{0};

// The best pairing with its domain block's position, read from the block once the search
// has ended rather than on every improvement: the walk itself never visits block objects.
// Uniform domain blocks have grid position (0, 0); the simple codes use isometry 0.
TTransformation withBestDomain(const TSimpleSearch& s, TTransformation best, const TSimpleScratch& scratch) {
    if (scratch.bestDomain != NoDomain) placeDomain(best, *s.domains[scratch.bestDomain]);
    return best;
}

// Batches grow from a few trials, since an error limit often ends the walk early, to
// enough trials to keep the vector units busy. Both are multiples of the lane group, so
// every batch of a walk in pool order starts at a group's first block.
constexpr std::size_t FirstBatch = TDomainRows::LaneGroup;
constexpr std::size_t LargestBatch = 32 * TDomainRows::LaneGroup;

// The trials of a batch against the best pairing so far: domain blocks idx[0..m) in
// trial order, or first .. first + m - 1 in pool order when idx is null. Cross sums for
// the whole batch, the exact screen, then the matcher for the trials that may win, in
// trial order, each kept when strictly better, until `done()` says stop.
template <typename Done>
void tryBatch(const TSimpleSearch& s, const TRangeBlock& range, TMatchScreen& screen, const std::uint32_t* idx,
              std::size_t first, std::size_t m, TSimpleScratch& scratch, TTransformation& best, Done done) {
    const std::size_t count = s.rows.count;
    double* cross = scratch.cross.data();
    TTrialBatch batch{cross, s.rows.sumQ.data() + first, s.rows.spreadQ.data() + first, s.rows.sum.data() + first,
                      s.rows.sumSq.data() + first};
    if (idx) {
        dotQuarterGather(scratch.range.data(), s.rows.samples.data(), count, idx, m, cross);
        for (std::size_t j = 0; j < m; ++j) {
            scratch.sumQ[j] = s.rows.sumQ[idx[j]];
            scratch.spreadQ[j] = s.rows.spreadQ[idx[j]];
            scratch.sum[j] = s.rows.sum[idx[j]];
            scratch.sumSq[j] = s.rows.sumSq[idx[j]];
        }
        batch = {cross, scratch.sumQ.data(), scratch.spreadQ.data(), scratch.sum.data(), scratch.sumSq.data()};
    } else if (!s.rows.lanes.empty()) {
        // Batches start at multiples of the group size (see searchAllSimple).
        constexpr std::size_t group = TDomainRows::LaneGroup;
        dotQuarterLanes(scratch.rangePairs.data(), s.rows, first / group, (m + group - 1) / group, cross);
    } else {
        dotQuarterRows(scratch.range.data(), s.rows.row(first), count, m, cross);
    }
    std::uint32_t* picked = scratch.picked.data();
    const std::size_t end = screen.pick(cross, batch.sumQ, batch.spreadQ, 0, m, picked);
    // The domain's position is copied when the search ends (withBestDomain).
    matchPicked(screen, static_cast<double>(count), range.m_Sum, range.m_SumSq, batch, picked, end, scratch.match,
                best, [&](std::size_t j) { scratch.bestDomain = idx ? idx[j] : first + j; }, done);
}

// Prepares a range block for its first trial: its sums (as the matcher fills them on
// first use) and its pixels in pairing order.
TMatchScreen prepareRange(const TSimpleSearch& s, TRangeBlock& range, TSimpleScratch& scratch) {
    fillPixelSums(s.fc.m_Pixels, range);
    scratch.range.resize(s.rows.count);
    rangeRow(s.fc.m_Pixels, range, scratch.range.data());
    if (!s.rows.lanes.empty()) rangePairs(scratch.range.data(), s.rows.count, scratch.rangePairs);
    scratch.cross.resize(LargestBatch);
    scratch.sumQ.resize(LargestBatch);
    scratch.spreadQ.resize(LargestBatch);
    scratch.sum.resize(LargestBatch);
    scratch.sumSq.resize(LargestBatch);
    scratch.match.resize(LargestBatch);
    scratch.picked.resize(LargestBatch + TMatchScreen::PickSlack);
    scratch.bestDomain = NoDomain;
    TMatchScreen screen(static_cast<double>(s.rows.count), range.m_Sum, range.m_SumSq, true);
    screen.setBest(StartError);
    return screen;
}

// `attempts` trials with the domain blocks drawn from `draws`.
TTransformation searchRandomSimple(const TSimpleSearch& s, TRangeBlock& range, std::int32_t attempts,
                                   TRandomSequence draws, TSimpleScratch& scratch) {
    TTransformation best = startTransformation();
    if (attempts <= 0) return best;
    TMatchScreen screen = prepareRange(s, range, scratch);
    const auto m = static_cast<std::uint32_t>(s.domains.size());
    scratch.draws.resize(LargestBatch);
    std::size_t batch = FirstBatch;
    for (std::int32_t a = 0; a < attempts && !searchAbandoned(); batch = std::min(2 * batch, LargestBatch)) {
        const auto size = std::min(static_cast<std::size_t>(attempts - a), batch);
        draws.fill(scratch.draws.data(), size, m);
        tryBatch(s, range, screen, scratch.draws.data(), 0, size, scratch, best, [] { return false; });
        a += static_cast<std::int32_t>(size);
    }
    return withBestDomain(s, best, scratch);
}

// The domain blocks in pool order until the best error is maxError or below.
TTransformation searchAllSimple(const TSimpleSearch& s, TRangeBlock& range, double maxError,
                                TSimpleScratch& scratch) {
    TTransformation best = startTransformation();
    const std::size_t total = s.domains.size();
    if (total == 0 || !(best.m_Error > maxError)) return best;
    TMatchScreen screen = prepareRange(s, range, scratch);
    const auto done = [&] { return !(best.m_Error > maxError) || searchAbandoned(); };
    std::size_t batch = FirstBatch;
    for (std::size_t first = 0; first < total && !done(); first += batch, batch = std::min(2 * batch, LargestBatch))
        tryBatch(s, range, screen, nullptr, first, std::min(batch, total - first), scratch, best, done);
    return withBestDomain(s, best, scratch);
}

// One range block searched on a copy of it, with the first seed of its random draws.
struct TSimpleResult {
    TRangeBlock searched;
    TTransformation best;
    std::uint32_t seed;
};

// The part of the frame both simple methods share, for a loaded picture: set-up, then
// for every range block in pool order the search's result is stored and the progress
// published, until done or stopped. drawsPerBlock(domains) is the number of random
// draws each block's search takes (0: none); search(s, range, seed, scratch) searches
// one block with the draws that start after `seed`.
template <typename Draws, typename Search>
void runSimpleEncoding(TFractalCompression& fc, std::uint8_t compressionType, std::uint16_t rSize,
                       std::uint16_t lattice, Draws drawsPerBlock, Search search) {
    fc.m_Lattice = lattice;
    fc.m_StopRequested.store(false);
    fc.m_CompressionType = compressionType;
    fc.setStatus(StatusSubSampling);
    fc.buildSubSampledImages();
    fc.setStatus(StatusRangeBlocks);
    fc.createRangeBlocks(rSize);
    fc.setStatus(StatusDomainBlocks);
    fc.createDomainBlocks(rSize, lattice);
    fc.m_RangePool.m_Width = fc.m_Width;
    fc.m_RangePool.m_Height = fc.m_Height;

    fc.setStatus(StatusSearching);
    TWorkerTeam team(resolveEncoderThreads(fc.encoderThreads()));
    // Every domain block's sums and quarter samples, once, on every core: the parallel
    // searches only read them.
    const TDomainList& domains = fc.m_DomainPool.m_Blocks;
    TQuarterPictures quarter;
    buildQuarterPictures(fc.m_SubPixels, quarter);
    TDomainRows rows;
    rows.resize(domains.size(), rSize);
    team.forEach(domains.size(), [&](std::size_t j, unsigned) {
        TDomainBlock& domain = *domains[j];
        fillSampleSums(fc.m_SubPixels, domain, rSize);
        rows.fill(j, quarter[static_cast<std::size_t>(2 * (domain.m_X % 2) + (domain.m_Y % 2))], domain.m_X / 2u,
                  domain.m_Y / 2u);
        rows.sum[j] = domain.m_Sum;
        rows.sumSq[j] = domain.m_SumSq;
    });
    if (compressionType == ctAllSimple) rows.buildLanes(); // its walks read the pool in order
    const TSimpleSearch shared{fc, domains, rows};
    std::vector<TSimpleScratch> scratch(team.size());
    const std::uint64_t draws = drawsPerBlock(fc.m_DomainPool.m_Blocks);
    auto& blocks = fc.m_RangePool.m_Blocks;
    const double denominator = static_cast<double>(blocks.size()) + 1.0;
    // Searches run ahead with the seeds the blocks will reserve at their commit, counted
    // from where the shared generator stood at the last commit; the generator itself
    // moves only at commits, so a stop leaves it where a sequential loop would.
    std::uint32_t committedSeed = peekRandomSeed();
    std::size_t committedBlocks = 0;
    const auto searchBlock = [&](std::size_t i, std::uint32_t seed, unsigned worker) {
        TSimpleResult result{searchCopyOf(*blocks[i]), {}, seed};
        result.best = search(shared, result.searched, seed, scratch[worker]);
        return result;
    };

    searchInListOrder<TSimpleResult>(
        team, fc.m_StopRequested, [&] { return blocks.size(); },
        [&](std::size_t i, unsigned worker) {
            return searchBlock(i, advanceRandomSeed(committedSeed, (i - committedBlocks) * draws), worker);
        },
        [&](std::size_t i, TSearchOutcome<TSimpleResult>& outcome) {
            if (draws != 0) {
                const std::uint32_t seed = reserveRandomDraws(draws);
                // A failed search, or one whose draws were taken by someone else meanwhile,
                // runs again here with the draws actually reserved, as a sequential loop would.
                if (outcome.error || outcome.value->seed != seed) outcome = {searchBlock(i, seed, 0), nullptr};
                committedSeed = advanceRandomSeed(seed, draws);
                committedBlocks = i + 1;
            }
            TSimpleResult result = outcome.take();
            keepSearchedFields(*blocks[i], result.searched);
            blocks[i]->m_Transformation = std::make_unique<TTransformation>(result.best);
            fc.m_Progress.store(static_cast<double>(i) / denominator);
        });
}

// The block matcher counts a block's pixels in 16 bits: sides 1..255.
void checkRangeSize(std::uint16_t rSize) { checkRange(rSize, 1, 255, "range block size"); }

} // namespace

void TFractalCompression::encodeRandomSimple(std::uint16_t rSize, std::int32_t searchAttempts,
                                             std::uint16_t lattice) {
    checkRangeSize(rSize);
    if (isImageLoaded()) { // refused before the status changes
        checkEncodablePicture();
        checkSimpleEncoding(rSize, lattice);
    }
    beginEncoding("encodeRandomSimple");
    if (isImageLoaded()) {
        // Without trials or without a domain block nothing is drawn.
        const auto drawsPerBlock = [&](const TDomainList& domains) -> std::uint64_t {
            return domains.empty() || searchAttempts <= 0 ? 0u : static_cast<std::uint64_t>(searchAttempts);
        };
        runSimpleEncoding(*this, ctRandomSimple, rSize, lattice, drawsPerBlock,
                          [&](const TSimpleSearch& s, TRangeBlock& range, std::uint32_t seed,
                              TSimpleScratch& scratch) {
                              const std::int32_t attempts = s.domains.empty() ? 0 : searchAttempts;
                              return searchRandomSimple(s, range, attempts, TRandomSequence(seed), scratch);
                          });
    }
    finishEncoding();
}

void TFractalCompression::encodeAllSimple(std::uint16_t rSize, std::uint16_t lattice, double maxError) {
    checkRangeSize(rSize);
    if (isImageLoaded()) { // refused before the status changes
        checkEncodablePicture();
        checkSimpleEncoding(rSize, lattice);
    }
    beginEncoding("encodeAllSimple");
    if (isImageLoaded()) {
        runSimpleEncoding(
            *this, ctAllSimple, rSize, lattice, [](const TDomainList&) -> std::uint64_t { return 0u; },
            [&](const TSimpleSearch& s, TRangeBlock& range, std::uint32_t, TSimpleScratch& scratch) {
                return searchAllSimple(s, range, maxError, scratch);
            });
    }
    finishEncoding();
}

} // namespace vortanex
