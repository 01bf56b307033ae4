// Random Simple and All Simple: fixed-size range blocks, each given the best of the
// uniform domain blocks it tries (identity isometry).
#include <memory>
#include <string>

#include "../image/uNumeric.h"
#include "uFractalCompression.h"
#include "uRandom.h"

namespace vortanex {

namespace {

// The transformation a range block starts its search with: error 1e99, all else 0.
TTransformation startTransformation() {
    TTransformation t;
    t.m_Error = StartError;
    return t;
}

// One trial: the pairing replaces the best so far only with a strictly smaller error,
// so among equal errors the earlier trial stays.
void tryDomain(const TFractalCompression& fc, TRangeBlock& range, TDomainBlock& domain, TTransformation& best) {
    std::uint8_t scaleCode = 0, offsetCode = 0;
    double error = 0.0;
    fc.matchBlocks(range, domain, scaleCode, offsetCode, error);
    if (error < best.m_Error) {
        best.m_Error = error;
        best.m_ScaleCode = scaleCode;
        best.m_OffsetCode = offsetCode;
        best.m_DomainX = domain.m_X;
        best.m_DomainY = domain.m_Y;
    }
}

// The searches below read the picture and the domain blocks and return the range
// block's transformation; they store nothing but the blocks' cached sums.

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

// The part of the frame both simple methods share, for a loaded picture: set-up, then
// for every range block in pool order the search's result is stored and the progress
// published, until done or stopped.
template <typename Search>
void runSimpleEncoding(TFractalCompression& fc, std::uint8_t compressionType, std::uint16_t rSize,
                       std::uint16_t lattice, Search search) {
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
    auto& blocks = fc.m_RangePool.m_Blocks;
    const double denominator = static_cast<double>(blocks.size()) + 1.0;
    for (std::size_t i = 0; i < blocks.size() && !fc.m_StopRequested.load(); ++i) {
        blocks[i]->m_Transformation = std::make_unique<TTransformation>(search(*blocks[i]));
        fc.m_Progress.store(static_cast<double>(i) / denominator);
    }
}

// The block matcher counts a block's pixels in 16 bits: sides 1..255.
void checkRangeSize(std::uint16_t rSize) { checkRange(rSize, 1, 255, "range block size"); }

} // namespace

void TFractalCompression::encodeRandomSimple(std::uint16_t rSize, std::int32_t searchAttempts,
                                             std::uint16_t lattice) {
    checkRangeSize(rSize);
    if (isImageLoaded()) checkEncodablePicture();  // refused before the status changes
    beginEncoding("encodeRandomSimple");
    if (isImageLoaded()) {
        runSimpleEncoding(*this, ctRandomSimple, rSize, lattice, [&](TRangeBlock& range) {
            const TDomainList& domains = m_DomainPool.m_Blocks;
            // Without trials or without a domain block nothing is drawn.
            const std::int32_t attempts = domains.empty() ? 0 : searchAttempts;
            const std::uint32_t seed = reserveRandomDraws(attempts > 0 ? static_cast<std::uint64_t>(attempts) : 0u);
            return searchRandomSimple(*this, range, domains, attempts, TRandomSequence(seed));
        });
    }
    finishEncoding();
}

void TFractalCompression::encodeAllSimple(std::uint16_t rSize, std::uint16_t lattice, double maxError) {
    checkRangeSize(rSize);
    if (isImageLoaded()) checkEncodablePicture();  // refused before the status changes
    beginEncoding("encodeAllSimple");
    if (isImageLoaded()) {
        runSimpleEncoding(*this, ctAllSimple, rSize, lattice, [&](TRangeBlock& range) {
            return searchAllSimple(*this, range, m_DomainPool.m_Blocks, maxError);
        });
    }
    finishEncoding();
}

} // namespace vortanex
