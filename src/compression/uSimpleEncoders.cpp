// Random Simple and All Simple: fixed-size range blocks, each given the best of the
// uniform domain blocks it tries (identity isometry).
#include <memory>
#include <string>

#include "../image/uNumeric.h"
#include "uBlockSums.h"
#include "uFractalCompression.h"
#include "uParallelSearch.h"
#include "uRandom.h"

namespace vortanex {

namespace {

// The transformation a range block starts its search with: error 1e99, all else 0.
TTransformation startTransformation() {
    TTransformation t;
    t.m_Error = StartError;
    return t;
}

// One trial against the best pairing so far.
void tryDomain(const TFractalCompression& fc, TRangeBlock& range, TDomainBlock& domain, TTransformation& best) {
    std::uint8_t scaleCode = 0, offsetCode = 0;
    double error = 0.0;
    fc.matchBlocks(range, domain, scaleCode, offsetCode, error);
    // Uniform domain blocks have grid position (0, 0); the simple codes use isometry 0.
    keepIfBetter(best, domain, scaleCode, offsetCode, error);
}

// The searches below read the picture and the domain blocks, whose sums are filled
// before the search starts, and write only the range block they are given.

// `attempts` trials with the domain blocks drawn from `draws`.
TTransformation searchRandomSimple(const TFractalCompression& fc, TRangeBlock& range, const TDomainList& domains,
                                   std::int32_t attempts, TRandomSequence draws) {
    TTransformation best = startTransformation();
    const auto m = static_cast<std::uint32_t>(domains.size());
    for (std::int32_t a = 0; a < attempts; ++a) tryDomain(fc, range, *domains[draws.next(m)], best);
    return best;
}

// The domain blocks in pool order until the best error is maxError or below.
TTransformation searchAllSimple(const TFractalCompression& fc, TRangeBlock& range, const TDomainList& domains,
                                double maxError) {
    TTransformation best = startTransformation();
    for (std::size_t idx = 0; idx < domains.size() && best.m_Error > maxError; ++idx)
        tryDomain(fc, range, *domains[idx], best);
    return best;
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
// draws each block's search takes (0: none); search(range, seed) searches one block
// with the draws that start after `seed`.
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
    // Filled here, the domain sums are only read by the parallel searches.
    for (const auto& domain : fc.m_DomainPool.m_Blocks) fillSampleSums(fc.m_SubPixels, *domain, rSize);
    const std::uint64_t draws = drawsPerBlock(fc.m_DomainPool.m_Blocks);
    auto& blocks = fc.m_RangePool.m_Blocks;
    const double denominator = static_cast<double>(blocks.size()) + 1.0;
    // Searches run ahead with the seeds the blocks will reserve at their commit, counted
    // from where the shared generator stood at the last commit; the generator itself
    // moves only at commits, so a stop leaves it where a sequential loop would.
    std::uint32_t committedSeed = peekRandomSeed();
    std::size_t committedBlocks = 0;
    const auto searchBlock = [&](std::size_t i, std::uint32_t seed) {
        TSimpleResult result{searchCopyOf(*blocks[i]), {}, seed};
        result.best = search(result.searched, seed);
        return result;
    };

    TWorkerTeam team(resolveEncoderThreads(fc.encoderThreads()));
    searchInListOrder<TSimpleResult>(
        team, fc.m_StopRequested, [&] { return blocks.size(); },
        [&](std::size_t i, unsigned) {
            return searchBlock(i, advanceRandomSeed(committedSeed, (i - committedBlocks) * draws));
        },
        [&](std::size_t i, TSearchOutcome<TSimpleResult>& outcome) {
            if (draws != 0) {
                const std::uint32_t seed = reserveRandomDraws(draws);
                // A failed search, or one whose draws were taken by someone else meanwhile,
                // runs again here with the draws actually reserved, as a sequential loop would.
                if (outcome.error || outcome.value->seed != seed) outcome = {searchBlock(i, seed), nullptr};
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
                          [&](TRangeBlock& range, std::uint32_t seed) {
                              const TDomainList& domains = m_DomainPool.m_Blocks;
                              const std::int32_t attempts = domains.empty() ? 0 : searchAttempts;
                              return searchRandomSimple(*this, range, domains, attempts, TRandomSequence(seed));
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
            [&](TRangeBlock& range, std::uint32_t) {
                return searchAllSimple(*this, range, m_DomainPool.m_Blocks, maxError);
            });
    }
    finishEncoding();
}

} // namespace vortanex
