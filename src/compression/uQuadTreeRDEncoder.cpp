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
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../image/uErrors.h"
#include "../image/uNumeric.h"
#include "../model/uClassification.h"
#include "uFractalCompression.h"
#include "uLevelTables.h"
#include "uParallelSearch.h"
#include "uQuadTreeRD.h"
#include "uQuantisation.h"
#include "uZlibStream.h"

namespace vortanex {

namespace {

// The type 3 file keeps the lattice in four bits.
constexpr std::uint16_t MaxRDLattice = 15;
// Record bits of a leaf besides its domain index: leaf flag, scale 5, offset 8, isometry 3.
constexpr int LeafFixedBits = 1 + 5 + 8 + 3;
// Cross sums run in 32-bit chunks: 4096 products of at most 255 x 1020 stay below 2^31.
constexpr std::size_t DotChunk = 4096;
// Lambda bisection: the bracket is narrowed until its ends differ by this factor.
constexpr double LambdaPrecision = 1.0 + 1e-4;
constexpr double LambdaCeiling = 1e15; // above every squared error of a 65535-pixel side
constexpr double LambdaFloor = 1e-6;   // below it the tree no longer changes in practice
constexpr int DecodeIterations = 8;    // the comparison page's decoding
constexpr int RefinePasses = 2;        // re-codings against the decoded picture
constexpr int MinRefinedLevel = 3;     // 4 x 4 leaves would cost as much as the whole search

template <std::size_t Len>
std::int64_t dotFixed(const std::int16_t* a, const std::int16_t* b) {
    std::int32_t acc = 0;
    for (std::size_t k = 0; k < Len; ++k) acc += std::int32_t{a[k]} * std::int32_t{b[k]};
    return acc;
}

std::int64_t dotAny(const std::int16_t* a, const std::int16_t* b, std::size_t len) {
    std::int64_t total = 0;
    for (std::size_t start = 0; start < len; start += DotChunk) {
        const std::size_t end = std::min(len, start + DotChunk);
        std::int32_t acc = 0;
        for (std::size_t k = start; k < end; ++k) acc += std::int32_t{a[k]} * std::int32_t{b[k]};
        total += acc;
    }
    return total;
}

// Eight cross sums of one domain with the eight layouts of a range (layout t at t * len).
void crossSums8(const std::int16_t* layouts, const std::int16_t* domain, std::size_t len, std::int64_t* out) {
    switch (len) {
        case 16:
            for (std::size_t t = 0; t < 8; ++t) out[t] = dotFixed<16>(layouts + t * 16, domain);
            break;
        case 64:
            for (std::size_t t = 0; t < 8; ++t) out[t] = dotFixed<64>(layouts + t * 64, domain);
            break;
        case 256:
            for (std::size_t t = 0; t < 8; ++t) out[t] = dotFixed<256>(layouts + t * 256, domain);
            break;
        case 1024:
            for (std::size_t t = 0; t < 8; ++t) out[t] = dotFixed<1024>(layouts + t * 1024, domain);
            break;
        default:
            for (std::size_t t = 0; t < 8; ++t) out[t] = dotAny(layouts + t * len, domain, len);
    }
}

struct TDomainInfo {
    std::uint16_t x, y;
    std::int32_t col, row;
    double sum4;    // sum of samples, quarter units
    double sumSq16; // sum of squared samples, sixteenth units
};

// The domain blocks of one level: samples of block b at b * n * n, index u * n + v.
struct TLevelDomains {
    std::size_t n = 0;
    std::vector<std::int16_t> samples;
    std::vector<TDomainInfo> info;
};

// The domain grid of the level tables, placed as the Quadtree encoder places it: grid
// columns outer, rows inner, inside the area the top-level range blocks cover.
TLevelDomains levelDomains(const TPixels& pixels, const TLevelTables& tables, std::size_t k, int level,
                           std::uint16_t lattice, std::uint32_t areaW, std::uint32_t areaH) {
    TLevelDomains d;
    d.n = std::size_t{1} << level;
    const std::uint32_t side = 2u << level;
    const std::uint32_t step = side + lattice - 1;
    const std::size_t len = d.n * d.n;
    for (std::int32_t col = 0; col < tables.cols[k] && col * step + side <= areaW; ++col)
        for (std::int32_t row = 0; row < tables.rows[k] && row * step + side <= areaH; ++row) {
            TDomainInfo info{
                static_cast<std::uint16_t>(col * step), static_cast<std::uint16_t>(row * step), col, row, 0.0, 0.0};
            const std::size_t base = d.samples.size();
            d.samples.resize(base + len);
            std::int64_t sum = 0, sumSq = 0;
            for (std::size_t u = 0; u < d.n; ++u) {
                const std::uint8_t* c0 = pixels[info.x + 2 * u] + info.y;
                const std::uint8_t* c1 = pixels[info.x + 2 * u + 1] + info.y;
                for (std::size_t v = 0; v < d.n; ++v) {
                    const int s = c0[2 * v] + c0[2 * v + 1] + c1[2 * v] + c1[2 * v + 1];
                    d.samples[base + u * d.n + v] = static_cast<std::int16_t>(s);
                    sum += s;
                    sumSq += std::int64_t{s} * s;
                }
            }
            info.sum4 = static_cast<double>(sum);
            info.sumSq16 = static_cast<double>(sumSq);
            d.info.push_back(info);
        }
    return d;
}

// Best quantised code of one range block against the domains of its level.
class TRangeSearch {
public:
    explicit TRangeSearch(const TPixels& pixels) : m_Pixels(pixels) {}

    TTransformation search(const TLevelDomains& domains, std::uint16_t x, std::uint16_t y) {
        const std::size_t n = domains.n;
        const std::size_t len = n * n;
        m_Layouts.resize(8 * len);
        std::int64_t sr = 0, srr = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* column = m_Pixels[x + i] + y;
            for (std::size_t j = 0; j < n; ++j) {
                sr += column[j];
                srr += column[j] * column[j];
            }
        }
        for (std::uint8_t t = 0; t < 8; ++t)
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint8_t* column = m_Pixels[x + i] + y;
                for (std::size_t j = 0; j < n; ++j) {
                    int u = 0, v = 0;
                    isometrySample(t, static_cast<int>(n), static_cast<int>(i), static_cast<int>(j), u, v);
                    m_Layouts[t * len + static_cast<std::size_t>(u) * n + static_cast<std::size_t>(v)] = column[j];
                }
            }

        m_N = static_cast<double>(len);
        m_Sr = static_cast<double>(sr);
        m_Srr = static_cast<double>(srr);
        m_Rc = m_N * m_Srr - m_Sr * m_Sr;
        m_Margin = 1e-10 * (m_Srr + 1.0);
        m_Best = TTransformation{};
        m_Best.m_Error = StartError;

        std::int64_t dots[8];
        for (std::size_t b = 0; b < domains.info.size(); ++b) {
            const TDomainInfo& d = domains.info[b];
            crossSums8(m_Layouts.data(), domains.samples.data() + b * len, len, dots);
            // Pairings whose unquantised least-squares error (a bound on every quantised
            // one) cannot beat the best so far: |N x Srd - Sr x Sd| <= sqrt(limit).
            const double dc16 = m_N * d.sumSq16 - d.sum4 * d.sum4;
            // room <= 0: the best error is still above the range's own variance, so any
            // pairing may win.
            const double room = m_Rc - m_N * (m_Best.m_Error - m_Margin);
            const double limit = room > 0.0 && dc16 > 0.0 ? std::sqrt(room * dc16) : -1.0;
            for (std::uint8_t t = 0; t < 8; ++t) {
                const double x4 = m_N * static_cast<double>(dots[t]) - m_Sr * d.sum4;
                if (limit >= 0.0 && std::fabs(x4) <= limit) continue;
                quantise(d, static_cast<double>(dots[t]), t);
            }
        }
        return m_Best;
    }

private:
    // Every scale code whose error with the unquantised offset can still win, walked
    // outwards from the least-squares contrast, each with its nearest offset code.
    void quantise(const TDomainInfo& d, double dot4, std::uint8_t isometry) {
        const double sd = d.sum4 / 4.0;
        const double sdd = d.sumSq16 / 16.0;
        const double srd = dot4 / 4.0;
        const double x = m_N * srd - m_Sr * sd;
        const double dc = m_N * sdd - sd * sd;
        const double s = dc > 0.0 ? x / dc : 0.0;
        const double position = std::floor((s + 1.0) * 16.0);
        const int first = static_cast<int>(std::clamp(position, 0.0, 31.0));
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
        const double bound = (m_Rc - 2.0 * s * x + s * s * dc) / m_N;
        if (bound > m_Best.m_Error + m_Margin) return false;
        const double o = (m_Sr - s * sd) / m_N;
        double c = o;
        if (s != 0.0) c = (o + (s > 0.0 ? s * GrayMax : 0.0)) / (std::fabs(s) + 1.0);
        // The error is a parabola in the offset and the offsets lie evenly spaced, so the
        // code nearest the least-squares offset is the best one.
        tryCode(d, sd, sdd, srd, code, static_cast<std::uint8_t>(std::clamp(roundHalfEven(c), 0.0, 255.0)), isometry);
        return true;
    }

    void tryCode(const TDomainInfo& d, double sd, double sdd, double srd, std::uint8_t scaleCode,
                 std::uint8_t offsetCode, std::uint8_t isometry) {
        const double s = dequantiseScale(scaleCode);
        const double o = dequantiseOffset(s, offsetCode);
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
    std::vector<std::int16_t> m_Layouts;
    double m_N = 0, m_Sr = 0, m_Srr = 0, m_Rc = 0, m_Margin = 0;
    TTransformation m_Best;
};

// Bits appended in the type 3 order: each value least significant bit first, bytes
// filled from bit 7 down, the last byte padded with zeros.
class TBitSink {
public:
    explicit TBitSink(std::vector<std::uint8_t>& out) : m_Out(out) {}
    void put(int bits, std::uint32_t value) {
        for (int b = 0; b < bits; ++b, value >>= 1) {
            if (m_Used == 0) m_Out.push_back(0);
            if (value & 1u) m_Out.back() |= static_cast<std::uint8_t>(0x80u >> m_Used);
            m_Used = (m_Used + 1) % 8;
        }
    }

private:
    std::vector<std::uint8_t>& m_Out;
    int m_Used = 0; // bits used in the last byte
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
// chosen against that output lose less to the collage's approximation.
TRDTree refineLeaves(const TRDTree& tree, const TRDDecisions& decisions, const TPixels& source, const TPixels& decoded,
                     std::uint16_t lattice, TWorkerTeam& team) {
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
        if (leaves.empty() || level < MinRefinedLevel) continue;
        const TLevelDomains domains =
            levelDomains(decoded, tables, k, level, lattice, width / top * top, height / top * top);
        const auto side = static_cast<std::size_t>(domains.n);
        const auto cols = static_cast<std::size_t>(tree.cols[k]);
        team.forEach(leaves.size(), [&](std::size_t j, unsigned worker) {
            const std::size_t i = leaves[j];
            refined.nodes[k][i].code = searches[worker].search(domains, static_cast<std::uint16_t>(i % cols * side),
                                                               static_cast<std::uint16_t>(i / cols * side));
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
        tree.leafBits.push_back(LeafFixedBits + tables.indexBits[k]);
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
    std::vector<std::uint8_t> body{0xFC,
                                   3,
                                   static_cast<std::uint8_t>(width & 0xFF),
                                   static_cast<std::uint8_t>(width >> 8),
                                   static_cast<std::uint8_t>(height & 0xFF),
                                   static_cast<std::uint8_t>(height >> 8)};
    std::int64_t count = 0;
    walkFileOrder(tree, decisions, [&](std::size_t, std::size_t) { ++count; });
    TBitSink bits(body);
    bits.put(4, lattice);
    bits.put(4, tree.quadMin);
    bits.put(4, tree.quadMax);
    bits.put(32, static_cast<std::uint32_t>(count));
    // The domain index needs the level's grid width: it is the domain column count of
    // the level tables, recovered from the picture size.
    const TLevelTables tables = makeLevelTables(width, height, tree.quadMin, tree.quadMax, lattice);
    walkFileOrder(tree, decisions, [&](std::size_t k, std::size_t i) {
        const TRDNode& node = tree.nodes[k][i];
        const bool leaf = !decisions[k][i] && node.searched;
        bits.put(1, leaf ? 1u : 0u);
        if (!leaf) return;
        const TTransformation& t = node.code;
        bits.put(tables.indexBits[k], static_cast<std::uint32_t>(tables.cols[k] * t.m_DomainRow + t.m_DomainCol));
        bits.put(5, t.m_ScaleCode);
        bits.put(8, t.m_OffsetCode);
        bits.put(3, t.m_Isometry);
    });
    return static_cast<std::int64_t>(deflateZlib(body, "cannot measure the quadtree code").size());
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
        TRDTree candidate = refineLeaves(best, decisions, m_Pixels, decoded, params.lattice, team);
        // The records keep their bits, but zlib may pack the new values a little worse.
        if (params.target == TRDTarget::Bytes &&
            rdFileBytes(candidate, decisions, m_Width, m_Height, params.lattice) > params.targetBytes)
            break;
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
