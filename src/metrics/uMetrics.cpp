#include "uMetrics.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "image/uErrors.h"
#include "image/uNumeric.h"
#include "uMetricsKernels.h"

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
    // Squared differences are integers and S stays below 2^53 (65535^2 pixels times
    // 255^2), so an integer sum gives the row-by-row double sum's exact value. The
    // matrices are stored column by column, so strips of rows are walked down each
    // column and reported when the strip is done.
    constexpr std::int64_t Strip = 64;
    std::int64_t s = 0;
    for (std::int64_t top = 0; top < height; top += Strip) {
        const std::int64_t bottom = std::min(height, top + Strip);
        for (std::int64_t x = 0; x < width; ++x) {
            const std::uint8_t* a = picture1[x];
            const std::uint8_t* b = picture2[x];
            std::uint8_t* out = result.difference[x];
            std::int32_t column = 0;  // at most 64 * 255^2
            for (std::int64_t y = top; y < bottom; ++y) {
                const int d = static_cast<int>(a[y]) - static_cast<int>(b[y]);
                column += d * d;
                int g = 2 * d + 128;  // 2 gray levels per unit of difference around mid-gray
                g = g < 0 ? 0 : g;
                g = g > 255 ? 255 : g;
                out[y] = static_cast<std::uint8_t>(g);
            }
            s += column;
        }
        for (std::int64_t y = top; y < bottom; ++y) reportRow(progress, y, height - 1);
    }
    result.sumSquares = static_cast<double>(s);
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

namespace {

// A picture stored column by column, copied row by row in 8 x 8 tiles: sides that are
// powers of two put every column (and every row) of a larger tile in the same cache set.
std::vector<std::uint8_t> rowMajor(const TPixels& p) {
    const std::size_t w = p.outer(), h = p.inner();
    std::vector<std::uint8_t> out(w * h);
    constexpr std::size_t Tile = 8;
    const std::size_t wholeW = w / Tile * Tile, wholeH = h / Tile * Tile;
    for (std::size_t y0 = 0; y0 < wholeH; y0 += Tile)
        for (std::size_t x0 = 0; x0 < wholeW; x0 += Tile)
            for (std::size_t y = y0; y < y0 + Tile; ++y)
                for (std::size_t x = x0; x < x0 + Tile; ++x) out[y * w + x] = p[x][y];
    // The strips right of and below the whole tiles.
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = y < wholeH ? wholeW : 0; x < w; ++x) out[y * w + x] = p[x][y];
    return out;
}

// Per column, the sums of the 8 pixels of the current window row.
struct TSsimColumns {
    explicit TSsimColumns(std::size_t w) : c1(w), c2(w), c11(w), c22(w), c12(w) {}
    const TMetricsKernels& kernels = metricsKernels();
    // Adds (sign 1) or removes (sign -1) one row of both pictures.
    void add(const std::uint8_t* a, const std::uint8_t* b, int sign) {
        kernels.addRow(a, b, sign, c1.data(), c2.data(), c11.data(), c22.data(), c12.data(), c1.size());
    }
    std::vector<std::int32_t> c1, c2, c11, c22, c12;
};

// The window sums and SSIM values of one window row.
struct TSsimRow {
    explicit TSsimRow(std::size_t across) : s1(across), s2(across), s11(across), s22(across), s12(across), ssim(across) {}
    std::vector<std::int32_t> s1, s2, s11, s22, s12;
    std::vector<double> ssim;
};

void ssimOfRow(const TSsimColumns& c, TSsimRow& r) {
    const std::size_t across = r.ssim.size();
    c.kernels.sumEight(c.c1.data(), r.s1.data(), across);
    c.kernels.sumEight(c.c2.data(), r.s2.data(), across);
    c.kernels.sumEight(c.c11.data(), r.s11.data(), across);
    c.kernels.sumEight(c.c22.data(), r.s22.data(), across);
    c.kernels.sumEight(c.c12.data(), r.s12.data(), across);
    c.kernels.ssimValues(r.s1.data(), r.s2.data(), r.s11.data(), r.s22.data(), r.s12.data(), r.ssim.data(), across);
}

} // namespace

std::optional<double> computeSSIM(const TPixels& picture1, const TPixels& picture2, const TProgressCallback& progress) {
    checkSameSize(picture1, picture2);
    const auto width = static_cast<std::int64_t>(picture1.outer());
    const auto height = static_cast<std::int64_t>(picture1.inner());
    if (width < SsimWindow || height < SsimWindow) return std::nullopt;

    // Sliding sums: for the current window row, the sums of each column's 8 pixels
    // (moved down one row per window row), then the sums of 8 neighbouring columns for
    // every window of the row and the row's SSIM values, all in vectorisable loops.
    // Each window costs O(1); the windows are still added to the mean in the literal
    // order, row by row.
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    const std::size_t across = w - 7;
    // Rows are walked across the columns, so both pictures are read as rows.
    const std::vector<std::uint8_t> rows1 = rowMajor(picture1), rows2 = rowMajor(picture2);
    TSsimColumns columns(w);
    TSsimRow row(across);
    for (std::size_t y = 0; y < static_cast<std::size_t>(SsimWindow); ++y)
        columns.add(rows1.data() + y * w, rows2.data() + y * w, 1);
    double sum = 0.0;
    for (std::size_t y0 = 0; y0 + SsimWindow <= h; ++y0) {
        if (y0 > 0) {
            const std::size_t out = y0 - 1, in = y0 + SsimWindow - 1;
            columns.add(rows1.data() + in * w, rows2.data() + in * w, 1);
            columns.add(rows1.data() + out * w, rows2.data() + out * w, -1);
        }
        ssimOfRow(columns, row);
        for (std::size_t x0 = 0; x0 < across; ++x0) sum = sum + row.ssim[x0];
        reportRow(progress, static_cast<std::int64_t>(y0), height - SsimWindow);
    }
    const std::int64_t windows = (height - 7) * (width - 7);
    return sum / static_cast<double>(windows);
}

std::optional<double> sizeRatio(std::int64_t size1, std::int64_t size2) {
    if (size1 <= 0 || size2 <= 0) return std::nullopt;
    return static_cast<double>(size1) / static_cast<double>(size2);
}

} // namespace vortanex
