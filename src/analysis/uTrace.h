// The convergence trace: what each decoding pass changes and how close it gets to the source.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "compression/uFractalCompression.h"
#include "image/uMatrix.h"

namespace vortanex {

struct TTracePass {
    std::int32_t pass = 0;      // 1 .. iterations + 1
    double changeMse = 0.0;     // mean squared change of the visible picture from the previous pass
    std::optional<double> psnr; // against the source, as compare measures it
    std::optional<double> ssim; // mean SSIM against the source; empty below 8 x 8
};

struct TTraceResult {
    bool decoded = false;  // false when the code holds no range blocks
    TPixels pixels;        // the decoder's matrix after the last pass, as decode() gives it
    std::size_t width = 0; // the visible picture: round(W * zoom) x round(H * zoom)
    std::size_t height = 0;
    std::vector<TTracePass> passes;
};

// Called after each pass with the number of passes done and the number asked for.
using TTraceProgress = std::function<void(std::int32_t done, std::int32_t total)>;

// What a trace of a width x height picture holds besides the decoder's matrix: the
// copies of passes waiting to be measured (at most one per core, and the previous one).
// traceDecode refuses (EMemoryError) a trace the memory budget cannot hold before decoding.
std::uint64_t traceMemory(std::size_t width, std::size_t height);

// Decode exactly as decode() does (same passes, same picture) and measure every pass.
// With a source (of the visible picture's size, else an ERangeError before decoding) each
// pass gets the PSNR and SSIM that compare would report for that picture; the last pass's
// equal compare's to the last bit. A set `stop` ends the trace after the current pass
// (the passes done so far are kept, `pixels` holds the last one).
TTraceResult traceDecode(const TFractalCompression& code, std::uint8_t iterations, double zoom,
                         const TPixels* source = nullptr, const TTraceProgress& progress = {},
                         const std::atomic<bool>* stop = nullptr);

// Mean SSIM over every 8 x 8 window at step 1, equal bit for bit to computeSSIM, from
// running window sums: the window sums are integers, so every mean and deviation sum it
// forms is the exact value the direct computation reaches.
std::optional<double> fastSSIM(const TPixels& picture1, const TPixels& picture2);

} // namespace vortanex
