// The convergence chart of a decoding trace: the PSNR against the source and the mean
// squared change from the previous pass, per pass.
#pragma once

#include <QString>
#include <QtCharts/QChart>

#include <vector>

#include "analysis/uTrace.h"

namespace vortanex {

// The chart's words, English unless the caller gives others.
struct TTraceChartTexts {
    QString title = QStringLiteral("Convergence of the decoding");
    QString pass = QStringLiteral("pass");
    QString psnrAxis = QStringLiteral("PSNR (dB)");
    QString changeAxis = QStringLiteral("change (MSE)");
    QString psnrSeries = QStringLiteral("PSNR");
    QString changeSeries = QStringLiteral("change MSE");
};

// PSNR (dB, left axis; passes without a finite PSNR left out) and the change's MSE
// (logarithmic right axis; zero changes left out) against the pass. The caller owns it.
QChart* buildTraceChart(const std::vector<TTracePass>& passes, const TTraceChartTexts& texts = {});

} // namespace vortanex
