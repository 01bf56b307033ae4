// The Adaptive RD encoder (see uAdaptiveRD.h): type 4 codes chosen by squared error +
// lambda x the bits of the type 4 coder.
//
// Blocks. From the top-level grid (cut at the picture's border) every block a cut may
// make is a node of one graph: a square block cut in two halves either way, a half cut
// across its longer side into two squares, down to the smallest side. A block reached by
// two orders of cuts (quarters) is one node.
//
// Codes. A leaf is its mean (the nearest mean code; the error of that rounding is its
// own, orthogonal to the rest) and either nothing more (a flat leaf) or a contrast, an
// isometry and a domain block near the range block, from a window of offsets around the
// domain centred on it. For every pairing the least-squares contrast is rounded to its
// two nearest codes; every code gives a point (bits, squared error of the zero-mean part),
// and the node keeps the points no cheaper one beats for one of a few lambdas around the
// one sought: for those lambdas the best code is one of them.
//
// Search. A kernel correlates the range with sixteen candidate domains at once (2 x 2
// sums in planes by pixel parity, two rows per 32-bit lane) and a screen passes only the
// candidates whose least error can still win for one of the lambdas (about 4 %); a shape
// with many nodes reads its domains' energies and means from one table; a smooth block
// whose flat code no domain can beat skips the search; nodes are handed to the team in
// chunks. Every choice is the same on any thread count and instruction set.
//
// Rate. Bits are priced with the coder's own models as the previous code left them (the
// first round with fresh models): what each field costs where it is coded.
//
// Tree. Bottom-up, a node is cut where its two parts with the cut cost less than the
// node as a leaf. A target size or quality is met by a secant search over log lambda:
// the rates' estimate of the file's bytes, scaled by one real file, leads, and the last
// round measures the real file (or the decoded picture) near it.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "image/uErrors.h"
#include "image/uMemoryBudget.h"
#include "image/uNumeric.h"
#include "uAdaptiveKernels.h"
#include "uAdaptiveRD.h"
#include "uFciAdaptive.h"
#include "uFciFormat.h"
#include "uFractalCompression.h"
#include "uParallelSearch.h"

namespace vortanex {

namespace {

using namespace fci4;

// The search's settings, each weighed on the photographs of scripts/adaptive-table.py
// (Bjontegaard gains against JPEG with optimised tables, against the encoding time).
// Later rounds search domains -6 .. 6 offset steps away on each axis: 13 x 13 offsets
// cost 40 % less time than 17 x 17 for 0.05 dB; 9 x 9 lose 0.05 dB for 8 % less time.
constexpr int WindowRadius = 6;
// The first round only learns the models and where the cut lies: offsets -1 .. 1, and
// blocks of fewer than 8 pixels their mean alone (0.03 dB better than 5 x 5 offsets on
// every block, in half the time).
constexpr int FirstRadius = 1;
constexpr std::uint64_t FirstMinArea = 8;
// Later rounds search the first cut's leaves, one cut below them and two above (none
// below: 0.46 dB less; one above: 0.01 dB less for 5 % less time).
constexpr int NearBelow = 1, NearAbove = 2;
// The rounds: a first search of every node with fresh models; its codes priced again
// with the models its cut leaves, whose cut then says where the nodes worth a full search
// lie and which lambdas matter (the first cut's lambda, with models far from the
// picture's, is far off: a factor 30 at 1 bit per pixel); the full search of those
// nodes; their codes priced again with the models their cut leaves (0.1 dB).
enum class TRound { First, Reprice, Near };
constexpr TRound Plan[] = {TRound::First, TRound::Reprice, TRound::Near, TRound::Reprice};
constexpr int Rounds = static_cast<int>(std::size(Plan));
// Later rounds keep codes for lambdas within this factor of the one the first found:
// 2 takes 5 to 10 % less time than 4 for at most 0.005 dB less on every picture (1.5
// loses up to 0.016 dB).
constexpr double LambdaSpread = 2.0;
// The first round keeps codes for lambdas from 0.3 to 3000 (every code of 0.25 to 1 bit
// per pixel lies well inside).
constexpr double FirstLambdaLow = 0.3, FirstLambdaHigh = 3000.0;
// The header's fixed fields: cuts leave parts up to 2:1 (rectangles gain 0.5 dB over
// squares alone), contrasts -1.25 .. 1.25 in quarters (0.08 dB over eighths up to 1),
// offsets in steps of half the side (0.05 dB over quarters).
constexpr std::uint8_t AspectLog = 1, ScaleSteps = 5, ScaleShift = 2, DomainShift = 1;
// The isometries searched (bit t: isometry t): the identity alone. All eight gain
// 0.03 dB on average (0.6 dB on the astronaut at 1 bit per pixel, -0.2 dB on the camera
// at 0.25: each one taken spreads the model's odds) for half as much time again, the four
// without a transpose 0.01 dB; the format keeps them, and the coder makes an isometry
// that never changes almost free.
constexpr unsigned SearchedIsometries = 0x01;
// Edge filter strengths tried on the final code (0.1 dB on average).
constexpr int MaxFilter = 6;

constexpr double LambdaPrecision = 1.0 + 1e-3;
// The estimate of a file's bytes is within a percent or so of the file: its lambda need
// not be closer than that.
constexpr double EstimatePrecision = 1.0 + 1e-2;
constexpr double EstimateTolerance = 3e-3; // of log bytes: a file within 0.3 % under the aim
constexpr double FileTolerance = 1e-3;     // the file kept: within 0.1 % under the target size
// Where the first round's search for lambda starts: codes of 0.25 to 1 bit per pixel lie
// within a factor of 16 of it.
constexpr double FirstGuess = 30.0;
constexpr double LambdaCeiling = 1e12;
// How the measures change with lambda, about: log bytes falls by a half and PSNR by 2 dB
// per factor e of lambda.
constexpr double BytesSlope = 0.5, PsnrSlope = 2.0;
constexpr double LambdaFloor = 1e-4;

// A code on a node's hull: its bits (1/256 bit) and its squared error, the mean aside.
struct THullPoint {
    float dist = 0.0F;
    std::uint16_t rate = 0; // clamped to 256 bits, far beyond any code worth keeping
    std::int8_t scale = 0;
    std::uint8_t isometry = 0;
    std::uint16_t domainX = 0, domainY = 0;
};

// Where the searches keep their nodes' points: one pool per worker, in blocks that never
// move, so that no search takes the process's one heap lock per node.
class alignas(CacheLine) TPointPool {
public:
    std::span<THullPoint> keep(std::span<const THullPoint> points) {
        if (points.empty()) return {};
        if (m_Blocks.empty() || m_Used + points.size() > m_Blocks.back().size()) {
            m_Blocks.emplace_back(std::max(points.size(), BlockPoints));
            m_Used = 0;
        }
        THullPoint* at = m_Blocks.back().data() + m_Used;
        std::copy(points.begin(), points.end(), at);
        m_Used += points.size();
        return {at, points.size()};
    }

private:
    static constexpr std::size_t BlockPoints = std::size_t{1} << 16;
    std::vector<std::vector<THullPoint>> m_Blocks;
    std::size_t m_Used = 0;
};

struct TRectNode {
    std::uint16_t x = 0, y = 0, w = 0, h = 0;
    std::int32_t v1 = -1, v2 = -1, h1 = -1, h2 = -1; // parts of the vertical and the horizontal cut
    double mean = 0.0;                               // of the block's pixels
    // What a cut reads, for the round's rates (cutTables): the error and bits of the node as
    // a leaf without its code, the bits of its two cuts (infinite where not allowed), its
    // hull points in TCutTables. Bits are sums of 1/256 bits, whole in a float. Here and
    // not in a table of their own: a 512 x 512 picture has 175 000 nodes, and memory
    // touched the first time costs more than the cut's own reading.
    double leafDist = 0.0;
    float leafBits = 0.0F, cutBitsV = 0.0F, cutBitsH = 0.0F;
    std::uint32_t hullStart = 0;
    std::uint16_t hullCount = 0;
    std::uint16_t candidateCount = 0;
    std::uint8_t cls = 0;
    THullPoint* candidateData = nullptr;

    // The best code of every quarter bit the search met that no cheaper code beats, rates
    // rising, errors falling (later rounds price them again): the hull is among them.
    [[nodiscard]] std::span<THullPoint> candidates() const { return {candidateData, candidateCount}; }
    void setCandidates(std::span<THullPoint> points) {
        candidateData = points.data();
        candidateCount = static_cast<std::uint16_t>(points.size()); // at most one per bin
    }

    // The mean code nearest the mean, and the squared error it leaves.
    [[nodiscard]] int meanCode(const TFciAdaptiveHeader& hd) const {
        return std::clamp(static_cast<int>(std::lround(mean / hd.meanSteps[cls])), 0, hd.maxMeanCode(cls));
    }
    [[nodiscard]] double meanDist(const TFciAdaptiveHeader& hd) const {
        const double d = mean - hd.meanGray(cls, meanCode(hd));
        return static_cast<double>(w) * h * d * d;
    }
};

// Bits of each field as the models price them, in 1/256 bit.
struct TRates {
    std::array<std::array<std::uint32_t, 2>, SizeClasses> split{};             // [class][0 leaf, 1 cut]
    std::array<std::array<std::uint32_t, 2>, SizeClasses> direction{};         // [class][0 horizontal, 1 vertical]
    std::array<std::uint32_t, SizeClasses> mean{};                             // a typical mean residual
    std::array<std::vector<std::uint32_t>, SizeClasses> scale;                 // [class][k + steps]
    std::array<std::array<std::uint32_t, 8>, SizeClasses> isometry{};          // square leaves
    std::array<std::array<std::uint32_t, 8>, SizeClasses> isometryRect{};      // the others
    std::array<std::array<std::vector<std::uint32_t>, SizeClasses>, 2> offset; // [axis][class][o + radius]
};

TRates ratesOf(const TAdaptiveContexts& models, const TFciAdaptiveHeader& header,
               const std::array<double, SizeClasses>& meanBits) {
    TRates r;
    TAdaptiveContexts m = models; // the estimator reads, never changes, but takes references
    for (int c = 0; c < SizeClasses; ++c) {
        const auto s = static_cast<std::size_t>(c);
        for (int bit = 0; bit < 2; ++bit) {
            r.split[s][static_cast<std::size_t>(bit)] = bitCost(m.split[s][1], bit);
            r.direction[s][static_cast<std::size_t>(bit)] = bitCost(m.direction[s], bit);
        }
        r.mean[s] = static_cast<std::uint32_t>(meanBits[s] * 256.0);
        const int steps = header.scaleSteps;
        r.scale[s].resize(static_cast<std::size_t>(2 * steps + 1));
        for (int k = -steps; k <= steps; ++k) {
            TSyntaxCost cost;
            codeScale(cost, m, c, 0, steps, k);
            r.scale[s][static_cast<std::size_t>(k + steps)] = static_cast<std::uint32_t>(cost.cost());
        }
        for (std::uint8_t t = 0; t < 8; ++t) {
            TSyntaxCost square, rect;
            codeIsometry(square, m, c, true, t);
            codeIsometry(rect, m, c, false, t);
            r.isometry[s][t] = static_cast<std::uint32_t>(square.cost());
            r.isometryRect[s][t] = static_cast<std::uint32_t>(rect.cost());
        }
        for (std::size_t axis = 0; axis < 2; ++axis) {
            r.offset[axis][s].resize(static_cast<std::size_t>(2 * WindowRadius + 1));
            for (int o = -WindowRadius; o <= WindowRadius; ++o) {
                TSyntaxCost cost;
                codeSigned(cost, m.offset[axis][s], o);
                r.offset[axis][s][static_cast<std::size_t>(o + WindowRadius)] = static_cast<std::uint32_t>(cost.cost());
            }
        }
    }
    return r;
}

// The picture's 2 x 2 sums in four planes by the parity of their top-left pixel, with
// their integral images: domain sums of any block in four reads.
struct TDomainPlanes {
    struct TPlane {
        std::size_t cols = 0, rows = 0;
        std::vector<std::int16_t> s4;  // [u * rows + v]
        std::vector<std::int64_t> sum; // (cols + 1) x (rows + 1), [u * (rows + 1) + v]
        std::vector<std::int64_t> sumSq;
        [[nodiscard]] std::int64_t rect(const std::vector<std::int64_t>& t, std::size_t u, std::size_t v, std::size_t w,
                                        std::size_t h) const {
            const std::size_t r = rows + 1;
            return t[(u + w) * r + v + h] - t[u * r + v + h] - t[(u + w) * r + v] + t[u * r + v];
        }
        // A domain's sum in quarter units and the energy of its zero-mean part in pixels,
        // over w x h samples from (u, v); n = w h. The screen's tables and its exact search
        // must agree on both to the bit, so they are formed here only.
        struct TStats {
            double sd4, dd;
        };
        [[nodiscard]] TStats stats(std::size_t u, std::size_t v, std::size_t w, std::size_t h, double n) const {
            const double sd4 = static_cast<double>(rect(sum, u, v, w, h));
            const double sdd16 = static_cast<double>(rect(sumSq, u, v, w, h));
            return {sd4, (sdd16 - sd4 * sd4 / n) / 16.0};
        }
    };
    std::array<TPlane, 4> planes; // index 2 * (x parity) + y parity

    // For the correlation kernel: each plane's samples two rows at a time (rows r and
    // r + 1 of a column in one int32, r's in the low half) with the rows taken every m-th:
    // decimated[k][plane] holds, for m = 2^k, phase f < m, column u and index i, the pair of
    // rows m i + f and m i + f + 1 at ((f * cols + u) * stride(k, plane) + i); rows past
    // the plane read 0, and every column has Lanes pairs of zeros more. Both row parities
    // of a column parity share the stride (that of the even rows, never fewer), so one
    // kernel call reads candidates of both.
    std::vector<std::array<std::vector<std::int32_t>, 4>> decimated;
    [[nodiscard]] std::size_t stride(std::size_t k, std::size_t plane) const {
        return decimatedRows(k, plane & ~std::size_t{1}) + TAdaptiveKernels::Lanes;
    }
    // The pairs of rows of a column of decimation k that hold samples of the plane.
    [[nodiscard]] std::size_t decimatedRows(std::size_t k, std::size_t plane) const {
        return (planes[plane].rows + (std::size_t{1} << k) - 1) / (std::size_t{1} << k);
    }

    void buildDecimated(std::size_t levels) {
        decimated.resize(levels);
        for (std::size_t k = 0; k < levels; ++k)
            for (std::size_t pl = 0; pl < 4; ++pl) {
                const TPlane& plane = planes[pl];
                const std::size_t m = std::size_t{1} << k, st = stride(k, pl);
                std::vector<std::int32_t>& out = decimated[k][pl];
                out.assign(m * plane.cols * st, 0);
                const auto at = [&](std::size_t u, std::size_t r) -> std::uint32_t {
                    return r < plane.rows ? static_cast<std::uint16_t>(plane.s4[u * plane.rows + r]) : 0u;
                };
                for (std::size_t f = 0; f < m; ++f)
                    for (std::size_t u = 0; u < plane.cols; ++u)
                        for (std::size_t i = 0; m * i + f < plane.rows; ++i)
                            out[(f * plane.cols + u) * st + i] =
                                static_cast<std::int32_t>(at(u, m * i + f) | at(u, m * i + f + 1) << 16);
            }
    }

    explicit TDomainPlanes(const TPixels& p) {
        const std::size_t width = p.outer(), height = p.inner();
        for (std::size_t px = 0; px < 2; ++px)
            for (std::size_t py = 0; py < 2; ++py) {
                TPlane& pl = planes[2 * px + py];
                pl.cols = width > px ? (width - px) / 2 : 0;
                pl.rows = height > py ? (height - py) / 2 : 0;
                pl.s4.assign(pl.cols * pl.rows, 0);
                pl.sum.assign((pl.cols + 1) * (pl.rows + 1), 0);
                pl.sumSq.assign((pl.cols + 1) * (pl.rows + 1), 0);
                const std::size_t r = pl.rows + 1;
                for (std::size_t u = 0; u < pl.cols; ++u) {
                    const std::uint8_t* c0 = p[px + 2 * u] + py;
                    const std::uint8_t* c1 = p[px + 2 * u + 1] + py;
                    std::int64_t colSum = 0, colSq = 0;
                    for (std::size_t v = 0; v < pl.rows; ++v) {
                        const int s = c0[2 * v] + c0[2 * v + 1] + c1[2 * v] + c1[2 * v + 1];
                        pl.s4[u * pl.rows + v] = static_cast<std::int16_t>(s);
                        colSum += s;
                        colSq += s * s;
                        pl.sum[(u + 1) * r + v + 1] = pl.sum[u * r + v + 1] + colSum;
                        pl.sumSq[(u + 1) * r + v + 1] = pl.sumSq[u * r + v + 1] + colSq;
                    }
                }
            }
    }
};

// The memory of the planes of a picture of width x height: per sample its 2 x 2 sum and
// two integral entries, and the pairs of `decimations` decimations with their padding.
std::uint64_t planesMemory(std::uint64_t width, std::uint64_t height, std::size_t decimations) {
    std::uint64_t total = 0;
    for (std::uint64_t px = 0; px < 2; ++px)
        for (std::uint64_t py = 0; py < 2; ++py) {
            const std::uint64_t cols = width > px ? (width - px) / 2 : 0, rows = height > py ? (height - py) / 2 : 0;
            total = memorySum(total, memoryProduct(memoryProduct(cols + 1, rows + 1),
                                                   sizeof(std::int16_t) + 2 * sizeof(std::int64_t)));
            const std::uint64_t evenRows = height / 2; // the stride's rows, those of either parity
            for (std::size_t k = 0; k < decimations; ++k) {
                const std::uint64_t m = std::uint64_t{1} << k;
                const std::uint64_t stride = (evenRows + m - 1) / m + TAdaptiveKernels::Lanes;
                total = memorySum(total, memoryProduct(memoryProduct(m * cols, stride), sizeof(std::int32_t)));
            }
        }
    return total;
}

// The domain statistics of one block shape at every position of the picture, for the
// domain of 2w x 2h pixels whose top-left pixel is (dx, dy): its zero-mean energy (pixel
// units), its inverse (0 for a flat domain) and its mean sample sum (quarter units).
// Nodes of one shape share the domains of their windows, so a shape with many nodes
// reads them here instead of summing each one again. A column's rows are kept by their
// phase modulo the step between the rows a window reads (`period`), so the candidates of
// one kernel call lie side by side.
struct TShapeStats {
    std::uint32_t w = 0, h = 0;
    std::size_t period = 1, phaseRows = 0, columnStride = 0;
    std::vector<double> energy, inverse, mean;

    [[nodiscard]] std::size_t at(std::size_t dx, std::size_t dy) const {
        return dx * columnStride + (dy % period) * phaseRows + dy / period;
    }

    void build(const TDomainPlanes& planes, std::uint32_t width, std::uint32_t height, std::uint32_t bw,
               std::uint32_t bh, std::size_t rowPeriod, TWorkerTeam& team) {
        w = bw;
        h = bh;
        const std::size_t cols = width - 2 * std::size_t{bw} + 1;
        const std::size_t rows = height - 2 * std::size_t{bh} + 1;
        period = rowPeriod;
        phaseRows = (rows + period - 1) / period;
        columnStride = period * phaseRows;
        // A kernel call's 8 lanes are read whole, those past the window too.
        energy.resize(cols * columnStride + 8);
        inverse.resize(cols * columnStride + 8);
        mean.resize(cols * columnStride + 8);
        const double n = static_cast<double>(bw) * bh;
        team.forEach(cols, [&](std::size_t dx, unsigned) {
            for (std::size_t dy = 0; dy < rows; ++dy) {
                const auto& plane = planes.planes[2 * (dx & 1) + (dy & 1)];
                const auto [sd4, dd] = plane.stats(dx >> 1, dy >> 1, bw, bh, n);
                const std::size_t i = at(dx, dy);
                energy[i] = dd;
                inverse[i] = dd > 0.0 ? 1.0 / dd : 0.0;
                mean[i] = sd4 / n;
            }
        });
    }
};

// The search of one node's codes; one per worker, reused. Its scratch shares no cache
// line with another worker's (TLineVector): on two cores the small nodes of the first
// round otherwise take as long as on one.
class alignas(CacheLine) TLeafSearch {
public:
    TLeafSearch(const TPixels& pixels, const TDomainPlanes& planes, const TRates& rates,
                const TFciAdaptiveHeader& header, TPointPool& pool)
        : m_Pixels(pixels),
          m_Planes(planes),
          m_Rates(rates),
          m_Header(header),
          m_Kernels(adaptiveKernels()),
          m_Pool(&pool) {
        // Per class the least bits of a code with a domain: its contrast, isometry and
        // offsets each at their cheapest.
        for (std::size_t c = 0; c < SizeClasses; ++c) {
            std::uint32_t scale = std::numeric_limits<std::uint32_t>::max();
            for (int k = -header.scaleSteps; k <= header.scaleSteps; ++k)
                if (k != 0) scale = std::min(scale, rates.scale[c][static_cast<std::size_t>(k + header.scaleSteps)]);
            std::uint32_t iso = std::numeric_limits<std::uint32_t>::max();
            for (std::size_t t = 0; t < 8; ++t) iso = std::min({iso, rates.isometry[c][t], rates.isometryRect[c][t]});
            const auto least = [](const std::vector<std::uint32_t>& v) {
                return *std::min_element(v.begin(), v.end());
            };
            m_LeastDomainRate[c] = scale + iso + least(rates.offset[0][c]) + least(rates.offset[1][c]);
        }
    }

    // The node's codes over a window of `radius` offsets; with `lambdas`, only those that
    // can be best for one of them are kept.
    void search(TRectNode& node, int radius, const std::vector<double>& lambdas, const TShapeStats* stats = nullptr) {
        const bool withDomains = radius >= 0;
        m_Stats = stats != nullptr && stats->w == node.w && stats->h == node.h ? stats : nullptr;
        const std::uint32_t x = node.x, y = node.y, w = node.w, h = node.h;
        const auto n = static_cast<double>(w) * h;
        std::int64_t sr = 0, srr = 0;
        for (std::uint32_t i = 0; i < w; ++i) {
            const std::uint8_t* c = m_Pixels[x + i] + y;
            for (std::uint32_t j = 0; j < h; ++j) {
                sr += c[j];
                srr += c[j] * c[j];
            }
        }
        node.mean = static_cast<double>(sr) / n;
        const double rr = static_cast<double>(srr) - static_cast<double>(sr) * static_cast<double>(sr) / n;
        const bool domain =
            hasDomain(w, h, static_cast<std::uint32_t>(m_Pixels.outer()), static_cast<std::uint32_t>(m_Pixels.inner()));
        const auto cls = static_cast<std::size_t>(node.cls);
        m_Cls = cls;
        const int steps = m_Header.scaleSteps;
        const std::uint32_t flatRate = domain ? m_Rates.scale[cls][static_cast<std::size_t>(steps)] : 0;
        resetBins();
        // Every slot filled (the last lambda repeated): the loops over them then have
        // one length the compiler widens.
        m_Screen.lambdas = lambdas.empty() ? 0 : TAdaptiveScreen::MaxLambdas;
        for (std::size_t i = 0; i < m_Screen.lambdas; ++i) {
            m_Screen.perUnit[i] = lambdas[std::min(i, lambdas.size() - 1)] / 256.0;
            m_Screen.best[i] = std::numeric_limits<double>::infinity();
        }
        add(flatRate, std::max(rr, 0.0), {});
        if (domain && withDomains && rr > 0.0 && domainMayWin(rr, flatRate))
            searchDomains(node, rr, static_cast<double>(sr), radius);
        makeHull(node);
    }

    // Whether a code with a domain can beat the flat code for one of the lambdas: only
    // where its least bits cost less than the flat code's error and bits (its own error
    // is at least 0). A smooth block skips the search whole.
    [[nodiscard]] bool domainMayWin(double rr, std::uint32_t flatRate) const {
        const TAdaptiveScreen& sc = m_Screen;
        if (sc.lambdas == 0) return true;
        const double least = static_cast<double>(m_LeastDomainRate[m_Cls]);
        for (std::size_t i = 0; i < sc.lambdas; ++i)
            if (sc.perUnit[i] * (least - static_cast<double>(flatRate)) < rr) return true;
        return false;
    }

    // The node's codes found so far, priced with this search's rates.
    void reprice(TRectNode& node) {
        const auto cls = static_cast<std::size_t>(node.cls);
        const bool square = node.w == node.h;
        const auto width = static_cast<std::uint32_t>(m_Pixels.outer());
        const auto height = static_cast<std::uint32_t>(m_Pixels.inner());
        const bool domain = hasDomain(node.w, node.h, width, height);
        const std::int64_t bx = domainBase(node.x, node.w, width), by = domainBase(node.y, node.h, height);
        const std::int64_t stepX = domainStep(node.w, m_Header), stepY = domainStep(node.h, m_Header);
        m_Cls = cls;
        const int steps = m_Header.scaleSteps, radius = WindowRadius;
        resetBins();
        m_Screen.lambdas = 0;
        for (const THullPoint& p : node.candidates()) {
            std::uint32_t rate = domain ? m_Rates.scale[cls][static_cast<std::size_t>(p.scale + steps)] : 0;
            if (p.scale != 0) {
                const auto ox = static_cast<std::size_t>((p.domainX - bx) / stepX + radius);
                const auto oy = static_cast<std::size_t>((p.domainY - by) / stepY + radius);
                rate += (square ? m_Rates.isometry : m_Rates.isometryRect)[cls][p.isometry] +
                        m_Rates.offset[0][cls][ox] + m_Rates.offset[1][cls][oy];
            }
            add(rate, p.dist, p);
        }
        makeHull(node, true);
    }

private:
    void searchDomains(const TRectNode& node, double rr, double sr, int radius) {
        const std::uint32_t x = node.x, y = node.y, w = node.w, h = node.h;
        const auto width = static_cast<std::uint32_t>(m_Pixels.outer());
        const auto height = static_cast<std::uint32_t>(m_Pixels.inner());
        const bool square = w == h;
        const auto cls = static_cast<std::size_t>(node.cls);
        const double n = static_cast<double>(w) * h;
        // The range's pixels in the sample order of every isometry: layout t holds at
        // sample (i, j) the pixel that sample is written to.
        m_Layouts.assign(static_cast<std::size_t>(std::popcount(SearchedIsometries)) * w * h, 0);
        m_Isometries.clear();
        for (std::uint8_t t = 0; t < 8; ++t) {
            const TIsometryFlags f = FlagsOfIsometry[t];
            if ((f.transpose && !square) || (SearchedIsometries >> t & 1) == 0) continue;
            const std::size_t base = m_Isometries.size() * w * h;
            m_Isometries.push_back(t);
            const std::uint32_t nu = f.transpose ? h : w, nv = f.transpose ? w : h;
            if (!f.transpose && !f.flipX && !f.flipY) {
                // The range as it lies: its columns copied whole.
                for (std::uint32_t i = 0; i < nu; ++i) {
                    const std::uint8_t* c = m_Pixels[x + i] + y;
                    std::int16_t* l = m_Layouts.data() + base + std::size_t{i} * nv;
                    for (std::uint32_t j = 0; j < nv; ++j) l[j] = c[j];
                }
            } else {
                for (std::uint32_t i = 0; i < nu; ++i)
                    for (std::uint32_t j = 0; j < nv; ++j) {
                        const std::uint32_t a = f.transpose ? j : i, b = f.transpose ? i : j;
                        const std::uint32_t px = f.flipX ? w - 1 - a : a, py = f.flipY ? h - 1 - b : b;
                        m_Layouts[base + i * nv + j] = m_Pixels[x + px][y + py];
                    }
            }
            m_IsoRate[t] = (square ? m_Rates.isometry : m_Rates.isometryRect)[cls][t];
        }
        m_MinIsoRate = std::numeric_limits<std::uint32_t>::max();
        for (const std::uint8_t t : m_Isometries) m_MinIsoRate = std::min(m_MinIsoRate, m_IsoRate[t]);
        const std::int64_t bx = domainBase(x, w, width), by = domainBase(y, h, height);
        const std::int64_t stepX = domainStep(w, m_Header), stepY = domainStep(h, m_Header);
        const std::int64_t lastX = std::int64_t{width} - 2 * std::int64_t{w};
        const std::int64_t lastY = std::int64_t{height} - 2 * std::int64_t{h};
        std::uint32_t minScaleRate = std::numeric_limits<std::uint32_t>::max();
        for (int k = -m_Header.scaleSteps; k <= m_Header.scaleSteps; ++k)
            if (k != 0)
                minScaleRate =
                    std::min(minScaleRate, m_Rates.scale[cls][static_cast<std::size_t>(k + m_Header.scaleSteps)]);
        m_ScaleUnit = 1.0 / static_cast<double>(1 << m_Header.scaleShift);
        m_MinScaleRate = minScaleRate;
        m_Cls = cls;
        m_Rr = rr;
        m_Screen.rr = rr;
        m_Sr = sr;
        m_N = n;
        const std::size_t nu = w, nv = h;
        const std::size_t k =
            stepY == 1 ? 0 : static_cast<std::size_t>(std::countr_zero(static_cast<std::uint64_t>(stepY / 2)));
        const bool fast = n <= 4096.0 && (stepY == 1 || (stepY % 2 == 0 &&
                                                         std::has_single_bit(static_cast<std::uint64_t>(stepY / 2)) &&
                                                         k < m_Planes.decimated.size()));
        if (!fast) {
            searchScalar(node, radius, bx, by, stepX, stepY, lastX, lastY);
            return;
        }
        // The pairs of every layout, rows two by two (an odd height padded with a 0).
        const std::size_t pairs = (nv + 1) / 2, isos = m_Isometries.size();
        m_LayoutPairs.assign(isos * nu * pairs, 0);
        const std::size_t wholePairs = nv / 2;
        for (std::size_t t = 0; t < isos; ++t)
            for (std::size_t i = 0; i < nu; ++i) {
                const std::int16_t* l = m_Layouts.data() + t * w * h + i * nv;
                std::int32_t* to = m_LayoutPairs.data() + (t * nu + i) * pairs;
                for (std::size_t p = 0; p < wholePairs; ++p)
                    to[p] = static_cast<std::int32_t>(
                        static_cast<std::uint16_t>(l[2 * p]) |
                        static_cast<std::uint32_t>(static_cast<std::uint16_t>(l[2 * p + 1])) << 16);
                if (wholePairs < pairs)
                    to[wholePairs] = static_cast<std::int32_t>(static_cast<std::uint16_t>(l[nv - 1]));
            }
        // The candidates of a column of the window in groups of up to 8 that the kernel reads
        // as consecutive pairs of one plane: every step in one plane (steps of whole samples),
        // or steps of one pixel split by their rows' parity.
        const std::int64_t oyLo = std::max<std::int64_t>(-radius, ceilDiv(-by, stepY));
        const std::int64_t oyHi = std::min<std::int64_t>(radius, (lastY - by) / stepY);
        if (oyLo > oyHi) return;
        const std::size_t m = std::size_t{1} << k;
        m_Groups.clear();
        m_GroupOffsets.clear();
        m_GroupRates.clear();
        const auto addGroups = [&](std::int64_t firstDy, std::int64_t lastDy, std::int64_t dyStep) {
            for (std::int64_t dy = firstDy; dy <= lastDy;) {
                TGroup g;
                g.parity = static_cast<std::size_t>(dy & 1);
                g.row = static_cast<std::size_t>(dy >> 1);
                g.firstDy = dy;
                g.dyStep = dyStep;
                g.count = static_cast<std::size_t>(std::min<std::int64_t>(8, (lastDy - dy) / dyStep + 1));
                // Where the kernel reads each pair of rows in the planes of either x parity,
                // and each lane's least bits beyond the column's.
                for (std::size_t px = 0; px < 2; ++px) {
                    const std::size_t plane = 2 * px + g.parity;
                    const std::size_t stride = m_Planes.stride(k, plane), cols = m_Planes.planes[plane].cols;
                    g.stride[px] = static_cast<std::ptrdiff_t>(stride);
                    g.rowPairs[px] = m_Planes.decimatedRows(k, plane);
                    g.offsets[px] = m_GroupOffsets.size();
                    m_GroupOffsets.resize(g.offsets[px] + pairs);
                    std::ptrdiff_t* offsets = m_GroupOffsets.data() + g.offsets[px];
                    for (std::size_t p = 0; p < pairs; ++p) {
                        const std::size_t r = g.row + 2 * p;
                        offsets[p] = static_cast<std::ptrdiff_t>((r & (m - 1)) * cols * stride + (r >> k));
                    }
                }
                g.rates = m_GroupRates.size();
                if (m_Stats != nullptr) g.statsAt = m_Stats->at(0, static_cast<std::size_t>(dy));
                g.leastRate = std::numeric_limits<double>::infinity();
                // Every lane's offset is a whole number of steps from the first's (steps of
                // one pixel go two by two, the others one by one).
                const std::uint32_t* offsetRates =
                    m_Rates.offset[1][cls].data() + static_cast<std::size_t>((dy - by) / stepY + radius);
                const std::size_t laneSteps = static_cast<std::size_t>(dyStep / stepY);
                const std::size_t at = m_GroupRates.size();
                m_GroupRates.resize(at + 8);
                double* rates = m_GroupRates.data() + at;
                for (std::size_t lane = 0; lane < 8; ++lane) {
                    const double rate = lane < g.count ? static_cast<double>(offsetRates[lane * laneSteps]) : 0.0;
                    rates[lane] = rate;
                    if (lane < g.count) g.leastRate = std::min(g.leastRate, rate);
                }
                dy += dyStep * static_cast<std::int64_t>(g.count);
                m_Groups.push_back(g);
            }
        };
        const std::int64_t dyLo = by + oyLo * stepY, dyHi = by + oyHi * stepY;
        if (stepY == 1) {
            addGroups(dyLo, dyHi, 2);
            addGroups(dyLo + 1, dyHi, 2);
        } else {
            addGroups(dyLo, dyHi, stepY);
        }
        m_Radius = radius;
        m_By = by;
        m_StepY = stepY;
        m_Nu = nu;
        m_Nv = nv;
        m_LeastRate = static_cast<double>(m_MinScaleRate + m_MinIsoRate);
        // Blocks whose sides are powers of two compute every sum and mean exactly, and the
        // screen's least error (rr - x^2 / dd, at least 0) then within a few roundings:
        // a group whose cheapest code cannot win even at that error is skipped unread.
        m_Skips = std::has_single_bit(w) && std::has_single_bit(h) && m_Screen.lambdas != 0;
        m_SkipMargin = -1e-6 * (rr + 1.0);
        const TAdaptiveKernels& kernels = m_Kernels;
        alignas(64) std::array<std::int32_t, TAdaptiveKernels::MaxIsometries * TAdaptiveKernels::Lanes> dots{};
        const std::int64_t oxLow = std::max<std::int64_t>(-radius, ceilDiv(-bx, stepX));
        const std::int64_t oxHigh = std::min<std::int64_t>(radius, (lastX - bx) / stepX);
        for (std::int64_t ox = oxLow; ox <= oxHigh; ++ox) {
            const std::int64_t dx = bx + ox * stepX;
            const auto px = static_cast<std::size_t>(dx & 1);
            const auto u0 = static_cast<std::size_t>(dx >> 1);
            const std::uint32_t rx = m_Rates.offset[0][cls][static_cast<std::size_t>(ox + radius)];
            const double columnRate = static_cast<double>(rx) + m_LeastRate;
            for (std::size_t g0 = 0; g0 < m_Groups.size(); g0 += 2) {
                const TGroup* lo0 = &m_Groups[g0];
                const TGroup* hi = g0 + 1 < m_Groups.size() ? &m_Groups[g0 + 1] : nullptr;
                // Each half's ceiling: the threshold of its cheapest lane.
                double ceilingLo = ceilingAt(columnRate + lo0->leastRate);
                const double ceilingHi =
                    hi == nullptr ? -std::numeric_limits<double>::infinity() : ceilingAt(columnRate + hi->leastRate);
                if (m_Skips) {
                    const bool loOut = ceilingLo <= m_SkipMargin;
                    const bool hiOut = hi == nullptr || ceilingHi <= m_SkipMargin;
                    if (loOut && hiOut) continue;
                    // One half out: the other alone, in the low lanes.
                    if (loOut)
                        lo0 = hi, hi = nullptr, ceilingLo = ceilingHi;
                    else if (hiOut)
                        hi = nullptr;
                }
                m_Screen.ceiling = ceilingLo;
                const TGroup& lo = *lo0;
                const std::ptrdiff_t* offLo = m_GroupOffsets.data() + lo.offsets[px];
                const std::int32_t* loData =
                    m_Planes.decimated[k][2 * px + lo.parity].data() + u0 * static_cast<std::size_t>(lo.stride[px]);
                if (hi == nullptr) {
                    kernels.correlate(m_LayoutPairs.data(), isos, nu, pairs, loData, loData, lo.stride[px], offLo,
                                      offLo, dots.data());
                    evaluate(lo, nullptr, dots.data(), dx, rx, px, u0);
                    continue;
                }
                const std::ptrdiff_t* offHi = m_GroupOffsets.data() + hi->offsets[px];
                const std::int32_t* hiData =
                    m_Planes.decimated[k][2 * px + hi->parity].data() + u0 * static_cast<std::size_t>(hi->stride[px]);
                // Halves whose planes hold unequal numbers of rows are screened one after
                // the other: the second against the thresholds the first's codes left
                // (one kernel call still correlates both).
                const bool inTurn = hi->rowPairs[px] != lo.rowPairs[px];
                m_Screen.ceiling = std::max(ceilingLo, ceilingHi);
                kernels.correlate(m_LayoutPairs.data(), isos, nu, pairs, loData, hiData, lo.stride[px], offLo, offHi,
                                  dots.data());
                evaluate(lo, hi, dots.data(), dx, rx, px, u0, inTurn);
            }
        }
    }

    struct TGroup {
        std::size_t parity = 0, row = 0, count = 0;
        std::int64_t firstDy = 0, dyStep = 0;
        std::array<std::ptrdiff_t, 2> stride{}; // of its plane, by the x parity
        std::array<std::size_t, 2> rowPairs{};  // its plane's pairs of rows per column, by the x parity
        std::array<std::size_t, 2> offsets{};   // its first pair's offset in m_GroupOffsets, by the x parity
        std::size_t rates = 0;                  // its 8 lanes' offset bits (y) in m_GroupRates
        std::size_t statsAt = 0;                // its first lane's statistics in column 0
        double leastRate = 0.0;                 // its lanes' least offset bits (y)
    };

    // The screen's threshold for a code of `rate` bits, the most error it may have and
    // still be the best for one of the lambdas (+infinity without lambdas). Lanes of more
    // bits have lower thresholds: it is the ceiling of a call whose cheapest lane it
    // prices, and no code of the call passes the screen when it is below the least error
    // the screen can compute (m_SkipMargin, just below 0).
    [[nodiscard]] double ceilingAt(double rate) const {
        const TAdaptiveScreen& sc = m_Screen;
        if (sc.lambdas == 0) return std::numeric_limits<double>::infinity();
        std::array<double, TAdaptiveScreen::MaxLambdas> v;
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = sc.best[i] - sc.perUnit[i] * rate;
        return mostOf(v);
    }

    // The largest of the values (none NaN), halving their number in steps the compiler
    // widens: a running maximum stays one lane at a time.
    [[nodiscard]] static double mostOf(std::array<double, TAdaptiveScreen::MaxLambdas>& v) {
        static_assert(std::has_single_bit(TAdaptiveScreen::MaxLambdas));
        for (std::size_t w = v.size() / 2; w > 0; w /= 2)
            for (std::size_t i = 0; i < w; ++i) v[i] = v[i + w] > v[i] ? v[i + w] : v[i];
        return v[0];
    }

    static std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

    // The screen's test of one lane against the thresholds of the lambdas' `best` costs:
    // its least error below the most error a code of `rate` bits may have, and a domain
    // not flat.
    [[nodiscard]] bool passesScreen(double dot, double centre, double inverse, double rate,
                                    const std::array<double, TAdaptiveScreen::MaxLambdas>& best) const {
        const TAdaptiveScreen& sc = m_Screen;
        const double x = (dot - centre) * 0.25;
        const double d = sc.rr - x * x * inverse;
        double threshold =
            sc.lambdas == 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < sc.lambdas; ++i) threshold = std::max(threshold, best[i] - sc.perUnit[i] * rate);
        return d < threshold && inverse > 0.0;
    }

    // One half of the screen's lanes (8 from `first`) for the candidates of group g in
    // column dx without a shape's statistics: their domains' statistics and least bits;
    // lanes past the group's candidates (or of no group) have none.
    void fillLanes(const TGroup* g, std::size_t first, std::uint32_t rx, std::size_t px, std::size_t u0) {
        TAdaptiveScreen& sc = m_Screen;
        double* inverse = sc.inverseEnergy + first;
        double* centre = sc.centre + first;
        double* rates = sc.rates + first;
        const std::size_t count = g == nullptr ? 0 : g->count;
        if (count == 0) {
            for (std::size_t l = 0; l < 8; ++l) inverse[l] = 0.0;
            return;
        }
        const double* laneRates = m_GroupRates.data() + g->rates;
        const double base = static_cast<double>(rx) + m_LeastRate;
        for (std::size_t l = 0; l < 8; ++l) rates[l] = base + laneRates[l];
        const auto& plane = m_Planes.planes[2 * px + g->parity];
        for (std::size_t l = 0; l < count; ++l) {
            const auto v0 = static_cast<std::size_t>((g->firstDy + static_cast<std::int64_t>(l) * g->dyStep) >> 1);
            const auto [sd4, dd] = plane.stats(u0, v0, m_Nu, m_Nv, m_N);
            m_Energy[first + l] = dd;
            inverse[l] = dd > 0.0 ? 1.0 / dd : 0.0;
            centre[l] = m_Sr * sd4 / m_N;
        }
        for (std::size_t l = count; l < 8; ++l) inverse[l] = 0.0;
    }

    // The codes of the candidates of one kernel call: group lo in lanes 0..7, hi (if not
    // null) in lanes 8..15. The screen passes the lanes whose best error can still win.
    // With `inTurn`, every code of lo comes first, and hi's candidates pass only where the
    // screen's test passes them again against the thresholds lo's codes left (the test
    // as the kernels compute it, operation for operation).
    void evaluate(const TGroup& lo, const TGroup* hi, const std::int32_t* dots, std::int64_t dx, std::uint32_t rx,
                  std::size_t px, std::size_t u0, bool inTurn = false) {
        const std::size_t isos = m_Isometries.size();
        const int steps = m_Header.scaleSteps;
        TAdaptiveScreen& sc = m_Screen;
        std::array<std::uint16_t, TAdaptiveKernels::MaxIsometries> masks{};
        // With a shape's statistics the screen reads the lanes' operands where they lie.
        std::array<std::size_t, 2> statsAt{};
        if (m_Stats != nullptr) {
            TAdaptiveRows rows;
            rows.sr = m_Sr;
            rows.base = static_cast<double>(rx) + m_LeastRate;
            for (std::size_t half = 0; half < 2; ++half) {
                const TGroup* g = half == 0 ? &lo : hi;
                const TGroup& at = g == nullptr ? lo : *g;
                statsAt[half] = static_cast<std::size_t>(dx) * m_Stats->columnStride + at.statsAt;
                rows.inverse[half] = m_Stats->inverse.data() + statsAt[half];
                rows.mean[half] = m_Stats->mean.data() + statsAt[half];
                rows.rates[half] = m_GroupRates.data() + at.rates;
                rows.count[half] = g == nullptr ? 0 : g->count;
            }
            m_Kernels.screenRows(dots, isos, sc, rows, masks.data());
        } else {
            fillLanes(&lo, 0, rx, px, u0);
            fillLanes(hi, 8, rx, px, u0);
            m_Kernels.screen(dots, isos, sc, masks.data());
        }
        const double laneBase = static_cast<double>(rx) + m_LeastRate;
        for (unsigned turn = 0; turn < (inTurn ? 2u : 1u); ++turn) {
            // hi's thresholds: those lo's codes left, before any of its own.
            std::array<double, TAdaptiveScreen::MaxLambdas> best;
            if (turn == 1) std::copy(std::begin(sc.best), std::end(sc.best), best.begin());
            for (std::size_t ti = 0; ti < isos; ++ti) {
                const std::uint8_t t = m_Isometries[ti];
                const unsigned halves = inTurn ? 0xFFu << (8 * turn) : 0xFFFFu;
                for (unsigned mask = masks[ti] & halves; mask != 0; mask &= mask - 1) {
                    const auto b = static_cast<std::size_t>(std::countr_zero(mask));
                    const TGroup& g = b < 8 ? lo : *hi;
                    const std::size_t lane = b % 8;
                    const std::int64_t dy = g.firstDy + static_cast<std::int64_t>(lane) * g.dyStep;
                    const double dd = m_Stats != nullptr ? m_Stats->energy[statsAt[b / 8] + lane] : m_Energy[b];
                    const double centre =
                        m_Stats != nullptr ? m_Sr * m_Stats->mean[statsAt[b / 8] + lane] : sc.centre[b];
                    const double dot = static_cast<double>(dots[ti * TAdaptiveKernels::Lanes + b]);
                    if (turn == 1) {
                        const double inverse =
                            m_Stats != nullptr ? m_Stats->inverse[statsAt[1] + lane] : sc.inverseEnergy[b];
                        const double rate = m_Stats != nullptr ? laneBase + m_GroupRates[g.rates + lane] : sc.rates[b];
                        if (!passesScreen(dot, centre, inverse, rate, best)) continue;
                    }
                    const double xr = (dot - centre) / 4.0;
                    const double sOpt = xr / dd;
                    const std::uint32_t base =
                        rx + static_cast<std::uint32_t>(m_GroupRates[g.rates + lane]) + m_IsoRate[t];
                    if (!mayWin(m_Rr - xr * sOpt, base + m_MinScaleRate)) continue;
                    const int k0 = static_cast<int>(std::floor(sOpt / m_ScaleUnit));
                    for (int k = k0; k <= k0 + 1; ++k) {
                        if (k == 0 || k < -steps || k > steps) continue;
                        const double s = k * m_ScaleUnit;
                        const double dist = m_Rr - 2.0 * s * xr + s * s * dd;
                        add(base + m_Rates.scale[m_Cls][static_cast<std::size_t>(k + steps)], dist,
                            {0.0, 0, static_cast<std::int8_t>(k), t, static_cast<std::uint16_t>(dx),
                             static_cast<std::uint16_t>(dy)});
                    }
                }
            }
        }
    }

    // Blocks the kernel does not take (steps of an odd number of pixels at the picture's
    // border, more than 4096 pixels): every candidate on its own.
    void searchScalar(const TRectNode& node, int radius, std::int64_t bx, std::int64_t by, std::int64_t stepX,
                      std::int64_t stepY, std::int64_t lastX, std::int64_t lastY) {
        const std::uint32_t w = node.w, h = node.h;
        const double n = m_N, sr = m_Sr, rr = m_Rr;
        const std::size_t cls = m_Cls;
        const int steps = m_Header.scaleSteps;
        const double scaleUnit = m_ScaleUnit;
        const std::uint32_t minScaleRate = m_MinScaleRate;
        for (int ox = -radius; ox <= radius; ++ox) {
            const std::int64_t dx = bx + ox * stepX;
            if (dx < 0 || dx > lastX) continue;
            const std::uint32_t rx = m_Rates.offset[0][cls][static_cast<std::size_t>(ox + radius)];
            for (int oy = -radius; oy <= radius; ++oy) {
                const std::int64_t dy = by + oy * stepY;
                if (dy < 0 || dy > lastY) continue;
                const std::uint32_t ry = m_Rates.offset[1][cls][static_cast<std::size_t>(oy + radius)];
                const auto& plane = m_Planes.planes[static_cast<std::size_t>(2 * (dx & 1) + (dy & 1))];
                const auto u0 = static_cast<std::size_t>(dx >> 1), v0 = static_cast<std::size_t>(dy >> 1);
                // Domain sums in quarter units (2 x 2 sums); its zero-mean part's energy in pixels.
                for (std::size_t ti = 0; ti < m_Isometries.size(); ++ti) {
                    const std::uint8_t t = m_Isometries[ti];
                    const bool tr = FlagsOfIsometry[t].transpose;
                    const std::size_t nu = tr ? h : w, nv = tr ? w : h;
                    const auto [sd4, dd] = plane.stats(u0, v0, nu, nv, n);
                    if (!(dd > 0.0)) continue;
                    const std::int16_t* lay = m_Layouts.data() + ti * w * h;
                    std::int64_t dot = 0;
                    for (std::size_t i = 0; i < nu; ++i) {
                        const std::int16_t* col = plane.s4.data() + (u0 + i) * plane.rows + v0;
                        const std::int16_t* l = lay + i * nv;
                        std::int32_t acc = 0;
                        for (std::size_t j = 0; j < nv; ++j) acc += col[j] * l[j];
                        dot += acc;
                    }
                    const double xr = (static_cast<double>(dot) - sr * sd4 / n) / 4.0; // <r~, d~>
                    const double sOpt = xr / dd;
                    const std::uint32_t base = rx + ry + m_IsoRate[t];
                    if (!mayWin(rr - xr * sOpt, base + minScaleRate)) continue;
                    const int k0 = static_cast<int>(std::floor(sOpt / scaleUnit));
                    for (int k = k0; k <= k0 + 1; ++k) {
                        if (k == 0 || k < -steps || k > steps) continue;
                        const double s = k * scaleUnit;
                        const double dist = rr - 2.0 * s * xr + s * s * dd;
                        add(base + m_Rates.scale[cls][static_cast<std::size_t>(k + steps)], dist,
                            {0.0, 0, static_cast<std::int8_t>(k), t, static_cast<std::uint16_t>(dx),
                             static_cast<std::uint16_t>(dy)});
                    }
                }
            }
        }
    }

    static constexpr std::size_t Bins = 256;
    static constexpr std::uint32_t BinShift = 6; // quarter bits

    void resetBins() {
        for (std::size_t b : m_Touched) m_Bins[b].dist = std::numeric_limits<float>::infinity();
        m_Touched.clear();
        if (m_Bins.empty()) {
            m_Bins.resize(Bins);
            for (auto& b : m_Bins) b.dist = std::numeric_limits<float>::infinity();
        }
    }
    // Whether a code of at least `rate` bits and at least `dist` error can still be the
    // best for one of the lambdas (always without lambdas).
    [[nodiscard]] bool mayWin(double dist, std::uint32_t rate) const {
        const TAdaptiveScreen& sc = m_Screen;
        if (sc.lambdas == 0) return true;
        // dist + perUnit x rate < best exactly where best - (dist + perUnit x rate) > 0
        // (both finite or best infinite; a difference of unequal doubles is never 0).
        const auto r = static_cast<double>(rate);
        std::array<double, TAdaptiveScreen::MaxLambdas> v;
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = sc.best[i] - (dist + sc.perUnit[i] * r);
        return mostOf(v) > 0.0;
    }
    void add(std::uint32_t rate, double dist, THullPoint p) {
        TAdaptiveScreen& sc = m_Screen;
        if (sc.lambdas != 0)
            for (std::size_t i = 0; i < TAdaptiveScreen::MaxLambdas; ++i)
                sc.best[i] = std::min(sc.best[i], dist + sc.perUnit[i] * rate);
        const std::size_t b = std::min<std::size_t>(rate >> BinShift, Bins - 1);
        THullPoint& slot = m_Bins[b];
        const auto kept = static_cast<float>(dist);
        if (!(kept < slot.dist)) return;
        if (slot.dist == std::numeric_limits<float>::infinity()) m_Touched.push_back(b);
        p.dist = kept;
        p.rate = static_cast<std::uint16_t>(std::min<std::uint32_t>(rate, 65535));
        slot = p;
    }
    // The binned points no cheaper one beats, rates rising and errors falling: into the
    // pool, or with `inPlace` over the node's own (pricing again never adds points).
    void makeHull(TRectNode& node, bool inPlace = false) {
        std::sort(m_Touched.begin(), m_Touched.end());
        m_Keep.clear();
        for (std::size_t b : m_Touched)
            if (m_Keep.empty() || m_Bins[b].dist < m_Keep.back().dist) m_Keep.push_back(m_Bins[b]);
        if (inPlace) {
            std::copy(m_Keep.begin(), m_Keep.end(), node.candidateData);
            node.setCandidates(node.candidates().first(m_Keep.size()));
            return;
        }
        node.setCandidates(m_Pool->keep(m_Keep));
    }

    const TPixels& m_Pixels;
    const TDomainPlanes& m_Planes;
    const TRates& m_Rates;
    const TFciAdaptiveHeader& m_Header;
    const TAdaptiveKernels& m_Kernels;
    std::array<std::uint32_t, SizeClasses> m_LeastDomainRate{};
    TLineVector<std::int16_t> m_Layouts;
    TLineVector<std::int32_t> m_LayoutPairs;
    TLineVector<TGroup> m_Groups;
    TAdaptiveScreen m_Screen;
    const TShapeStats* m_Stats = nullptr;
    double m_ScaleUnit = 0.0, m_Rr = 0.0, m_Sr = 0.0, m_N = 0.0;
    std::uint32_t m_MinScaleRate = 0, m_MinIsoRate = 0;
    std::size_t m_Cls = 0;
    TLineVector<std::uint8_t> m_Isometries;
    std::array<std::uint32_t, 8> m_IsoRate{};
    TLineVector<THullPoint> m_Bins;
    TLineVector<std::size_t> m_Touched;
    TLineVector<THullPoint> m_Keep;
    TPointPool* m_Pool;
    TLineVector<std::ptrdiff_t> m_GroupOffsets;
    TLineVector<double> m_GroupRates;
    std::array<double, TAdaptiveKernels::Lanes> m_Energy{}; // the lanes' domain energies without shape statistics
    int m_Radius = 0;
    std::int64_t m_By = 0, m_StepY = 1;
    std::size_t m_Nu = 0, m_Nv = 0;
    double m_LeastRate = 0.0; // the least bits of a contrast and an isometry
    bool m_Skips = false;     // whether groups that cannot win are skipped
    double m_SkipMargin = 0.0;
};

// Every block a cut can make, each once, numbered by area, smallest first (among equal
// areas top-level block by top-level block, each in the order of its depth-first walk,
// vertical cuts first): every part comes before the blocks it is cut from, and a walk
// over the cut's costs reads the nodes in storage order. A block is a pair of intervals,
// one of the top-level block's columns and one of its rows, each reached by halving (the
// first half the larger); a table over the pairs finds a block reached by two orders of
// cuts (quarters), one table per size of top-level block.
class TRectGraph {
public:
    TRectGraph(std::uint32_t width, std::uint32_t height, const TFciAdaptiveHeader& header) {
        const std::uint32_t top = 1u << header.topLevel;
        // The top-level blocks in raster order, by their size's index in `shapes`.
        std::vector<TTopShape> shapes;
        std::vector<std::size_t> topShape;
        for (std::uint32_t y = 0; y < height; y += top)
            for (std::uint32_t x = 0; x < width; x += top) {
                const std::uint32_t w = std::min(top, width - x), h = std::min(top, height - y);
                std::size_t k = 0;
                while (k < shapes.size() && (shapes[k].w != w || shapes[k].h != h)) ++k;
                if (k == shapes.size()) shapes.push_back(walk(w, h, header));
                topShape.push_back(k);
                m_TopAt.emplace_back(x, y);
            }
        // Each area's first index: the areas of every top-level block's nodes, counted.
        std::map<std::uint64_t, std::size_t> perArea;
        for (const std::size_t k : topShape)
            for (const TLocal& n : shapes[k].nodes) ++perArea[std::uint64_t{n.w} * n.h];
        std::size_t total = 0;
        std::map<std::uint64_t, std::size_t> next;
        for (const auto& [area, count] : perArea) {
            next[area] = total;
            total += count;
        }
        nodes.resize(total);
        std::vector<std::int32_t> index;
        for (std::size_t t = 0; t < topShape.size(); ++t) {
            const TTopShape& shape = shapes[topShape[t]];
            index.resize(shape.nodes.size());
            for (std::size_t i = 0; i < shape.nodes.size(); ++i)
                index[i] = static_cast<std::int32_t>(next[std::uint64_t{shape.nodes[i].w} * shape.nodes[i].h]++);
            const auto [x0, y0] = m_TopAt[t];
            for (std::size_t i = 0; i < shape.nodes.size(); ++i) {
                const TLocal& l = shape.nodes[i];
                TRectNode& n = nodes[static_cast<std::size_t>(index[i])];
                n.x = static_cast<std::uint16_t>(x0 + l.x);
                n.y = static_cast<std::uint16_t>(y0 + l.y);
                n.w = static_cast<std::uint16_t>(l.w);
                n.h = static_cast<std::uint16_t>(l.h);
                n.cls = static_cast<std::uint8_t>(sizeClass(l.w, l.h));
                const auto part = [&](std::int32_t local) {
                    return local < 0 ? -1 : index[static_cast<std::size_t>(local)];
                };
                n.v1 = part(l.v1), n.v2 = part(l.v2), n.h1 = part(l.h1), n.h2 = part(l.h2);
            }
            m_Tops.push_back(index[0]);
            m_TopStarts.push_back(m_TopNodes.size());
            m_TopNodes.insert(m_TopNodes.end(), index.begin(), index.end());
            std::sort(m_TopNodes.begin() + static_cast<std::ptrdiff_t>(m_TopStarts.back()), m_TopNodes.end());
        }
        m_TopStarts.push_back(m_TopNodes.size());
    }
    std::vector<TRectNode> nodes;
    [[nodiscard]] const std::vector<std::int32_t>& tops() const { return m_Tops; }
    // Every top-level block's nodes in storage order (parts first): top t's are
    // topNodes()[topStarts()[t]] .. before topStarts()[t + 1]. No cut reaches beyond its
    // top-level block, so each one's cut is its own.
    [[nodiscard]] const std::vector<std::int32_t>& topNodes() const { return m_TopNodes; }
    [[nodiscard]] const std::vector<std::size_t>& topStarts() const { return m_TopStarts; }

private:
    // A node of one top-level block, at (x, y) inside it, its parts as indices of the walk.
    struct TLocal {
        std::uint32_t x = 0, y = 0, w = 0, h = 0;
        std::int32_t v1 = -1, v2 = -1, h1 = -1, h2 = -1;
    };
    struct TTopShape {
        std::uint32_t w = 0, h = 0;
        std::vector<TLocal> nodes; // in the order of the walk, the block itself first
    };
    // The intervals a side of `side` pixels halves into, down to those a cut may not halve:
    // interval i at pos[i], len[i] long, its halves first[i] and first[i] + 1 (0: none).
    struct TAxis {
        std::vector<std::uint32_t> pos, len, first;
        TAxis(std::uint32_t side, const TFciAdaptiveHeader& header) {
            pos.push_back(0), len.push_back(side), first.push_back(0);
            for (std::size_t i = 0; i < len.size(); ++i) {
                if (len[i] < (2u << header.minLevel)) continue;
                first[i] = static_cast<std::uint32_t>(len.size());
                const std::uint32_t f = firstPart(len[i]);
                pos.push_back(pos[i]), len.push_back(f), first.push_back(0);
                pos.push_back(pos[i] + f), len.push_back(len[i] - f), first.push_back(0);
            }
        }
    };
    static TTopShape walk(std::uint32_t w, std::uint32_t h, const TFciAdaptiveHeader& header) {
        TTopShape shape;
        shape.w = w, shape.h = h;
        const TAxis ax(w, header), ay(h, header);
        // The walk's index of the block of column interval i and row interval j, -1 before it.
        std::vector<std::int32_t> seen(ax.len.size() * ay.len.size(), -1);
        const auto visit = [&](const auto& self, std::size_t i, std::size_t j) -> std::int32_t {
            std::int32_t& at = seen[i * ay.len.size() + j];
            if (at >= 0) return at;
            const auto index = static_cast<std::int32_t>(shape.nodes.size());
            at = index;
            const std::uint32_t bw = ax.len[i], bh = ay.len[j];
            shape.nodes.push_back({ax.pos[i], ay.pos[j], bw, bh});
            if (canSplitVertically(bw, bh, header)) {
                const std::int32_t a = self(self, ax.first[i], j);
                const std::int32_t b = self(self, ax.first[i] + 1, j);
                shape.nodes[static_cast<std::size_t>(index)].v1 = a;
                shape.nodes[static_cast<std::size_t>(index)].v2 = b;
            }
            if (canSplitHorizontally(bw, bh, header)) {
                const std::int32_t a = self(self, i, ay.first[j]);
                const std::int32_t b = self(self, i, ay.first[j] + 1);
                shape.nodes[static_cast<std::size_t>(index)].h1 = a;
                shape.nodes[static_cast<std::size_t>(index)].h2 = b;
            }
            return index;
        };
        visit(visit, 0, 0);
        return shape;
    }
    std::vector<std::int32_t> m_Tops;
    std::vector<std::int32_t> m_TopNodes;
    std::vector<std::size_t> m_TopStarts;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_TopAt;
};

// What the tree costs at one lambda and how each node is coded there.
struct TCut {
    struct TValue {
        double cost = 0.0;
        double bits = 0.0; // of the node's subtree as the cut codes it, as the rates price them
    };
    std::vector<TValue> value;
    std::vector<std::int8_t> choice;  // -1 leaf, 0 horizontal cut, 1 vertical cut
    std::vector<std::uint16_t> point; // the leaf's hull point
};

// The hull points of every node, node i's at hull[nodes[i].hullStart] .. + hullCount - 1.
// A point's error (a float already) and bits (1/256 bit, at most 16 bits) are whole in
// a float.
struct TCutTables {
    struct TPoint {
        float dist = 0.0F, bits = 0.0F;
    };
    std::vector<TPoint> hull;
    std::vector<std::uint16_t> hullIndex; // each hull point's place among its node's candidates
};

// The cut's fields of every node and its hull, for `rates`, into `t`.
void cutTables(TRectGraph& graph, const TRates& rates, const TFciAdaptiveHeader& header, TWorkerTeam& team,
               TCutTables& t) {
    const std::size_t count = graph.nodes.size();
    // Each node's hull takes at most its candidates' room.
    std::uint32_t room = 0;
    for (std::size_t i = 0; i < count; ++i) {
        graph.nodes[i].hullStart = room;
        room += graph.nodes[i].candidateCount;
    }
    t.hull.resize(room);
    t.hullIndex.resize(room);
    const float none = std::numeric_limits<float>::infinity();
    constexpr std::size_t Chunk = 2048;
    team.forEach((count + Chunk - 1) / Chunk, [&](std::size_t c, unsigned) {
        for (std::size_t i = c * Chunk; i < std::min(count, (c + 1) * Chunk); ++i) {
            TRectNode& n = graph.nodes[i];
            const auto cls = static_cast<std::size_t>(n.cls);
            const bool canCut = n.v1 >= 0 || n.h1 >= 0, both = n.v1 >= 0 && n.h1 >= 0;
            const auto bits = [](std::uint32_t units) { return static_cast<float>(units / 256.0); };
            n.leafDist = n.meanDist(header);
            n.leafBits = bits(rates.mean[cls] + (canCut ? rates.split[cls][0] : 0));
            n.cutBitsV = n.v1 >= 0 ? bits(rates.split[cls][1] + (both ? rates.direction[cls][1] : 0)) : none;
            n.cutBitsH = n.h1 >= 0 ? bits(rates.split[cls][1] + (both ? rates.direction[cls][0] : 0)) : none;
            // The lower convex hull of the candidates (rates rising, errors falling): a
            // point on or above the line between its neighbours is never the best for any
            // lambda.
            const std::uint32_t first = n.hullStart;
            std::uint32_t end = first;
            for (std::size_t k = 0; k < n.candidateCount; ++k) {
                const THullPoint& p = n.candidateData[k];
                while (end >= first + 2) {
                    const double ra = t.hull[end - 2].bits, da = t.hull[end - 2].dist;
                    const double rc = t.hull[end - 1].bits, dc = t.hull[end - 1].dist;
                    const double cross = (rc - ra) * (p.dist - da) - (dc - da) * (p.rate / 256.0 - ra);
                    if (cross > 0.0) break;
                    --end;
                }
                t.hull[end].dist = p.dist;
                t.hull[end].bits = static_cast<float>(p.rate / 256.0);
                t.hullIndex[end] = static_cast<std::uint16_t>(k);
                ++end;
            }
            n.hullCount = static_cast<std::uint16_t>(end - first);
        }
    });
}

// The nodes a cut weighs, in storage order: at first every node; once the nodes worth a
// full search are known, those and every block above them, with their parts outside
// weighed as leaves alone (below them lie only codes of the first, coarse search).
struct TCutScope {
    // Top-level block by top-level block, each in storage order; a node weighed as a leaf
    // alone as ~node (below 0).
    std::vector<std::int32_t> nodes;
    std::vector<std::size_t> topStarts; // where each top-level block starts in `nodes`, and the end
};

TCutScope cutScope(const TRectGraph& graph, const std::vector<bool>* near) {
    TCutScope scope;
    const std::size_t count = graph.nodes.size();
    std::vector<bool> leafOnly(count, false);
    std::vector<bool> in(count, near == nullptr);
    if (near != nullptr) {
        // Parts come before the blocks they are cut from: a block with a part inside is
        // above a near node.
        for (std::size_t i = 0; i < count; ++i) {
            const TRectNode& n = graph.nodes[i];
            bool inside = (*near)[i];
            for (const std::int32_t c : {n.v1, n.v2, n.h1, n.h2})
                if (c >= 0 && in[static_cast<std::size_t>(c)]) inside = true;
            in[i] = inside;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (!in[i]) continue;
            const TRectNode& n = graph.nodes[i];
            for (const std::int32_t c : {n.v1, n.v2, n.h1, n.h2})
                if (c >= 0 && !in[static_cast<std::size_t>(c)]) leafOnly[static_cast<std::size_t>(c)] = true;
        }
    }
    const std::vector<std::size_t>& starts = graph.topStarts();
    const std::vector<std::int32_t>& all = graph.topNodes();
    for (std::size_t t = 0; t + 1 < starts.size(); ++t) {
        scope.topStarts.push_back(scope.nodes.size());
        for (std::size_t k = starts[t]; k < starts[t + 1]; ++k) {
            const auto i = static_cast<std::size_t>(all[k]);
            if (in[i])
                scope.nodes.push_back(all[k]);
            else if (leafOnly[i])
                scope.nodes.push_back(~all[k]);
        }
    }
    scope.topStarts.push_back(scope.nodes.size());
    return scope;
}

// The best cut of every node at `lambda`, top-level block by top-level block over the
// team, each one's parts before the blocks they are cut from.
void cutTree(const TRectGraph& graph, const TCutTables& t, const TCutScope& scope, double lambda, TWorkerTeam& team,
             TCut& cut) {
    const std::size_t count = graph.nodes.size();
    cut.value.resize(count);
    cut.choice.resize(count);
    cut.point.resize(count);
    TCut::TValue* value = cut.value.data();
    const auto one = [&](std::int32_t entry) {
        const bool canCut = entry >= 0;
        const auto i = static_cast<std::size_t>(canCut ? entry : ~entry);
        const TRectNode& n = graph.nodes[i];
        double best = std::numeric_limits<double>::infinity(), bits = 0.0;
        std::uint32_t point = 0;
        const TCutTables::TPoint* hull = t.hull.data() + n.hullStart;
        for (std::uint32_t k = 0; k < n.hullCount; ++k) {
            const double c = static_cast<double>(hull[k].dist) + lambda * static_cast<double>(hull[k].bits);
            if (c < best) best = c, point = k, bits = hull[k].bits;
        }
        double chosen = best + n.leafDist + lambda * static_cast<double>(n.leafBits);
        bits += static_cast<double>(n.leafBits);
        std::int8_t choice = -1;
        cut.point[i] = static_cast<std::uint16_t>(point);
        if (canCut && n.v1 >= 0) {
            const TCut::TValue &a = value[n.v1], &b = value[n.v2];
            const double c = a.cost + b.cost + lambda * static_cast<double>(n.cutBitsV);
            if (c < chosen) chosen = c, choice = 1, bits = a.bits + b.bits + static_cast<double>(n.cutBitsV);
        }
        if (canCut && n.h1 >= 0) {
            const TCut::TValue &a = value[n.h1], &b = value[n.h2];
            const double c = a.cost + b.cost + lambda * static_cast<double>(n.cutBitsH);
            if (c < chosen) chosen = c, choice = 0, bits = a.bits + b.bits + static_cast<double>(n.cutBitsH);
        }
        value[i] = {chosen, bits};
        cut.choice[i] = choice;
    };
    // Top-level blocks in runs over the team: each one's nodes, parts first.
    const std::vector<std::size_t>& starts = scope.topStarts;
    const std::size_t tops = starts.size() - 1;
    const std::size_t run = std::clamp<std::size_t>(tops / (4 * team.size()), 1, 16);
    team.forEach((tops + run - 1) / run, [&](std::size_t c, unsigned) {
        for (std::size_t k = starts[c * run]; k < starts[std::min(tops, (c + 1) * run)]; ++k) one(scope.nodes[k]);
    });
}

// The bytes the rates give a cut: the estimate of the coded stream.
double estimatedBytes(const TRectGraph& graph, const TCut& cut) {
    double bits = 0.0;
    for (const std::int32_t top : graph.tops()) bits += cut.value[static_cast<std::size_t>(top)].bits;
    return bits / 8.0;
}

// The nodes worth a full search after a first cut: its leaves, the `near` nodes above
// each leaf in the cut tree, and every node up to `near` cuts below it.
std::vector<bool> nearCut(const TRectGraph& graph, const TCut& cut, int near, int nearUp) {
    std::vector<bool> mark(graph.nodes.size(), false);
    std::vector<std::int32_t> below, next; // reused from leaf to leaf
    const auto markBelow = [&](std::int32_t start) {
        below.assign(1, start);
        for (int depth = 0; depth <= near && !below.empty(); ++depth) {
            next.clear();
            for (const std::int32_t i : below) {
                if (mark[static_cast<std::size_t>(i)] && depth > 0) continue;
                mark[static_cast<std::size_t>(i)] = true;
                const TRectNode& n = graph.nodes[static_cast<std::size_t>(i)];
                for (const std::int32_t c : {n.v1, n.v2, n.h1, n.h2})
                    if (c >= 0) next.push_back(c);
            }
            below.swap(next);
        }
    };
    struct TStep {
        std::int32_t node;
        int depth;
    };
    std::vector<std::int32_t> path;
    std::vector<TStep> stack;
    for (auto it = graph.tops().rbegin(); it != graph.tops().rend(); ++it) stack.push_back({*it, 0});
    while (!stack.empty()) {
        const TStep step = stack.back();
        stack.pop_back();
        path.resize(static_cast<std::size_t>(step.depth));
        const auto i = static_cast<std::size_t>(step.node);
        const TRectNode& n = graph.nodes[i];
        if (cut.choice[i] >= 0) {
            path.push_back(step.node);
            const bool v = cut.choice[i] == 1;
            stack.push_back({v ? n.v2 : n.h2, step.depth + 1});
            stack.push_back({v ? n.v1 : n.h1, step.depth + 1});
            continue;
        }
        markBelow(step.node);
        for (int up = 1; up <= nearUp && up <= static_cast<int>(path.size()); ++up)
            mark[static_cast<std::size_t>(path[path.size() - static_cast<std::size_t>(up)])] = true;
    }
    return mark;
}

// The code of one top-level block's cut tree in file order, appended to `out`.
void codeOfTop(const TRectGraph& graph, const TCutTables& tables, const TCut& cut, const TFciAdaptiveHeader& header,
               std::int32_t top, std::vector<std::int32_t>& stack, std::vector<TFciAdaptiveNode>& out) {
    stack.assign(1, top);
    while (!stack.empty()) {
        const auto i = static_cast<std::size_t>(stack.back());
        stack.pop_back();
        const TRectNode& n = graph.nodes[i];
        TFciAdaptiveNode c;
        c.x = n.x, c.y = n.y, c.w = n.w, c.h = n.h;
        if (cut.choice[i] >= 0) {
            c.leaf = false;
            c.vertical = cut.choice[i] == 1;
            out.push_back(c);
            stack.push_back(c.vertical ? n.v2 : n.h2);
            stack.push_back(c.vertical ? n.v1 : n.h1);
            continue;
        }
        const THullPoint& p = n.candidateData[tables.hullIndex[n.hullStart + cut.point[i]]];
        c.meanCode = static_cast<std::uint8_t>(n.meanCode(header));
        c.scale = p.scale;
        c.isometry = p.isometry;
        c.domainX = p.domainX;
        c.domainY = p.domainY;
        out.push_back(c);
    }
}

// Where codeOf keeps the parts it joins: one per top-level block, a stack per worker,
// each on lines of its own (neighbouring blocks are coded on different cores).
struct TCodeParts {
    std::vector<TWorkerSlot<std::vector<TFciAdaptiveNode>>> tops;
    std::vector<TWorkerSlot<std::vector<std::int32_t>>> stacks;
};

// The code of a cut tree in file order, into `out`: the top-level blocks' codes over the
// team, joined in their order.
void codeOf(const TRectGraph& graph, const TCutTables& tables, const TCut& cut, const TFciAdaptiveHeader& header,
            TWorkerTeam& team, TCodeParts& parts, std::vector<TFciAdaptiveNode>& out) {
    const std::vector<std::int32_t>& tops = graph.tops();
    parts.tops.resize(tops.size());
    parts.stacks.resize(team.size());
    team.forEach(tops.size(), [&](std::size_t t, unsigned worker) {
        parts.tops[t].value.clear();
        codeOfTop(graph, tables, cut, header, tops[t], parts.stacks[worker].value, parts.tops[t].value);
    });
    out.clear();
    for (const auto& part : parts.tops) out.insert(out.end(), part.value.begin(), part.value.end());
}

// The models as coding `nodes` leaves them, and the mean residual's average bits per class.
void learnModels(const TFciAdaptiveHeader& header, std::uint16_t width, std::uint16_t height,
                 const std::vector<TFciAdaptiveNode>& nodes, TAdaptiveContexts& models,
                 std::array<double, SizeClasses>& meanBits) {
    const TAdaptiveTally tally = tallyAdaptiveStream(header, width, height, nodes);
    models = tally.models;
    for (std::size_t s = 0; s < SizeClasses; ++s)
        if (tally.leaves[s] > 0)
            meanBits[s] = static_cast<double>(tally.bits[static_cast<std::size_t>(TAdaptiveField::Mean)][s]) / 256.0 /
                          static_cast<double>(tally.leaves[s]);
}

// The lambda where a measure that rises with lambda turns from below 0 to 0 or above
// (`excess`; `reached` says whether a value counts as turned): the smallest lambda where
// it has turned, or with `below` the largest where it has not. From `guess` (0: none) the
// first step goes where the measure's usual slope (`slope`, its rise per factor e of
// lambda) puts the turn, a little beyond, later steps where the slope met so far puts it,
// until the bracket holds the turn; inside it the secant of the measure over log lambda (the Illinois rule) narrows
// it, which takes a few steps where plain bisection takes a dozen. A measure that has just
// turned, by at most `tolerance`, ends the search at once. At the floor or the ceiling the
// search ends there.
template <typename Excess, typename Reached>
double searchLambda(double guess, const Excess& excess, const Reached& reached, bool below, double slope,
                    double precision, double tolerance) {
    double low = LambdaFloor, top = LambdaCeiling;
    double eLow = 0.0, eTop = 0.0;
    const auto closeEnough = [&](double e) { return reached(e) && std::fabs(e) <= tolerance; };
    if (guess > 0.0) {
        guess = std::clamp(guess, LambdaFloor, LambdaCeiling);
        const double e = excess(guess);
        if (closeEnough(e)) return guess;
        double step = std::clamp(1.25 * std::fabs(e) / slope, 2.0 * std::log(precision), std::log(16.0));
        // The next step from a point at `from` with measure `was` after one at `to` with `is`.
        const auto nextStep = [&](double from, double was, double to, double is) {
            const double met = (to > from ? is - was : was - is) / std::fabs(std::log(to / from));
            const double next = met > 0.0 ? 1.5 * std::fabs(is) / met : 2.0 * std::fabs(std::log(to / from));
            return std::clamp(next, 2.0 * std::log(precision), std::log(16.0));
        };
        if (reached(e)) {
            top = guess, eTop = e;
            while (top > LambdaFloor) {
                low = std::max(LambdaFloor, top * std::exp(-step));
                eLow = excess(low);
                if (!reached(eLow)) break;
                if (closeEnough(eLow)) return low;
                step = nextStep(top, eTop, low, eLow);
                top = low, eTop = eLow;
            }
        } else {
            low = guess, eLow = e;
            while (low < LambdaCeiling) {
                top = std::min(LambdaCeiling, low * std::exp(step));
                eTop = excess(top);
                if (closeEnough(eTop)) return top;
                if (reached(eTop)) break;
                step = nextStep(low, eLow, top, eTop);
                low = top, eLow = eTop;
            }
        }
    } else {
        eLow = excess(low);
        eTop = excess(top);
    }
    if (reached(eLow)) return low;
    if (!reached(eTop)) return top;
    int kept = 0; // which end stayed last: -1 low, 1 top
    while (top > low * precision) {
        const double a = std::log(low), b = std::log(top);
        double t = eTop > eLow ? a + (b - a) * (-eLow) / (eTop - eLow) : 0.5 * (a + b);
        // Never closer to an end than a tenth of the bracket: the measure is a staircase.
        t = std::clamp(t, a + 0.1 * (b - a), b - 0.1 * (b - a));
        const double mid = std::exp(t);
        const double e = excess(mid);
        // Close enough: a measure that has just turned, by less than the tolerance.
        if (reached(e) && std::fabs(e) <= tolerance) return mid;
        if (reached(e)) {
            top = mid;
            eTop = e;
            if (kept == 1) eLow *= 0.5;
            kept = 1;
        } else {
            low = mid;
            eLow = e;
            if (kept == -1) eTop *= 0.5;
            kept = -1;
        }
    }
    return below ? low : top;
}

// The code of `nodes` in a compressor: its blocks in file order, its header and levels.
void adoptAdaptiveNodes(TFractalCompression& into, const TFciAdaptiveHeader& header,
                        const std::vector<TFciAdaptiveNode>& nodes) {
    into.m_RangePool.clear();
    into.m_RangePool.m_Blocks.reserve(nodes.size());
    for (const TFciAdaptiveNode& n : nodes) into.m_RangePool.m_Blocks.push_back(adaptiveRangeBlock(n));
    into.m_RangePool.m_Width = into.m_Width;
    into.m_RangePool.m_Height = into.m_Height;
    into.m_Adaptive = header;
    into.m_Adaptive.nodes = static_cast<std::uint32_t>(nodes.size());
    into.m_QuadMin = header.minLevel;
    into.m_QuadMax = header.topLevel;
    into.m_CompressionType = ctAdaptive;
}

// What the search holds per node of its graph (the node, its hash entry, its cut tables
// and cut, the candidates of three rounds, its share of the code) and per pixel (the
// statistics of a shape, the scratch code's picture), measured with some room: about
// 300 bytes a pixel with 2 x 2 blocks, a 512 x 512 picture in 80 MB.
constexpr std::uint64_t NodeMemory = 400, PixelMemory = 64;

} // namespace

void checkAdaptiveRDParams(const TAdaptiveRDParams& p) {
    if (p.quadMin > p.quadMax)
        throw EParameterError("--quad-min " + std::to_string(p.quadMin) + " is above --quad-max " +
                              std::to_string(p.quadMax) + ": the smallest level cannot exceed the largest");
    if (p.quadMax > TFciAdaptiveHeader::MaxLevel)
        throw EParameterError("--quad-max " + std::to_string(p.quadMax) + " is outside the range 0.." +
                              std::to_string(TFciAdaptiveHeader::MaxLevel));
    checkRDTarget(p.target, p.lambda, p.targetBytes, p.targetPsnr);
}

TQuadTreeRDResult TFractalCompression::encodeAdaptiveRD(const TAdaptiveRDParams& params) {
    checkAdaptiveRDParams(params);
    beginEncoding("encodeAdaptiveRD");
    TQuadTreeRDResult result;
    if (!isImageLoaded()) return result;
    m_StopRequested.store(false);

    TFciAdaptiveHeader header;
    header.topLevel = params.quadMax;
    header.minLevel = params.quadMin;
    header.aspectLog = AspectLog;
    header.scaleSteps = ScaleSteps;
    header.scaleShift = ScaleShift;
    header.domainShift = DomainShift;
    // A mean step s costs a block of n pixels about n s^2 / 12 of error and saves log2 s
    // bits: s^2 = 6 lambda / (n ln 2) balances them (4 times coarser for 2 x 2 blocks
    // than for 4 x 4). Before lambda is known, steps that suit medium sizes.
    const auto setMeanSteps = [&](double l) {
        for (std::size_t c = 0; c < TFciAdaptiveHeader::Classes; ++c) {
            const double area = std::ldexp(2.0, 2 * static_cast<int>(c));
            const double step = std::sqrt(6.0 * l / (area * std::log(2.0)));
            header.meanSteps[c] = static_cast<std::uint8_t>(
                std::clamp(static_cast<int>(std::lround(step)), 1, TFciAdaptiveHeader::MaxMeanStep));
        }
    };
    header.meanSteps = {4, 4, 4, 2, 1, 1, 1, 1};

    const std::uint64_t maxNodes = adaptiveMaxNodes(header, m_Width, m_Height);
    // Rows of the domain offsets are steps of 2^k samples, k below this.
    const std::size_t decimations =
        static_cast<std::size_t>(std::bit_width(std::max(1u, (1u << header.topLevel >> header.domainShift) / 2)));
    checkMemory(memorySum(planesMemory(m_Width, m_Height, decimations),
                          memorySum(memoryProduct(memoryProduct(maxNodes, 2), NodeMemory),
                                    memoryProduct(memoryProduct(m_Width, m_Height), PixelMemory))),
                "encoding the picture of " + std::to_string(m_Width) + " x " + std::to_string(m_Height) +
                    " pixels with Adaptive RD (--quad-min " + std::to_string(params.quadMin) + ")");

    setStatus(StatusSearching);
    TDomainPlanes planes(m_Pixels);
    planes.buildDecimated(decimations);
    TRectGraph graph(m_Width, m_Height, header);
    TWorkerTeam team(resolveEncoderThreads(m_EncoderThreads));
    const auto bytesOf = [&](const TFciAdaptiveHeader& hd, const std::vector<TFciAdaptiveNode>& nodes) {
        TFciWriter out(ctAdaptive, m_Width, m_Height);
        TFciAdaptiveHeader h = hd;
        h.nodes = static_cast<std::uint32_t>(nodes.size());
        putAdaptiveHeader(out.body(), h);
        writeAdaptiveStream(out.body(), h, m_Width, m_Height, nodes);
        return static_cast<std::int64_t>(out.finish("cannot measure the Adaptive RD code").size());
    };
    // A scratch code for measuring decoded quality: the compressor's own code changes
    // only once the target is known to be met.
    TFractalCompression trial;
    trial.m_Width = m_Width;
    trial.m_Height = m_Height;
    // The PSNR of a code decoded as the comparison page decodes it, with the best of the
    // edge filter's strengths, which goes into `hd`.
    const auto measure = [&](const std::vector<TFciAdaptiveNode>& nodes, TFciAdaptiveHeader& hd) {
        hd.filter = 0;
        adoptAdaptiveNodes(trial, hd, nodes);
        TPixels decoded;
        trial.decode(decoded, RDDecodeIterations, 1.0);
        double best = rdPsnr(m_Pixels, decoded);
        std::vector<double> filtered(MaxFilter, 0.0);
        team.forEach(filtered.size(), [&](std::size_t f, unsigned) {
            TPixels d = decoded.copy();
            trial.filterAdaptive(d, 1.0, static_cast<int>(f) + 1);
            filtered[f] = rdPsnr(m_Pixels, d);
        });
        for (std::size_t f = 0; f < filtered.size(); ++f)
            if (filtered[f] > best) best = filtered[f], hd.filter = static_cast<std::uint8_t>(f + 1);
        return best;
    };

    // The nodes by shape, each shape's nodes in node order.
    struct TShapeGroup {
        std::uint32_t w, h;
        std::vector<std::int32_t> nodes;
    };
    std::vector<TShapeGroup> shapes;
    {
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> index;
        for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
            const TRectNode& n = graph.nodes[i];
            const auto [it, fresh] =
                index.emplace(std::make_pair(std::uint32_t{n.w}, std::uint32_t{n.h}), shapes.size());
            if (fresh) shapes.push_back({n.w, n.h, {}});
            shapes[it->second].nodes.push_back(static_cast<std::int32_t>(i));
        }
    }

    TAdaptiveContexts models;
    std::array<double, SizeClasses> meanBits{};
    meanBits.fill(5.0);
    double lambda = params.lambda;
    // Measured file bytes = byteRatio x the rates' estimate + the headers' and zlib's.
    double byteRatio = 1.0;
    const double fixedBytes = static_cast<double>(FciHeaderSize + TFciAdaptiveHeader::Size + 11);
    std::vector<TFciAdaptiveNode> code;
    TFciAdaptiveHeader codeHeader = header; // the header `code` was cut with
    std::vector<bool> searched(graph.nodes.size(), true);
    TCutScope scope = cutScope(graph, nullptr);
    TShapeStats shapeStats;
    TCutTables tables;
    TCodeParts codeParts;
    std::vector<TPointPool> pools(team.size());
    std::vector<double> lambdas;
    for (int i = 0; i < 8; ++i) lambdas.push_back(FirstLambdaLow * std::pow(FirstLambdaHigh / FirstLambdaLow, i / 7.0));
    constexpr double progressPerRound = 0.9 / Rounds;
    for (int round = 0; round < Rounds && !m_StopRequested.load(); ++round) {
        const TRates rates = ratesOf(models, header, meanBits);
        std::vector<TLeafSearch> searches;
        for (unsigned t = 0; t < team.size(); ++t) searches.emplace_back(m_Pixels, planes, rates, header, pools[t]);
        const TRound kind = Plan[round];
        const int radius = kind == TRound::First ? FirstRadius : WindowRadius;
        const double window = 2.0 * radius + 1.0;
        const bool searching = kind != TRound::Reprice;
        // The round's nodes by shape: nodes far from the first cut keep their first
        // codes (priced again).
        std::vector<std::vector<std::int32_t>> work(shapes.size());
        std::size_t total = 0;
        for (std::size_t g = 0; g < shapes.size(); ++g) {
            for (const std::int32_t i : shapes[g].nodes)
                if (kind != TRound::Near || searched[static_cast<std::size_t>(i)]) work[g].push_back(i);
            total += work[g].size();
        }
        std::atomic<std::size_t> done{0};
        for (std::size_t g = 0; g < shapes.size(); ++g) {
            const TShapeGroup& group = shapes[g];
            const std::vector<std::int32_t>& nodes = work[g];
            // The shape's statistics pay where its windows read each domain more than once
            // (and the shape is searched at all).
            const bool meanAlone = kind == TRound::First && std::uint64_t{group.w} * group.h < FirstMinArea;
            const TShapeStats* stats = nullptr;
            if (searching && !meanAlone && hasDomain(group.w, group.h, m_Width, m_Height) &&
                static_cast<double>(nodes.size()) * window * window >
                    2.0 * (m_Width - 2.0 * group.w + 1) * (m_Height - 2.0 * group.h + 1)) {
                const std::uint32_t stepY = domainStep(group.h, header);
                shapeStats.build(planes, m_Width, m_Height, group.w, group.h, stepY == 1 ? 2 : stepY, team);
                stats = &shapeStats;
            }
            // Nodes in chunks: tens of thousands of small nodes would otherwise queue for
            // the team's counter one by one.
            const std::size_t chunk = std::clamp<std::size_t>(nodes.size() / (8 * team.size()), 1, 64);
            team.forEach((nodes.size() + chunk - 1) / chunk, [&](std::size_t c, unsigned worker) {
                const std::size_t first = c * chunk, end = std::min(nodes.size(), first + chunk);
                for (std::size_t k = first; k < end; ++k) {
                    TRectNode& node = graph.nodes[static_cast<std::size_t>(nodes[k])];
                    if (!searching) {
                        searches[worker].reprice(node);
                        continue;
                    }
                    // A stop leaves the nodes not yet searched with their mean alone.
                    searches[worker].search(node, m_StopRequested.load() || meanAlone ? -1 : radius, lambdas, stats);
                }
                const std::size_t now = done.fetch_add(end - first) + (end - first);
                if (worker == 0)
                    m_Progress.store(
                        progressPerRound *
                        (round + static_cast<double>(now) / static_cast<double>(std::max<std::size_t>(total, 1))));
            });
        }
        cutTables(graph, rates, header, team, tables);
        // The searches for lambda weigh one lambda more than once (a file measured where
        // the estimate ended, the round's cut where the search ended): the last cut, the
        // last code and its file's bytes are kept for their lambda.
        TCut scratch;
        double cutLambda = std::numeric_limits<double>::quiet_NaN();
        const auto cutAt = [&](double l) -> const TCut& {
            if (l == cutLambda) return scratch;
            cutTree(graph, tables, scope, l, team, scratch);
            cutLambda = l;
            return scratch;
        };
        std::vector<TFciAdaptiveNode> lastCode;
        double codeLambda = std::numeric_limits<double>::quiet_NaN();
        std::int64_t lastBytes = -1;
        const auto codeAt = [&](double l) -> const std::vector<TFciAdaptiveNode>& {
            if (l == codeLambda) return lastCode;
            codeOf(graph, tables, cutAt(l), header, team, codeParts, lastCode);
            codeLambda = l;
            lastBytes = -1;
            return lastCode;
        };
        const auto fileBytes = [&](double l) {
            codeAt(l);
            if (lastBytes < 0) lastBytes = bytesOf(header, lastCode);
            return lastBytes;
        };
        // Later rounds look near the lambda the round before found.
        const double guess = round == 0 ? FirstGuess : lambda;
        if (params.target == TRDTarget::Bytes) {
            // The smallest lambda whose file fits: larger lambdas give smaller files. The
            // rates' estimate of a cut's bytes, scaled by what the last file measured
            // against its estimate, leads the way at the cost of a cut alone; the last
            // round then measures files near it.
            const double target = std::log(static_cast<double>(params.targetBytes));
            const auto estimated = [&](double l) {
                return target - std::log(byteRatio * estimatedBytes(graph, cutAt(l)) + fixedBytes);
            };
            const auto measured = [&](double l) {
                const double bytes = static_cast<double>(fileBytes(l));
                const TCut& c = cutAt(l);
                byteRatio = (bytes - fixedBytes) / std::max(1.0, estimatedBytes(graph, c));
                return target - std::log(bytes);
            };
            const auto fits = [](double e) { return e >= 0.0; };
            // Rounds before the last steer the next search only: their files within 3 %
            // of the target. The last scales the estimate by the file at the guess (its
            // models price bits otherwise than the round before), then leads with the
            // estimate until it agrees with the file to 1 %, then measures files.
            const bool last = round + 1 == Rounds;
            if (round == 0) {
                lambda = searchLambda(guess, measured, fits, false, BytesSlope, EstimatePrecision, 0.03);
            } else if (!last) {
                lambda = guess;
                measured(lambda);
                lambda = searchLambda(lambda, estimated, fits, false, BytesSlope, EstimatePrecision, 0.02);
            } else {
                lambda = guess;
                measured(lambda);
                for (int pass = 0; pass < 4; ++pass) {
                    lambda =
                        searchLambda(lambda, estimated, fits, false, BytesSlope, EstimatePrecision, EstimateTolerance);
                    if (std::fabs(measured(lambda)) < 0.01) break;
                }
            }
            if (last) lambda = searchLambda(lambda, measured, fits, false, BytesSlope, LambdaPrecision, FileTolerance);
        } else if (params.target == TRDTarget::Psnr) {
            // The largest lambda whose decoded picture reaches the PSNR.
            lambda = searchLambda(
                guess,
                [&](double l) {
                    TFciAdaptiveHeader hd = header;
                    return params.targetPsnr - measure(codeAt(l), hd);
                },
                [](double e) { return e > 0.0; }, true, PsnrSlope,
                round + 1 == Rounds ? LambdaPrecision : EstimatePrecision, 0.0);
        }
        code = codeAt(lambda);
        const TCut& cut = cutAt(lambda);
        codeHeader = header;
        if (round + 1 == Rounds) break; // what the models learn now no round reads
        learnModels(header, m_Width, m_Height, code, models, meanBits);
        setMeanSteps(lambda);
        if (round + 1 < Rounds && Plan[round + 1] == TRound::Near) {
            searched = nearCut(graph, cut, NearBelow, NearAbove);
            scope = cutScope(graph, &searched);
            lambdas.clear();
            for (int i = 0; i < 8; ++i)
                lambdas.push_back(lambda / LambdaSpread * std::pow(LambdaSpread * LambdaSpread, i / 7.0));
        }
    }
    if (code.empty()) {
        // Stopped before the first search ended: every top-level block flat.
        for (const std::int32_t top : graph.tops()) {
            TRectNode& n = graph.nodes[static_cast<std::size_t>(top)];
            std::int64_t sum = 0;
            for (std::uint32_t i = 0; i < n.w; ++i)
                for (std::uint32_t j = 0; j < n.h; ++j) sum += m_Pixels[n.x + i][n.y + j];
            n.mean = static_cast<double>(sum) / (static_cast<double>(n.w) * n.h);
            TFciAdaptiveNode leaf;
            leaf.x = n.x, leaf.y = n.y, leaf.w = n.w, leaf.h = n.h;
            leaf.meanCode = static_cast<std::uint8_t>(n.meanCode(header));
            code.push_back(leaf);
        }
    }
    TFciAdaptiveHeader finalHeader = codeHeader;
    result.psnr = measure(code, finalHeader);
    const std::int64_t bytes = bytesOf(finalHeader, code);
    if (params.target == TRDTarget::Bytes && bytes > params.targetBytes && !m_StopRequested.load())
        throw ERangeError("target size " + std::to_string(params.targetBytes) +
                          " bytes is below the smallest file these levels give (" + std::to_string(bytes) + " bytes)");
    if (params.target == TRDTarget::Psnr && result.psnr < params.targetPsnr && !m_StopRequested.load())
        throw ERangeError("target PSNR " + formatGeneral(params.targetPsnr) +
                          " dB is above what the finest tree reaches (" + formatGeneral(result.psnr) + " dB)");
    adoptAdaptiveNodes(*this, finalHeader, code);
    m_Lattice = 0;
    m_DomainPool.clear();
    result.lambda = lambda;
    result.fileBytes = bytes;
    result.stopped = m_StopRequested.load();
    finishEncoding();
    return result;
}

} // namespace vortanex
