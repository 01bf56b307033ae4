#include "uTrace.h"

#include <algorithm>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "image/uErrors.h"
#include "image/uMemoryBudget.h"
#include "image/uNumeric.h"
#include "metrics/uMetrics.h"
#include "uCodeListing.h"

namespace vortanex {

namespace {

// How many measured copies may wait while the decoder goes on: no more than there are
// cores to measure them, and no more than 4 (a measure costs about one pass, so a few
// keep every core busy, and the copies a trace holds stay bounded on any machine).
std::size_t waitingCopies() { return std::clamp(std::thread::hardware_concurrency(), 2u, 5u) - 1; }

// The top-left width x height part of the decoder's matrix (one column and row larger).
TPixels visiblePart(const TPixels& p, std::size_t width, std::size_t height) {
    TPixels out(width, height);
    for (std::size_t x = 0; x < width; ++x) {
        const std::uint8_t* from = p[x];
        std::uint8_t* to = out[x];
        for (std::size_t y = 0; y < height; ++y) to[y] = from[y];
    }
    return out;
}

// Sum of squared differences of two equal-sized pictures. Every term is an integer and
// the total stays far below 2^53, so the order of summation cannot change the result:
// it equals the sum compare's pixel pass forms.
double sumSquares(const TPixels& a, const TPixels& b) {
    std::int64_t s = 0;
    const std::size_t n = a.outer() * a.inner();
    const std::uint8_t* pa = a.data();
    const std::uint8_t* pb = b.data();
    for (std::size_t k = 0; k < n; ++k) {
        const int d = int{pa[k]} - int{pb[k]};
        s += d * d;
    }
    return static_cast<double>(s);
}

} // namespace

std::optional<double> fastSSIM(const TPixels& picture1, const TPixels& picture2) {
    checkSameSize(picture1, picture2);
    const auto width = static_cast<std::int64_t>(picture1.outer());
    const auto height = static_cast<std::int64_t>(picture1.inner());
    if (width < SsimWindow || height < SsimWindow) return std::nullopt;

    // Column sums over the window's 8 rows for every x: a, b, a*a, b*b, a*b.
    struct TSums {
        std::int64_t a = 0, b = 0, aa = 0, bb = 0, ab = 0;
    };
    std::vector<TSums> columns(static_cast<std::size_t>(width));
    const auto addRow = [&](std::int64_t y, int sign) {
        for (std::int64_t x = 0; x < width; ++x) {
            const std::int64_t a = picture1[x][y];
            const std::int64_t b = picture2[x][y];
            TSums& c = columns[static_cast<std::size_t>(x)];
            c.a += sign * a;
            c.b += sign * b;
            c.aa += sign * a * a;
            c.bb += sign * b * b;
            c.ab += sign * a * b;
        }
    };
    for (std::int64_t y = 0; y < SsimWindow - 1; ++y) addRow(y, 1);

    double sum = 0.0;
    for (std::int64_t y0 = 0; y0 <= height - SsimWindow; ++y0) {
        addRow(y0 + SsimWindow - 1, 1);
        TSums w;
        for (std::int64_t x = 0; x < SsimWindow - 1; ++x) {
            const TSums& c = columns[static_cast<std::size_t>(x)];
            w.a += c.a, w.b += c.b, w.aa += c.aa, w.bb += c.bb, w.ab += c.ab;
        }
        for (std::int64_t x0 = 0; x0 <= width - SsimWindow; ++x0) {
            const TSums& in = columns[static_cast<std::size_t>(x0 + SsimWindow - 1)];
            w.a += in.a, w.b += in.b, w.aa += in.aa, w.bb += in.bb, w.ab += in.ab;
            // The direct computation's deviation sums, sum (a - mu)^2 and the like, are
            // exact (multiples of 1/4096 far below 2^41), and equal these exact quotients.
            const double mu1 = static_cast<double>(w.a) / 64.0;
            const double mu2 = static_cast<double>(w.b) / 64.0;
            const double q1 = static_cast<double>(64 * w.aa - w.a * w.a) / 64.0;
            const double q2 = static_cast<double>(64 * w.bb - w.b * w.b) / 64.0;
            const double q12 = static_cast<double>(64 * w.ab - w.a * w.b) / 64.0;
            const double sigma1Sq = q1 / SsimDivisor;
            const double sigma2Sq = q2 / SsimDivisor;
            const double sigma12 = q12 / SsimDivisor;
            sum = sum + ((2.0 * mu1 * mu2 + SsimC1) * (2.0 * sigma12 + SsimC2)) /
                            ((mu1 * mu1 + mu2 * mu2 + SsimC1) * (sigma1Sq + sigma2Sq + SsimC2));
            const TSums& out = columns[static_cast<std::size_t>(x0)];
            w.a -= out.a, w.b -= out.b, w.aa -= out.aa, w.bb -= out.bb, w.ab -= out.ab;
        }
        addRow(y0, -1);
    }
    const std::int64_t windows = (height - 7) * (width - 7);
    return sum / static_cast<double>(windows);
}

std::uint64_t traceMemory(std::size_t width, std::size_t height) {
    // Each waiting copy, the previous pass and the one being made; each measure's SSIM
    // keeps a row of column sums.
    const std::uint64_t copies = waitingCopies() + 2;
    return memorySum(memoryProduct(copies, memoryProduct(width, height)),
                     memoryProduct(waitingCopies(), memoryProduct(width, 40)));
}

TTraceResult traceDecode(const TFractalCompression& code, std::uint8_t iterations, double zoom, const TPixels* source,
                         const TTraceProgress& progress, const std::atomic<bool>* stop) {
    TTraceResult result;
    if (!(zoom > 0.0) || !std::isfinite(zoom))
        throw ERangeError("the decoding zoom " + formatGeneral(zoom) + " must be above 0");
    result.width = static_cast<std::size_t>(roundToInt64(code.m_RangePool.m_Width * zoom, "decoded picture width"));
    result.height = static_cast<std::size_t>(roundToInt64(code.m_RangePool.m_Height * zoom, "decoded picture height"));
    if (source && (source->outer() != result.width || source->inner() != result.height))
        throw ERangeError("the source picture is " + std::to_string(source->outer()) + " x " +
                          std::to_string(source->inner()) + " pixels, the decoded picture " +
                          std::to_string(result.width) + " x " + std::to_string(result.height));

    checkMemory(traceMemory(result.width, result.height),
                "the trace of a " + std::to_string(result.width) + " x " + std::to_string(result.height) + " picture");

    const auto total = static_cast<std::int32_t>(iterations) + 1;
    const auto width = static_cast<std::int64_t>(result.width);
    const auto height = static_cast<std::int64_t>(result.height);
    const std::int64_t pixels = width * height;
    // Each pass is measured on a copy while the decoder goes on with the next one; the
    // measures of a pass cost about as much as the pass itself. Results are taken in pass
    // order, and no more copies wait than there are cores to measure them.
    const auto measure = [source, width, height, pixels](std::int32_t pass, std::shared_ptr<const TPixels> current,
                                                         std::shared_ptr<const TPixels> previous) {
        TTracePass t;
        t.pass = pass;
        t.changeMse = pixels > 0 ? sumSquares(*current, *previous) / static_cast<double>(pixels) : 0.0;
        if (source && pixels > 0) {
            t.psnr = computePsnr(computeRmse(sumSquares(*source, *current), width, height));
            t.ssim = fastSSIM(*source, *current);
        }
        return t;
    };
    const std::size_t maxWaiting = waitingCopies();
    std::deque<std::future<TTracePass>> waiting;
    const auto collect = [&] {
        result.passes.push_back(waiting.front().get());
        waiting.pop_front();
        if (progress) progress(result.passes.back().pass, total);
    };
    auto previous = std::make_shared<const TPixels>(result.width, result.height); // the black start picture
    result.passes.reserve(static_cast<std::size_t>(total));
    const auto afterPass = [&](int pass, const TPixels& p) {
        auto current = std::make_shared<const TPixels>(visiblePart(p, result.width, result.height));
        waiting.push_back(std::async(std::launch::async, measure, pass + 1, current, previous));
        previous = std::move(current);
        while (waiting.size() > maxWaiting) collect();
        return !(stop && stop->load());
    };
    result.decoded = code.decode(result.pixels, iterations, zoom, afterPass);
    while (!waiting.empty()) collect();
    return result;
}

} // namespace vortanex
