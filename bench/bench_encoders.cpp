// Encoder speed on the test photographs: the Quadtree encoder with the window's
// defaults against Random Simple with its defaults as the baseline, in the same run.
// Each benchmark first checks the round trip (encode, save, load, decode 8 passes)
// and reports its PSNR, file size and compression ratio beside the wall time and the
// megapixels per second of the encoding alone. The argument is the encoder's thread
// count: 1 is the sequential baseline, 0 every core (the code is the same for both).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

#include "compression/uFractalCompression.h"
#include "io/uBitmapIO.h"
#include "io/uFileAccess.h"
#include "metrics/uMetrics.h"

using namespace vortanex;

namespace {

using TEncode = std::function<void(TFractalCompression&)>;

struct TRoundTrip {
    double psnr = 0.0;
    std::int64_t bytes = 0;
};

// Encode once, save, load into a fresh compressor, decode with 8 iterations and
// measure against the original; the caller skips the timing when this fails.
TRoundTrip roundTrip(const std::string& picture, const TEncode& encode) {
    TFractalCompression encoder;
    encoder.loadBitmap(picture);
    encode(encoder);
    const std::string file =
        (std::filesystem::temp_directory_path() / ("vortanex-bench-" + std::to_string(::getpid()) + ".fci")).string();
    encoder.saveFCI(file);
    TFractalCompression decoder;
    decoder.loadFCI(file);
    TRoundTrip out;
    out.bytes = fileSize(file);
    std::filesystem::remove(file);

    TPixels decoded;
    if (!decoder.decode(decoded, 8, 1.0)) return out;
    const std::size_t w = encoder.m_Width, h = encoder.m_Height;
    TPixels shown(w, h);
    for (std::size_t x = 0; x < w; ++x)
        for (std::size_t y = 0; y < h; ++y) shown[x][y] = decoded[x][y];
    const double sumSquares = pixelPass(encoder.m_Pixels, shown).sumSquares;
    out.psnr = computePsnr(computeRmse(sumSquares, static_cast<std::int64_t>(w), static_cast<std::int64_t>(h)));
    return out;
}

void runEncoder(benchmark::State& state, const std::string& pictureName, double minimumPsnr, const TEncode& encode) {
    const std::string picture = std::string(VORTANEX_TEST_DATA) + "/" + pictureName;
    const auto threads = static_cast<unsigned>(state.range(0));
    const TRoundTrip check = roundTrip(picture, encode);
    if (check.psnr < minimumPsnr) {
        state.SkipWithError(("round trip reached only " + std::to_string(check.psnr) + " dB").c_str());
        return;
    }
    TFractalCompression c;
    c.loadBitmap(picture);
    c.setEncoderThreads(threads);
    for (auto _ : state) {
        encode(c);
        benchmark::DoNotOptimize(c.m_RangePool.m_Blocks.data());
    }
    const double pixels = double(c.m_Width) * double(c.m_Height);
    state.counters["MPix/s"] =
        benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["PSNR_dB"] = check.psnr;
    state.counters["bytes"] = double(check.bytes);
    state.counters["ratio"] = pixels / double(check.bytes);
    state.counters["blocks"] = double(c.m_RangePool.m_Blocks.size());
    state.counters["threads"] = double(threads == 0 ? std::thread::hardware_concurrency() : threads);
}

void QuadTreeDefaults(benchmark::State& state, const char* picture) {
    runEncoder(state, picture, 25.0, [](TFractalCompression& c) { c.encodeQuadTree(2, 7, 8, 256, 1); });
}

// Baseline: Random Simple with the window's defaults (range side 4, 1024 trials, lattice 1).
void RandomSimpleDefaults(benchmark::State& state, const char* picture) {
    runEncoder(state, picture, 15.0, [](TFractalCompression& c) { c.encodeRandomSimple(4, 1024, 1); });
}

// All Simple with the window's defaults (range side 4, lattice 1, error limit 8).
void AllSimpleDefaults(benchmark::State& state, const char* picture) {
    runEncoder(state, picture, 15.0, [](TFractalCompression& c) { c.encodeAllSimple(4, 1, 8); });
}

// No error limit: every range block is paired with every domain block (the matcher's
// and the screen's worst case).
void AllSimpleExhaustive(benchmark::State& state, const char* picture) {
    runEncoder(state, picture, 15.0, [](TFractalCompression& c) { c.encodeAllSimple(4, 1, -1); });
}

// Both limits negative: every block splits down to side 4 and every class list of
// its level is searched, the encoder's worst case.
void QuadTreeExhaustive(benchmark::State& state, const char* picture) {
    runEncoder(state, picture, 25.0, [](TFractalCompression& c) { c.encodeQuadTree(2, 6, -1, -1, 1); });
}

} // namespace

// Wall time, since the encoders run on several threads; 1 thread against all cores.
#define VORTANEX_ENCODER_BENCHMARK(fn, name, picture) \
    BENCHMARK_CAPTURE(fn, name, picture)              \
        ->Arg(1)                                      \
        ->Arg(0)                                      \
        ->ArgName("threads")                          \
        ->UseRealTime()                               \
        ->Unit(benchmark::kMillisecond)

VORTANEX_ENCODER_BENCHMARK(QuadTreeDefaults, ascent512, "ascent512.bmp");
VORTANEX_ENCODER_BENCHMARK(QuadTreeDefaults, camera256, "camera256.bmp");
VORTANEX_ENCODER_BENCHMARK(RandomSimpleDefaults, ascent512, "ascent512.bmp");
VORTANEX_ENCODER_BENCHMARK(AllSimpleDefaults, ascent512, "ascent512.bmp");
VORTANEX_ENCODER_BENCHMARK(AllSimpleExhaustive, ascent512, "ascent512.bmp");
VORTANEX_ENCODER_BENCHMARK(QuadTreeExhaustive, camera256, "camera256.bmp");
