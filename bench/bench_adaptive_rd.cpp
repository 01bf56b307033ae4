// Adaptive RD against Quadtree RD on the 512 x 512 photograph, in one process:
//   build/bench/vortanex_bench --benchmark_filter='(Adaptive|QuadTree)RD(Encode|Decode)'
// Encode: a --target-bytes encoding at 8, 16 and 32 KB on one thread, on two and on every
// core (their counters give the size reached); the speed targets compare both methods at
// one and at two threads. Decode: the code of that size decoded with 8
// iterations at zoom 1, as the comparison page decodes it (type 4 against type 3).
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "compression/uFractalCompression.h"

using namespace vortanex;

namespace {

enum class TMethod { QuadTreeRD, AdaptiveRD };

TQuadTreeRDResult encodeTo(TFractalCompression& c, TMethod method, std::int64_t targetBytes) {
    if (method == TMethod::QuadTreeRD) {
        TQuadTreeRDParams p;
        p.target = TRDTarget::Bytes;
        p.targetBytes = targetBytes;
        return c.encodeQuadTreeRD(p);
    }
    TAdaptiveRDParams p;
    p.target = TRDTarget::Bytes;
    p.targetBytes = targetBytes;
    return c.encodeAdaptiveRD(p);
}

void RDEncode(benchmark::State& state, TMethod method) {
    TFractalCompression c;
    c.loadBitmap(std::string(VORTANEX_TEST_DATA) + "/ascent512.bmp");
    c.setEncoderThreads(static_cast<unsigned>(state.range(0)));
    const std::int64_t target = state.range(1);
    TQuadTreeRDResult result;
    for (auto _ : state) {
        result = encodeTo(c, method, target);
        benchmark::DoNotOptimize(c.m_RangePool.m_Blocks.data());
    }
    if (result.fileBytes > target) state.SkipWithError("the file exceeds its target size");
    state.counters["bytes"] = double(result.fileBytes);
    state.counters["PSNR"] = result.psnr;
}

// One code per method and size, made once.
const TFractalCompression& codeOf(TMethod method, std::int64_t target) {
    static std::map<std::pair<TMethod, std::int64_t>, std::unique_ptr<TFractalCompression>> codes;
    auto& slot = codes[{method, target}];
    if (!slot) {
        slot = std::make_unique<TFractalCompression>();
        slot->loadBitmap(std::string(VORTANEX_TEST_DATA) + "/ascent512.bmp");
        encodeTo(*slot, method, target);
    }
    return *slot;
}

void RDDecode(benchmark::State& state, TMethod method) {
    const TFractalCompression& c = codeOf(method, state.range(0));
    for (auto _ : state) {
        TPixels pixels;
        c.decode(pixels, 8, 1.0);
        benchmark::DoNotOptimize(pixels.data());
    }
}

} // namespace

BENCHMARK_CAPTURE(RDEncode, QuadTreeRDEncode, TMethod::QuadTreeRD)
    ->ArgsProduct({{1, 2, 0}, {8192, 16384, 32768}})
    ->ArgNames({"threads", "bytes"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RDEncode, AdaptiveRDEncode, TMethod::AdaptiveRD)
    ->ArgsProduct({{1, 2, 0}, {8192, 16384, 32768}})
    ->ArgNames({"threads", "bytes"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RDDecode, QuadTreeRDDecode, TMethod::QuadTreeRD)
    ->Arg(8192)
    ->Arg(16384)
    ->Arg(32768)
    ->ArgName("bytes")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RDDecode, AdaptiveRDDecode, TMethod::AdaptiveRD)
    ->Arg(8192)
    ->Arg(16384)
    ->Arg(32768)
    ->ArgName("bytes")
    ->Unit(benchmark::kMillisecond);
