#include "uMetrics.h"

#include <cmath>
#include <string>

#include "../image/uErrors.h"
#include "../image/uNumeric.h"

namespace vortanex {

namespace {

std::string sizeText(const TPixels& p) { return std::to_string(p.outer()) + " x " + std::to_string(p.inner()); }

// round(done / last * 100), ties to even; a pass whose only row is row 0 is complete.
void reportRow(const TProgressCallback& progress, std::int64_t done, std::int64_t last) {
    if (!progress) return;
    if (last == 0) {
        progress(100);
        return;
    }
    const double percent = static_cast<double>(done) / static_cast<double>(last) * 100.0;
    progress(static_cast<int>(roundHalfEven(percent)));
}

} // namespace

void checkSameSize(const TPixels& picture1, const TPixels& picture2) {
    if (picture1.outer() != picture2.outer() || picture1.inner() != picture2.inner())
        throw ERangeError("the pictures differ in size: picture 1 is " + sizeText(picture1) + ", picture 2 is " +
                          sizeText(picture2) + " pixels");
}

TPixelPassResult pixelPass(const TPixels& picture1, const TPixels& picture2, const TProgressCallback& progress) {
    checkSameSize(picture1, picture2);
    const auto width = static_cast<std::int64_t>(picture1.outer());
    const auto height = static_cast<std::int64_t>(picture1.inner());
    TPixelPassResult result;
    result.difference = TPixels(picture1.outer(), picture1.inner());
    double s = 0.0;
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            const int d = static_cast<int>(picture1[x][y]) - static_cast<int>(picture2[x][y]);
            s = s + static_cast<double>(d * d);
            int g = 2 * d + 128;  // 2 gray levels per unit of difference around mid-gray
            if (g < 0) g = 0;
            if (g > 255) g = 255;
            result.difference[x][y] = static_cast<std::uint8_t>(g);
        }
        reportRow(progress, y, height - 1);
    }
    result.sumSquares = s;
    return result;
}

double computeRmse(double sumSquares, std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0)
        throw ERangeError("the RMSE needs a picture with pixels, not " + std::to_string(width) + " x " +
                          std::to_string(height));
    // Sides are at most 65535, so the pixel count fits a 64-bit integer exactly.
    const std::int64_t n = width * height;
    return std::sqrt(sumSquares / static_cast<double>(n));
}

double computePsnr(double rmse) {
    if (rmse == 0.0) return 1e99;
    return 20.0 * std::log10(255.0 / rmse);
}

double computeSSIMWindow(const TPixels& picture1, const TPixels& picture2, std::int64_t x0, std::int64_t y0) {
    checkSameSize(picture1, picture2);
    const auto width = static_cast<std::int64_t>(picture1.outer());
    const auto height = static_cast<std::int64_t>(picture1.inner());
    if (x0 < 0 || y0 < 0 || x0 > width - SsimWindow || y0 > height - SsimWindow)
        throw ERangeError("the 8 x 8 SSIM window at (" + std::to_string(x0) + ", " + std::to_string(y0) +
                          ") does not fit a picture of " + sizeText(picture1) + " pixels");

    double sum1 = 0.0;
    double sum2 = 0.0;
    for (std::int64_t y = y0; y < y0 + SsimWindow; ++y)
        for (std::int64_t x = x0; x < x0 + SsimWindow; ++x) {
            sum1 = sum1 + static_cast<double>(picture1[x][y]);
            sum2 = sum2 + static_cast<double>(picture2[x][y]);
        }
    const double mu1 = sum1 / 64.0;
    const double mu2 = sum2 / 64.0;

    double q1 = 0.0;
    double q2 = 0.0;
    double q12 = 0.0;
    for (std::int64_t y = y0; y < y0 + SsimWindow; ++y)
        for (std::int64_t x = x0; x < x0 + SsimWindow; ++x) {
            const double da = static_cast<double>(picture1[x][y]) - mu1;
            const double db = static_cast<double>(picture2[x][y]) - mu2;
            q1 = q1 + da * da;
            q2 = q2 + db * db;
            q12 = q12 + da * db;
        }
    const double sigma1Sq = q1 / SsimDivisor;
    const double sigma2Sq = q2 / SsimDivisor;
    const double sigma12 = q12 / SsimDivisor;

    // The denominator is at least C1 * C2 > 0, so the division cannot fault.
    return ((2.0 * mu1 * mu2 + SsimC1) * (2.0 * sigma12 + SsimC2)) /
           ((mu1 * mu1 + mu2 * mu2 + SsimC1) * (sigma1Sq + sigma2Sq + SsimC2));
}

std::optional<double> computeSSIM(const TPixels& picture1, const TPixels& picture2, const TProgressCallback& progress) {
    checkSameSize(picture1, picture2);
    const auto width = static_cast<std::int64_t>(picture1.outer());
    const auto height = static_cast<std::int64_t>(picture1.inner());
    if (width < SsimWindow || height < SsimWindow) return std::nullopt;

    double sum = 0.0;
    for (std::int64_t y0 = 0; y0 <= height - SsimWindow; ++y0) {
        for (std::int64_t x0 = 0; x0 <= width - SsimWindow; ++x0)
            sum = sum + computeSSIMWindow(picture1, picture2, x0, y0);
        reportRow(progress, y0, height - SsimWindow);
    }
    const std::int64_t windows = (height - 7) * (width - 7);
    return sum / static_cast<double>(windows);
}

std::optional<double> sizeRatio(std::int64_t size1, std::int64_t size2) {
    if (size1 <= 0 || size2 <= 0) return std::nullopt;
    return static_cast<double>(size1) / static_cast<double>(size2);
}

} // namespace vortanex
