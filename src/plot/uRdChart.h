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

// The charts' words, English unless the caller (the window, in its language) gives others.
struct TRdChartTexts {
    QString psnrTitle = QStringLiteral("PSNR vs bits per pixel");
    QString ssimTitle = QStringLiteral("SSIM vs bits per pixel");
    QString bitsPerPixel = QStringLiteral("bits per pixel");
    QString psnrAxis = QStringLiteral("PSNR (dB)");
    QString ssimAxis = QStringLiteral("SSIM");
    // %1 is the level a lossless row is drawn at.
    QString losslessPsnrAxis = QStringLiteral("PSNR (dB; lossless drawn at %1)");
    // Appended to both titles when set: the picture the rows were measured on.
    QString pictureName;
};

// A chart of one measure against bpp: one line series with point markers per codec (in
// the order codecs first appear in `rows`), labelled axes, a legend. The caller owns it.
QChart* buildRdChart(const std::vector<TSweepRow>& rows, TRdMeasure measure, const TRdChartTexts& texts = {});

// Both charts side by side (PSNR left, SSIM right) as an image of width x height pixels.
QImage renderRdCharts(const std::vector<TSweepRow>& rows, int width = 1200, int height = 500,
                      const TRdChartTexts& texts = {});

// The file bytes of both charts: SVG (Qt SVG's generator) when `fileName` ends in .svg,
// PNG when it ends in .png (any case); any other extension is an ERangeError.
QByteArray rdChartFile(const std::vector<TSweepRow>& rows, const QString& fileName, const TRdChartTexts& texts = {});

// True for names ending in .svg or .png (any case).
bool isRdChartFileName(const QString& fileName);

// Charts need a QApplication; a command-line tool without a display creates one on the
// offscreen platform (unless QT_QPA_PLATFORM names one). Returns the application it
// created, to be destroyed by the caller before exit, or nullptr when one exists already.
QApplication* ensureChartApplication();

} // namespace vortanex
