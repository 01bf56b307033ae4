// The decoder and the comparison measures on the 512 x 512 photograph, in process, as
// scripts/bench.sh compares them against a base build: decoding a Quadtree code with 8
// iterations at zoom 1, and RMSE, PSNR and SSIM of the photograph against that decoding.
// Both check their result first and use only the public engine API, so the same source
// builds against older engines.
#include <benchmark/benchmark.h>

#include <string>

#include "compression/uFractalCompression.h"
#include "io/uBitmapIO.h"
#include "metrics/uMetrics.h"

using namespace vortanex;

namespace {

// The photograph, its Quadtree code (the window's defaults) and the code decoded with
// 8 iterations, cut to the picture's size.
struct TCoded {
    TFractalCompression code;
    TPixels decoded;
};

const TCoded& coded() {
    static const TCoded* c = [] {
        auto* out = new TCoded; // lives to the end of the program
        out->code.loadBitmap(std::string(VORTANEX_TEST_DATA) + "/ascent512.bmp");
        out->code.encodeQuadTree(2, 7, 8, 256, 1);
        out->code.decode(out->decoded, 8, 1.0);
        out->decoded.resize(out->code.m_Width, out->code.m_Height);
        return out;
    }();
    return *c;
}

double measure(const TPixels& a, const TPixels& b) {
    const double rmse = computeRmse(pixelPass(a, b).sumSquares, static_cast<std::int64_t>(a.outer()),
                                    static_cast<std::int64_t>(a.inner()));
    return computePsnr(rmse) + computeSSIM(a, b).value_or(0.0);
}

void BM_Decode(benchmark::State& state) {
    const TCoded& c = coded();
    const double psnr = computePsnr(computeRmse(pixelPass(c.code.m_Pixels, c.decoded).sumSquares, 512, 512));
    if (!(psnr > 25.0)) {
        state.SkipWithError("the decoded code measures below 25 dB");
        return;
    }
    for (auto _ : state) {
        TPixels pixels;
        c.code.decode(pixels, 8, 1.0);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["PSNR"] = psnr;
}

void BM_CompareMeasures(benchmark::State& state) {
    const TCoded& c = coded();
    const auto ssim = computeSSIM(c.code.m_Pixels, c.decoded);
    if (!ssim || !(*ssim > 0.5 && *ssim < 1.0)) {
        state.SkipWithError("the decoded code's SSIM is outside 0.5..1");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(measure(c.code.m_Pixels, c.decoded));
    state.counters["SSIM"] = *ssim;
}

} // namespace

BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareMeasures)->Unit(benchmark::kMillisecond);
