/*
 * Checks matrix sizes and smooths a rectangle in two one-dimensional passes. binomialBlur takes
 * its weights from binomialCoefficient, filters the rows of pixels into a scratch matrix, then
 * filters that matrix's columns back into pixels. Neither pass reads a cell it has already
 * overwritten.
 */
#include "uUtils.h"

#include <string>

#include "uNumeric.h"

namespace vortanex {

namespace {

// One body serves both matrix types; the wide arguments let a size beyond 16 bits reach the check
// uncut.
template <typename M>
void setMatrixSize(M& m, long long outer, long long inner) {
    checkRange(outer, 0, 65535, "matrix width");
    checkRange(inner, 0, 65535, "matrix height");
    // The inner arrays are sized in a loop whose bound Outer - 1 is a 16-bit count.
    if (outer == 0) throw ERangeError("matrix width 0 is outside the range 1..65535");
    m.resize(static_cast<std::size_t>(outer), static_cast<std::size_t>(inner));
}

} // namespace

void setPixelsSize(TPixels& m, long long outer, long long inner) { setMatrixSize(m, outer, inner); }

void setExtPixelsSize(TExtPixels& m, long long outer, long long inner) { setMatrixSize(m, outer, inner); }

std::int32_t binomialCoefficient(std::int32_t n, std::int32_t k) {
    if (k >= n) return 1;
    std::int32_t r = 1;
    // Before step i, r is C(i - 1, k), and multiplying first keeps the division exact. For C(4,
    // 2): 1 * 3 / 1 = 3, then 3 * 4 / 2 = 6.
    for (std::int32_t i = k + 1; i <= n; ++i) r = checkedMul32(r, i) / (i - k);
    return r;
}

void binomialBlur(TPixels& pixels, std::int32_t width, std::int32_t height, std::int32_t n) {
    if (n < 0) throw ERangeError("blur width " + std::to_string(n) + " is negative");
    checkRange(width, 0, 65535, "blur rectangle width");
    checkRange(height, 0, 65535, "blur rectangle height");
    if (static_cast<std::size_t>(width) > pixels.outer() || static_cast<std::size_t>(height) > pixels.inner())
        throw ERangeError("blur rectangle " + std::to_string(width) + " x " + std::to_string(height) +
                          " is larger than the picture");

    TIntArray w(static_cast<std::size_t>(n));
    double q = 1.0;
    for (std::int32_t i = 0; i < n; ++i) {
        q = q * 2;
        w[static_cast<std::size_t>(i)] = binomialCoefficient(n - 1, i);
    }
    // The loop leaves 2^n; halved, it is the sum of the weights for n >= 1, so flat areas keep
    // their level: n = 3 gives 1, 2, 1 and q = 4.
    q = q / 2;

    TPixels t;
    setPixelsSize(t, width, height);
    if (height == 0) return;

    // An even n reaches one pixel further right or down: n = 2 covers x and x + 1.
    const std::int32_t c = (n - 1) / 2;
    const auto toByte = [](double v) {
        const double r = roundHalfEven(v);
        if (!(r >= 0.0 && r <= 255.0)) throw ERangeError("blurred value " + formatGeneral(r) + " is outside 0..255");
        return static_cast<std::uint8_t>(r);
    };

    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            double sum = 0;
            for (std::int32_t i = 0; i < n; ++i) {
                std::int32_t xi = x + i - c;
                // At x = 0 with n = 3, a row starting 10, 20 gives (10 + 2 * 10 + 20) / 4 = 12.5,
                // stored as 12.
                if (xi < 0) xi = 0;
                if (xi >= width) xi = width - 1;
                sum = sum + checkedMul32(w[static_cast<std::size_t>(i)], pixels[xi][y]);
            }
            t[x][y] = toByte(sum / q);
        }
    }
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            double sum = 0;
            for (std::int32_t i = 0; i < n; ++i) {
                std::int32_t yi = y + i - c;
                if (yi < 0) yi = 0;
                if (yi >= height) yi = height - 1;
                sum = sum + checkedMul32(w[static_cast<std::size_t>(i)], t[x][yi]);
            }
            pixels[x][y] = toByte(sum / q);
        }
    }
}

} // namespace vortanex
