// Rate-distortion charts of a sweep: PSNR and SSIM against bits per pixel, one curve per
// codec. Built as Qt Charts objects for a widget, or rendered to SVG or PNG bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtCharts/QChart>

#include <vector>

#include "analysis/uSweep.h"

class QApplication;

namespace vortanex {

enum class TRdMeasure { psnr, ssim };

// A chart of one measure against bpp: one line series with point markers per codec (in
// the order codecs first appear in `rows`), labelled axes, a legend. `subject` (a
// picture's name) heads the title when given. The caller owns it.
QChart* buildRdChart(const std::vector<TSweepRow>& rows, TRdMeasure measure, const QString& subject = {});

// Both charts side by side (PSNR left, SSIM right) as an image of width x height pixels.
QImage renderRdCharts(const std::vector<TSweepRow>& rows, int width = 1200, int height = 500,
                      const QString& subject = {});

// The file bytes of both charts: SVG (Qt SVG's generator) when `fileName` ends in .svg,
// PNG when it ends in .png (any case); any other extension is an ERangeError.
QByteArray rdChartFile(const std::vector<TSweepRow>& rows, const QString& fileName, const QString& subject = {});

// True for names ending in .svg or .png (any case).
bool isRdChartFileName(const QString& fileName);

// Charts need a QApplication; a command-line tool without a display creates one on the
// offscreen platform (unless QT_QPA_PLATFORM names one). Returns the application it
// created, to be destroyed by the caller before exit, or nullptr when one exists already.
QApplication* ensureChartApplication();

} // namespace vortanex
