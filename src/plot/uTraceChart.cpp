/*
 * Draws the passes of a trace as two curves over one pass axis, PSNR on a linear scale and change
 * on a logarithmic one. A single loop fills both curves and gathers their extremes, which set the
 * axis ranges at the end. A pass can add a point to both curves, to one or to neither.
 */
#include "uTraceChart.h"

#include <QtCharts/QLineSeries>
#include <QtCharts/QLogValueAxis>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <memory>

namespace vortanex {

QChart* buildTraceChart(const std::vector<TTracePass>& passes, const TTraceChartTexts& texts) {
    auto chart = std::make_unique<QChart>();
    chart->setTitle(texts.title);
    auto* axisPass = new QValueAxis;
    axisPass->setTitleText(texts.pass);
    axisPass->setLabelFormat("%d");
    auto* axisPsnr = new QValueAxis;
    axisPsnr->setTitleText(texts.psnrAxis);
    axisPsnr->setLabelFormat("%.1f");
    auto* axisChange = new QLogValueAxis;
    axisChange->setTitleText(texts.changeAxis);
    // Short labels ("1e+03" would not fit a narrow chart's right edge).
    axisChange->setLabelFormat("%.0e");
    chart->addAxis(axisPass, Qt::AlignBottom);
    chart->addAxis(axisPsnr, Qt::AlignLeft);
    chart->addAxis(axisChange, Qt::AlignRight);

    auto* psnr = new QLineSeries;
    psnr->setName(texts.psnrSeries);
    psnr->setPointsVisible(true);
    auto* change = new QLineSeries;
    change->setName(texts.changeSeries);
    change->setPointsVisible(true);
    // Low starts above high, so a curve that gets no point fails the test below and its axis range
    // is left alone.
    double lowPsnr = 1e300, highPsnr = -1e300, lowChange = 1e300, highChange = 0.0;
    for (const TTracePass& pass : passes) {
        // A PSNR of 1e99 stands for a lossless result and counts as finite, so it needs its own
        // test.
        if (pass.psnr && std::isfinite(*pass.psnr) && *pass.psnr < 1e99) {
            psnr->append(pass.pass, *pass.psnr);
            lowPsnr = std::min(lowPsnr, *pass.psnr);
            highPsnr = std::max(highPsnr, *pass.psnr);
        }
        // A logarithmic axis has no place for a change of 0 (the decoding has settled).
        if (pass.changeMse > 0.0) {
            change->append(pass.pass, pass.changeMse);
            lowChange = std::min(lowChange, pass.changeMse);
            highChange = std::max(highChange, pass.changeMse);
        }
    }
    chart->addSeries(psnr);
    psnr->attachAxis(axisPass);
    psnr->attachAxis(axisPsnr);
    chart->addSeries(change);
    change->attachAxis(axisPass);
    change->attachAxis(axisChange);
    // The last pass sets the end, so passes must come in ascending order; the minimum of 2 gives a
    // single pass some width.
    axisPass->setRange(1, std::max<double>(2, passes.empty() ? 2 : passes.back().pass));
    if (lowPsnr <= highPsnr) axisPsnr->setRange(std::floor(lowPsnr) - 1, std::ceil(highPsnr) + 1);
    // Halving and doubling give equal margins on a logarithmic scale and keep the lower bound
    // above 0: 0.5 to 800 becomes 0.25 to 1600.
    if (lowChange <= highChange) axisChange->setRange(lowChange / 2, highChange * 2);
    return chart.release();
}

} // namespace vortanex
