// Adaptive RD: the rate-distortion search that writes .fci type 4 codes (uFciAdaptive.h).
// Every block of the binary tree of rectangles (square blocks cut in halves, halves cut
// into squares) gets the codes on the lower convex hull of its squared error against its
// bits, the bits priced by the type 4 coder's own adaptive models; the tree is then cut
// by squared error + lambda x bits, and lambda is searched for a size or a quality.
#pragma once

#include <cstdint>

#include "uQuadTreeRD.h"

namespace vortanex {

// Parameters of one encoding; the defaults are the window's.
struct TAdaptiveRDParams {
    std::uint8_t quadMin = 1; // smallest side 2^quadMin (pictures' borders may cut smaller blocks)
    std::uint8_t quadMax = 6; // top-level blocks of side 2^quadMax
    TRDTarget target = TRDTarget::Bytes;
    double lambda = 100.0;            // squared error per bit (TRDTarget::Lambda)
    std::int64_t targetBytes = 16384; // largest .fci size (TRDTarget::Bytes)
    double targetPsnr = 32.0;         // smallest decoded PSNR in dB (TRDTarget::Psnr)
};

// Refuse contradictory or impossible parameters before anything changes
// (ERangeError / EParameterError with the offending value).
void checkAdaptiveRDParams(const TAdaptiveRDParams& params);

} // namespace vortanex
