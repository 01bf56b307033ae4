#include "uClassification.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "image/uErrors.h"
#include "image/uNumeric.h"

namespace vortanex {

namespace {

// Sum and sum of squares of the side x side square at (x0, y0) of a matrix. Samples
// are bytes or multiples of 0.25, so both sums are exact in a double whatever the
// order: bytes are summed as integers, other samples in four running sums, which
// gives the same doubles as one sum in storage order and keeps the adder busy.
template <typename T>
TQuadrantSums squareSums(const TMatrix<T>& m, std::size_t x0, std::size_t y0, std::size_t side) {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        std::uint64_t sum = 0, sumSq = 0;
        for (std::size_t x = x0; x < x0 + side; ++x) {
            const T* column = m[x] + y0;
            for (std::size_t y = 0; y < side; ++y) {
                const std::uint32_t v = column[y];
                sum += v;
                sumSq += v * v;
            }
        }
        return {static_cast<double>(sum), static_cast<double>(sumSq)};
    } else {
        double sum[4] = {}, sumSq[4] = {};
        for (std::size_t x = x0; x < x0 + side; ++x) {
            const T* column = m[x] + y0;
            std::size_t y = 0;
            for (; y + 4 <= side; y += 4)
                for (std::size_t k = 0; k < 4; ++k) {
                    const double v = column[y + k];
                    sum[k] += v;
                    sumSq[k] += v * v;
                }
            for (; y < side; ++y) {
                const double v = column[y];
                sum[0] += v;
                sumSq[0] += v * v;
            }
        }
        return {(sum[0] + sum[1]) + (sum[2] + sum[3]), (sumSq[0] + sumSq[1]) + (sumSq[2] + sumSq[3])};
    }
}

void checkInside(std::size_t x0, std::size_t y0, std::size_t extent, std::size_t outer, std::size_t inner,
                 const TBlock& block) {
    if (x0 + extent > outer || y0 + extent > inner)
        throw ERangeError("block of side " + std::to_string(block.m_Size) + " at (" + std::to_string(block.m_X) +
                          ", " + std::to_string(block.m_Y) + ") reaches outside its " + std::to_string(outer) +
                          " x " + std::to_string(inner) + " samples");
}

// Bubble sort of three passes, descending, moving `order` along; equal values keep their order.
void sortDescending(double (&values)[4], int (&order)[4]) {
    for (int i = 2; i >= 0; --i)
        for (int j = 0; j <= i; ++j)
            if (values[j] < values[j + 1]) {
                std::swap(values[j], values[j + 1]);
                std::swap(order[j], order[j + 1]);
            }
}

} // namespace

TQuadrantSums quadrantSums(const TBlock& block, int quadrant, int kind, const TPixels& pixels,
                           const TExtPixelsArray& subPixels) {
    checkRange(quadrant, 0, 3, "quadrant");
    checkRange(kind, bkRange, bkDomain, "block kind");
    const std::size_t right = (quadrant == 1 || quadrant == 3) ? 1 : 0;
    const std::size_t down = (quadrant == 2 || quadrant == 3) ? 1 : 0;
    if (kind == bkRange) {
        const std::size_t h = block.m_Size / 2u;
        if (h == 0) return {};
        checkInside(block.m_X, block.m_Y, 2 * h, pixels.outer(), pixels.inner(), block);
        return squareSums(pixels, block.m_X + right * h, block.m_Y + down * h, h);
    }
    const std::size_t q = block.m_Size / 4u;
    if (q == 0) return {};
    const TExtPixels& sub = subPixels[static_cast<std::size_t>(2 * (block.m_X % 2) + (block.m_Y % 2))];
    const std::size_t x0 = block.m_X / 2u;
    const std::size_t y0 = block.m_Y / 2u;
    checkInside(x0, y0, 2 * q, sub.outer(), sub.inner(), block);
    return squareSums(sub, x0 + right * q, y0 + down * q, q);
}

TBlockClass classifyBlock(TBlock& block, int kind, const TPixels& pixels, const TExtPixelsArray& subPixels) {
    // Ring positions run counter-clockwise on the screen: top-left, bottom-left,
    // bottom-right, top-right, that is quadrants 0, 2, 3, 1.
    static constexpr int RingQuadrant[4] = {0, 2, 3, 1};
    double a[4];
    double b[4];
    for (int p = 0; p < 4; ++p) {
        const TQuadrantSums q = quadrantSums(block, RingQuadrant[p], kind, pixels, subPixels);
        a[p] = q.sum;
        b[p] = q.sumSq;
    }
    block.m_Sum = a[0] + a[1] + a[2] + a[3];
    block.m_SumSq = b[0] + b[1] + b[2] + b[3];
    block.m_SumsValid = true;

    // Sample count times variance of each quadrant; 4^kind / s^2 is one over its sample count.
    const double fourToKind = kind == bkRange ? 4.0 : 16.0;
    const double side = block.m_Size;
    for (int p = 0; p < 4; ++p) b[p] = b[p] - a[p] * a[p] * fourToKind / (side * side);

    int order[4] = {0, 1, 2, 3};
    sortDescending(a, order);
    int rot = order[0];
    for (int& o : order) o = (o - rot + 4) % 4;

    int opposite = 1;
    while (order[opposite] != 2) ++opposite;
    const int class1 = opposite - 1;
    if (order[3] == 1 || (class1 == 2 && order[2] == 1)) rot += 4;

    int variance[4] = {0, 1, 2, 3};
    sortDescending(b, variance);
    for (int& o : variance) {
        o = (o - rot % 4 + 4) % 4;
        if (rot > 3 && o % 2 == 1) o = (o + 2) % 4;
    }

    // Permutation code: 6 inv(0) + 2 inv(1) + inv(2), inv(v) counting the larger
    // entries that stand before v.
    static constexpr int Weight[3] = {6, 2, 1};
    int class2 = 0;
    for (int r = 0; r < 4; ++r)
        for (int before = 0; before < r; ++before)
            if (variance[before] > variance[r] && variance[r] < 3) class2 += Weight[variance[r]];

    block.m_Orientation = static_cast<std::uint8_t>(rot);
    return {class1, class2};
}

} // namespace vortanex
