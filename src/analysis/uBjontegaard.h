// Bjøntegaard deltas: one number for the gap between two rate-distortion curves. BD-rate
// is the mean change in rate at equal PSNR (in per cent: -10 means the test curve needs
// a tenth fewer bits), BD-PSNR the mean change in PSNR at equal rate (in dB). Each curve
// is interpolated, PSNR over the logarithm of the rate (and that logarithm over PSNR),
// and the difference is averaged over the range both curves cover.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vortanex {

enum class TBdFit {
    // Bjøntegaard's own: a cubic polynomial fitted to the points by least squares
    // (through them for four points), integrated over the common range.
    classic,
    // The piecewise cubic through the points whose pieces keep the curve monotone
    // between them (PCHIP, Fritsch and Carlson), as recent codec comparisons use: no
    // overshoot between far-apart points, and each point is met exactly.
    pchip,
};

// "classic" or "pchip"; ERangeError naming the text and both names otherwise.
TBdFit parseBdFit(const std::string& text);
const char* bdFitName(TBdFit fit);

struct TRdPoint {
    double rate = 0.0; // bits per pixel (any unit proportional to the bits)
    double psnr = 0.0; // dB
};

struct TBdResult {
    std::optional<double> ratePercent; // BD-rate, when both curves allow it
    std::optional<double> psnrDb;      // BD-PSNR
    // Why a value is missing: "not enough points: ...".
    std::string note;
};

// The curves need four points each with a positive rate and a finite PSNR (lossless
// points, PSNR 1e99, lie beyond any curve and are left out), with distinct rates (for
// BD-PSNR) and distinct PSNRs (for BD-rate), and ranges that overlap; otherwise that
// value is missing and `note` says why. The points may come in any order.
TBdResult bjontegaard(const std::vector<TRdPoint>& reference, const std::vector<TRdPoint>& test, TBdFit fit);

} // namespace vortanex
