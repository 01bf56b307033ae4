// Exact integer kernels of the block searches. A sub-sampled sample is the mean of four
// bytes, so four times it is an integer 0..1020 (a "quarter unit"); range pixels times
// quarter samples, summed in integers, are exactly four times the cross sums that the
// literal double loops form, and every double the matcher derives from them is the same.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/uMatrix.h"
#include "image/uSimd.h"
#include "model/uBlock.h"
#include "uQuantisation.h"

namespace vortanex {

// The four sub-sampled pictures in quarter units, laid out as m_SubPixels.
using TQuarterPictures = std::array<TMatrix<std::int16_t>, 4>;
void buildQuarterPictures(const TExtPixelsArray& subPixels, TQuarterPictures& out);

// Sum of a[k] * b[k] over k < count, for a in 0..255 and b in 0..1020: exact, and
// returned as a double (it stays below 2^53 for every block a picture can hold).
double dotQuarter(const std::int16_t* a, const std::int16_t* b, std::size_t count);
// out[j] = dotQuarter(a[j], b[j], count) for j < m: a batch of trials, each pairing a
// range layout with a domain's samples.
void dotQuarterMany(const std::int16_t* const* a, const std::int16_t* const* b, std::size_t count, std::size_t m,
                    double* out);
// out[j] = dotQuarter(a, rows + j * count, count) for j < m.
void dotQuarterRows(const std::int16_t* a, const std::int16_t* rows, std::size_t count, std::size_t m, double* out);
// out[j] = dotQuarter(a, rows + index[j] * count, count) for j < m.
void dotQuarterGather(const std::int16_t* a, const std::int16_t* rows, std::size_t count, const std::uint32_t* index,
                      std::size_t m, double* out);

// Domain blocks laid out for batched comparison: the n x n quarter samples of block j,
// in pairing order (column i, row j at i * n + j), form row j of `samples`; sumQ[j] is
// their sum and spreadQ[j] = N * (sum of squares) - sumQ^2, both exact.
struct TDomainRows {
    std::size_t side = 0;
    std::size_t count = 0; // samples per block, side * side
    std::vector<std::int16_t> samples;
    std::vector<double> sumQ;
    std::vector<double> spreadQ;
    // Each block's orientation, for searches that pair isometries: read here, a walk over
    // a list does not visit every block object.
    std::vector<std::uint8_t> orientation;
    // Each block's cached sums as the matcher takes them (0 for a block never summed), so
    // that a walk reads them in list order instead of from every block object.
    std::vector<double> sum, sumSq;

    // The same samples for a walk over the whole list in order: blocks in groups of
    // LaneGroup, interleaved by pairs of samples (pair p of block l of group g at
    // (g * pairs + p) * 2 * LaneGroup + 2 * l), the last group padded with zero blocks
    // and an odd count with a zero sample. One multiply-add then pairs two samples of a
    // range with those of a whole group, without horizontal sums. Built only for counts
    // whose sums fit int32 lanes (see dotQuarterLanes).
    static constexpr std::size_t LaneGroup = 16;
    std::size_t pairs = 0;
    std::vector<std::int16_t> lanes;

    void resize(std::size_t blocks, std::size_t n);
    // Fills row j from the block whose top-left sample is (x, y) of `picture`.
    void fill(std::size_t j, const TMatrix<std::int16_t>& picture, std::size_t x, std::size_t y);
    // The same block re-laid by isometry k: entry i * n + j holds the sample at
    // isometrySample(k, n, i, j). The sums are the block's.
    void fillMapped(std::size_t j, const TMatrix<std::int16_t>& picture, std::size_t x, std::size_t y,
                    std::uint8_t isometry);
    // Lays out `lanes` from the filled rows; leaves it empty when the count is too large.
    void buildLanes();
    [[nodiscard]] const std::int16_t* row(std::size_t j) const { return samples.data() + j * count; }
};

// A range's samples in pairing order as the lane kernel reads them: pairs packed in
// int32 (first sample in the low half), an odd count padded with a zero.
void rangePairs(const std::int16_t* range, std::size_t count, std::vector<std::int32_t>& out);
// out[k * LaneGroup + l] = dotQuarter(range, samples of block (firstGroup + k) * LaneGroup + l)
// for k < groups, padding blocks included (their sums are 0). rows.lanes must be built.
void dotQuarterLanes(const std::int32_t* pairs, const TDomainRows& rows, std::size_t firstGroup, std::size_t groups,
                     double* out);

// A range block's pixels as int16 in pairing order (column i, row j at i * n + j).
void rangeRow(const TPixels& pixels, const TBlock& range, std::int16_t* out);

// Decides without quantising the offset that a trial cannot beat the best error so far.
// For a range of N pixels with sums Sr, Srr and a domain with quarter sums D, every map
// with contrast s has an error of at least
//   E_ls + B (s - s*)^2 / (16 N^2),   N^2 B E_ls = A B - C^2,
//   A = N Srr - Sr^2,  B = N Sdd - Sd^2,  C = N Srd - Sd Sr,  s* = 4 C / B
// (in quarter units, so B and C carry factors 16 and 4). The screen forms the matcher's
// own scale code from the same exact operands, bounds the error with that contrast, and
// skips a trial whose bound exceeds the best by more than all rounding of the matcher's
// formula and of the bound (far below 1e-6): such a trial cannot give a strictly smaller
// error, so skipping it changes nothing. A trial with scale code 16 (contrast 0) has an
// error that depends on the range alone, known in advance.
class TMatchScreen {
public:
    // count = N; sr, srr = the range's sums. `exact` false (sums not those of the
    // block) lets every trial through.
    TMatchScreen(double count, double sr, double srr, bool exact);
    void setBest(double best);
    // Whether the sums given are those of the trials' blocks; when not, every trial passes.
    void setExact(bool exact) { m_Exact = exact; }
    // Trials from .. to - 1 (cross sum crossQ[j], domain sums sumQ[j], spreadQ[j]) that may
    // give an error below the best set last: their indices, ascending, into `picked`;
    // returns how many. `picked` must have room for to - from + PickSlack entries.
    static constexpr std::size_t PickSlack = 8;
    std::size_t pick(const double* crossQ, const double* sumQ, const double* spreadQ, std::size_t from, std::size_t to,
                     std::uint32_t* picked) const;

    // The trials listed in picked[0 .. count) (ascending, as pick gives them) that may still
    // give an error below the best set last, in place; returns how many. The screen only
    // tightens as the best falls, so after an improvement this gives what pick would give
    // for the same trials. Needs PickSlack entries of room after the list.
    std::size_t pickAgain(const double* crossQ, const double* sumQ, const double* spreadQ, std::uint32_t* picked,
                          std::size_t count) const;

private:
    double m_Count;
    double m_Sr;
    double m_Spread;         // A
    double m_ZeroScaleError; // the error of every trial with contrast code 16
    bool m_Exact;
    double m_SpreadMinusBest = 0.0; // A - N^2 (best + slack)
    bool m_ZeroScaleBeats = true;
};

// One batch of trials as the screen and the matcher read them, by trial j.
struct TTrialBatch {
    const double* crossQ;  // cross sums in quarter units
    const double* sumQ;    // the screen's domain operands
    const double* spreadQ;
    const double* sum;     // the domains' cached sums as the matcher takes them
    const double* sumSq;
};

// The block kernels of one instruction set, chosen once per batch: blockKernels() for the
// level simdLevel() gives (VORTANEX_SIMD and limitSimdLevel cap it), blockKernels(level)
// for a given one. Every entry gives the same results at every level; the free functions
// above and below call the current table.
struct TBlockKernels {
    double (*dotQuarter)(const std::int16_t* a, const std::int16_t* b, std::size_t count);
    void (*dotQuarterMany)(const std::int16_t* const* a, const std::int16_t* const* b, std::size_t count,
                           std::size_t m, double* out);
    void (*dotQuarterRows)(const std::int16_t* a, const std::int16_t* rows, std::size_t count, std::size_t m,
                           double* out);
    void (*dotQuarterGather)(const std::int16_t* a, const std::int16_t* rows, std::size_t count,
                             const std::uint32_t* index, std::size_t m, double* out);
    // dotQuarterLanes over `groups` groups of the lane layout starting at `lanes`.
    void (*dotLanes)(const std::int32_t* pairs, const std::int16_t* lanes, std::size_t pairCount, std::size_t groups,
                     double* out);
    // TMatchScreen::pick and pickAgain for an exact screen: am = A - N^2 (best + slack),
    // zeroBeats 1 when a contrast code of 16 beats the best.
    std::size_t (*pick)(const double* crossQ, const double* sumQ, const double* spreadQ, std::size_t from,
                        std::size_t to, std::uint32_t* picked, double n, double sr, double am, double zeroBeats);
    std::size_t (*screenList)(const double* crossQ, const double* sumQ, const double* spreadQ, std::uint32_t* picked,
                              std::size_t count, double n, double sr, double am, double zeroBeats);
    void (*quantiseMatchList)(double n, double sr, double srr, const TTrialBatch& batch, const std::uint32_t* picked,
                              std::size_t count, double* error, std::uint8_t* scale, std::uint8_t* offset);
    // Whether matchPicked quantises every pick at once (worth it where quantiseMatchList
    // runs eight trials at a time) rather than screening again after each better one.
    bool matchesWholeBatch;
};
const TBlockKernels& blockKernels(TSimdLevel level);
inline const TBlockKernels& blockKernels() { return blockKernels(simdLevel()); }

// A worker's buffers for matchPicked.
struct TMatchBuffers {
    std::vector<double> error;
    std::vector<std::uint8_t> scale, offset;
    void resize(std::size_t trials) {
        error.resize(trials);
        scale.resize(trials);
        offset.resize(trials);
    }
};

// quantiseMatch for trials picked[0 .. count) of a batch (range of n pixels with sums sr,
// srr), all at once: error[k], scale[k], offset[k] for trial picked[k], bit for bit.
void quantiseMatchList(double n, double sr, double srr, const TTrialBatch& batch, const std::uint32_t* picked,
                       std::size_t count, double* error, std::uint8_t* scale, std::uint8_t* offset);

// The trials picked[0 .. end) of a batch (ascending, from screen.pick) matched in that
// order, each kept in `best` (error and codes) when strictly better, and then passed to
// keep(j) for the rest of the pairing, until done() says stop. With AVX-512 the matcher
// runs on every pick at once; otherwise one at a time, and a better pairing screens the
// remaining picks again. Either way the same trials win, and the screen ends set to the
// best. The buffers hold room for `end` trials; `picked` for end + PickSlack entries.
template <typename Keep, typename Done>
void matchPicked(TMatchScreen& screen, double n, double sr, double srr, const TTrialBatch& batch,
                 std::uint32_t* picked, std::size_t end, TMatchBuffers& buffers, TTransformation& best, Keep keep,
                 Done done) {
    const TBlockKernels& kernels = blockKernels();
    if (kernels.matchesWholeBatch) {
        kernels.quantiseMatchList(n, sr, srr, batch, picked, end, buffers.error.data(), buffers.scale.data(),
                                  buffers.offset.data());
        bool better = false;
        for (std::size_t k = 0; k < end && !done(); ++k) {
            if (!(buffers.error[k] < best.m_Error)) continue;
            best.m_Error = buffers.error[k];
            best.m_ScaleCode = buffers.scale[k];
            best.m_OffsetCode = buffers.offset[k];
            keep(picked[k]);
            better = true;
        }
        if (better) screen.setBest(best.m_Error);
        return;
    }
    for (std::size_t k = 0; k < end && !done(); ++k) {
        const std::size_t j = picked[k];
        std::uint8_t scaleCode = 0, offsetCode = 0;
        double error = 0.0;
        // The cross sum in quarter units divided by 4 is the literal loop's sum, bit for bit.
        quantiseMatch(n, sr, srr, batch.sum[j], batch.sumSq[j], batch.crossQ[j] / 4.0, scaleCode, offsetCode, error);
        if (error < best.m_Error) {
            best.m_Error = error;
            best.m_ScaleCode = scaleCode;
            best.m_OffsetCode = offsetCode;
            keep(j);
            screen.setBest(best.m_Error);
            end = k + 1 + screen.pickAgain(batch.crossQ, batch.sumQ, batch.spreadQ, picked + k + 1, end - k - 1);
        }
    }
}

} // namespace vortanex
