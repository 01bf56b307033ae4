// Measures between a picture and its reproduction: RMSE, PSNR, mean SSIM, size ratio,
// and the difference picture. Pure functions on byte matrices [x][y].
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "image/uMatrix.h"

namespace vortanex {

// SSIM stabilisers (0.01 * 255)^2 and (0.03 * 255)^2, the window side, and the
// divisor of the sample variances and covariance (64 pixels - 1).
inline constexpr double SsimC1 = 6.5025;
inline constexpr double SsimC2 = 58.5225;
inline constexpr int SsimWindow = 8;
inline constexpr double SsimDivisor = 63.0;

// Called after each row of a pass with the progress in percent (0..100): row y of H
// gives round(y / (H - 1) * 100), window row y0 gives round(y0 / (H - 8) * 100), ties
// to even; a pass with a single row reports 100 after it.
using TProgressCallback = std::function<void(int percent)>;

struct TPixelPassResult {
    double sumSquares = 0.0;  // S: sum of squared pixel differences
    TPixels difference;       // 128 + 2 * (a - b), clamped to 0..255
};

// Refuse two pictures whose widths or heights differ (ERangeError naming both sizes).
void checkSameSize(const TPixels& picture1, const TPixels& picture2);

// One pass over two pictures of equal size, rows top to bottom: S and the difference
// picture (mid-gray 128 where they agree, lighter where picture 1 is brighter).
TPixelPassResult pixelPass(const TPixels& picture1, const TPixels& picture2,
                           const TProgressCallback& progress = {});
// sqrt(S / (W * H)); a picture without pixels is an ERangeError.
double computeRmse(double sumSquares, std::int64_t width, std::int64_t height);
// 20 log10(255 / RMSE); 1e99 when RMSE is exactly 0.
double computePsnr(double rmse);
// SSIM of the 8 x 8 window whose top-left pixel is (x0, y0); a window that does not
// fit inside both pictures is an ERangeError.
double computeSSIMWindow(const TPixels& picture1, const TPixels& picture2, std::int64_t x0, std::int64_t y0);
// Mean SSIM over every 8 x 8 window position (step 1); empty when a side is below
// 8 pixels, since such a picture has no window.
std::optional<double> computeSSIM(const TPixels& picture1, const TPixels& picture2,
                                  const TProgressCallback& progress = {});
// size1 / size2 when both are positive, else empty.
std::optional<double> sizeRatio(std::int64_t size1, std::int64_t size2);

} // namespace vortanex
