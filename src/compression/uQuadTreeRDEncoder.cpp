// The rate-distortion optimised quadtree encoder (see uQuadTreeRD.h).
//
// Search. Samples are kept as integers in quarter units (a domain sample is the sum of
// its 2 x 2 pixels, 0..1020), so every sum and cross sum is exact and the order of
// summation is free. For each range block the eight isometric layouts of its pixels are
// dotted with every domain block of the level (on most levels from the blocks folded by
// their mirror symmetries, uRDKernels.h); a bound on the error of the unquantised
// least-squares map, and the bounds of uRDBounds.h, skip the pairings that cannot beat
// the best one so far, and the pairings left are quantised exactly: every scale code
// whose unquantised-offset error can still win, with the offset code nearest the
// least-squares offset. That equals an exhaustive search over all 32 x 256 codes, and
// keeps its first code of the least error (see TRangeSearch).
//
// Rate. A leaf costs its exact record bits (leaf flag, index bits of its level, 5 + 8
// + 3), a split node its flag; the tree is pruned bottom-up by squared error + lambda x
// bits. A target size or quality is met by bisection over lambda on the one searched
// tree (only the cut depends on lambda), measuring the real zlib-compressed file or the
// decoded picture.
//
// Threads. One team runs the whole encoding, and every step gives the results of one
// thread: the domains of all levels are built in one hand-out of grid columns and all
// nodes are searched in one hand-out of runs of nodes, the largest blocks first, so that
// no level waits for the slowest job of the one before; the lambdas of a target are
// weighed ahead on the team (bracketLambda); the leaves of all levels are re-coded in
// one hand-out, and each re-coded candidate is decoded while its file is measured.
// Workers' scratch is kept in whole cache lines (TLineVector).
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "image/uErrors.h"
#include "image/uMemoryBudget.h"
#include "image/uNumeric.h"
#include "model/uClassification.h"
#include "uFciFormat.h"
#include "uFractalCompression.h"
#include "uLevelTables.h"
#include "uParallelSearch.h"
#include "uQuadTreeRD.h"
#include "uQuantisation.h"
#include "uRDBounds.h"
#include "uRDKernels.h"

namespace vortanex {

namespace {

// The type 3 file keeps the lattice in four bits.
constexpr std::uint16_t MaxRDLattice = 15;
// Lambda bisection: the bracket is narrowed until its ends differ by this factor.
constexpr double LambdaPrecision = 1.0 + 1e-4;
constexpr double LambdaCeiling = 1e15; // above every squared error of a 65535-pixel side
constexpr double LambdaFloor = 1e-6;   // below it the tree no longer changes in practice
constexpr int RefinePasses = 2;        // re-codings against the decoded picture
constexpr int MinRefinedLevel = 3;     // searched again in full; smaller leaves near their domain
// A re-coded leaf below MinRefinedLevel tries the domains within this many grid steps
// of its own: 4 x 4 leaves searched in full would cost as much as the whole search.
constexpr std::size_t LocalWindow = 3;
// Bodies whose file sizes a target search keeps (TFileSizes).
constexpr std::size_t KeptBodies = 4;
// Lambdas a quality target weighs at once at most: each takes a scratch code and its
// decode, as large as the finest tree's on the first steps.
constexpr unsigned MaxDecodesAtOnce = 4;
// What a range block of a code costs on the heap with its pointer in the pool, what its
// transformation adds, and what the decoder keeps per block besides the picture (its walk
// and its list entry).
constexpr std::uint64_t RDBlockCost = sizeof(TRangeBlock) + HeapOverhead + sizeof(void*);
constexpr std::uint64_t RDLeafCost = sizeof(TTransformation) + HeapOverhead;
constexpr std::uint64_t DecodeBlockCost = 160;
// A zlib stream's state at level 9, window 2^15 and memory level 8 (2^17 + 2^17 bytes by
// zlib's own count), with its output pieces, rounded up.
constexpr std::uint64_t DeflateState = std::uint64_t{1} << 19;

// Domains are compared a group at a time: the samples of Lanes domains interleaved in
// pairs (pair p of domain b at p * 2 Lanes + 2 b), so one multiply-add instruction pairs
// two samples of a range layout with the same two samples of every domain of the group,
// and no horizontal sums are needed. Sums of up to 4096 products of at most 255 x 1020
// stay below 2^31 in every int32 lane.
constexpr std::size_t Lanes = TRDKernels::Lanes;
constexpr std::size_t MaxGroupedSamples = 4096;

struct TDomainInfo {
    std::uint16_t x, y;
    std::int32_t col, row;
    double sum4;    // sum of samples, quarter units
    double sumSq16; // sum of squared samples, sixteenth units
};

// The domain blocks of one level: sample (u, v) of block b is sample u * n + v, kept
// in groups of Lanes blocks as the cross sums read them (the last group padded with
// zeros, an odd sample count with a zero sample). Levels of an even side up to
// RDMaxFoldedSamples samples keep the blocks folded instead (uRDKernels.h): component c
// at quarter position q is sample c * 2 foldPairs + q.
struct TLevelDomains {
    std::size_t n = 0;
    std::size_t pairs = 0; // sample pairs per block
    bool folded = false;
    bool shaped = false;       // with the quadrant shapes of the domain floors
    std::size_t foldPairs = 0; // pairs per folded component
    std::uint32_t step = 0;    // pixels from one block of the grid to the next
    std::size_t gridCols = 0, gridRows = 0;
    std::vector<std::int16_t> lanes;
    std::vector<TDomainInfo> info;
    // Per block for the screen: the quarter sum, and the root of N x (sum of squares) -
    // sum^2 (sixteenth units), -1 when that spread is not above 0; both padded to whole
    // groups, as the screen reads them.
    std::vector<double> sum4;
    std::vector<double> rootSpread;
    // Per block for the bounds (uRDBounds.h): the spread dc16, 64 / dc16 (0 for a flat
    // block) and, on levels of an even side, the quadrant shape.
    std::vector<double> dc16, gridScale, quadH, quadV, quadG, rootRest;
    // Per block: the nearest earlier flat block of the same gray, or NoTwin. Against a
    // flat range two such blocks make the same trials (see TRangeSearch::runFlat).
    static constexpr std::uint32_t NoTwin = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> flatTwin;
    std::vector<std::uint32_t> flatBlocks; // the flat blocks, in order
    // Whether a range's search ends at its first code without error (see TRangeSearch).
    bool stopAtExact = false;

    [[nodiscard]] std::size_t groups() const { return (info.size() + Lanes - 1) / Lanes; }
    [[nodiscard]] std::size_t at(std::size_t b, std::size_t sample) const {
        return (b / Lanes * pairs + sample / 2) * 2 * Lanes + b % Lanes * 2 + sample % 2;
    }
    void put(std::size_t b, std::size_t sample, std::int16_t value) { lanes[at(b, sample)] = value; }
    [[nodiscard]] bool hasShapes() const { return !quadH.empty(); }
    [[nodiscard]] TRDDomainShapes shapes(std::size_t first) const {
        return {quadH.data() + first,    quadV.data() + first, quadG.data() + first,
                rootRest.data() + first, dc16.data() + first,  gridScale.data() + first};
    }
};

// The domain grid of level index k of the level tables, placed as the Quadtree encoder
// places it (grid columns outer, rows inner, inside the area the top-level range blocks
// cover): its layout, with no array allocated yet. The quadrant shapes only for searches
// with the domain floors.
TLevelDomains levelLayout(const TLevelTables& tables, std::size_t k, int level, std::uint16_t lattice,
                          std::uint32_t areaW, std::uint32_t areaH, unsigned bounds) {
    TLevelDomains d;
    d.n = std::size_t{1} << level;
    const std::uint32_t side = 2u << level;
    d.step = side + lattice - 1;
    d.pairs = (d.n * d.n + 1) / 2;
    d.shaped = d.n % 2 == 0 && (bounds & RDDomainFloors) != 0;
    d.folded = d.n % 2 == 0 && d.n * d.n <= RDMaxFoldedSamples;
    if (d.folded) {
        d.foldPairs = (d.n * d.n / 4 + 1) / 2;
        d.pairs = 4 * d.foldPairs;
    }
    while (d.gridCols < static_cast<std::size_t>(tables.cols[k]) && d.gridCols * d.step + side <= areaW) ++d.gridCols;
    while (d.gridRows < static_cast<std::size_t>(tables.rows[k]) && d.gridRows * d.step + side <= areaH) ++d.gridRows;
    return d;
}

// The arrays of a level of this layout, filled by fillDomainColumn.
void allocateLevelDomains(TLevelDomains& d) {
    const std::size_t count = d.gridCols * d.gridRows;
    d.info.resize(count);
    d.lanes.assign((count + Lanes - 1) / Lanes * d.pairs * 2 * Lanes, 0);
    d.sum4.assign((count + Lanes - 1) / Lanes * Lanes, 0.0);
    d.rootSpread.assign(d.sum4.size(), -1.0);
    d.dc16.resize(count);
    d.gridScale.resize(count);
    if (d.shaped) {
        d.quadH.resize(count);
        d.quadV.resize(count);
        d.quadG.resize(count);
        d.rootRest.resize(count);
    }
}

// The bytes a level of this layout takes once built: its arrays, and the flat blocks'
// list and twins at their most (every block flat, the list grown to twice its length).
std::uint64_t levelDomainBytes(const TLevelDomains& d) {
    const std::uint64_t count = memoryProduct(d.gridCols, d.gridRows);
    const std::uint64_t padded = memorySum(count, Lanes);
    std::uint64_t bytes = memoryProduct(memoryProduct(padded, d.pairs), 2 * sizeof(std::int16_t));
    bytes = memorySum(bytes, memoryProduct(count, sizeof(TDomainInfo) + 2 * sizeof(double)));
    bytes = memorySum(bytes, memoryProduct(padded, 2 * sizeof(double)));
    if (d.shaped) bytes = memorySum(bytes, memoryProduct(count, 4 * sizeof(double)));
    return memorySum(bytes, memorySum(memoryProduct(count, 3 * sizeof(std::uint32_t)), 1021 * sizeof(std::uint32_t)));
}

// The blocks of grid column `col` from `pixels`; `samples` is scratch of n x n values.
void fillDomainColumn(TLevelDomains& d, const TPixels& pixels, std::size_t col, TLineVector<int>& samples) {
    samples.resize(d.n * d.n);
    for (std::size_t row = 0; row < d.gridRows; ++row) {
        const std::size_t b = col * d.gridRows + row;
        TDomainInfo info{static_cast<std::uint16_t>(col * d.step),
                         static_cast<std::uint16_t>(row * d.step),
                         static_cast<std::int32_t>(col),
                         static_cast<std::int32_t>(row),
                         0.0,
                         0.0};
        std::int64_t sum = 0, sumSq = 0;
        for (std::size_t u = 0; u < d.n; ++u) {
            const std::uint8_t* c0 = pixels[info.x + 2 * u] + info.y;
            const std::uint8_t* c1 = pixels[info.x + 2 * u + 1] + info.y;
            for (std::size_t v = 0; v < d.n; ++v) {
                const int s = c0[2 * v] + c0[2 * v + 1] + c1[2 * v] + c1[2 * v + 1];
                if (!d.folded) d.put(b, u * d.n + v, static_cast<std::int16_t>(s));
                samples[u * d.n + v] = s;
                sum += s;
                sumSq += std::int64_t{s} * s;
            }
        }
        info.sum4 = static_cast<double>(sum);
        info.sumSq16 = static_cast<double>(sumSq);
        d.info[b] = info;
        const auto at = [&](std::size_t u, std::size_t v) { return samples[u * d.n + v]; };
        if (d.folded)
            for (std::size_t c = 0; c < 4; ++c)
                for (std::size_t q = 0; q < d.n * d.n / 4; ++q)
                    d.put(b, c * 2 * d.foldPairs + q, static_cast<std::int16_t>(rdFoldedSample(d.n, c, q, at)));
        const double spread = static_cast<double>(d.n * d.n) * info.sumSq16 - info.sum4 * info.sum4;
        d.sum4[b] = info.sum4;
        d.rootSpread[b] = spread > 0.0 ? std::sqrt(spread) : -1.0;
        d.dc16[b] = spread;
        d.gridScale[b] = spread > 0.0 ? 64.0 / spread : 0.0;
        if (d.shaped) {
            const TRDQuadrants q = rdQuadrants(d.n, spread, at);
            d.quadH[b] = q.h;
            d.quadV[b] = q.v;
            d.quadG[b] = q.g;
            d.rootRest[b] = q.rootRest;
        }
    }
}

// What the searches of a filled level read besides the blocks: the flat blocks and their
// twins, and whether a range's search stops at its first code without error.
void finishLevelDomains(TLevelDomains& d, std::uint32_t areaW, std::uint32_t areaH) {
    {
        // Flat blocks by their sample, 0..1020.
        std::vector<std::uint32_t> last(1021, TLevelDomains::NoTwin);
        d.flatTwin.assign(d.info.size(), TLevelDomains::NoTwin);
        for (std::size_t b = 0; b < d.info.size(); ++b) {
            if (d.dc16[b] != 0.0) continue;
            auto& seen = last[static_cast<std::size_t>(d.info[b].sum4) / (d.n * d.n)];
            d.flatTwin[b] = seen;
            d.flatBlocks.push_back(static_cast<std::uint32_t>(b));
            seen = static_cast<std::uint32_t>(b);
        }
    }
    // A flat range (every single pixel among them) finds a code without error at once,
    // yet would still weigh every domain: the screen cannot reject any pairing for it.
    // Single pixels, and levels with more work than a large picture's usual levels,
    // stop there, which bounds their cost; elsewhere the search keeps
    // weighing every pairing, as it always has.
    constexpr double StopAtExactWork = 2147483648.0; // 2^31 sample products
    const double ranges = static_cast<double>(areaW / d.n) * static_cast<double>(areaH / d.n);
    d.stopAtExact =
        d.n == 1 || ranges * static_cast<double>(d.info.size()) * static_cast<double>(d.n * d.n) > StopAtExactWork;
}

// The domain blocks of `pixels` on the levels `which` (level indices) of the level
// tables, in a vector by level index (the other levels left empty). Every grid column of
// every level is one job of a single hand-out, the largest blocks first, so that no level
// waits for the slowest column of the one before.
std::vector<TLevelDomains> buildLevelDomains(const TPixels& pixels, const TLevelTables& tables, std::uint8_t quadMax,
                                             const std::vector<std::size_t>& which, std::uint16_t lattice,
                                             std::uint32_t areaW, std::uint32_t areaH, unsigned bounds,
                                             TWorkerTeam& team) {
    std::vector<TLevelDomains> domains(tables.cols.size());
    struct TColumn {
        std::size_t k, col;
    };
    std::vector<TColumn> columns;
    for (const std::size_t k : which) {
        domains[k] = levelLayout(tables, k, quadMax - static_cast<int>(k), lattice, areaW, areaH, bounds);
        allocateLevelDomains(domains[k]);
        for (std::size_t col = 0; col < domains[k].gridCols; ++col) columns.push_back({k, col});
    }
    std::vector<TWorkerSlot<TLineVector<int>>> scratch(team.size());
    team.forEach(columns.size(), [&](std::size_t j, unsigned worker) {
        fillDomainColumn(domains[columns[j].k], pixels, columns[j].col, scratch[worker].value);
    });
    for (const std::size_t k : which) finishLevelDomains(domains[k], areaW, areaH);
    return domains;
}

// A run of consecutive items (nodes or leaves) of one level, searched as one job: jobs of
// one item would pass the team's shared counter, the progress and the results' cache
// lines from core to core for every node, and a node of 4 x 4 pixels takes only about
// 10 microseconds.
struct TLevelJob {
    std::size_t k, first, last;
};

// Items per job on a level of `count` items: up to 16, and at least 16 jobs per thread
// where the level has that many items.
std::size_t jobChunk(std::uint64_t count, unsigned threads) {
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(count / (16 * std::uint64_t{threads}), 1, 16));
}

// The items 0 .. counts[k] - 1 of every level in level order (the largest blocks first),
// jobChunk items a job.
std::vector<TLevelJob> levelJobs(const std::vector<std::size_t>& counts, unsigned threads) {
    std::vector<TLevelJob> jobs;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        const std::size_t chunk = jobChunk(counts[k], threads);
        for (std::size_t first = 0; first < counts[k]; first += chunk)
            jobs.push_back({k, first, std::min(counts[k], first + chunk)});
    }
    return jobs;
}

// The offset code nearest c, halves to even, within 0..255: rounding commutes with the
// clamp to -1..256, which keeps c where the short rounding holds.
inline std::uint8_t nearestOffsetCode(double c) {
    const double rounded = roundHalfEvenSmall(std::clamp(c, -1.0, 256.0));
    return static_cast<std::uint8_t>(std::clamp(rounded, 0.0, 255.0));
}

// Domains screened at a time with one bound: the bound follows the best error, which
// only falls, so a chunk screened with the bound of its start screens no pairing that
// the exact test would keep.
constexpr std::size_t ScreenChunk = TRDKernels::ScreenChunk;

// Every offset value dequantiseOffset gives, scale code major: the matcher looks them up.
const std::array<double, 32 * 256> OffsetTable = [] {
    std::array<double, 32 * 256> table{};
    for (int q = 0; q < 32; ++q)
        for (int k = 0; k < 256; ++k)
            table[static_cast<std::size_t>(q * 256 + k)] =
                dequantiseOffset(dequantiseScale(static_cast<std::uint8_t>(q)), static_cast<std::uint8_t>(k));
    return table;
}();

// 1 / (|s| + 1) for each scale code s: the offset codes of a scale are that far apart.
const std::array<double, 32> OffsetStep = [] {
    std::array<double, 32> table{};
    for (int q = 0; q < 32; ++q)
        table[static_cast<std::size_t>(q)] = 1.0 / (std::fabs(dequantiseScale(static_cast<std::uint8_t>(q))) + 1.0);
    return table;
}();

// Set bits of a byte's worth of isometry flags (the baseline build has no popcnt).
inline unsigned bitCount(unsigned flags) {
    unsigned n = 0;
    for (; flags != 0; flags &= flags - 1) ++n;
    return n;
}

// Domain index ranges of a level, in order.
using TSegments = TLineVector<std::pair<std::size_t, std::size_t>>;

// Best quantised code of one range block against the domains of its level.
//
// The trials run in domain order, isometries 0..7 within a domain, and the best code
// only changes to a strictly smaller error, so the code found is the first of the least
// error. Chunk by chunk (one group, then chunks that double up to ScreenChunk domains),
// with the best error at the chunk's start (which only falls within it), the bounds of
// uRDBounds.h drop whole domains before their cross sums (the domain floors) and pairings
// after them (the least-squares screen, then the pairing floors), each only where no code
// the matcher would try can reach that error; the pairings left go through the exact test
// and the matcher one by one, in order, with the best error of their moment. Isometries
// whose cross sum repeats an earlier one's repeat its trials too. So every pairing
// dropped would have left the best code as it was, step by step, and the code is the one
// the exact test and the matcher alone find, with the same ties.
class alignas(CacheLine) TRangeSearch {
public:
    explicit TRangeSearch(const TPixels& pixels, unsigned bounds = RDDefaultBounds)
        : m_Pixels(pixels), m_Bounds(bounds) {}

    // Takes range block (x, y) against the domains of `domains`: its sums and shape; its
    // layouts follow when a search needs them.
    void begin(const TLevelDomains& domains, std::uint16_t x, std::uint16_t y) {
        m_Domains = &domains;
        m_X = x;
        m_Y = y;
        const std::size_t n = domains.n;
        std::int64_t sr = 0, srr = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* column = m_Pixels[x + i] + y;
            for (std::size_t j = 0; j < n; ++j) {
                sr += column[j];
                srr += column[j] * column[j];
            }
        }
        m_N = static_cast<double>(n * n);
        m_InverseN = 1.0 / m_N;
        m_Sr = static_cast<double>(sr);
        m_Srr = static_cast<double>(srr);
        m_Rc = m_N * m_Srr - m_Sr * m_Sr;
        m_Margin = 1e-10 * (m_Srr + 1.0);
        m_Slack = rdBoundSlack(m_Srr, m_N);
        m_LaidOut = false;
        m_Floors = (m_Bounds & RDDomainFloors) != 0 && domains.hasShapes();
        m_PairingFloors = (m_Bounds & RDPairingFloors) != 0;
        if (m_Floors)
            m_Shape = rdQuadrants(n, m_Rc, [&](std::size_t u, std::size_t v) { return m_Pixels[x + u][y + v]; });
        if (m_PairingFloors) m_Lines = rdScaleLines(m_N, m_Sr, m_Rc);
    }

    // The best code among domains first .. last - 1 of the level (all of them by default).
    TTransformation run(std::size_t first = 0, std::size_t last = std::numeric_limits<std::size_t>::max()) {
        const TLevelDomains& domains = *m_Domains;
        m_Best = TTransformation{};
        m_Best.m_Error = StartError;
        last = std::min(last, domains.info.size());
        // A flat range where the level stops at a code without error: its first domain,
        // unturned, with scale 0 and its own gray, is the code the loop below would stop
        // at first (its cross sum is the gray times the domain's sum), so no layout is made.
        if (domains.stopAtExact && m_Rc == 0.0 && first < last) {
            const TDomainInfo& d = domains.info[first];
            quantise(d, m_Sr * m_InverseN * d.sum4, 0);
            if (m_Best.m_Error <= 0.0) return m_Best;
        }
        if (m_Rc == 0.0) return runFlat(first, last);
        layOut();
        // Where the level allows it, a flat range stops at its first code without error:
        // the rest of the domains are then not even summed.
        const bool flat = domains.stopAtExact && m_Rc == 0.0;
        const bool wide = domains.n * domains.n > MaxGroupedSamples;
        // The first chunk is one group, so that the chunks after it are screened with the
        // error of a code found; then up to ScreenChunk domains, ending on group boundaries.
        for (std::size_t c0 = first, c1 = first; c0 < last && !(flat && m_Best.m_Error <= 0.0); c0 = c1) {
            c1 = std::min(
                last, c0 == first ? c0 + Lanes - c0 % Lanes
                                  : c0 + std::min<std::size_t>(
                                             ScreenChunk, std::max<std::size_t>(Lanes, (c0 - first) / Lanes * Lanes)));
            if (wide)
                searchWideChunk(c0, c1, flat);
            else
                searchChunk(c0, c1, flat);
        }
        return m_Best;
    }

    // The earliest least error of searches over each of `segments` (domain index ranges
    // in order), each from no code, as run() would give them; the segments' cross sums
    // are formed in one pass.
    TTransformation runSegments(const TSegments& segments) {
        TTransformation best;
        best.m_Error = StartError;
        const TLevelDomains& domains = *m_Domains;
        const bool wide = domains.n * domains.n > MaxGroupedSamples;
        if (m_Rc == 0.0 || wide || segments.empty()) {
            for (const auto& [first, last] : segments) {
                const TTransformation t = run(first, last);
                if (t.m_Error < best.m_Error) best = t;
            }
            return best;
        }
        layOut();
        const std::size_t g0 = segments.front().first / Lanes, g1 = (segments.back().second + Lanes - 1) / Lanes;
        const std::size_t stride = (g1 - g0) * Lanes, base = g0 * Lanes;
        auto& groups = m_SegmentGroups;
        groups.clear();
        for (const auto& [first, last] : segments)
            for (std::size_t g = first / Lanes; g * Lanes < last; ++g)
                if (groups.empty() || groups.back() != g - g0) groups.push_back(static_cast<std::uint32_t>(g - g0));
        m_SegmentFlags.assign(2 * stride, 1);
        m_Dots.resize(8 * stride);
        const TRDScreen all{
            domains.sum4.data() + base, domains.rootSpread.data() + base, m_SegmentFlags.data(), m_N, m_Sr, -1.0, true};
        const std::int16_t* lanes = domains.lanes.data() + g0 * domains.pairs * 2 * Lanes;
        std::uint8_t* mask = m_SegmentFlags.data() + stride;
        if (domains.folded)
            rdKernels().crossScreenFolded(m_PairsAt, lanes, domains.foldPairs, groups.data(), groups.size(),
                                          stride, all, m_Dots.data(), mask);
        else
            rdKernels().crossScreen(m_PairsAt, lanes, domains.pairs, groups.data(), groups.size(), stride, all,
                                    m_Dots.data(), mask);
        // Each segment's pairings one by one through the exact test and the matcher, which
        // is what run() leaves of them when every bound keeps them. A segment whose every
        // pairing floor reaches the best error of the segments before it cannot end below
        // that error, and only an error below it would be kept: it is not searched.
        for (const auto& [first, last] : segments) {
            if (m_PairingFloors && best.m_Error < StartError &&
                !anyPairingMayWin(first, last, base, stride, best.m_Error + m_Slack))
                continue;
            m_Best = TTransformation{};
            m_Best.m_Error = StartError;
            for (std::size_t b = first; b < last; ++b)
                matchDomain(b, 0xFF, [&](std::size_t t) { return m_Dots[t * stride + b - base]; });
            if (m_Best.m_Error < best.m_Error) best = m_Best;
        }
        return best;
    }

    // begin and run.
    TTransformation search(const TLevelDomains& domains, std::uint16_t x, std::uint16_t y, std::size_t first = 0,
                           std::size_t last = std::numeric_limits<std::size_t>::max()) {
        begin(domains, x, y);
        return run(first, last);
    }

    [[nodiscard]] const TRDSearchStats& stats() const { return m_Stats; }
    // Counts what the searches weigh into stats() (a little slower).
    void count() { m_Counting = true; }

    // Of range block (x, y) on a level of folded blocks, the layouts layOut makes, into
    // the 8 x foldPairs values at `pairs`; nothing else of the search changes.
    void foldInto(const TLevelDomains& domains, std::uint16_t x, std::uint16_t y, std::int32_t* pairs) {
        const std::size_t n = domains.n, half = domains.foldPairs;
        std::fill(pairs, pairs + 8 * half, 0);
        m_Block.resize(n * n);
        for (std::size_t u = 0; u < n; ++u) {
            const std::uint8_t* column = m_Pixels[x + u] + y;
            for (std::size_t v = 0; v < n; ++v) m_Block[u * n + v] = column[v];
        }
        // The components of layouts 0 (the pixels as they lie) and 4 (mirrored on the
        // diagonal), two by two.
        for (std::size_t base = 0; base < 2; ++base)
            for (std::size_t c = 0; c < 4; ++c)
                for (std::size_t q = 0; q < n * n / 4; ++q) {
                    const int value = rdFoldedSample(n, c, q, [&](std::size_t u, std::size_t v) {
                        return base == 0 ? m_Block[u * n + v] : m_Block[v * n + u];
                    });
                    auto& pair = pairs[(base * 4 + c) * half + q / 2];
                    const auto bits = static_cast<std::uint32_t>(static_cast<std::uint16_t>(value));
                    pair = static_cast<std::int32_t>(static_cast<std::uint32_t>(pair) |
                                                     (q % 2 == 0 ? bits : bits << 16));
                }
    }

    // Of a level of folded blocks, the range's layouts from `pairs`, where foldInto put
    // them for this range, instead of making them again.
    void usePairs(const std::int32_t* pairs) {
        m_PairsAt = pairs;
        m_LaidOut = true;
    }

private:
    // A flat range, without layouts or cross sums: its eight layouts are alike, so the
    // isometries after the first repeat its trials and cannot win, and with every pixel r
    // a domain's cross sum is r x its sum, so x4 = 0 on every pairing. The exact test then
    // drops every domain that is not flat once a code without error is held (room > 0),
    // and a flat domain whose gray an earlier one of the run had repeats its trials.
    TTransformation runFlat(std::size_t first, std::size_t last) {
        const TLevelDomains& domains = *m_Domains;
        const bool stops = domains.stopAtExact;
        m_Stats.pairings += 8 * (last - first);
        const auto roomy = [&] { return m_Rc - m_N * (m_Best.m_Error - m_Margin) > 0.0; };
        const auto trial = [&](std::size_t b) {
            const TDomainInfo& d = domains.info[b];
            const std::uint32_t twin = domains.flatTwin[b];
            if (twin != TLevelDomains::NoTwin && twin >= first) return;
            ++m_Stats.quantised;
            quantise(d, m_Sr * m_InverseN * d.sum4, 0);
        };
        std::size_t b = first;
        for (; b < last && !roomy() && !(stops && m_Best.m_Error <= 0.0); ++b) trial(b);
        // The room only grows as the best error falls: from here on only flat domains.
        const auto& flats = domains.flatBlocks;
        for (auto it = std::lower_bound(flats.begin(), flats.end(), b);
             it != flats.end() && *it < last && !(stops && m_Best.m_Error <= 0.0); ++it)
            trial(*it);
        return m_Best;
    }

    // The eight isometric layouts of the range, and their samples two by two.
    void layOut() {
        if (m_LaidOut) return;
        m_LaidOut = true;
        const std::size_t n = m_Domains->n, pairs = m_Domains->pairs;
        if (m_Domains->folded) {
            m_Pairs.resize(8 * m_Domains->foldPairs);
            foldInto(*m_Domains, m_X, m_Y, m_Pairs.data());
            m_PairsAt = m_Pairs.data();
            return;
        }
        m_Layouts.assign(8 * 2 * pairs, 0);
        for (std::uint8_t t = 0; t < 8; ++t)
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint8_t* column = m_Pixels[m_X + i] + m_Y;
                for (std::size_t j = 0; j < n; ++j) {
                    int u = 0, v = 0;
                    isometrySample(t, static_cast<int>(n), static_cast<int>(i), static_cast<int>(j), u, v);
                    m_Layouts[t * 2 * pairs + static_cast<std::size_t>(u) * n + static_cast<std::size_t>(v)] =
                        column[j];
                }
            }
        m_Pairs.resize(8 * pairs);
        for (std::size_t k = 0; k < m_Pairs.size(); ++k)
            m_Pairs[k] = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(static_cast<std::uint16_t>(m_Layouts[2 * k])) |
                static_cast<std::uint32_t>(static_cast<std::uint16_t>(m_Layouts[2 * k + 1])) << 16);
        m_PairsAt = m_Pairs.data();
    }

    // The least error any code may still beat, with the bounds' margin; 0 while no code is
    // held (every domain may then win).
    [[nodiscard]] bool bounded() const { return m_Best.m_Error < StartError; }
    [[nodiscard]] double bar() const { return m_Best.m_Error + m_Slack; }

    // alive[b - c0] for the domains of a chunk: 0 where the domain floor rules out every
    // code of every isometry.
    void floorChunk(std::size_t c0, std::size_t c1, const TRDKernels& kernels, std::uint8_t* alive) {
        const std::size_t count = c1 - c0;
        if (m_Floors && bounded()) {
            kernels.domainFloors(m_Shape, m_Rc, m_Domains->shapes(c0), count, m_N * bar(), alive);
        } else {
            std::fill(alive, alive + count, std::uint8_t{1});
        }
    }

    // Eight bytes of a chunk's flags, one group's.
    static std::uint64_t groupWord(const std::uint8_t* flags) {
        std::uint64_t word = 0;
        std::memcpy(&word, flags, sizeof word);
        return word;
    }

    void searchChunk(std::size_t c0, std::size_t c1, bool flat) {
        const TLevelDomains& domains = *m_Domains;
        const TRDKernels& kernels = rdKernels();
        const std::size_t pairs = domains.pairs, count = c1 - c0;
        // The chunk's groups: flags and cross sums of domain b at b - base, zero flags
        // outside the chunk.
        const std::size_t g0 = c0 / Lanes, g1 = (c1 + Lanes - 1) / Lanes;
        const std::size_t base = g0 * Lanes, stride = (g1 - g0) * Lanes, at = c0 - base;
        std::fill(m_Alive, m_Alive + stride, std::uint8_t{0});
        floorChunk(c0, c1, kernels, m_Alive + at);
        std::uint32_t groups[ScreenChunk / Lanes + 1];
        std::size_t groupCount = 0;
        for (std::size_t j = 0; j < stride / Lanes; ++j)
            if (groupWord(m_Alive + j * Lanes) != 0) groups[groupCount++] = static_cast<std::uint32_t>(j);
        if (m_Counting) {
            // Every pairing of a group with a living domain gets its cross sum.
            m_Stats.pairings += 8 * count;
            for (std::size_t j = 0; j < groupCount; ++j) {
                const std::size_t g = (g0 + groups[j]) * Lanes;
                m_Stats.summed += 8 * (std::min(c1, g + Lanes) - std::max(c0, g));
            }
        }
        std::fill(m_Mask, m_Mask + stride, std::uint8_t{0});
        if (groupCount == 0) return;
        m_Dots.resize(8 * stride);
        const double room = m_Rc - m_N * (m_Best.m_Error - m_Margin);
        // A flat domain gives every isometry one cross sum (the range's sum times its
        // sample) and x4 = 0, so each of its codes errs by at least Rc / N.
        const TRDScreen screen{domains.sum4.data() + base,
                               domains.rootSpread.data() + base,
                               m_Alive,
                               m_N,
                               m_Sr,
                               room > 0.0 ? std::sqrt(room) * (1.0 - 1e-9) : -1.0,
                               m_Rc < m_N * bar()};
        const std::int16_t* lanes = domains.lanes.data() + g0 * pairs * 2 * Lanes;
        if (domains.folded)
            kernels.crossScreenFolded(m_PairsAt, lanes, domains.foldPairs, groups, groupCount, stride, screen,
                                      m_Dots.data(), m_Mask);
        else
            kernels.crossScreen(m_PairsAt, lanes, pairs, groups, groupCount, stride, screen, m_Dots.data(),
                                m_Mask);
        std::uint32_t kept[ScreenChunk];
        std::size_t keptCount = 0;
        for (std::size_t j = 0; j < stride; j += Lanes)
            for (std::uint64_t word = groupWord(m_Mask + j); word != 0;) {
                const auto byte = static_cast<std::size_t>(std::countr_zero(word)) / 8;
                kept[keptCount++] = static_cast<std::uint32_t>(base + j + byte);
                word &= ~(std::uint64_t{0xFF} << byte * 8);
            }
        if (m_Counting)
            for (std::size_t j = 0; j < keptCount; ++j) m_Stats.screened += bitCount(m_Mask[kept[j] - base]);
        if (m_PairingFloors && bounded() && keptCount != 0) floorPairings(kept, keptCount, base, stride);
        for (std::size_t j = 0; j < keptCount && !(flat && m_Best.m_Error <= 0.0); ++j) {
            const std::size_t b = kept[j];
            const unsigned may = m_Mask[b - base];
            if (may != 0) matchDomain(b, may, [&](std::size_t t) { return m_Dots[t * stride + b - base]; });
        }
    }

    // Whether the pairing floor of any pairing of domains first .. last - 1 (cross sums at
    // b - base) lies below bar.
    bool anyPairingMayWin(std::size_t first, std::size_t last, std::size_t base, std::size_t stride, double bar) {
        const TLevelDomains& domains = *m_Domains;
        constexpr std::size_t Most = 8 * ScreenChunk;
        double x4[Most], sum4[Most], dc16[Most], gridScale[Most];
        std::uint8_t keep[Most];
        std::size_t count = 0;
        for (std::size_t b = first; b < last; ++b) {
            if (count + 8 > Most) return true;
            for (std::size_t t = 0; t < 8; ++t, ++count) {
                x4[count] = m_N * static_cast<double>(m_Dots[t * stride + b - base]) - m_Sr * domains.sum4[b];
                sum4[count] = domains.sum4[b];
                dc16[count] = domains.dc16[b];
                gridScale[count] = domains.gridScale[b];
            }
        }
        rdKernels().pairingFloors(m_Lines, {x4, sum4, dc16, gridScale}, count, bar, keep);
        return std::any_of(keep, keep + count, [](std::uint8_t k) { return k != 0; });
    }

    // The pairing floors of the pairings the screen kept: those whose codes cannot beat
    // the best error go from the mask.
    void floorPairings(const std::uint32_t* kept, std::size_t keptCount, std::size_t base, std::size_t stride) {
        const TLevelDomains& domains = *m_Domains;
        constexpr std::size_t Most = 8 * ScreenChunk;
        double x4[Most], sum4[Most], dc16[Most], gridScale[Most];
        std::uint8_t keep[Most];
        std::size_t count = 0;
        for (std::size_t j = 0; j < keptCount; ++j) {
            const std::size_t b = kept[j];
            for (unsigned left = m_Mask[b - base]; left != 0; left &= left - 1) {
                const auto t = static_cast<std::size_t>(std::countr_zero(left));
                x4[count] = m_N * static_cast<double>(m_Dots[t * stride + b - base]) - m_Sr * domains.sum4[b];
                sum4[count] = domains.sum4[b];
                dc16[count] = domains.dc16[b];
                gridScale[count] = domains.gridScale[b];
                ++count;
            }
        }
        rdKernels().pairingFloors(m_Lines, {x4, sum4, dc16, gridScale}, count, bar(), keep);
        std::size_t i = 0;
        for (std::size_t j = 0; j < keptCount; ++j) {
            std::uint8_t& mask = m_Mask[kept[j] - base];
            unsigned may = mask;
            for (unsigned left = mask; left != 0; left &= left - 1)
                if (keep[i++] == 0) may &= ~(left & (0u - left));
            mask = static_cast<std::uint8_t>(may);
        }
    }

    // Blocks above 64 x 64 samples: each cross sum in 64-bit chunks, which the int32
    // lanes could not hold. Such blocks are few, so the plain loop will do.
    void searchWideChunk(std::size_t c0, std::size_t c1, bool flat) {
        const TLevelDomains& domains = *m_Domains;
        floorChunk(c0, c1, rdKernels(), m_Alive);
        const std::size_t stride = c1 - c0;
        m_Wide.assign(8 * stride, 0);
        m_Stats.pairings += 8 * stride;
        for (std::size_t b = c0; b < c1 && !(flat && m_Best.m_Error <= 0.0); ++b) {
            if (m_Alive[b - c0] == 0) continue;
            m_Stats.summed += 8;
            for (std::size_t t = 0; t < 8; ++t) {
                std::int64_t total = 0;
                for (std::size_t start = 0; start < domains.pairs; start += MaxGroupedSamples / 2) {
                    const std::size_t end = std::min(domains.pairs, start + MaxGroupedSamples / 2);
                    std::int32_t acc = 0;
                    for (std::size_t p = start; p < end; ++p) {
                        const std::int16_t* d = domains.lanes.data() + domains.at(b, 2 * p);
                        acc += d[0] * m_Layouts[t * 2 * domains.pairs + 2 * p] +
                               d[1] * m_Layouts[t * 2 * domains.pairs + 2 * p + 1];
                    }
                    total += acc;
                }
                m_Wide[t * stride + b - c0] = total;
            }
            m_Stats.screened += 8;
            matchDomain(b, 0xFF, [&](std::size_t t) { return m_Wide[t * stride + b - c0]; });
        }
    }

    // The exact test and the matcher for the pairings `may` of domain b, with the best
    // error of the moment.
    template <typename Dot>
    void matchDomain(std::size_t b, unsigned may, Dot dotOf) {
        const TDomainInfo& d = m_Domains->info[b];
        // Pairings whose unquantised least-squares error (a bound on every quantised
        // one) cannot beat the best so far: |N x Srd - Sr x Sd| <= sqrt(limit).
        const double dc16 = m_N * d.sumSq16 - d.sum4 * d.sum4;
        // room <= 0: the best error is still above the range's own variance, so any
        // pairing may win.
        const double room = m_Rc - m_N * (m_Best.m_Error - m_Margin);
        const double limit = room > 0.0 && dc16 > 0.0 ? std::sqrt(room * dc16) : -1.0;
        if (m_Counting) m_Stats.tested += bitCount(may);
        for (std::uint8_t t = 0; t < 8; ++t) {
            if ((may & (1u << t)) == 0) continue;
            // An isometry with the cross sum of an earlier one repeats that one's trials
            // (dropped by a bound, by the exact test with the error of its moment, or
            // matched and left no code below the best): it cannot win.
            bool repeat = false;
            for (std::uint8_t e = 0; e < t && !repeat; ++e) repeat = dotOf(e) == dotOf(t);
            if (repeat) continue;
            const double dot = static_cast<double>(dotOf(t));
            const double x4 = m_N * dot - m_Sr * d.sum4;
            if (limit >= 0.0 && std::fabs(x4) <= limit) continue;
            ++m_Stats.quantised;
            quantise(d, dot, t);
        }
    }

    // Every scale code whose error with the unquantised offset can still win, walked
    // outwards from the least-squares contrast, each with its nearest offset code.
    void quantise(const TDomainInfo& d, double dot4, std::uint8_t isometry) {
        const double sd = d.sum4 / 4.0;
        const double sdd = d.sumSq16 / 16.0;
        const double srd = dot4 / 4.0;
        const double x = m_N * srd - m_Sr * sd;
        const double dc = m_N * sdd - sd * sd;
        const double s = dc > 0.0 ? x / dc : 0.0;
        // The scale code at or below the contrast: truncation floors the clamped position.
        const int first = static_cast<int>(std::clamp((s + 1.0) * 16.0, 0.0, 31.0));
        for (int q = first; q >= 0; --q)
            if (!tryScale(d, sd, sdd, srd, x, dc, q, isometry)) break;
        for (int q = first + 1; q <= 31; ++q)
            if (!tryScale(d, sd, sdd, srd, x, dc, q, isometry)) break;
    }

    // False when this scale code, and so every one further from the least-squares
    // contrast, cannot beat the best code.
    bool tryScale(const TDomainInfo& d, double sd, double sdd, double srd, double x, double dc, int q,
                  std::uint8_t isometry) {
        const auto code = static_cast<std::uint8_t>(q);
        const double s = dequantiseScale(code);
        // N is a power of two, so multiplying by 1 / N divides exactly.
        const double bound = (m_Rc - 2.0 * s * x + s * s * dc) * m_InverseN;
        if (bound > m_Best.m_Error + m_Margin) return false;
        const double o = (m_Sr - s * sd) * m_InverseN;
        double c = o;
        // The offset in code units; a product with the reciprocal is within an ulp of the
        // quotient, which moves the nearest code only where two codes fit equally well.
        if (s != 0.0) c = (o + (s > 0.0 ? s * GrayMax : 0.0)) * OffsetStep[code];
        // The error is a parabola in the offset and the offsets lie evenly spaced, so the
        // code nearest the least-squares offset is the best one.
        tryCode(d, sd, sdd, srd, code, nearestOffsetCode(c), isometry);
        return true;
    }

    void tryCode(const TDomainInfo& d, double sd, double sdd, double srd, std::uint8_t scaleCode,
                 std::uint8_t offsetCode, std::uint8_t isometry) {
        const double s = dequantiseScale(scaleCode);
        const double o = OffsetTable[static_cast<std::size_t>(scaleCode) * 256 + offsetCode];
        const double sse = rdCodeError(m_Srr, m_Sr, m_N, s, o, srd, sd, sdd);
        if (!(sse < m_Best.m_Error)) return;
        m_Best.m_Error = sse;
        m_Best.m_DomainX = d.x;
        m_Best.m_DomainY = d.y;
        m_Best.m_DomainCol = d.col;
        m_Best.m_DomainRow = d.row;
        m_Best.m_ScaleCode = scaleCode;
        m_Best.m_OffsetCode = offsetCode;
        m_Best.m_Isometry = isometry;
    }

    const TPixels& m_Pixels;
    unsigned m_Bounds;
    const TLevelDomains* m_Domains = nullptr;
    std::uint16_t m_X = 0, m_Y = 0;
    bool m_LaidOut = false, m_Floors = false, m_PairingFloors = false;
    TLineVector<std::int16_t> m_Layouts; // layout t at t * 2 * pairs, an odd count padded with 0
    TLineVector<int> m_Block;            // the range's pixels, column by column
    TLineVector<std::int32_t> m_Pairs;   // the same samples two by two
    const std::int32_t* m_PairsAt = nullptr; // the layouts searched: m_Pairs', or a caller's (usePairs)
    TLineVector<std::int32_t> m_Dots;
    TLineVector<std::int64_t> m_Wide;
    TLineVector<std::uint32_t> m_SegmentGroups;
    TLineVector<std::uint8_t> m_SegmentFlags; // alive flags, then the mask
    bool m_Counting = false;
    alignas(8) std::uint8_t m_Alive[ScreenChunk + Lanes] = {};
    alignas(8) std::uint8_t m_Mask[ScreenChunk + Lanes] = {};
    double m_N = 0, m_InverseN = 0, m_Sr = 0, m_Srr = 0, m_Rc = 0, m_Margin = 0, m_Slack = 0;
    TRDQuadrants m_Shape;
    TRDScaleLines m_Lines;
    TTransformation m_Best;
    TRDSearchStats m_Stats;
};

// The scratch one worker grows to on a level of this layout, at most: the range's layouts,
// sample pairs and pixels, the cross sums, flags and wide sums of the widest run of
// domains it screens at once (a chunk, or a re-coding's window of 2 LocalWindow + 1 grid
// columns), the window's segments and a domain's samples while the level is built, each
// rounded to whole lines.
std::uint64_t workerScratchBytes(const TLevelDomains& d) {
    const std::uint64_t samples = memoryProduct(d.n, d.n);
    const std::uint64_t stride =
        memorySum(std::max<std::uint64_t>(ScreenChunk, memoryProduct(2 * LocalWindow + 1, d.gridRows)), 2 * Lanes);
    std::uint64_t bytes = memoryProduct(d.pairs, 8 * 2 * sizeof(std::int16_t) + 8 * sizeof(std::int32_t));
    bytes = memorySum(bytes, memoryProduct(samples, 2 * sizeof(int)));
    bytes = memorySum(bytes, memoryProduct(stride, 8 * sizeof(std::int32_t) + 8 * sizeof(std::int64_t) + 2 + 1));
    bytes = memorySum(bytes, (2 * LocalWindow + 1) * sizeof(std::pair<std::size_t, std::size_t>));
    return memorySum(bytes, 8 * CacheLine);
}

// The sizes of a full tree and of its search, known before anything is built.
struct TRDSizes {
    std::uint64_t nodes = 0;     // of every level
    std::uint64_t leaves = 0;    // of the smallest blocks' level: no cut has more leaves
    std::uint64_t twoLevels = 0; // of the two levels of the smallest blocks
    std::uint64_t bodyBits = 0;  // of a body holding every node as a leaf: no cut holds more
    std::uint64_t tree = 0;      // bytes of the tree
    std::uint64_t search = 0;    // bytes of the tree, every level's domains, the workers' scratch and the jobs
};

TRDSizes rdSizes(const TLevelTables& tables, std::uint16_t width, std::uint16_t height, std::uint8_t quadMin,
                 std::uint8_t quadMax, std::uint16_t lattice, unsigned bounds, unsigned threads) {
    const std::uint32_t top = 1u << quadMax;
    const std::uint32_t areaW = width / top * top, areaH = height / top * top;
    TRDSizes sizes;
    sizes.bodyBits = TFciQuadTreeLayout::HeaderBits;
    std::uint64_t domains = 0, scratch = 0, jobs = 0;
    for (std::size_t k = 0; k + quadMin <= quadMax; ++k) {
        const int level = quadMax - static_cast<int>(k);
        const std::uint64_t nodes = std::uint64_t{areaW >> level} * (areaH >> level);
        sizes.nodes = memorySum(sizes.nodes, nodes);
        sizes.twoLevels = memorySum(sizes.leaves, nodes);
        sizes.leaves = nodes;
        const std::uint64_t chunk = jobChunk(nodes, threads);
        jobs = memorySum(jobs, (nodes + chunk - 1) / chunk);
        sizes.bodyBits =
            memorySum(sizes.bodyBits,
                      memoryProduct(nodes, std::uint64_t{TFciQuadTreeLayout::LeafFixedBits} + tables.indexBits[k]));
        const TLevelDomains d = levelLayout(tables, k, level, lattice, areaW, areaH, bounds);
        domains = memorySum(domains, levelDomainBytes(d));
        scratch = memorySum(scratch, workerScratchBytes(d));
    }
    sizes.tree = memoryProduct(sizes.nodes, sizeof(TRDNode));
    // Each worker's search with its scratch on every level, and the jobs with their errors.
    const std::uint64_t workers = memoryProduct(threads, memorySum(sizeof(TRangeSearch), scratch));
    const std::uint64_t jobList = memoryProduct(jobs, sizeof(TLevelJob) + sizeof(std::exception_ptr));
    sizes.search = memorySum(memorySum(sizes.tree, domains), memorySum(workers, jobList));
    return sizes;
}

bool isSplit(const TRDDecisions& decisions, std::size_t k, std::size_t index) { return decisions[k][index]; }

// The nodes of the code in file order (breadth-first from the top-level grid) with a
// visitor per node: (level index, node index in its level). Breadth-first is level by
// level, each level's nodes in the order of their parents, four children each (top left,
// top right, bottom left, bottom right), so only two levels' lists are held: indices
// below 65535^2, in 32 bits.
template <typename Visit>
void walkFileOrder(const TRDTree& tree, const TRDDecisions& decisions, Visit visit) {
    std::vector<std::uint32_t> level(tree.nodes.empty() ? 0 : tree.nodes[0].size()), next;
    for (std::size_t i = 0; i < level.size(); ++i) level[i] = static_cast<std::uint32_t>(i);
    for (std::size_t k = 0; !level.empty(); ++k) {
        const bool deeper = k + 1 < tree.nodes.size();
        next.clear();
        if (deeper) next.reserve(std::min(4 * level.size(), tree.nodes[k + 1].size()));
        const auto cols = static_cast<std::uint32_t>(tree.cols[k]);
        const auto below = deeper ? static_cast<std::uint32_t>(tree.cols[k + 1]) : 0u;
        for (const std::uint32_t i : level) {
            visit(k, std::size_t{i});
            if (!deeper || !isSplit(decisions, k, i)) continue;
            const std::uint32_t first = 2 * (i / cols) * below + 2 * (i % cols);
            next.insert(next.end(), {first, first + 1, first + below, first + below + 1});
        }
        std::swap(level, next);
    }
}

// The decoded picture's PSNR against the source, over the picture's own area. A decode
// whose `abandon` is set while it runs ends after its pass, with a meaningless result.
double decodedPsnr(const TFractalCompression& code, const TPixels& source, TPixels* keep = nullptr,
                   const std::atomic<bool>* abandon = nullptr) {
    TPixels decoded;
    TFractalCompression::TPassProgress going;
    if (abandon != nullptr) going = [abandon](int) { return !abandon->load(); };
    if (!code.decode(decoded, RDDecodeIterations, 1.0, going)) return 0.0;
    struct TKeep {
        TPixels& decoded;
        TPixels* keep;
        ~TKeep() {
            if (keep != nullptr) *keep = std::move(decoded);
        }
    } keeper{decoded, keep};
    return rdPsnr(source, decoded);
}

// The leaves of the code `decisions` cut from the tree, per level: the nodes the file
// holds as records (searched, not split, under split nodes only).
std::vector<std::vector<std::size_t>> cutLeaves(const TRDTree& tree, const TRDDecisions& decisions) {
    std::vector<std::vector<std::size_t>> leaves(tree.nodes.size());
    walkFileOrder(tree, decisions, [&](std::size_t k, std::size_t i) {
        if (!decisions[k][i] && tree.nodes[k][i].searched) leaves[k].push_back(i);
    });
    for (auto& level : leaves) std::sort(level.begin(), level.end());
    return leaves;
}

// The level index and the node index of a block of the tree's grid.
std::pair<std::size_t, std::size_t> rdNodeOf(const TRDTree& tree, const TRangeBlock& block) {
    const std::size_t k = static_cast<std::size_t>(tree.quadMax - std::countr_zero(unsigned{block.m_Size}));
    return {k, static_cast<std::size_t>(block.m_Y / block.m_Size) * static_cast<std::size_t>(tree.cols[k]) +
                   static_cast<std::size_t>(block.m_X / block.m_Size)};
}

// The codes of `tree` in the blocks of a pool that adoptRDCode built from a tree with the
// same cut and the same searched nodes: the pool adoptRDCode would build from `tree`,
// without building its blocks again.
void retakeRDCodes(TRangePool& pool, const TRDTree& tree) {
    for (const auto& block : pool.m_Blocks) {
        if (!block->m_Transformation) continue;
        const auto [k, index] = rdNodeOf(tree, *block);
        TTransformation& t = *block->m_Transformation;
        t = tree.nodes[k][index].code;
        t.m_Error = t.m_Error / (static_cast<double>(block->m_Size) * block->m_Size);
    }
}

// Whether recodeLeaves searches the leaves of level index k near their domain only.
bool recodedLocally(const TRDTree& tree, std::size_t k) { return tree.quadMax - static_cast<int>(k) < MinRefinedLevel; }

// The layouts of the cut's leaves on levels of folded blocks, for every pass of
// recodeLeaves: the range blocks are the source's, only the domains change from pass to
// pass. Made in jobs of up to PreparedPerJob leaves; at most 8 bytes a pixel of the
// picture (a leaf of side n takes 4 n^2 + 16 bytes and leaves do not overlap).
class TLeafPairs {
public:
    TLeafPairs(const TRDTree& tree, const std::vector<std::vector<std::size_t>>& leaves, std::uint16_t width,
               std::uint16_t height, std::uint16_t lattice)
        : m_Leaves(leaves) {
        const TLevelTables tables = makeLevelTables(width, height, tree.quadMin, tree.quadMax, lattice);
        const std::uint32_t top = 1u << tree.quadMax;
        std::size_t size = 0;
        for (std::size_t k = 0; k < leaves.size(); ++k) {
            TLevel& level = m_Levels.emplace_back();
            level.layout = levelLayout(tables, k, tree.quadMax - static_cast<int>(k), lattice, width / top * top,
                                       height / top * top, RDDefaultBounds);
            level.cols = static_cast<std::size_t>(tree.cols[k]);
            if (!level.layout.folded) continue;
            level.base = size;
            level.stride = 8 * level.layout.foldPairs;
            size += level.stride * leaves[k].size();
            for (std::size_t first = 0; first < leaves[k].size(); first += PreparedPerJob)
                m_Jobs.push_back({k, first, std::min(leaves[k].size(), first + PreparedPerJob)});
        }
        m_Pairs.reset(new std::int32_t[size]);
    }

    [[nodiscard]] std::size_t jobs() const { return m_Jobs.size(); }
    // Job j of jobs(), with a search over the source picture.
    void prepare(std::size_t j, TRangeSearch& search) {
        const TJob job = m_Jobs[j];
        const TLevel& level = m_Levels[job.k];
        const std::size_t side = level.layout.n;
        for (std::size_t leaf = job.first; leaf < job.last; ++leaf) {
            const std::size_t i = m_Leaves[job.k][leaf];
            search.foldInto(level.layout, static_cast<std::uint16_t>(i % level.cols * side),
                            static_cast<std::uint16_t>(i / level.cols * side),
                            m_Pairs.get() + level.base + leaf * level.stride);
        }
    }
    // The layouts of leaf `leaf` (of leaves[k]), or none where level k is not folded.
    [[nodiscard]] const std::int32_t* at(std::size_t k, std::size_t leaf) const {
        const TLevel& level = m_Levels[k];
        return level.layout.folded ? m_Pairs.get() + level.base + leaf * level.stride : nullptr;
    }

private:
    static constexpr std::size_t PreparedPerJob = 64;
    struct TLevel {
        TLevelDomains layout; // no arrays, only the shape of the level's blocks
        std::size_t cols = 0, base = 0, stride = 0;
    };
    struct TJob {
        std::size_t k, first, last;
    };
    const std::vector<std::vector<std::size_t>>& m_Leaves;
    std::vector<TLevel> m_Levels;
    std::vector<TJob> m_Jobs;
    std::unique_ptr<std::int32_t[]> m_Pairs; // every value written by prepare
};

// The leaves of a cut re-coded against the domain blocks of the decoded picture instead
// of the source's: the decoder reads its domains from its own output, so codes chosen
// against that output lose less to the collage's approximation. Leaves of
// MinRefinedLevel and above are searched again over every domain, the smaller ones near
// their domain in `tree`. `large` and `both` have the cut and the searched nodes of
// `tree`, and `large` its codes at the smaller leaves; `large` gets the new codes of the
// large leaves, `both` those of every leaf; the nodes outside the cut, which no file
// holds, keep theirs. All levels' domains, then all leaves, in one hand-out each; the
// leaves' layouts come from `prepared` where it has them.
void recodeLeaves(TRDTree& large, TRDTree& both, const TRDTree& tree,
                  const std::vector<std::vector<std::size_t>>& leaves, const TLeafPairs& prepared,
                  const TPixels& source, const TPixels& decoded, std::uint16_t lattice, TWorkerTeam& team) {
    const auto width = static_cast<std::uint16_t>(source.outer());
    const auto height = static_cast<std::uint16_t>(source.inner());
    const TLevelTables tables = makeLevelTables(width, height, tree.quadMin, tree.quadMax, lattice);
    const std::uint32_t top = 1u << tree.quadMax;
    std::vector<std::size_t> which, counts(tree.nodes.size());
    for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
        counts[k] = leaves[k].size();
        if (!leaves[k].empty()) which.push_back(k);
    }
    const std::vector<TLevelDomains> domains = buildLevelDomains(
        decoded, tables, tree.quadMax, which, lattice, width / top * top, height / top * top, RDDefaultBounds, team);
    std::vector<TRangeSearch> searches(team.size(), TRangeSearch(source));
    std::vector<TWorkerSlot<TSegments>> windows(team.size());
    const std::vector<TLevelJob> jobs = levelJobs(counts, team.size());
    team.forEach(jobs.size(), [&](std::size_t j, unsigned worker) {
        const TLevelJob job = jobs[j];
        const std::size_t k = job.k;
        const TLevelDomains& level = domains[k];
        const auto side = static_cast<std::size_t>(level.n);
        const auto cols = static_cast<std::size_t>(tree.cols[k]);
        const bool local = recodedLocally(tree, k);
        TRangeSearch& search = searches[worker];
        for (std::size_t leaf = job.first; leaf < job.last; ++leaf) {
            const std::size_t i = leaves[k][leaf];
            const auto x = static_cast<std::uint16_t>(i % cols * side), y = static_cast<std::uint16_t>(i / cols * side);
            search.begin(level, x, y);
            if (const std::int32_t* pairs = prepared.at(k, leaf)) search.usePairs(pairs);
            if (!local) {
                both.nodes[k][i].code = large.nodes[k][i].code = search.run();
                continue;
            }
            // The window's columns one by one, each from no code, the earliest best kept.
            const TTransformation& old = tree.nodes[k][i].code;
            const std::size_t col = static_cast<std::size_t>(old.m_DomainCol),
                              row = static_cast<std::size_t>(old.m_DomainRow);
            const std::size_t w = LocalWindow, gridRows = level.gridRows, gridCols = level.gridCols;
            TSegments& segments = windows[worker].value;
            segments.clear();
            for (std::size_t c = col > w ? col - w : 0; c <= std::min(gridCols - 1, col + w); ++c) {
                const std::size_t r0 = row > w ? row - w : 0, r1 = std::min(gridRows, row + w + 1);
                segments.emplace_back(c * gridRows + r0, c * gridRows + r1);
            }
            both.nodes[k][i].code = search.runSegments(segments);
        }
    });
}

// The codes of `from` at the leaves that recodeLeaves re-codes near their domains, into
// `to`: the rest of a cut's leaves it re-codes in every tree it is given.
void copyLocalLeaves(TRDTree& to, const TRDTree& from, const std::vector<std::vector<std::size_t>>& leaves) {
    for (std::size_t k = 0; k < leaves.size(); ++k)
        if (recodedLocally(from, k))
            for (const std::size_t i : leaves[k]) to.nodes[k][i].code = from.nodes[k][i].code;
}

// The type 3 body that saving the code of `decisions` writes, through saveFCI's own
// layout and writer.
void writeRDBody(TFciWriter& out, const TRDTree& tree, const TRDDecisions& decisions, std::uint16_t width,
                 std::uint16_t height, std::uint16_t lattice) {
    using TQuad = TFciQuadTreeLayout;
    // The header holds the node count: the nodes are walked once to count them, once to
    // write them.
    std::int64_t count = 0;
    walkFileOrder(tree, decisions, [&](std::size_t, std::size_t) { ++count; });
    TQuad::writeHeader(out, {lattice, tree.quadMin, tree.quadMax, checkedNarrow<std::int32_t>(count, "node count")});
    // The domain index needs the level's grid width: it is the domain column count of
    // the level tables, recovered from the picture size.
    const TLevelTables tables = makeLevelTables(width, height, tree.quadMin, tree.quadMax, lattice);
    walkFileOrder(tree, decisions, [&](std::size_t k, std::size_t i) {
        const TRDNode& node = tree.nodes[k][i];
        if (decisions[k][i] || !node.searched) return TQuad::writeSplit(out);
        const TTransformation& t = node.code;
        TQuad::writeLeaf(out, tables.indexBits[k],
                         {static_cast<std::uint32_t>(tables.cols[k] * t.m_DomainRow + t.m_DomainCol), t.m_ScaleCode,
                          t.m_OffsetCode, t.m_Isometry});
    });
}

// The lambdas around the point where `isHigh` turns from false (small lambdas) to true
// (large ones), narrowed by geometric bisection: low = -1 when it is true already at 0,
// high = -1 when it is still false at the ceiling.
struct TLambdaBracket {
    double low;
    double high;
};

// That search step by step: query() is the lambda it weighs next, answer() moves on with
// isHigh there. It asks 0, then 1, then steps of 16 down or up to the turn, then
// bisects; a copy shows what an answer would ask next.
class TLambdaSearch {
public:
    [[nodiscard]] bool done() const { return m_Phase == TPhase::Done; }
    [[nodiscard]] double query() const { return m_Query; }
    [[nodiscard]] TLambdaBracket result() const { return m_Result; }

    void answer(bool isHigh) {
        switch (m_Phase) {
            case TPhase::Zero:
                if (isHigh) return finish(-1.0, 0.0);
                m_Phase = TPhase::One;
                m_Query = 1.0;
                return;
            case TPhase::One:
                m_Phase = isHigh ? TPhase::Down : TPhase::Up;
                return isHigh ? down() : up();
            case TPhase::Down:
                return isHigh ? down() : bisect();
            case TPhase::Up:
                return isHigh ? bisect() : up();
            case TPhase::Bisect:
                (isHigh ? m_High : m_Low) = m_Query;
                return bisect();
            case TPhase::Done:
                return;
        }
    }

private:
    enum class TPhase : std::uint8_t { Zero, One, Down, Up, Bisect, Done };

    void finish(double low, double high) {
        m_Phase = TPhase::Done;
        m_Result = {low, high};
    }
    void down() {
        m_High = m_Low;
        m_Low /= 16.0;
        if (m_Low > LambdaFloor)
            m_Query = m_Low;
        else
            finish(0.0, m_High);
    }
    void up() {
        m_Low = m_High;
        m_High *= 16.0;
        if (m_High <= LambdaCeiling)
            m_Query = m_High;
        else
            finish(m_Low, -1.0);
    }
    void bisect() {
        m_Phase = TPhase::Bisect;
        if (m_High > m_Low * LambdaPrecision)
            m_Query = std::sqrt(m_Low * m_High);
        else
            finish(m_Low, m_High);
    }

    TPhase m_Phase = TPhase::Zero;
    double m_Low = 1.0, m_High = 1.0, m_Query = 0.0;
    TLambdaBracket m_Result{-1.0, -1.0};
};

// The search of TLambdaSearch over value(lambda, worker), isHigh(value) deciding each
// step, with the values weighed ahead on the team, `most` at once: each round weighs the
// lambda the search asks next and, on the other threads, those it would ask after the
// likelier answers (the likelier side of the values weighed around it, 3 : 2). The search takes the same steps
// as one that weighs one lambda after the other, so the bracket is the same on every
// thread count; a value that fails fails where that search would have weighed it.
template <typename Value, typename IsHigh>
TLambdaBracket bracketLambda(const Value& value, const IsHigh& isHigh, TWorkerTeam& team, unsigned most) {
    struct TWeighed {
        double lambda = 0.0;
        double value = 0.0;
        std::exception_ptr error;
    };
    std::vector<TWeighed> weighed;
    const auto find = [&](double lambda) -> const TWeighed* {
        for (const TWeighed& w : weighed)
            if (w.lambda == lambda) return &w;
        return nullptr;
    };
    // The answer the values weighed around `lambda` suggest: the line between the nearest
    // below and above it on a logarithmic lambda axis, or the nearest one alone.
    const auto likely = [&](double lambda) {
        const TWeighed *below = nullptr, *above = nullptr;
        for (const TWeighed& w : weighed) {
            if (w.error) continue;
            if (w.lambda < lambda && (below == nullptr || w.lambda > below->lambda)) below = &w;
            if (w.lambda > lambda && (above == nullptr || w.lambda < above->lambda)) above = &w;
        }
        if (below == nullptr && above == nullptr) return false;
        if (below == nullptr || above == nullptr) return isHigh((below != nullptr ? below : above)->value);
        const double t =
            below->lambda > 0.0 ? std::log(lambda / below->lambda) / std::log(above->lambda / below->lambda) : 0.5;
        return isHigh(below->value + t * (above->value - below->value));
    };
    TLambdaSearch search;
    while (!search.done()) {
        // Best first over the answers to come, by the chance of reaching each lambda.
        std::vector<double> round;
        struct TBranch {
            TLambdaSearch search;
            double chance;
        };
        std::vector<TBranch> branches{{search, 1.0}};
        // Lambda 0 cuts the finest tree, whose file is by far the largest: while one thread
        // weighs it, another weighs the lambdas after it, and the first one free the third.
        const unsigned width = std::min(team.size(), most);
        const std::size_t picks = width + (width >= 2 && search.query() == 0.0 ? 2 : 0);
        for (int steps = 0; steps < 256 && round.size() < picks && !branches.empty(); ++steps) {
            const auto most = std::max_element(branches.begin(), branches.end(),
                                               [](const TBranch& a, const TBranch& b) { return a.chance < b.chance; });
            const TBranch branch = *most;
            branches.erase(most);
            if (branch.search.done()) continue;
            const double lambda = branch.search.query();
            TLambdaSearch yes = branch.search, no = branch.search;
            if (const TWeighed* w = find(lambda)) {
                if (w->error) continue;
                yes.answer(isHigh(w->value));
                branches.push_back({yes, branch.chance});
                continue;
            }
            if (std::find(round.begin(), round.end(), lambda) == round.end()) round.push_back(lambda);
            const bool guess = likely(lambda);
            yes.answer(guess);
            no.answer(!guess);
            branches.push_back({yes, branch.chance * 0.6});
            branches.push_back({no, branch.chance * 0.4});
        }
        std::vector<TWeighed> results(round.size());
        team.forEach(round.size(), [&](std::size_t j, unsigned worker) {
            results[j].lambda = round[j];
            try {
                results[j].value = value(round[j], worker);
            } catch (...) {
                results[j].error = std::current_exception();
            }
        });
        weighed.insert(weighed.end(), results.begin(), results.end());
        for (const TWeighed* w = find(search.query()); !search.done() && w != nullptr; w = find(search.query())) {
            if (w->error) std::rethrow_exception(w->error);
            search.answer(isHigh(w->value));
        }
    }
    return search.result();
}

// a() and b() at once on a team of two or more threads (one after the other on one); the
// failure of each, in that order, for the caller to weigh.
template <typename A, typename B>
std::array<std::exception_ptr, 2> onTwoThreads(TWorkerTeam& team, const A& a, const B& b) {
    std::array<std::exception_ptr, 2> errors;
    team.forEach(2, [&](std::size_t j, unsigned) {
        try {
            if (j == 0)
                a();
            else
                b();
        } catch (...) {
            errors[j] = std::current_exception();
        }
    });
    return errors;
}

// The sizes of the files of cuts, kept for the last KeptBodies bodies: a cut that repeats one of
// them (the last steps of a bisection often do) is not compressed again. Thread-safe.
class TFileSizes {
public:
    std::int64_t bytes(const TRDTree& tree, const TRDDecisions& decisions, std::uint16_t width, std::uint16_t height,
                       std::uint16_t lattice) {
        TFciWriter out(ctQuadTree, width, height);
        writeRDBody(out, tree, decisions, width, height, lattice);
        const std::vector<std::uint8_t>& body = out.flushedBody();
        {
            const std::lock_guard<std::mutex> lock(m_Mutex);
            for (const auto& [known, size] : m_Known)
                if (known == body) return size;
        }
        const auto size = static_cast<std::int64_t>(out.finish("cannot measure the quadtree code").size());
        const std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Known.size() == Kept) m_Known.erase(m_Known.begin());
        m_Known.emplace_back(body, size);
        return size;
    }

private:
    static constexpr std::size_t Kept = KeptBodies;
    std::mutex m_Mutex;
    std::vector<std::pair<std::vector<std::uint8_t>, std::int64_t>> m_Known;
};

} // namespace

double rdPsnr(const TPixels& source, const TPixels& decoded) {
    // Column by column in 32 bits (at most 65535 x 255^2 < 2^32), in all below 2^53 (at
    // most 65535^2 pixels of 255^2): the exact sum, as a double without rounding.
    std::uint64_t squares = 0;
    for (std::size_t x = 0; x < source.outer(); ++x) {
        const std::uint8_t* s = source[x];
        const std::uint8_t* d = decoded[x];
        std::uint32_t column = 0;
        for (std::size_t y = 0; y < source.inner(); ++y) {
            const int diff = int{s[y]} - int{d[y]};
            column += static_cast<std::uint32_t>(diff * diff);
        }
        squares += column;
    }
    const auto sum = static_cast<double>(squares);
    const double rmse = std::sqrt(sum / (static_cast<double>(source.outer()) * static_cast<double>(source.inner())));
    return rmse == 0.0 ? 1e99 : 20.0 * std::log10(255.0 / rmse);
}

void checkRDTarget(TRDTarget target, double lambda, std::int64_t targetBytes, double targetPsnr) {
    switch (target) {
        case TRDTarget::Lambda:
            if (!std::isfinite(lambda) || lambda < 0.0)
                throw ERangeError("lambda " + formatGeneral(lambda) + " must be a finite number of at least 0");
            break;
        case TRDTarget::Bytes:
            if (targetBytes < 1)
                throw ERangeError("target size " + std::to_string(targetBytes) + " bytes must be at least 1");
            break;
        case TRDTarget::Psnr:
            if (!std::isfinite(targetPsnr) || targetPsnr <= 0.0)
                throw ERangeError("target PSNR " + formatGeneral(targetPsnr) + " dB must be a finite number above 0");
            break;
    }
}

void checkQuadTreeRDParams(const TQuadTreeRDParams& p) {
    if (p.lattice > MaxRDLattice)
        throw ERangeError("quadtree lattice " + std::to_string(p.lattice) + " is outside the range 0.." +
                          std::to_string(MaxRDLattice) + " (the file keeps it in four bits)");
    checkRDTarget(p.target, p.lambda, p.targetBytes, p.targetPsnr);
}

TRDTree searchRDTree(const TPixels& pixels, std::uint8_t quadMin, std::uint8_t quadMax, std::uint16_t lattice,
                     const TRDSearchControl& control) {
    const auto width = checkedNarrow<std::uint16_t>(pixels.outer(), "picture width");
    const auto height = checkedNarrow<std::uint16_t>(pixels.inner(), "picture height");
    if (lattice > MaxRDLattice)
        throw ERangeError("quadtree lattice " + std::to_string(lattice) + " is outside the range 0.." +
                          std::to_string(MaxRDLattice) + " (the file keeps it in four bits)");
    const TLevelTables tables = makeLevelTables(width, height, quadMin, quadMax, lattice);
    const std::uint32_t top = 1u << quadMax;
    const std::uint32_t areaW = width / top * top;
    const std::uint32_t areaH = height / top * top;
    const unsigned threads = control.team != nullptr ? control.team->size() : resolveEncoderThreads(control.threads);
    checkMemory(rdSizes(tables, width, height, quadMin, quadMax, lattice, control.bounds, threads).search,
                "searching the full quadtree of the picture of " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels");

    std::optional<TWorkerTeam> ownTeam;
    if (control.team == nullptr) ownTeam.emplace(threads);
    TWorkerTeam& team = control.team != nullptr ? *control.team : *ownTeam;
    TRDTree tree;
    tree.quadMin = quadMin;
    tree.quadMax = quadMax;
    const std::size_t levels = static_cast<std::size_t>(quadMax - quadMin + 1);
    std::vector<std::size_t> all(levels), counts(levels);
    for (std::size_t k = 0; k < levels; ++k) {
        const int level = quadMax - static_cast<int>(k);
        const std::uint32_t side = 1u << level;
        tree.cols.push_back(static_cast<int>(areaW / side));
        tree.rows.push_back(static_cast<int>(areaH / side));
        tree.leafBits.push_back(TFciQuadTreeLayout::LeafFixedBits + tables.indexBits[k]);
        tree.nodes.emplace_back(static_cast<std::size_t>(tree.cols[k]) * static_cast<std::size_t>(tree.rows[k]));
        all[k] = k;
        counts[k] = tree.nodes[k].size();
    }
    const std::vector<TLevelDomains> domains =
        buildLevelDomains(pixels, tables, quadMax, all, lattice, areaW, areaH, control.bounds, team);
    // Progress by the sample products a level's nodes weigh against every domain.
    std::vector<double> work(levels);
    double totalWork = 0.0;
    for (std::size_t k = 0; k < levels; ++k) {
        work[k] = static_cast<double>(domains[k].info.size()) * static_cast<double>(domains[k].n * domains[k].n);
        totalWork += static_cast<double>(counts[k]) * work[k];
    }

    std::vector<TRangeSearch> searches(team.size(), TRangeSearch(pixels, control.bounds));
    if (control.stats != nullptr)
        for (TRangeSearch& search : searches) search.count();
    // Added to by every job: on a line of its own, away from what the jobs read.
    alignas(CacheLine) std::atomic<double> done{0.0};
    const auto stopped = [&] { return control.stop != nullptr && control.stop->load(); };
    // Every level's nodes in one hand-out, the largest first: no level waits for the
    // slowest node of the one before. A stop leaves the nodes not yet begun unsearched.
    const std::vector<TLevelJob> jobs = levelJobs(counts, team.size());
    std::vector<std::exception_ptr> errors(jobs.size());
    team.forEach(jobs.size(), [&](std::size_t j, unsigned worker) {
        const TLevelJob job = jobs[j];
        const TLevelDomains& level = domains[job.k];
        std::vector<TRDNode>& nodes = tree.nodes[job.k];
        const auto cols = static_cast<std::size_t>(tree.cols[job.k]);
        const auto side = static_cast<std::uint16_t>(level.n);
        std::size_t index = job.first;
        try {
            for (; index < job.last && !stopped(); ++index) {
                const auto col = static_cast<std::uint16_t>(index % cols);
                const auto row = static_cast<std::uint16_t>(index / cols);
                nodes[index].code = searches[worker].search(level, static_cast<std::uint16_t>(col * side),
                                                            static_cast<std::uint16_t>(row * side));
                nodes[index].searched = true;
            }
        } catch (...) {
            errors[j] = std::current_exception();
        }
        const double weighed = static_cast<double>(index - job.first) * work[job.k];
        const double now = done.fetch_add(weighed) + weighed;
        if (worker == 0 && control.progress != nullptr && totalWork > 0.0)
            control.progress->store(control.progressShare * now / totalWork);
    });
    for (const auto& error : errors)
        if (error) std::rethrow_exception(error);
    if (control.stats != nullptr)
        for (const TRangeSearch& search : searches) *control.stats += search.stats();
    return tree;
}

TRDDecisions decideSplits(const TRDTree& tree, double lambda) {
    const std::size_t levels = tree.nodes.size();
    TRDDecisions split(levels);
    constexpr double unreachable = std::numeric_limits<double>::infinity();
    std::vector<double> below; // costs of the level under the current one
    for (std::size_t k = levels; k-- > 0;) {
        const std::vector<TRDNode>& nodes = tree.nodes[k];
        split[k].assign(nodes.size(), false);
        std::vector<double> cost(nodes.size(), unreachable);
        const double leafRate = lambda * tree.leafBits[k];
        for (int row = 0; row < tree.rows[k]; ++row)
            for (int col = 0; col < tree.cols[k]; ++col) {
                const std::size_t i = static_cast<std::size_t>(row) * static_cast<std::size_t>(tree.cols[k]) +
                                      static_cast<std::size_t>(col);
                const double leaf = nodes[i].searched ? nodes[i].code.m_Error + leafRate : unreachable;
                double children = unreachable;
                if (k + 1 < levels) {
                    const std::size_t w = static_cast<std::size_t>(tree.cols[k + 1]);
                    const std::size_t c = 2 * static_cast<std::size_t>(col), r = 2 * static_cast<std::size_t>(row);
                    children = lambda + below[r * w + c] + below[r * w + c + 1] + below[(r + 1) * w + c] +
                               below[(r + 1) * w + c + 1];
                }
                split[k][i] = children < leaf;
                cost[i] = std::min(leaf, children);
            }
        below = std::move(cost);
    }
    return split;
}

std::uint64_t rdEncodingMemory(std::uint16_t width, std::uint16_t height, const TQuadTreeRDParams& params,
                               unsigned threads) {
    const TLevelTables tables = makeLevelTables(width, height, params.quadMin, params.quadMax, params.lattice);
    const TRDSizes sizes =
        rdSizes(tables, width, height, params.quadMin, params.quadMax, params.lattice, RDDefaultBounds, threads);
    const std::uint64_t nodes = sizes.nodes;
    const std::uint64_t planes = memoryProduct(std::uint64_t{width / 2u} * (height / 2u), 4 * sizeof(double));
    const std::uint64_t picture = std::uint64_t{width + 1u} * (height + 1u);
    const std::uint64_t body = FciHeaderSize + sizes.bodyBits / 8 + 1;
    const std::uint64_t kept = memoryProduct(body, KeptBodies);
    // One lambda weighed: its cut, the costs and the file order's lists of two levels, the
    // body and its zlib stream (each grown to twice its length at most) and the stream's
    // state.
    const std::uint64_t cut =
        memorySum(nodes / 8 + 1, memoryProduct(sizes.twoLevels, sizeof(double) + sizeof(std::uint32_t)));
    const std::uint64_t weighing = memorySum(cut, memorySum(memoryProduct(body, 4), DeflateState));
    // A code of a cut (every node a block at most, every block of the smallest level a leaf)
    // and a scratch code with its decode: the decoder's walks and the picture.
    const std::uint64_t code = memorySum(memoryProduct(nodes, RDBlockCost), memoryProduct(sizes.leaves, RDLeafCost));
    const std::uint64_t trial = memorySum(memorySum(code, memoryProduct(nodes, DecodeBlockCost)), picture);
    // The phases, each with what it holds at its most. The search: its tree, domains,
    // workers' scratch and jobs. The target: the tree, the lambdas weighed at once, the
    // bodies kept and, for a quality, a scratch code per thread. The re-coding: the
    // search's share again (its domains and scratch are no larger), three more trees, a
    // file measured while a scratch code decodes, the two pictures a pass keeps, the
    // lists of the cut's leaves and their layouts (TLeafPairs). The end: the tree kept,
    // the scratch code, the code left and a file measured.
    const std::uint64_t target = memorySum(
        memorySum(sizes.tree, memoryProduct(threads, weighing)),
        memorySum(kept,
                  params.target == TRDTarget::Psnr ? memoryProduct(std::min(threads, MaxDecodesAtOnce), trial) : 0));
    const std::uint64_t layouts = memoryProduct(std::uint64_t{width} * height, 8);
    const std::uint64_t recoding = memorySum(
        memorySum(memorySum(sizes.search, memoryProduct(sizes.tree, 3)), layouts),
        memorySum(memorySum(weighing, kept),
                  memorySum(memorySum(trial, memoryProduct(picture, 2)), memoryProduct(nodes, 2 * sizeof(std::size_t)))));
    const std::uint64_t end =
        memorySum(memorySum(memoryProduct(sizes.tree, 2), memorySum(trial, code)), memorySum(weighing, kept));
    return memorySum(planes, std::max({sizes.search, target, recoding, end}));
}

std::int64_t rdSmallestFileBound(std::uint16_t width, std::uint16_t height, std::uint8_t quadMin, std::uint8_t quadMax,
                                 std::uint16_t lattice) {
    using TQuad = TFciQuadTreeLayout;
    const TLevelTables tables = makeLevelTables(width, height, quadMin, quadMax, lattice);
    // The fewest bits of a subtree at each level, from the smallest level up.
    std::int64_t fewest = 0;
    for (std::size_t k = tables.indexBits.size(); k-- > 0;) {
        const std::int64_t leaf = TQuad::LeafFixedBits + tables.indexBits[k];
        fewest = k + 1 == tables.indexBits.size() ? leaf : std::min(leaf, 1 + 4 * fewest);
    }
    const std::int64_t top = std::int64_t{1} << quadMax;
    const std::int64_t blocks = (width / top) * (height / top);
    const std::int64_t body = static_cast<std::int64_t>(FciHeaderSize) + (TQuad::HeaderBits + blocks * fewest + 7) / 8;
    return 6 + (body + 1031) / 1032;
}

std::int64_t treeBits(const TRDTree& tree, const TRDDecisions& decisions) {
    std::int64_t bits = 0;
    walkFileOrder(tree, decisions, [&](std::size_t k, std::size_t i) {
        bits += decisions[k][i] || !tree.nodes[k][i].searched ? 1 : tree.leafBits[k];
    });
    return bits;
}

void TFractalCompression::adoptRDCode(const TRDTree& tree, const TRDDecisions& decisions) {
    m_RangePool.clear();
    createQuadRangeBlocks(tree.quadMax);
    auto& blocks = m_RangePool.m_Blocks;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        TRangeBlock& block = *blocks[i];
        const auto [k, index] = rdNodeOf(tree, block);
        const TRDNode& node = tree.nodes[k][index];
        block.m_HasTransformation = false;
        block.m_Transformation.reset();
        if (decisions[k][index]) {
            m_RangePool.appendChildren(block);
        } else if (node.searched) {
            auto t = std::make_unique<TTransformation>(node.code);
            t->m_Error = node.code.m_Error / (static_cast<double>(block.m_Size) * block.m_Size);
            block.m_Transformation = std::move(t);
            block.m_HasTransformation = true;
        }
    }
    m_RangePool.m_Width = m_Width;
    m_RangePool.m_Height = m_Height;
}

std::int64_t rdFileBytes(const TRDTree& tree, const TRDDecisions& decisions, std::uint16_t width, std::uint16_t height,
                         std::uint16_t lattice) {
    TFciWriter out(ctQuadTree, width, height);
    writeRDBody(out, tree, decisions, width, height, lattice);
    return static_cast<std::int64_t>(out.finish("cannot measure the quadtree code").size());
}

TRDTree TFractalCompression::refined(const TRDTree& tree, const TRDDecisions& decisions,
                                     const TQuadTreeRDParams& params, TFractalCompression& trial, TWorkerTeam& team,
                                     const std::function<std::int64_t(const TRDTree&)>& fileBytes) const {
    if (m_StopRequested.load()) return tree;
    // Three trees with the cut and the searched nodes of `tree`, of which only the leaves'
    // codes change: the best so far, a pass's candidate (every leaf re-coded) and the same
    // with only its large leaves re-coded. They change roles from pass to pass instead of
    // being copied again.
    std::array<TRDTree, 3> trees;
    TRDTree* best = &trees[0];
    TRDTree* large = &trees[1];
    TRDTree* candidate = &trees[2];
    std::vector<std::vector<std::size_t>> leaves;
    TPixels decoded;
    double bestPsnr = 0.0;
    // The blocks are built while the leaves are listed. Then the cut is decoded, in one
    // thread, while the others copy the trees and lay out the leaves for every pass: a
    // copy beside the building of the blocks would slow both down, each touching memory
    // the process has not used yet.
    for (const std::exception_ptr& error :
         onTwoThreads(team, [&] { trial.adoptRDCode(tree, decisions); }, [&] { leaves = cutLeaves(tree, decisions); }))
        if (error) std::rethrow_exception(error);
    TLeafPairs prepared(tree, leaves, m_Width, m_Height, params.lattice);
    {
        std::vector<TRangeSearch> searches(team.size(), TRangeSearch(m_Pixels));
        std::vector<std::exception_ptr> errors(2 + prepared.jobs());
        team.forEach(errors.size(), [&](std::size_t j, unsigned worker) {
            try {
                if (j == 0)
                    bestPsnr = decodedPsnr(trial, m_Pixels, &decoded);
                else if (j == 1)
                    for (TRDTree& t : trees) t = tree;
                else
                    prepared.prepare(j - 2, searches[worker]);
            } catch (...) {
                errors[j] = std::current_exception();
            }
        });
        for (const std::exception_ptr& error : errors)
            if (error) std::rethrow_exception(error);
    }
    // The records keep their bits, but zlib may pack the new values a little worse: a
    // target size may then keep only the large leaves re-coded, or none.
    const bool sized = params.target == TRDTarget::Bytes;
    const auto tooLarge = [&](const TRDTree& t) { return sized && fileBytes(t) > params.targetBytes; };
    const auto decodeInto = [&](const TRDTree& t, TPixels& picture, const std::atomic<bool>* abandon = nullptr) {
        retakeRDCodes(trial.m_RangePool, t);
        return decodedPsnr(trial, m_Pixels, &picture, abandon);
    };
    for (int pass = 0; pass < RefinePasses && !m_StopRequested.load(); ++pass) {
        if (pass > 0) copyLocalLeaves(*large, *best, leaves);
        recodeLeaves(*large, *candidate, *best, leaves, prepared, m_Pixels, decoded, params.lattice, team);
        TPixels candidateDecoded;
        double psnr = 0.0;
        if (sized && team.size() >= 2) {
            // On a team the candidate is decoded while its size is measured; when it is too
            // large, its decode is abandoned while the other tree's size is measured.
            bool over = false, largeOver = false;
            std::atomic<bool> abandon{false};
            const auto errors = onTwoThreads(
                team, [&] { psnr = decodeInto(*candidate, candidateDecoded, &abandon); },
                [&] {
                    over = tooLarge(*candidate);
                    if (!over) return;
                    abandon.store(true);
                    largeOver = tooLarge(*large);
                });
            // The decode's failure counts only where the sequence below would decode.
            if (errors[1]) std::rethrow_exception(errors[1]);
            if (errors[0] && !over) std::rethrow_exception(errors[0]);
            if (over) {
                if (largeOver) break;
                std::swap(candidate, large);
                psnr = decodeInto(*candidate, candidateDecoded);
            }
        } else {
            if (tooLarge(*candidate)) {
                std::swap(candidate, large);
                if (tooLarge(*candidate)) break;
            }
            psnr = decodeInto(*candidate, candidateDecoded);
        }
        if (!(psnr > bestPsnr)) break;
        // The former best is the next pass's candidate: every leaf of it is re-coded.
        std::swap(best, candidate);
        bestPsnr = psnr;
        decoded = std::move(candidateDecoded);
    }
    // The trial's blocks are the cut's: the caller takes them over with the codes kept.
    retakeRDCodes(trial.m_RangePool, *best);
    return std::move(*best);
}

TQuadTreeRDResult TFractalCompression::encodeQuadTreeRD(const TQuadTreeRDParams& params) {
    // Everything that can refuse the call is checked before anything changes.
    checkQuadTreeRDParams(params);
    TLevelTables tables;
    if (isImageLoaded()) {
        checkEncodablePicture();
        tables = makeLevelTables(m_Width, m_Height, params.quadMin, params.quadMax, params.lattice);
        if (params.target == TRDTarget::Bytes) {
            const std::int64_t smallest =
                rdSmallestFileBound(m_Width, m_Height, params.quadMin, params.quadMax, params.lattice);
            if (params.targetBytes < smallest)
                throw ERangeError("target size " + std::to_string(params.targetBytes) +
                                  " bytes is below the smallest file these levels can give for the picture of " +
                                  std::to_string(m_Width) + " x " + std::to_string(m_Height) +
                                  " pixels: every such file has at least " + std::to_string(smallest) + " bytes");
        }
        checkMemory(rdEncodingMemory(m_Width, m_Height, params, resolveEncoderThreads(m_EncoderThreads)),
                    "encoding the picture of " + std::to_string(m_Width) + " x " + std::to_string(m_Height) +
                        " pixels with Quadtree RD");
    } else {
        constexpr std::uint16_t largest = std::numeric_limits<std::uint16_t>::max();
        makeLevelTables(largest, largest, params.quadMin, params.quadMax, params.lattice);
    }

    beginEncoding("encodeQuadTreeRD");
    TQuadTreeRDResult result;
    if (!isImageLoaded()) return result;
    m_StopRequested.store(false);
    // One team for the whole encoding, started before the sub-sampling so that its
    // threads are up when the search needs them.
    TWorkerTeam team(resolveEncoderThreads(m_EncoderThreads));

    setStatus(StatusSubSampling);
    buildSubSampledImages();
    setStatus(StatusSearching);
    constexpr double searchShare = 0.9; // of the progress bar; the rest for the target
    const TRDTree tree =
        searchRDTree(m_Pixels, params.quadMin, params.quadMax, params.lattice,
                     {m_EncoderThreads, &m_StopRequested, &m_Progress, searchShare, RDDefaultBounds, nullptr, &team});
    result.stopped = m_StopRequested.load();

    // Scratch codes for measuring decoded quality, one per thread of the team: the
    // compressor's own code changes only once the target is known to be met.
    std::vector<std::unique_ptr<TFractalCompression>> trials;
    for (unsigned worker = 0; worker < (params.target == TRDTarget::Psnr ? team.size() : 1u); ++worker) {
        auto& t = trials.emplace_back(std::make_unique<TFractalCompression>());
        t->m_Width = m_Width;
        t->m_Height = m_Height;
        t->m_CompressionType = ctQuadTree;
    }
    TFractalCompression& trial = *trials.front();
    TFileSizes sizes;
    const auto bytesAt = [&](double lambda, unsigned = 0) {
        return sizes.bytes(tree, decideSplits(tree, lambda), m_Width, m_Height, params.lattice);
    };
    // A quality's scratch code is let go once measured: no more than MaxDecodesAtOnce are held.
    const auto psnrAt = [&](double lambda, unsigned worker = 0) {
        TFractalCompression& code = *trials[worker];
        code.adoptRDCode(tree, decideSplits(tree, lambda));
        const double psnr = decodedPsnr(code, m_Pixels);
        code.m_RangePool.clear();
        return psnr;
    };

    setStatus(StatusRDTarget);
    double lambda = params.lambda;
    if (params.target == TRDTarget::Bytes) {
        const TLambdaBracket b = bracketLambda(
            [&](double l, unsigned worker) { return static_cast<double>(bytesAt(l, worker)); },
            [&](double bytes) { return bytes <= static_cast<double>(params.targetBytes); }, team, team.size());
        lambda = b.high;
        if (lambda < 0.0) {
            if (!result.stopped)
                throw ERangeError("target size " + std::to_string(params.targetBytes) +
                                  " bytes is below the smallest file these levels give (" +
                                  std::to_string(bytesAt(LambdaCeiling)) + " bytes)");
            lambda = LambdaCeiling;
        }
    } else if (params.target == TRDTarget::Psnr) {
        const TLambdaBracket b = bracketLambda(
            psnrAt, [&](double psnr) { return psnr < params.targetPsnr; }, team, MaxDecodesAtOnce);
        lambda = b.low;
        if (lambda < 0.0) {
            if (!result.stopped)
                throw ERangeError("target PSNR " + formatGeneral(params.targetPsnr) +
                                  " dB is above what the finest tree reaches (" + formatGeneral(psnrAt(0.0)) + " dB)");
            lambda = 0.0;
        }
    }

    m_QuadMin = params.quadMin;
    m_QuadMax = params.quadMax;
    m_Lattice = params.lattice;
    m_CompressionType = ctQuadTree;
    m_DomainIndexBits = std::move(tables.indexBits);
    m_DomainCols = std::move(tables.cols);
    m_DomainRows = std::move(tables.rows);
    const TRDDecisions decisions = decideSplits(tree, lambda);
    // A size target measures the files it weighs through `sizes`, which then knows the
    // kept file's size too.
    const TRDTree kept = refined(tree, decisions, params, trial, team, [&](const TRDTree& t) {
        return sizes.bytes(t, decisions, m_Width, m_Height, params.lattice);
    });
    // The trial's blocks hold the kept code, as adoptRDCode would build them.
    if (trial.hasRangeBlocks())
        m_RangePool = std::move(trial.m_RangePool);
    else
        adoptRDCode(kept, decisions);
    result.fileBytes = sizes.bytes(kept, decisions, m_Width, m_Height, params.lattice);
    m_DomainPool.clear();
    result.lambda = lambda;
    if (params.target == TRDTarget::Psnr) result.psnr = decodedPsnr(*this, m_Pixels);
    finishEncoding();
    return result;
}

} // namespace vortanex
