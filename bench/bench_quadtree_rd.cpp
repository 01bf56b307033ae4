// Quadtree RD speed. Run in one process:
//   build/bench/vortanex_bench --benchmark_filter='QuadTree(Defaults|RD)'
// QuadTreeRDTargetBytes aims at the size of the Quadtree's own file with the window's
// defaults (QuadTreeDefaults in bench_encoders.cpp), as a user comparing the two would;
// QuadTreeRDTarget aims at 8, 16 and 32 KB; both on one thread and on every core (the
// second also on two threads), their counters giving the size reached and the target. QuadTreeRDSearch times the search
// of the full tree alone under each choice of bounds (uQuadTreeRD.h: 0 the least-squares screen alone, 1 domain floors,
// 2 pairing floors, 3 both; the codes are the same), with what each dropped: the share of cross sums never formed
// ("unsummed"), of the pairings the screen kept that the pairing floors dropped ("unmatched") and the matcher calls per
// pairing.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <string>

#include "compression/uFractalCompression.h"
#include "io/uBitmapIO.h"
#include "io/uFileAccess.h"

using namespace vortanex;

namespace {

void encodeToTarget(benchmark::State& state, TFractalCompression& c, std::int64_t targetBytes) {
    c.setEncoderThreads(static_cast<unsigned>(state.range(0)));
    TQuadTreeRDParams params;
    params.target = TRDTarget::Bytes;
    params.targetBytes = targetBytes;
    TQuadTreeRDResult result;
    for (auto _ : state) {
        result = c.encodeQuadTreeRD(params);
        benchmark::DoNotOptimize(c.m_RangePool.m_Blocks.data());
    }
    if (result.fileBytes > params.targetBytes) state.SkipWithError("the file exceeds its target size");
    state.counters["bytes"] = double(result.fileBytes);
    state.counters["target"] = double(params.targetBytes);
    state.counters["lambda"] = result.lambda;
}

void QuadTreeRDTargetBytes(benchmark::State& state, const char* pictureName) {
    TFractalCompression c;
    c.loadBitmap(std::string(VORTANEX_TEST_DATA) + "/" + pictureName);
    c.setEncoderThreads(static_cast<unsigned>(state.range(0)));
    c.encodeQuadTree(2, 7, 8, 256, 1);
    const std::string file =
        (std::filesystem::temp_directory_path() / ("vortanex-bench-rd-" + std::to_string(::getpid()) + ".fci"))
            .string();
    c.saveFCI(file);
    const std::int64_t target = fileSize(file);
    std::filesystem::remove(file);
    encodeToTarget(state, c, target);
}

void QuadTreeRDTarget(benchmark::State& state, const char* pictureName) {
    TFractalCompression c;
    c.loadBitmap(std::string(VORTANEX_TEST_DATA) + "/" + pictureName);
    encodeToTarget(state, c, state.range(1));
}

void QuadTreeRDSearch(benchmark::State& state, const char* pictureName) {
    TFractalCompression c;
    c.loadBitmap(std::string(VORTANEX_TEST_DATA) + "/" + pictureName);
    TRDSearchStats stats;
    for (auto _ : state) {
        stats = {};
        TRDSearchControl control;
        control.threads = 1;
        control.bounds = static_cast<unsigned>(state.range(0));
        control.stats = &stats;
        const TRDTree tree = searchRDTree(c.m_Pixels, 2, 7, RDDefaultLattice, control);
        benchmark::DoNotOptimize(tree.nodes.data());
    }
    const auto share = [](std::uint64_t part, std::uint64_t whole) {
        return whole == 0 ? 0.0 : double(part) / double(whole);
    };
    state.counters["unsummed"] = 1.0 - share(stats.summed, stats.pairings);
    state.counters["screened"] = share(stats.screened, stats.pairings);
    state.counters["unmatched"] = 1.0 - share(stats.tested, stats.screened);
    state.counters["matched"] = share(stats.quantised, stats.pairings);
}

} // namespace

BENCHMARK_CAPTURE(QuadTreeRDTargetBytes, ascent512, "ascent512.bmp")
    ->Arg(1)
    ->Arg(0)
    ->ArgName("threads")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(QuadTreeRDTarget, ascent512, "ascent512.bmp")
    ->ArgsProduct({{1, 2, 0}, {8192, 16384, 32768}})
    ->ArgNames({"threads", "bytes"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(QuadTreeRDSearch, ascent512, "ascent512.bmp")
    ->DenseRange(RDNoBounds, RDAllBounds)
    ->ArgName("bounds")
    ->Unit(benchmark::kMillisecond);
