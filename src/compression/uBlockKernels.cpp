/*
 * Prepares integer sample rows for the fractal block search and decides which trials are worth
 * quantising. Data runs from the quarter-unit pictures through TDomainRows::resize, then fill or
 * fillMapped per block, then buildLanes, which reads the finished rows. Ranges go through rangeRow
 * and, for the lane kernel, rangePairs. The dot functions turn both into cross sums, which
 * TMatchScreen filters against the error last given to setBest. The dot, screen and match wrappers
 * fetch the kernel table of the current SIMD level on every call and hold no state of their own.
 */
#include "uBlockKernels.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "uBlockKernelsIsa.h"
#include "uQuantisation.h"

#include "model/uClassification.h"

#include "image/uSimd.h"

namespace vortanex {

namespace {

// The longest sample count the lane layout holds: its int32 lanes take 8192 products of
// 255 * 1020 (below 2^31).
constexpr std::size_t ChunkProducts = 8192;

// Each level's kernels; a level without its own version of a kernel takes the narrower
// level's (AVX-512 keeps the AVX2 dots: their blocks are too short for wider lanes).
constexpr TBlockKernels BlockKernelTables[3] = {
    {blockkernels::plain::dotQuarter, blockkernels::plain::dotQuarterMany, blockkernels::plain::dotQuarterRows,
     blockkernels::plain::dotQuarterGather, blockkernels::plain::dotLanes, blockkernels::plain::pick,
     blockkernels::plain::screenList, blockkernels::plain::quantiseMatchList, false},
#if VORTANEX_X86_KERNELS
    {blockkernels::avx2::dotQuarter, blockkernels::avx2::dotQuarterMany, blockkernels::avx2::dotQuarterRows,
     blockkernels::avx2::dotQuarterGather, blockkernels::avx2::dotLanes, blockkernels::avx2::pick,
     blockkernels::plain::screenList, blockkernels::plain::quantiseMatchList, false},
    {blockkernels::avx2::dotQuarter, blockkernels::avx2::dotQuarterMany, blockkernels::avx2::dotQuarterRows,
     blockkernels::avx2::dotQuarterGather, blockkernels::avx512::dotLanes, blockkernels::avx512::pick,
     blockkernels::avx512::screenList, blockkernels::avx512::quantiseMatchList, true},
#else
    {blockkernels::plain::dotQuarter, blockkernels::plain::dotQuarterMany, blockkernels::plain::dotQuarterRows,
     blockkernels::plain::dotQuarterGather, blockkernels::plain::dotLanes, blockkernels::plain::pick,
     blockkernels::plain::screenList, blockkernels::plain::quantiseMatchList, false},
    {blockkernels::plain::dotQuarter, blockkernels::plain::dotQuarterMany, blockkernels::plain::dotQuarterRows,
     blockkernels::plain::dotQuarterGather, blockkernels::plain::dotLanes, blockkernels::plain::pick,
     blockkernels::plain::screenList, blockkernels::plain::quantiseMatchList, false},
#endif
};

} // namespace

// Without VORTANEX_X86_KERNELS the three entries hold the same plain functions, so a higher level
// still gets a complete table.
const TBlockKernels& blockKernels(TSimdLevel level) { return kernelTableFor(BlockKernelTables, level); }

void buildQuarterPictures(const TExtPixelsArray& subPixels, TQuarterPictures& out) {
    for (std::size_t p = 0; p < 4; ++p) {
        const TExtPixels& sub = subPixels[p];
        TMatrix<std::int16_t>& q = out[p];
        q = TMatrix<std::int16_t>(sub.outer(), sub.inner());
        const std::size_t size = sub.outer() * sub.inner();
        // The cast truncates, which loses nothing because the product is already whole: a mean of
        // 63.75 becomes 255.
        for (std::size_t k = 0; k < size; ++k) q.data()[k] = static_cast<std::int16_t>(sub.data()[k] * 4.0);
    }
}


// The table is looked up once per pair here; the batch forms below look it up once for m pairs.
double dotQuarter(const std::int16_t* a, const std::int16_t* b, std::size_t count) {
    return blockKernels().dotQuarter(a, b, count);
}

void dotQuarterMany(const std::int16_t* const* a, const std::int16_t* const* b, std::size_t count, std::size_t m,
                    double* out) {
    blockKernels().dotQuarterMany(a, b, count, m, out);
}

void dotQuarterRows(const std::int16_t* a, const std::int16_t* rows, std::size_t count, std::size_t m, double* out) {
    blockKernels().dotQuarterRows(a, rows, count, m, out);
}

// The index list may repeat rows or come in any order, since each entry is resolved on its own.
void dotQuarterGather(const std::int16_t* a, const std::int16_t* rows, std::size_t count, const std::uint32_t* index,
                      std::size_t m, double* out) {
    blockKernels().dotQuarterGather(a, rows, count, index, m, out);
}

// Clears earlier contents as well as sizing them, but leaves lanes and pairs as they were: after
// refilling the rows, buildLanes must run again before the lane kernel is used.
void TDomainRows::resize(std::size_t blocks, std::size_t n) {
    side = n;
    count = n * n;
    samples.assign(blocks * count, 0);
    sumQ.assign(blocks, 0.0);
    spreadQ.assign(blocks, 0.0);
    orientation.assign(blocks, 0);
    sum.assign(blocks, 0.0);
    sumSq.assign(blocks, 0.0);
}

// Needs resize first and a block lying wholly inside the picture. The local sums hide the members
// of the same name: sum, sumSq and orientation of block j are not set here.
void TDomainRows::fill(std::size_t j, const TMatrix<std::int16_t>& picture, std::size_t x, std::size_t y) {
    std::int16_t* out = samples.data() + j * count;
    std::int64_t sum = 0, sumSq = 0;
    for (std::size_t i = 0; i < side; ++i) {
        const std::int16_t* column = picture[x + i] + y;
        for (std::size_t k = 0; k < side; ++k) {
            const std::int64_t v = column[k];
            out[i * side + k] = column[k];
            sum += v;
            sumSq += v * v;
        }
    }
    sumQ[j] = static_cast<double>(sum);
    // Formed in int64 and converted once, so no rounding enters. Samples 0, 0, 0, 4 give 4 * 16 -
    // 16 = 48; a flat block gives exactly 0, which the screen tests for before dividing.
    spreadQ[j] = static_cast<double>(static_cast<std::int64_t>(count) * sumSq - sum * sum);
}

void TDomainRows::fillMapped(std::size_t j, const TMatrix<std::int16_t>& picture, std::size_t x, std::size_t y,
                             std::uint8_t isometry) {
    // Only the low three bits select the map, and map 0 is the plain copy.
    if ((isometry & 7) == 0) return fill(j, picture, x, y);
    std::int16_t* out = samples.data() + j * count;
    std::int64_t sum = 0, sumSq = 0;
    // isometrySample is affine in (i, k): walk the picture with its two steps.
    const TIsometryMap& map = IsometryMaps[isometry & 7];
    const auto inner = static_cast<std::ptrdiff_t>(picture.inner());
    const auto last = static_cast<std::ptrdiff_t>(side) - 1;
    // One step in u moves a whole column, inner samples, and one in v a single sample. A map with
    // ui = -1 and vi = 0 therefore walks back one column per i.
    const std::ptrdiff_t stepI = map.ui * inner + map.vi, stepK = map.uj * inner + map.vj;
    // The constants uc and vc count in units of side - 1: with side 4, uc = 1 starts at column x +
    // 3, so negative steps stay inside the block.
    const std::int16_t* corner = picture[x + static_cast<std::size_t>(map.uc * last)] + y + map.vc * last;
    for (std::size_t i = 0; i < side; ++i) {
        const std::int16_t* in = corner + static_cast<std::ptrdiff_t>(i) * stepI;
        for (std::size_t k = 0; k < side; ++k) {
            const std::int16_t sample = in[static_cast<std::ptrdiff_t>(k) * stepK];
            out[i * side + k] = sample;
            sum += sample;
            sumSq += std::int64_t{sample} * sample;
        }
    }
    sumQ[j] = static_cast<double>(sum);
    spreadQ[j] = static_cast<double>(static_cast<std::int64_t>(count) * sumSq - sum * sum);
}

void TDomainRows::buildLanes() {
    // Emptied before the early return, so a count too large for the lanes cannot leave an older
    // layout behind.
    lanes.clear();
    pairs = (count + 1) / 2;
    if (count == 0 || count > ChunkProducts) return;
    const std::size_t blocks = sumQ.size();
    // Rounds up: 17 blocks take 2 groups, and the 15 unused places keep the zeros assigned below.
    const std::size_t groups = (blocks + LaneGroup - 1) / LaneGroup;
    lanes.assign(groups * pairs * 2 * LaneGroup, 0);
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::int16_t* in = row(b);
        std::int16_t* out = lanes.data() + (b / LaneGroup) * pairs * 2 * LaneGroup + 2 * (b % LaneGroup);
        // Traced for block 17, sample 5: group 1, place 1, so out starts at pairs * 32 + 2, and
        // the sample lands 2 * 32 + 1 = 65 further on.
        for (std::size_t k = 0; k < count; ++k) out[(k / 2) * 2 * LaneGroup + k % 2] = in[k];
    }
}

void rangePairs(const std::int16_t* range, std::size_t count, std::vector<std::int32_t>& out) {
    out.resize((count + 1) / 2);
    if constexpr (std::endian::native == std::endian::little) {
        // Two int16 in memory order are the pair, first sample in the low half.
        if (!out.empty()) out.back() = 0;
        // With an odd count the copy fills only half of the last pair; that pair was zeroed first
        // because resize keeps old values.
        std::memcpy(out.data(), range, count * sizeof(std::int16_t));
        return;
    }
    std::fill(out.begin(), out.end(), 0);
    for (std::size_t k = 0; k < count; ++k) {
        // Going through uint16 stops a negative sample's sign bits from spilling into its
        // neighbour. Samples 3 and 5 pack to 3 + 5 * 65536 = 327683.
        const auto bits = static_cast<std::uint32_t>(static_cast<std::uint16_t>(range[k]));
        out[k / 2] = static_cast<std::int32_t>(static_cast<std::uint32_t>(out[k / 2]) | (bits << (16 * (k % 2))));
    }
}

// The range must be packed with the same sample count as the rows, and out needs groups *
// LaneGroup places, even when the last group is partly padding.
void dotQuarterLanes(const std::int32_t* pairs, const TDomainRows& rows, std::size_t firstGroup, std::size_t groups,
                     double* out) {
    const std::int16_t* lanes = rows.lanes.data() + firstGroup * rows.pairs * 2 * TDomainRows::LaneGroup;
    blockKernels().dotLanes(pairs, lanes, rows.pairs, groups, out);
}

void rangeRow(const TPixels& pixels, const TBlock& range, std::int16_t* out) {
    const std::size_t n = range.m_Size;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* column = pixels[range.m_X + i] + range.m_Y;
        for (std::size_t k = 0; k < n; ++k) out[i * n + k] = column[k];
    }
}

// An exact screen needs setBest before its first pick: until then the bound term is a placeholder
// 0, not derived from the range's spread.
TMatchScreen::TMatchScreen(double count, double sr, double srr, bool exact)
    : m_Count(count), m_Sr(sr), m_Spread(count * srr - sr * sr), m_Exact(exact) {
    std::uint8_t scaleCode = 0, offsetCode = 0;
    // Zero domain sums give the contrast code 16 path of the matcher: the same formula
    // and the same bits as every trial whose contrast is exactly 0.
    quantiseMatch(count, sr, srr, 0.0, 0.0, 0.0, scaleCode, offsetCode, m_ZeroScaleError);
}

void TMatchScreen::setBest(double best) {
    // Slack for the rounding of the matcher's error formula (its terms stay below 2^21
    // times N, so its absolute error is below 1e-8) and of the bound itself.
    const double slack = 1e-6 + best * 1e-9;
    // The bound is multiplied through by N^2 B, so the screen compares without dividing by the
    // spread. For N = 16 and best = 100 the slack is 1.1e-6, and 256 * 100.0000011 is subtracted.
    m_SpreadMinusBest = m_Spread - m_Count * m_Count * (best + slack);
    // Strict, as in matchPicked: a tie with the best does not count as an improvement.
    m_ZeroScaleBeats = m_ZeroScaleError < best;
}
void quantiseMatchList(double n, double sr, double srr, const TTrialBatch& batch, const std::uint32_t* picked,
                       std::size_t count, double* error, std::uint8_t* scale, std::uint8_t* offset) {
    blockKernels().quantiseMatchList(n, sr, srr, batch, picked, count, error, scale, offset);
}

// With inexact sums the list comes back unchanged, because the bound would prove nothing about
// those trials.
std::size_t TMatchScreen::pickAgain(const double* crossQ, const double* sumQ, const double* spreadQ,
                                    std::uint32_t* picked, std::size_t count) const {
    if (!m_Exact) return count;
    const double zeroBeats = m_ZeroScaleBeats ? 1.0 : 0.0;
    return blockKernels().screenList(crossQ, sumQ, spreadQ, picked, count, m_Count, m_Sr, m_SpreadMinusBest, zeroBeats);
}

std::size_t TMatchScreen::pick(const double* crossQ, const double* sumQ, const double* spreadQ, std::size_t from,
                               std::size_t to, std::uint32_t* picked) const {
    if (!m_Exact) {
        std::size_t count = 0;
        for (std::size_t j = from; j < to; ++j) picked[count++] = static_cast<std::uint32_t>(j);
        return count;
    }
    // Passed as a double because the kernels return or blend it alongside their other double
    // results.
    const double zeroBeats = m_ZeroScaleBeats ? 1.0 : 0.0;
    return blockKernels().pick(crossQ, sumQ, spreadQ, from, to, picked, m_Count, m_Sr, m_SpreadMinusBest, zeroBeats);
}

} // namespace vortanex
