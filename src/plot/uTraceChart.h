// The convergence chart of a decoding trace: the PSNR against the source and the mean
// squared change from the previous pass, per pass.
#pragma once

#include <QtCharts/QChart>

#include <vector>

#include "analysis/uTrace.h"

namespace vortanex {

// PSNR (dB, left axis; passes without a finite PSNR left out) and the change's MSE
// (logarithmic right axis; zero changes left out) against the pass. The caller owns it.
QChart* buildTraceChart(const std::vector<TTracePass>& passes);

} // namespace vortanex
