// Speed of the comparison measures and of the JPEG coder on the 512 x 512 photograph
// against its quality-90 JPEG. The pixel pass is the baseline of the SSIM (which reads
// 128 pixels per window position where the pass reads 2 per pixel); writing the BMP
// is the baseline of writing the JPEG. Each benchmark checks its result first.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "io/uBitmapIO.h"
#include "io/uFileAccess.h"
#include "io/uJpegIO.h"
#include "metrics/uMetrics.h"

using namespace vortanex;

namespace {

const std::string& originalFile() {
    static const std::string file = std::string(VORTANEX_TEST_DATA) + "/ascent512.bmp";
    return file;
}

std::string scratchFile(const char* extension) {
    // The process id keeps two bench runs apart, but within one process the same extension gives
    // the same path. The JPEG made in pair() and those of BM_WriteJpeg and BM_ReadJpeg share one
    // name, so each user writes the file before reading it.
    return (std::filesystem::temp_directory_path() /
            ("vortanex-bench-metrics-" + std::to_string(::getpid()) + extension))
        .string();
}

// The photograph and its quality-90 JPEG as read back.
struct TPair {
    TPixels original;
    TPixels reproduction;
};

const TPair& pair() {
    // Built on the first call and kept, so whichever benchmark runs first pays for the coding
    // before its timed loop starts, and later ones reuse the same two pictures.
    static const TPair p = [] {
        TPair out;
        out.original = readBitmapGray(originalFile());
        const std::string jpeg = scratchFile(".jpg");
        writeJpegGray(jpeg, out.original, 90);
        out.reproduction = readJpegGray(jpeg);
        std::filesystem::remove(jpeg);
        return out;
    }();
    return p;
}

void setPixelRate(benchmark::State& state, const TPixels& picture) {
    const double pixels = static_cast<double>(picture.outer() * picture.inner());
    // The counter holds the megapixels of one iteration; the library multiplies by the iterations
    // and divides by the time. For 512 x 512 that is 0.262 MP, so 1 ms per iteration shows about
    // 262 MP/s.
    state.counters["MP/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PixelPass(benchmark::State& state) {
    const TPair& p = pair();
    const double psnr = computePsnr(computeRmse(pixelPass(p.original, p.reproduction).sumSquares, 512, 512));
    // Written as a negated range so that a NaN is refused too, since every comparison with it is
    // false.
    if (!(psnr > 35.0 && psnr < 45.0)) {
        state.SkipWithError("the JPEG reproduction measures outside 35..45 dB");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(pixelPass(p.original, p.reproduction).sumSquares);
    setPixelRate(state, p.original);
    state.counters["PSNR"] = psnr;
}

void BM_MeanSSIM(benchmark::State& state) {
    const TPair& p = pair();
    const auto ssim = computeSSIM(p.original, p.reproduction);
    // The result may hold no value, so that is tested before it is dereferenced.
    if (!ssim || !(*ssim > 0.9 && *ssim < 1.0)) {
        state.SkipWithError("the JPEG reproduction's SSIM is outside 0.9..1");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(computeSSIM(p.original, p.reproduction));
    setPixelRate(state, p.original);
    state.counters["SSIM"] = *ssim;
}

void BM_WriteBitmap(benchmark::State& state) {
    const TPair& p = pair();
    const std::string file = scratchFile(".bmp");
    for (auto _ : state) writeBitmapGray(file, p.original);
    // The size has to be read before the file is removed; every iteration overwrote the same path,
    // so this is one picture's size.
    state.counters["bytes"] = static_cast<double>(fileSize(file));
    std::filesystem::remove(file);
    setPixelRate(state, p.original);
}

void BM_WriteJpeg(benchmark::State& state) {
    const TPair& p = pair();
    const auto quality = static_cast<int>(state.range(0));
    const std::string file = scratchFile(".jpg");
    for (auto _ : state) writeJpegGray(file, p.original, quality);
    state.counters["bytes"] = static_cast<double>(fileSize(file));
    // Measured against a 24-bit BMP of the picture, 512 * 512 * 3 + 54 = 786486 bytes, so a JPEG
    // of 78649 bytes gives a ratio of about 10.
    state.counters["ratio"] = static_cast<double>(p.original.outer() * p.original.inner() * 3 + 54) /
                              static_cast<double>(fileSize(file));
    std::filesystem::remove(file);
    setPixelRate(state, p.original);
}

void BM_ReadJpeg(benchmark::State& state) {
    const TPair& p = pair();
    const std::string file = scratchFile(".jpg");
    writeJpegGray(file, p.original, 90);
    // pair() coded the same original at quality 90, so this equality needs the same quality here
    // and a coder that repeats its result exactly.
    if (!(readJpegGray(file) == p.reproduction)) {
        state.SkipWithError("reading the JPEG twice gave different pictures");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(readJpegGray(file));
    std::filesystem::remove(file);
    setPixelRate(state, p.original);
}

} // namespace

BENCHMARK(BM_PixelPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeanSSIM)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBitmap)->Unit(benchmark::kMillisecond);
// Each Arg is a separate run that reads its JPEG quality through state.range(0).
BENCHMARK(BM_WriteJpeg)->Arg(50)->Arg(90)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadJpeg)->Unit(benchmark::kMillisecond);
