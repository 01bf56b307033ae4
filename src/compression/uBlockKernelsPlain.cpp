// The block kernels for the baseline instruction set: the plain loops.
#include "uBlockKernelLoops.h"
#include "uBlockKernelsIsa.h"
#include "uQuantisation.h"

namespace vortanex::blockkernels::plain {

namespace {

constexpr std::size_t LaneGroup = TDomainRows::LaneGroup;

// The three batched dots differ only in where trial j finds its operands, so aOf and bOf map j to
// the two pointers and the loop itself is shared. An m of 0 writes nothing.
template <typename A, typename B>
void dotBatch(A aOf, B bOf, std::size_t count, std::size_t m, double* out) {
    for (std::size_t j = 0; j < m; ++j) out[j] = dotQuarterLoop(aOf(j), bOf(j), count);
}

} // namespace

double dotQuarter(const std::int16_t* a, const std::int16_t* b, std::size_t count) {
    return dotQuarterLoop(a, b, count);
}

void dotQuarterMany(const std::int16_t* const* a, const std::int16_t* const* b, std::size_t count, std::size_t m,
                    double* out) {
    dotBatch([a](std::size_t j) { return a[j]; }, [b](std::size_t j) { return b[j]; }, count, m, out);
}

void dotQuarterRows(const std::int16_t* a, const std::int16_t* rows, std::size_t count, std::size_t m, double* out) {
    dotBatch([a](std::size_t) { return a; }, [rows, count](std::size_t j) { return rows + j * count; }, count, m, out);
}

// index[j] counts whole rows packed `count` values apart: with count 64, index 3 reads from rows +
// 192. The result goes to out[j], not out[index[j]], so repeated indices are fine.
void dotQuarterGather(const std::int16_t* a, const std::int16_t* rows, std::size_t count, const std::uint32_t* index,
                      std::size_t m, double* out) {
    dotBatch([a](std::size_t) { return a; }, [rows, count, index](std::size_t j) { return rows + index[j] * count; },
             count, m, out);
}

// Within a group, pair p of all the blocks lies together, two values per block, so block l's pair
// is d[2l], d[2l + 1]. With 32 pairs and sixteen blocks, group 1 starts at lanes + 1024 and fills
// out[16] to out[31].
void dotLanes(const std::int32_t* pairs, const std::int16_t* lanes, std::size_t pairCount, std::size_t groups,
              double* out) {
    for (std::size_t g = 0; g < groups; ++g) {
        const std::int16_t* group = lanes + g * pairCount * 2 * LaneGroup;
        // The sums stay in 32 bits until they are stored, so the inputs must be small enough that
        // no block's total overflows.
        std::int32_t acc[LaneGroup] = {};
        for (std::size_t p = 0; p < pairCount; ++p) {
            // The low half multiplies the first value of a pair. Narrowing to 16 bits brings the
            // sign back: 0x0002FFFF splits into lo = -1 and hi = 2.
            const auto lo = static_cast<std::int16_t>(static_cast<std::uint32_t>(pairs[p]) & 0xFFFF);
            const auto hi = static_cast<std::int16_t>(static_cast<std::uint32_t>(pairs[p]) >> 16);
            const std::int16_t* d = group + p * 2 * LaneGroup;
            for (std::size_t l = 0; l < LaneGroup; ++l) acc[l] += d[2 * l] * lo + d[2 * l + 1] * hi;
        }
        for (std::size_t l = 0; l < LaneGroup; ++l) out[g * LaneGroup + l] = acc[l];
    }
}

std::size_t pick(const double* crossQ, const double* sumQ, const double* spreadQ, std::size_t from, std::size_t to,
                 std::uint32_t* picked, double n, double sr, double am, double zeroBeats) {
    return pickLoop(crossQ, sumQ, spreadQ, from, to, picked, 0, n, sr, am, zeroBeats);
}

std::size_t screenList(const double* crossQ, const double* sumQ, const double* spreadQ, std::uint32_t* picked,
                       std::size_t count, double n, double sr, double am, double zeroBeats) {
    // Compacts in place: kept never exceeds k, so a write can't reach an entry still unread, and
    // order is preserved. If 7 fails in {4, 7, 9}, the list starts {4, 9} and 2 is returned;
    // entries beyond that are stale.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t j = picked[k];
        if (screenOne(crossQ[j], sumQ[j], spreadQ[j], n, sr, am, zeroBeats) != 0.0) picked[kept++] = j;
    }
    return kept;
}

void quantiseMatchList(double n, double sr, double srr, const TTrialBatch& batch, const std::uint32_t* picked,
                       std::size_t count, double* error, std::uint8_t* scale, std::uint8_t* offset) {
    // Inputs are read at trial j, but results are written at list position k, so error[k] belongs
    // to picked[k]. crossQ holds four times the cross sum, hence the division.
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t j = picked[k];
        quantiseMatch(n, sr, srr, batch.sum[j], batch.sumSq[j], batch.crossQ[j] / 4.0, scale[k], offset[k], error[k]);
    }
}

} // namespace vortanex::blockkernels::plain
