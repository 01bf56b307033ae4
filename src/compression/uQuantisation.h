// The quantised least-squares gray-level map shared by both block matchers and the decoder.
#pragma once

#include <cmath>
#include <cstdint>

#include "image/uConsts.h"
#include "image/uNumeric.h"

namespace vortanex {

// Contrast s' of a scale code: code / 32 * 2 - 1, one of -1, -15/16, ..., 15/16.
inline double dequantiseScale(std::uint8_t scaleCode) { return scaleCode / 32.0 * 2.0 - 1.0; }

// Offset o' of an offset code for contrast s' (the written order matters: see the
// exactness rules; (|s'| + 1) * 255 * (code / 255) is not (|s'| + 1) * code).
inline double dequantiseOffset(double s, std::uint8_t offsetCode) {
    double o = s != 0.0 ? (std::fabs(s) + 1.0) * GrayMax * (offsetCode / GrayMax) : offsetCode;
    if (s > 0.0) o = o - s * GrayMax;
    return o;
}

// From the N-pixel sums (range r, domain d, cross r*d) find the least-squares map
// r ~ s*d + o, quantise s to 5 bits and o to 8 bits, and give the mean squared
// error of the quantised map.
inline void quantiseMatch(double n, double sr, double srr, double sd, double sdd, double srd,
                          std::uint8_t& scaleCode, std::uint8_t& offsetCode, double& error) {
    const double den = n * sdd - sd * sd;
    const double s = den == 0.0 ? 0.0 : (n * srd - sd * sr) / den;

    double q = (s + 1.0) / 2.0 * 32.0 + 0.5;
    if (q < 0) q = 0;
    if (q > 31) q = 31;
    scaleCode = static_cast<std::uint8_t>(roundHalfEven(q));

    const double sq = dequantiseScale(scaleCode);
    double o = (sr - sq * sd) / n;
    if (sq > 0) o = o + sq * GrayMax;

    if (sq != 0) {
        q = o / ((std::fabs(sq) + 1.0) * GrayMax) * GrayMax + 0.5;
    } else {
        q = o;
    }
    if (q < 0) q = 0;
    if (q > 255) q = 255;
    offsetCode = static_cast<std::uint8_t>(roundHalfEven(q));

    const double oq = dequantiseOffset(sq, offsetCode);
    error = (sq * (sq * sdd - 2.0 * srd + 2.0 * oq * sd) + srr + oq * (n * oq - 2.0 * sr)) / n;
}

} // namespace vortanex
