// Study tools against what they are built on, in the same run:
// - a sweep of 8 quadtree settings and 8 JPEG qualities on a 512 x 512 picture against
//   the same 8 quadtree encodes alone (every core, one after the other);
// - a decode with the convergence trace (with and without a source) against a plain decode.
// Compare SweepQuadtreeAndJpeg / QuadtreeEncodesAlone and Trace* / Decode.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <string>

#include "analysis/uSweep.h"
#include "analysis/uTrace.h"
#include "compression/uFractalCompression.h"
#include "io/uBitmapIO.h"

using namespace vortanex;

namespace {

const std::string Picture = std::string(VORTANEX_TEST_DATA) + "/ascent512.bmp";
const std::vector<double> RmseValues = {2, 4, 8, 16, 32, 64, 128, 256};
const std::vector<int> Qualities = {5, 10, 20, 35, 50, 70, 85, 95};

void QuadtreeEncodesAlone(benchmark::State& state) {
    for (auto _ : state) {
        for (double rmse : RmseValues) {
            TFractalCompression c;
            c.loadBitmap(Picture);
            c.encodeQuadTree(2, 7, rmse, 256, 1);
            benchmark::DoNotOptimize(c.m_RangePool.codedCount());
        }
    }
}

void SweepQuadtreeAndJpeg(benchmark::State& state) {
    std::size_t rows = 0;
    for (auto _ : state) {
        TSweepSettings settings;
        settings.input = Picture;
        settings.vary = {"rmse", RmseValues};
        settings.jpegQualities = Qualities;
        rows = TSweep(settings).run().size();
    }
    if (rows != RmseValues.size() + Qualities.size()) state.SkipWithError("the sweep lost rows");
}

// One quadtree code of the picture, made once for the decode benchmarks.
const TFractalCompression& code() {
    static TFractalCompression* c = [] {
        auto* made = new TFractalCompression;
        made->loadBitmap(Picture);
        made->encodeQuadTree(2, 7, 8, 256, 1);
        return made;
    }();
    return *c;
}

void Decode(benchmark::State& state) {
    code(); // the encoding is no part of the timing
    for (auto _ : state) {
        TPixels p;
        code().decode(p, 8, 1.0);
        benchmark::DoNotOptimize(p.data());
    }
}

void TraceDecode(benchmark::State& state) {
    const TPixels source = readBitmapGray(Picture);
    const bool withSource = state.range(0) != 0;
    code();
    for (auto _ : state) {
        const TTraceResult t = traceDecode(code(), 8, 1.0, withSource ? &source : nullptr);
        benchmark::DoNotOptimize(t.passes.data());
    }
}

} // namespace

BENCHMARK(QuadtreeEncodesAlone)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(SweepQuadtreeAndJpeg)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(Decode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TraceDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
