// The rate-distortion optimised quadtree encoder (see uQuadTreeRD.h).
//
// Search. Samples are kept as integers in quarter units (a domain sample is the sum of
// its 2 x 2 pixels, 0..1020), so every sum and cross sum is exact and the order of
// summation is free. For each range block the eight isometric layouts of its pixels are
// dotted with every domain block of the level; a bound on the error of the unquantised
// least-squares map skips the pairings that cannot beat the best one so far, and the
// pairings left are quantised exactly: every scale code whose unquantised-offset error
// can still win, with the offset code nearest the least-squares offset. That equals an
// exhaustive search over all 32 x 256 codes.
//
// Rate. A leaf costs its exact record bits (leaf flag, index bits of its level, 5 + 8
// + 3), a split node its flag; the tree is pruned bottom-up by squared error + lambda x
// bits. A target size or quality is met by bisection over lambda, measuring the real
// zlib-compressed file or the decoded picture.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "image/uErrors.h"
#include "image/uNumeric.h"
#include "model/uClassification.h"
#include "uFciFormat.h"
#include "uFractalCompression.h"
#include "uLevelTables.h"
#include "uParallelSearch.h"
#include "uQuadTreeRD.h"
#include "uQuantisation.h"
#include "uRDKernels.h"

namespace vortanex {

namespace {

// The type 3 file keeps the lattice in four bits.
constexpr std::uint16_t MaxRDLattice = 15;
// Lambda bisection: the bracket is narrowed until its ends differ by this factor.
constexpr double LambdaPrecision = 1.0 + 1e-4;
constexpr double LambdaCeiling = 1e15; // above every squared error of a 65535-pixel side
constexpr double LambdaFloor = 1e-6;   // below it the tree no longer changes in practice
constexpr int DecodeIterations = 8;    // the comparison page's decoding
constexpr int RefinePasses = 2;        // re-codings against the decoded picture
constexpr int MinRefinedLevel = 3;     // searched again in full; smaller leaves near their domain
// A re-coded leaf below MinRefinedLevel tries the domains within this many grid steps
// of its own: 4 x 4 leaves searched in full would cost as much as the whole search.
constexpr std::size_t LocalWindow = 3;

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
// zeros, an odd sample count with a zero sample).
struct TLevelDomains {
    std::size_t n = 0;
    std::size_t pairs = 0; // sample pairs per block
    std::vector<std::int16_t> lanes;
    std::vector<TDomainInfo> info;
    // Per block for the screen: the quarter sum, and the root of N x (sum of squares) -
    // sum^2 (sixteenth units), -1 when that spread is not above 0.
    std::vector<double> sum4;
    std::vector<double> rootSpread;
    // Whether a range's search ends at its first code without error (see TRangeSearch).
    bool stopAtExact = false;

    [[nodiscard]] std::size_t groups() const { return (info.size() + Lanes - 1) / Lanes; }
    [[nodiscard]] std::size_t at(std::size_t b, std::size_t sample) const {
        return (b / Lanes * pairs + sample / 2) * 2 * Lanes + b % Lanes * 2 + sample % 2;
    }
    void put(std::size_t b, std::size_t sample, std::int16_t value) { lanes[at(b, sample)] = value; }
};

// The domain grid of the level tables, placed as the Quadtree encoder places it: grid
// columns outer, rows inner, inside the area the top-level range blocks cover.
TLevelDomains levelDomains(const TPixels& pixels, const TLevelTables& tables, std::size_t k, int level,
                           std::uint16_t lattice, std::uint32_t areaW, std::uint32_t areaH) {
    TLevelDomains d;
    d.n = std::size_t{1} << level;
    const std::uint32_t side = 2u << level;
    const std::uint32_t step = side + lattice - 1;
    d.pairs = (d.n * d.n + 1) / 2;
    for (std::int32_t col = 0; col < tables.cols[k] && col * step + side <= areaW; ++col)
        for (std::int32_t row = 0; row < tables.rows[k] && row * step + side <= areaH; ++row) {
            TDomainInfo info{
                static_cast<std::uint16_t>(col * step), static_cast<std::uint16_t>(row * step), col, row, 0.0, 0.0};
            const std::size_t b = d.info.size();
            if (b % Lanes == 0) d.lanes.resize(d.lanes.size() + d.pairs * 2 * Lanes, 0);
            std::int64_t sum = 0, sumSq = 0;
            for (std::size_t u = 0; u < d.n; ++u) {
                const std::uint8_t* c0 = pixels[info.x + 2 * u] + info.y;
                const std::uint8_t* c1 = pixels[info.x + 2 * u + 1] + info.y;
                for (std::size_t v = 0; v < d.n; ++v) {
                    const int s = c0[2 * v] + c0[2 * v + 1] + c1[2 * v] + c1[2 * v + 1];
                    d.put(b, u * d.n + v, static_cast<std::int16_t>(s));
                    sum += s;
                    sumSq += std::int64_t{s} * s;
                }
            }
            info.sum4 = static_cast<double>(sum);
            info.sumSq16 = static_cast<double>(sumSq);
            d.info.push_back(info);
            const double spread = static_cast<double>(d.n * d.n) * info.sumSq16 - info.sum4 * info.sum4;
            d.sum4.push_back(info.sum4);
            d.rootSpread.push_back(spread > 0.0 ? std::sqrt(spread) : -1.0);
        }
    // A flat range (every single pixel among them) finds a code without error at once,
    // yet would still weigh every domain: the screen cannot reject any pairing for it.
    // Single pixels, and levels with more work than a large picture's usual levels,
    // stop there, which bounds their cost; elsewhere the search keeps
    // weighing every pairing, as it always has.
    constexpr double StopAtExactWork = 2147483648.0; // 2^31 sample products
    const double ranges = static_cast<double>(areaW / d.n) * static_cast<double>(areaH / d.n);
    d.stopAtExact = d.n == 1 || ranges * static_cast<double>(d.info.size()) * static_cast<double>(d.n * d.n) >
                                    StopAtExactWork;
    return d;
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
    for (int q = 0; q < 32; ++q) table[static_cast<std::size_t>(q)] = 1.0 / (std::fabs(dequantiseScale(static_cast<std::uint8_t>(q))) + 1.0);
    return table;
}();

// Best quantised code of one range block against the domains of its level.
class TRangeSearch {
public:
    explicit TRangeSearch(const TPixels& pixels) : m_Pixels(pixels) {}

    // The best code among domains first .. last - 1 of the level (all of them by default).
    TTransformation search(const TLevelDomains& domains, std::uint16_t x, std::uint16_t y, std::size_t first = 0,
                           std::size_t last = std::numeric_limits<std::size_t>::max()) {
        const std::size_t n = domains.n;
        const std::size_t len = n * n;
        const std::size_t pairs = domains.pairs;
        std::int64_t sr = 0, srr = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* column = m_Pixels[x + i] + y;
            for (std::size_t j = 0; j < n; ++j) {
                sr += column[j];
                srr += column[j] * column[j];
            }
        }
        m_N = static_cast<double>(len);
        m_InverseN = 1.0 / m_N;
        m_Sr = static_cast<double>(sr);
        m_Srr = static_cast<double>(srr);
        m_Rc = m_N * m_Srr - m_Sr * m_Sr;
        m_Margin = 1e-10 * (m_Srr + 1.0);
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
        m_Layouts.assign(8 * 2 * pairs, 0);
        for (std::uint8_t t = 0; t < 8; ++t)
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint8_t* column = m_Pixels[x + i] + y;
                for (std::size_t j = 0; j < n; ++j) {
                    int u = 0, v = 0;
                    isometrySample(t, static_cast<int>(n), static_cast<int>(i), static_cast<int>(j), u, v);
                    m_Layouts[t * 2 * pairs + static_cast<std::size_t>(u) * n + static_cast<std::size_t>(v)] =
                        column[j];
                }
            }
        m_Pairs.resize(8 * pairs);
        for (std::size_t k = 0; k < m_Pairs.size(); ++k)
            m_Pairs[k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(m_Layouts[2 * k])) |
                                                   static_cast<std::uint32_t>(static_cast<std::uint16_t>(m_Layouts[2 * k + 1]))
                                                       << 16);


        const bool wide = len > MaxGroupedSamples;
        std::size_t base = 0, stride = 0; // cross sums of domain b at b - base, chunk by chunk
        const TRDKernels& kernels = rdKernels();
        std::uint8_t mask[ScreenChunk];
        // Where the level allows it, a flat range stops at its first code without error:
        // the rest of the domains are then not even summed.
        const bool flat = domains.stopAtExact && m_Rc == 0.0;
        const auto done = [&] { return flat && m_Best.m_Error <= 0.0; };
        // Such a range's first chunk is one group: its first domain already ends it.
        std::size_t c1 = first;
        for (std::size_t c0 = first; c0 < last && !done(); c0 = c1) {
            c1 = std::min(last, c0 + (flat && c0 == first ? Lanes - c0 % Lanes : ScreenChunk));
            if (wide) {
                base = c0;
                stride = c1 - c0;
                crossSumsWide(domains, c0, c1);
                std::fill(mask, mask + (c1 - c0), std::uint8_t{0xFF});
            } else {
                // The groups that hold this chunk's domains; cross sums of domain b at b - base.
                const std::size_t g0 = c0 / Lanes;
                const std::size_t g1 = (c1 + Lanes - 1) / Lanes;
                base = g0 * Lanes;
                stride = (g1 - g0) * Lanes;
                m_Dots.resize(8 * stride);
                kernels.crossSums(m_Pairs.data(), domains.lanes.data() + g0 * pairs * 2 * Lanes, pairs, g1 - g0,
                                  stride, m_Dots.data());
                const double room = m_Rc - m_N * (m_Best.m_Error - m_Margin);
                kernels.screenChunk(m_Dots.data() + (c0 - base), stride, domains.sum4.data() + c0, domains.rootSpread.data() + c0,
                            c1 - c0, m_N, m_Sr, room > 0.0 ? std::sqrt(room) * (1.0 - 1e-9) : -1.0, mask);
            }
            for (std::size_t b = c0; b < c1 && !done(); ++b) {
                const unsigned may = mask[b - c0];
                if (may == 0) continue;
                const TDomainInfo& d = domains.info[b];
                // Pairings whose unquantised least-squares error (a bound on every quantised
                // one) cannot beat the best so far: |N x Srd - Sr x Sd| <= sqrt(limit).
                const double dc16 = m_N * d.sumSq16 - d.sum4 * d.sum4;
                // room <= 0: the best error is still above the range's own variance, so any
                // pairing may win.
                const double room = m_Rc - m_N * (m_Best.m_Error - m_Margin);
                const double limit = room > 0.0 && dc16 > 0.0 ? std::sqrt(room * dc16) : -1.0;
                for (std::uint8_t t = 0; t < 8; ++t) {
                    if ((may & (1u << t)) == 0) continue;
                    const double dot = wide ? static_cast<double>(m_Wide[t * stride + b - base])
                                            : static_cast<double>(m_Dots[t * stride + b - base]);
                    const double x4 = m_N * dot - m_Sr * d.sum4;
                    if (limit >= 0.0 && std::fabs(x4) <= limit) continue;
                    quantise(d, dot, t);
                }
            }
        }
        return m_Best;
    }

private:
    // Blocks above 64 x 64 samples: each cross sum in 64-bit chunks, which the int32
    // lanes could not hold. Such blocks are few, so the plain loop will do.
    void crossSumsWide(const TLevelDomains& domains, std::size_t first, std::size_t last) {
        const std::size_t stride = last - first;
        m_Wide.assign(8 * stride, 0);
        for (std::size_t b = first; b < last; ++b)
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
                m_Wide[t * stride + b - first] = total;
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
        const double sse = m_Srr - 2.0 * s * srd - 2.0 * o * m_Sr + s * s * sdd + 2.0 * s * o * sd + m_N * o * o;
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
    std::vector<std::int16_t> m_Layouts; // layout t at t * 2 * pairs, an odd count padded with 0
    std::vector<std::int32_t> m_Pairs;   // the same samples two by two
    std::vector<std::int32_t> m_Dots;
    std::vector<std::int64_t> m_Wide;
    double m_N = 0, m_InverseN = 0, m_Sr = 0, m_Srr = 0, m_Rc = 0, m_Margin = 0;
    TTransformation m_Best;
};

bool isSplit(const TRDDecisions& decisions, std::size_t k, std::size_t index) { return decisions[k][index]; }

// The nodes of the code in file order (breadth-first from the top-level grid) with a
// visitor per node: (level index, node index in its level).
template <typename Visit>
void walkFileOrder(const TRDTree& tree, const TRDDecisions& decisions, Visit visit) {
    struct TRef {
        std::size_t k;
        int col, row;
    };
    std::vector<TRef> list;
    for (int row = 0; row < tree.rows[0]; ++row)
        for (int col = 0; col < tree.cols[0]; ++col) list.push_back({0, col, row});
    for (std::size_t i = 0; i < list.size(); ++i) {
        const TRef r = list[i];
        const std::size_t index = static_cast<std::size_t>(r.row) * static_cast<std::size_t>(tree.cols[r.k]) +
                                  static_cast<std::size_t>(r.col);
        visit(r.k, index);
        if (isSplit(decisions, r.k, index)) {
            list.push_back({r.k + 1, 2 * r.col, 2 * r.row});
            list.push_back({r.k + 1, 2 * r.col + 1, 2 * r.row});
            list.push_back({r.k + 1, 2 * r.col, 2 * r.row + 1});
            list.push_back({r.k + 1, 2 * r.col + 1, 2 * r.row + 1});
        }
    }
}

// The decoded picture's PSNR against the source, over the picture's own area.
double decodedPsnr(const TFractalCompression& code, const TPixels& source, TPixels* keep = nullptr) {
    TPixels decoded;
    if (!code.decode(decoded, DecodeIterations, 1.0)) return 0.0;
    struct TKeep {
        TPixels& decoded;
        TPixels* keep;
        ~TKeep() {
            if (keep != nullptr) *keep = std::move(decoded);
        }
    } keeper{decoded, keep};
    double sum = 0.0;
    for (std::size_t y = 0; y < source.inner(); ++y)
        for (std::size_t x = 0; x < source.outer(); ++x) {
            const double diff = static_cast<double>(source[x][y]) - static_cast<double>(decoded[x][y]);
            sum += diff * diff;
        }
    const double rmse = std::sqrt(sum / (static_cast<double>(source.outer()) * static_cast<double>(source.inner())));
    return rmse == 0.0 ? 1e99 : 20.0 * std::log10(255.0 / rmse);
}

// The leaves of a cut tree re-coded against the domain blocks of the decoded picture
// instead of the source's: the decoder reads its domains from its own output, so codes
// chosen against that output lose less to the collage's approximation. Leaves below
// MinRefinedLevel are re-coded only near their domain, and only `withLocal`.
TRDTree refineLeaves(const TRDTree& tree, const TRDDecisions& decisions, const TPixels& source, const TPixels& decoded,
                     std::uint16_t lattice, bool withLocal, TWorkerTeam& team) {
    const auto width = static_cast<std::uint16_t>(source.outer());
    const auto height = static_cast<std::uint16_t>(source.inner());
    const TLevelTables tables = makeLevelTables(width, height, tree.quadMin, tree.quadMax, lattice);
    const std::uint32_t top = 1u << tree.quadMax;
    TRDTree refined = tree;
    std::vector<TRangeSearch> searches(team.size(), TRangeSearch(source));
    for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
        std::vector<std::size_t> leaves;
        for (std::size_t i = 0; i < tree.nodes[k].size(); ++i)
            if (!decisions[k][i] && tree.nodes[k][i].searched) leaves.push_back(i);
        const int level = tree.quadMax - static_cast<int>(k);
        if (leaves.empty()) continue;
        const TLevelDomains domains =
            levelDomains(decoded, tables, k, level, lattice, width / top * top, height / top * top);
        const auto side = static_cast<std::size_t>(domains.n);
        const auto cols = static_cast<std::size_t>(tree.cols[k]);
        std::size_t gridRows = 0;
        while (gridRows < domains.info.size() && domains.info[gridRows].col == 0) ++gridRows;
        const std::size_t gridCols = gridRows == 0 ? 0 : domains.info.size() / gridRows;
        const bool local = level < MinRefinedLevel;
        if (local && !withLocal) continue;
        team.forEach(leaves.size(), [&](std::size_t j, unsigned worker) {
            const std::size_t i = leaves[j];
            const auto x = static_cast<std::uint16_t>(i % cols * side), y = static_cast<std::uint16_t>(i / cols * side);
            if (!local) {
                refined.nodes[k][i].code = searches[worker].search(domains, x, y);
                return;
            }
            const TTransformation& old = tree.nodes[k][i].code;
            const std::size_t col = static_cast<std::size_t>(old.m_DomainCol), row = static_cast<std::size_t>(old.m_DomainRow);
            const std::size_t w = LocalWindow;
            TTransformation best;
            best.m_Error = StartError;
            for (std::size_t c = col > w ? col - w : 0; c <= std::min(gridCols - 1, col + w); ++c) {
                const std::size_t r0 = row > w ? row - w : 0, r1 = std::min(gridRows, row + w + 1);
                const TTransformation t = searches[worker].search(domains, x, y, c * gridRows + r0, c * gridRows + r1);
                if (t.m_Error < best.m_Error) best = t;
            }
            refined.nodes[k][i].code = best;
        });
    }
    return refined;
}

// The lambdas around the point where `isHigh` turns from false (small lambdas) to true
// (large ones), narrowed by geometric bisection: low = -1 when it is true already at 0,
// high = -1 when it is still false at the ceiling.
struct TLambdaBracket {
    double low;
    double high;
};
template <typename Predicate>
TLambdaBracket bracketLambda(const Predicate& isHigh) {
    if (isHigh(0.0)) return {-1.0, 0.0};
    double low = 1.0, high = 1.0;
    if (isHigh(1.0)) {
        do {
            high = low;
            low /= 16.0;
        } while (low > LambdaFloor && isHigh(low));
        if (low <= LambdaFloor) return {0.0, high};
    } else {
        do {
            low = high;
            high *= 16.0;
        } while (high <= LambdaCeiling && !isHigh(high));
        if (high > LambdaCeiling) return {low, -1.0};
    }
    while (high > low * LambdaPrecision) {
        const double mid = std::sqrt(low * high);
        (isHigh(mid) ? high : low) = mid;
    }
    return {low, high};
}

} // namespace

void checkQuadTreeRDParams(const TQuadTreeRDParams& p) {
    if (p.lattice > MaxRDLattice)
        throw ERangeError("quadtree lattice " + std::to_string(p.lattice) + " is outside the range 0.." +
                          std::to_string(MaxRDLattice) + " (the file keeps it in four bits)");
    switch (p.target) {
        case TRDTarget::Lambda:
            if (!std::isfinite(p.lambda) || p.lambda < 0.0)
                throw ERangeError("lambda " + formatGeneral(p.lambda) + " must be a finite number of at least 0");
            break;
        case TRDTarget::Bytes:
            if (p.targetBytes < 1)
                throw ERangeError("target size " + std::to_string(p.targetBytes) + " bytes must be at least 1");
            break;
        case TRDTarget::Psnr:
            if (!std::isfinite(p.targetPsnr) || p.targetPsnr <= 0.0)
                throw ERangeError("target PSNR " + formatGeneral(p.targetPsnr) + " dB must be a finite number above 0");
            break;
    }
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

    TRDTree tree;
    tree.quadMin = quadMin;
    tree.quadMax = quadMax;
    const std::size_t levels = static_cast<std::size_t>(quadMax - quadMin + 1);
    std::vector<TLevelDomains> domains(levels);
    double totalWork = 0.0;
    for (std::size_t k = 0; k < levels; ++k) {
        const int level = quadMax - static_cast<int>(k);
        const std::uint32_t side = 1u << level;
        tree.cols.push_back(static_cast<int>(areaW / side));
        tree.rows.push_back(static_cast<int>(areaH / side));
        tree.leafBits.push_back(TFciQuadTreeLayout::LeafFixedBits + tables.indexBits[k]);
        tree.nodes.emplace_back(static_cast<std::size_t>(tree.cols[k]) * static_cast<std::size_t>(tree.rows[k]));
        domains[k] = levelDomains(pixels, tables, k, level, lattice, areaW, areaH);
        totalWork += static_cast<double>(tree.nodes[k].size()) * static_cast<double>(domains[k].info.size()) *
                     static_cast<double>(domains[k].n * domains[k].n);
    }

    TWorkerTeam team(resolveEncoderThreads(control.threads));
    std::vector<TRangeSearch> searches(team.size(), TRangeSearch(pixels));
    std::atomic<double> done{0.0};
    const auto stopped = [&] { return control.stop != nullptr && control.stop->load(); };
    for (std::size_t k = 0; k < levels && !stopped(); ++k) {
        std::vector<TRDNode>& nodes = tree.nodes[k];
        const TLevelDomains& level = domains[k];
        const double work = static_cast<double>(level.info.size()) * static_cast<double>(level.n * level.n);
        std::vector<std::exception_ptr> errors(nodes.size());
        team.forEach(nodes.size(), [&](std::size_t index, unsigned worker) {
            if (stopped()) return;
            try {
                const auto col = static_cast<std::uint16_t>(index % static_cast<std::size_t>(tree.cols[k]));
                const auto row = static_cast<std::uint16_t>(index / static_cast<std::size_t>(tree.cols[k]));
                const auto side = static_cast<std::uint16_t>(level.n);
                nodes[index].code = searches[worker].search(level, static_cast<std::uint16_t>(col * side),
                                                            static_cast<std::uint16_t>(row * side));
                nodes[index].searched = true;
            } catch (...) {
                errors[index] = std::current_exception();
            }
            const double now = done.fetch_add(work) + work;
            if (worker == 0 && control.progress != nullptr && totalWork > 0.0)
                control.progress->store(control.progressShare * now / totalWork);
        });
        for (const auto& error : errors)
            if (error) std::rethrow_exception(error);
    }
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
        const std::size_t k = static_cast<std::size_t>(tree.quadMax - std::countr_zero(unsigned{block.m_Size}));
        const std::size_t index =
            static_cast<std::size_t>(block.m_Y / block.m_Size) * static_cast<std::size_t>(tree.cols[k]) +
            static_cast<std::size_t>(block.m_X / block.m_Size);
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
    using TQuad = TFciQuadTreeLayout;
    std::int64_t count = 0;
    walkFileOrder(tree, decisions, [&](std::size_t, std::size_t) { ++count; });
    TFciWriter out(ctQuadTree, width, height);
    TQuad::writeHeader(out, {lattice, tree.quadMin, tree.quadMax, static_cast<std::int32_t>(count)});
    // The domain index needs the level's grid width: it is the domain column count of
    // the level tables, recovered from the picture size.
    const TLevelTables tables = makeLevelTables(width, height, tree.quadMin, tree.quadMax, lattice);
    walkFileOrder(tree, decisions, [&](std::size_t k, std::size_t i) {
        const TRDNode& node = tree.nodes[k][i];
        if (decisions[k][i] || !node.searched) {
            TQuad::writeSplit(out);
            return;
        }
        const TTransformation& t = node.code;
        TQuad::writeLeaf(out, tables.indexBits[k],
                         {static_cast<std::uint32_t>(tables.cols[k] * t.m_DomainRow + t.m_DomainCol), t.m_ScaleCode,
                          t.m_OffsetCode, t.m_Isometry});
    });
    return static_cast<std::int64_t>(out.finish("cannot measure the quadtree code").size());
}

TRDTree TFractalCompression::refined(const TRDTree& tree, const TRDDecisions& decisions,
                                     const TQuadTreeRDParams& params, TFractalCompression& trial) const {
    TRDTree best = tree;
    if (m_StopRequested.load()) return best;
    TPixels decoded;
    trial.adoptRDCode(best, decisions);
    double bestPsnr = decodedPsnr(trial, m_Pixels, &decoded);
    TWorkerTeam team(resolveEncoderThreads(m_EncoderThreads));
    for (int pass = 0; pass < RefinePasses && !m_StopRequested.load(); ++pass) {
        // The records keep their bits, but zlib may pack the new values a little worse:
        // a target size may then keep only the large leaves re-coded, or none.
        const auto tooLarge = [&](const TRDTree& t) {
            return params.target == TRDTarget::Bytes &&
                   rdFileBytes(t, decisions, m_Width, m_Height, params.lattice) > params.targetBytes;
        };
        TRDTree candidate = refineLeaves(best, decisions, m_Pixels, decoded, params.lattice, true, team);
        if (tooLarge(candidate)) {
            candidate = refineLeaves(best, decisions, m_Pixels, decoded, params.lattice, false, team);
            if (tooLarge(candidate)) break;
        }
        trial.adoptRDCode(candidate, decisions);
        TPixels candidateDecoded;
        const double psnr = decodedPsnr(trial, m_Pixels, &candidateDecoded);
        if (!(psnr > bestPsnr)) break;
        best = std::move(candidate);
        bestPsnr = psnr;
        decoded = std::move(candidateDecoded);
    }
    return best;
}

TQuadTreeRDResult TFractalCompression::encodeQuadTreeRD(const TQuadTreeRDParams& params) {
    // Everything that can refuse the call is checked before anything changes.
    checkQuadTreeRDParams(params);
    TLevelTables tables;
    if (isImageLoaded()) {
        checkEncodablePicture();
        tables = makeLevelTables(m_Width, m_Height, params.quadMin, params.quadMax, params.lattice);
    } else {
        constexpr std::uint16_t largest = std::numeric_limits<std::uint16_t>::max();
        makeLevelTables(largest, largest, params.quadMin, params.quadMax, params.lattice);
    }

    beginEncoding("encodeQuadTreeRD");
    TQuadTreeRDResult result;
    if (!isImageLoaded()) return result;
    m_StopRequested.store(false);

    setStatus(StatusSubSampling);
    buildSubSampledImages();
    setStatus(StatusSearching);
    constexpr double searchShare = 0.9; // of the progress bar; the rest for the target
    const TRDTree tree = searchRDTree(m_Pixels, params.quadMin, params.quadMax, params.lattice,
                                      {m_EncoderThreads, &m_StopRequested, &m_Progress, searchShare});
    result.stopped = m_StopRequested.load();

    // A scratch code for measuring decoded quality: the compressor's own code changes
    // only once the target is known to be met.
    TFractalCompression trial;
    trial.m_Width = m_Width;
    trial.m_Height = m_Height;
    trial.m_CompressionType = ctQuadTree;
    const auto bytesAt = [&](double lambda) {
        return rdFileBytes(tree, decideSplits(tree, lambda), m_Width, m_Height, params.lattice);
    };
    const auto psnrAt = [&](double lambda) {
        trial.adoptRDCode(tree, decideSplits(tree, lambda));
        return decodedPsnr(trial, m_Pixels);
    };

    setStatus(StatusRDTarget);
    double lambda = params.lambda;
    if (params.target == TRDTarget::Bytes) {
        const TLambdaBracket b = bracketLambda([&](double l) { return bytesAt(l) <= params.targetBytes; });
        lambda = b.high;
        if (lambda < 0.0) {
            if (!result.stopped)
                throw ERangeError("target size " + std::to_string(params.targetBytes) +
                                  " bytes is below the smallest file these levels give (" +
                                  std::to_string(bytesAt(LambdaCeiling)) + " bytes)");
            lambda = LambdaCeiling;
        }
    } else if (params.target == TRDTarget::Psnr) {
        const TLambdaBracket b = bracketLambda([&](double l) { return psnrAt(l) < params.targetPsnr; });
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
    TRDTree kept = refined(tree, decisions, params, trial);
    adoptRDCode(kept, decisions);
    m_DomainPool.clear();
    result.lambda = lambda;
    result.fileBytes = rdFileBytes(kept, decisions, m_Width, m_Height, params.lattice);
    if (params.target == TRDTarget::Psnr) result.psnr = decodedPsnr(*this, m_Pixels);
    finishEncoding();
    return result;
}

} // namespace vortanex
