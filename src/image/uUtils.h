// Matrix sizing and the separable binomial smoothing filter.
#pragma once

#include <cstdint>

#include "uMatrix.h"

namespace vortanex {

// Size a matrix to Outer columns of Inner rows; kept values stay, new cells are 0.
// Outer 0 is refused with a range error (a picture has at least one column).
void setPixelsSize(TPixels& m, long long outer, long long inner);
void setExtPixelsSize(TExtPixels& m, long long outer, long long inner);

// C(n, k) for 0 <= k <= n, and 1 whenever k >= n; 32-bit with overflow detection.
std::int32_t binomialCoefficient(std::int32_t n, std::int32_t k);

// Smooth the width x height rectangle of the matrix in place with an n-tap
// binomial filter, one horizontal then one vertical pass, edges repeated,
// every pass rounded back to bytes (ties to even).
void binomialBlur(TPixels& pixels, std::int32_t width, std::int32_t height, std::int32_t n);

} // namespace vortanex
