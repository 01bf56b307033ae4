// The .fci coder's deflate against the system zlib's on the body of an All Simple code
// of the test photograph (the window's defaults), whose short repeated records make
// zlib's level 9 walk long hash chains. Both give the same stream.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "compression/uFractalCompression.h"
#include "compression/uZlibStream.h"

using namespace vortanex;

namespace {

const std::vector<std::uint8_t>& body() {
    static const std::vector<std::uint8_t> b = [] {
        TFractalCompression c;
        c.loadBitmap(std::string(VORTANEX_TEST_DATA) + "/ascent512.bmp");
        c.encodeAllSimple(4, 1, 8.0);
        const std::vector<std::uint8_t> file = c.fciBytes("bench");
        return inflateZlibBytes(file.data(), file.size(), "bench", [](const std::vector<std::uint8_t>&) { return true; });
    }();
    return b;
}

void BM_FciDeflate(benchmark::State& state) {
    const auto& data = body();
    for (auto _ : state) benchmark::DoNotOptimize(deflateZlib(data, "bench"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_FciDeflate)->Unit(benchmark::kMillisecond);

void BM_SystemZlibDeflate(benchmark::State& state) {
    const auto& data = body();
    std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(data.size())));
    for (auto _ : state) {
        z_stream s{};
        deflateInit2(&s, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
        s.next_in = const_cast<Bytef*>(data.data());
        s.avail_in = static_cast<uInt>(data.size());
        s.next_out = out.data();
        s.avail_out = static_cast<uInt>(out.size());
        deflate(&s, Z_FINISH);
        deflateEnd(&s);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_SystemZlibDeflate)->Unit(benchmark::kMillisecond);

} // namespace
