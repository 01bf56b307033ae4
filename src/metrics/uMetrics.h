// Measures between a picture and its reproduction: RMSE, PSNR, mean SSIM, size ratio,
// and the difference picture. Pure functions on byte matrices [x][y].
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "../image/uConsts.h"

namespace vortanex {

// Called after each row of a pass with the progress in percent (0..100).
using TProgressCallback = std::function<void(int percent)>;

struct TPixelPassResult {
    double sumSquares = 0.0;  // S: sum of squared pixel differences
    TPixels difference;       // 128 + 2 * (a - b), clamped to 0..255
};

// One pass over two pictures of equal size: S and the difference picture.
TPixelPassResult pixelPass(const TPixels& picture1, const TPixels& picture2,
                           const TProgressCallback& progress = {});
// sqrt(S / (W * H)).
double computeRmse(double sumSquares, std::int64_t width, std::int64_t height);
// 20 log10(255 / RMSE); 1e99 when RMSE is exactly 0.
double computePsnr(double rmse);
// SSIM of the 8 x 8 window whose top-left pixel is (x0, y0).
double computeSSIMWindow(const TPixels& picture1, const TPixels& picture2, std::int64_t x0, std::int64_t y0);
// Mean SSIM over every 8 x 8 window position; empty when a side is below 8 pixels.
std::optional<double> computeSSIM(const TPixels& picture1, const TPixels& picture2,
                                  const TProgressCallback& progress = {});
// size1 / size2 when both are positive, else empty.
std::optional<double> sizeRatio(std::int64_t size1, std::int64_t size2);

} // namespace vortanex
