// Quadtree RD speed against its baseline, the Quadtree encoder with the window's
// defaults (QuadTreeDefaults in bench_encoders.cpp): run both in one process,
//   build/bench/vortanex_bench --benchmark_filter='QuadTree(Defaults|RD)/ascent512'
// The RD encoding aims at the size of the Quadtree's own file, as a user comparing
// the two would; its counters give the size reached and the target.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <string>

#include "compression/uFractalCompression.h"
#include "io/uBitmapIO.h"
#include "io/uFileAccess.h"

using namespace vortanex;

namespace {

void QuadTreeRDTargetBytes(benchmark::State& state, const char* pictureName) {
    TFractalCompression c;
    c.loadBitmap(std::string(VORTANEX_TEST_DATA) + "/" + pictureName);
    c.setEncoderThreads(static_cast<unsigned>(state.range(0)));
    c.encodeQuadTree(2, 7, 8, 256, 1);
    const std::string file =
        (std::filesystem::temp_directory_path() / ("vortanex-bench-rd-" + std::to_string(::getpid()) + ".fci"))
            .string();
    c.saveFCI(file);
    TQuadTreeRDParams params;
    params.target = TRDTarget::Bytes;
    params.targetBytes = fileSize(file);
    std::filesystem::remove(file);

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

} // namespace

BENCHMARK_CAPTURE(QuadTreeRDTargetBytes, ascent512, "ascent512.bmp")
    ->Arg(1)
    ->Arg(0)
    ->ArgName("threads")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
