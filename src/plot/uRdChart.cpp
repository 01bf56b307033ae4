#include "uRdChart.h"

#include <QApplication>
#include <QBuffer>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QSvgGenerator>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include "image/uErrors.h"

namespace vortanex {

namespace {

// Axis bounds around the values with a little air, so no point sits on the frame, kept
// within the values the measure can take (no negative bits per pixel, no SSIM above 1).
void fitAxis(QValueAxis* axis, double low, double high, double floor, double ceiling) {
    if (!(low <= high)) {
        low = 0.0;
        high = 1.0;
    }
    double margin = (high - low) * 0.05;
    if (margin == 0.0) margin = std::max(std::fabs(high) * 0.05, 0.01);
    axis->setRange(low - margin, high + margin);
    axis->applyNiceNumbers(); // round tick values a reader can use
    // Nice ticks are multiples of their spacing, and so are the bounds 0 and 1: dropping
    // the ticks beyond a bound keeps the spacing.
    const int ticks = axis->tickCount();
    if (ticks < 2) return;
    const double spacing = (axis->max() - axis->min()) / (ticks - 1);
    const int below = axis->min() < floor ? static_cast<int>(std::lround((floor - axis->min()) / spacing)) : 0;
    const int above = axis->max() > ceiling ? static_cast<int>(std::lround((axis->max() - ceiling) / spacing)) : 0;
    if (below + above == 0 || ticks - below - above < 2) return;
    axis->setRange(axis->min() + below * spacing, axis->max() - above * spacing);
    axis->setTickCount(ticks - below - above);
}

// Labels with as many decimals as the ticks' spacing needs (at least `fewest`): values
// close together (SSIMs of 0.9991 .. 0.9998) would otherwise all read the same.
void fitLabels(QValueAxis* axis, int fewest) {
    const double spacing = (axis->max() - axis->min()) / std::max(1, axis->tickCount() - 1);
    int decimals = fewest;
    if (spacing > 0.0 && std::isfinite(spacing))
        decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(spacing) - 1e-9)), fewest, 4);
    axis->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
}

// A name without a dot comes back whole, so "png" yields "png"; isRdChartFileName therefore tests
// for the dot separately.
std::string lowerSuffix(const QString& fileName) { return fileName.section('.', -1).toLower().toStdString(); }

} // namespace

QChart* buildRdChart(const std::vector<TSweepRow>& rows, TRdMeasure measure, const TRdChartTexts& texts) {
    auto chart = std::make_unique<QChart>();
    QString title = measure == TRdMeasure::psnr ? texts.psnrTitle : texts.ssimTitle;
    if (!texts.pictureName.isEmpty()) title += QStringLiteral(": ") + texts.pictureName;
    chart->setTitle(title);
    auto* axisX = new QValueAxis;
    axisX->setTitleText(texts.bitsPerPixel);
    axisX->setLabelFormat("%.3g");
    auto* axisY = new QValueAxis;
    axisY->setTitleText(measure == TRdMeasure::psnr ? texts.psnrAxis : texts.ssimAxis);
    axisY->setLabelFormat(measure == TRdMeasure::psnr ? "%.1f" : "%.3f");
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);

    double minX = std::numeric_limits<double>::infinity(), maxX = -minX;
    double minY = minX, maxY = -minX;
    // A lossless row (PSNR 1e99) is drawn above every finite PSNR, and the axis says so.
    double highestPsnr = -std::numeric_limits<double>::infinity();
    bool lossless = false;
    for (const TSweepRow& row : rows) {
        if (row.psnr >= 1e99)
            lossless = true;
        else if (std::isfinite(row.psnr))
            highestPsnr = std::max(highestPsnr, row.psnr);
    }
    const double losslessLevel = std::isfinite(highestPsnr) ? std::ceil(highestPsnr) + 5.0 : 100.0;
    if (measure == TRdMeasure::psnr && lossless) axisY->setTitleText(texts.losslessPsnrAxis.arg(losslessLevel));
    std::vector<std::string> codecs;
    for (const TSweepRow& row : rows)
        if (std::find(codecs.begin(), codecs.end(), row.codec) == codecs.end()) codecs.push_back(row.codec);
    for (const std::string& codec : codecs) {
        // Points in order of rate, so each curve runs left to right.
        std::vector<std::pair<double, double>> points;
        for (const TSweepRow& row : rows) {
            if (row.codec != codec) continue;
            std::optional<double> y = measure == TRdMeasure::psnr ? std::optional<double>(row.psnr) : row.ssim;
            if (y && measure == TRdMeasure::psnr && *y >= 1e99) y = losslessLevel;
            // A missing SSIM has no place on the axis.
            if (!y || !std::isfinite(*y)) continue;
            points.emplace_back(row.bpp, *y);
        }
        std::sort(points.begin(), points.end());
        auto* series = new QLineSeries;
        series->setName(QString::fromStdString(codec));
        series->setPointsVisible(true);
        series->setMarkerSize(8);
        for (const auto& [x, y] : points) {
            series->append(x, y);
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
        chart->addSeries(series);
        series->attachAxis(axisX);
        series->attachAxis(axisY);
    }
    const double unbounded = std::numeric_limits<double>::infinity();
    fitAxis(axisX, minX, maxX, 0.0, unbounded);
    fitAxis(axisY, minY, maxY, measure == TRdMeasure::psnr ? -unbounded : 0.0,
            measure == TRdMeasure::psnr ? unbounded : 1.0);
    fitLabels(axisX, 2);
    fitLabels(axisY, measure == TRdMeasure::psnr ? 1 : 3);
    chart->legend()->setVisible(true);
    chart->legend()->setAlignment(Qt::AlignBottom);
    return chart.release();
}

namespace {

// Both charts on one scene, PSNR left and SSIM right, painted by `paint` onto a device.
template <typename Paint>
void drawBoth(const std::vector<TSweepRow>& rows, int width, int height, const TRdChartTexts& texts, Paint&& paint) {
    QGraphicsScene scene(0, 0, width, height);
    QChart* psnr = buildRdChart(rows, TRdMeasure::psnr, texts);
    QChart* ssim = buildRdChart(rows, TRdMeasure::ssim, texts);
    scene.addItem(psnr); // the scene owns both charts from here
    scene.addItem(ssim);
    psnr->setGeometry(0, 0, width / 2.0, height);
    ssim->setGeometry(width / 2.0, 0, width / 2.0, height);
    paint(scene);
}

} // namespace

QImage renderRdCharts(const std::vector<TSweepRow>& rows, int width, int height, const TRdChartTexts& texts) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    drawBoth(rows, width, height, texts, [&](QGraphicsScene& scene) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, QRectF(0, 0, width, height), QRectF(0, 0, width, height));
    });
    return image;
}

bool isRdChartFileName(const QString& fileName) {
    const std::string suffix = lowerSuffix(fileName);
    return fileName.contains('.') && (suffix == "svg" || suffix == "png");
}

QByteArray rdChartFile(const std::vector<TSweepRow>& rows, const QString& fileName, const TRdChartTexts& texts) {
    if (!isRdChartFileName(fileName))
        throw ERangeError("the chart file '" + fileName.toStdString() + "' must end in .svg or .png");
    constexpr int Width = 1200;
    constexpr int Height = 500;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (lowerSuffix(fileName) == "png") {
        if (!renderRdCharts(rows, Width, Height, texts).save(&buffer, "PNG"))
            throw EFileError("the chart could not be coded as PNG");
        return bytes;
    }
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(QSize(Width, Height));
    generator.setViewBox(QRect(0, 0, Width, Height));
    generator.setTitle("Rate-distortion");
    drawBoth(rows, Width, Height, texts, [&](QGraphicsScene& scene) {
        QPainter painter(&generator);
        scene.render(&painter, QRectF(0, 0, Width, Height), QRectF(0, 0, Width, Height));
    });
    return bytes;
}

QApplication* ensureChartApplication() {
    if (QApplication::instance()) return nullptr;
    // No display is needed to draw a chart into a file.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // Has to be set before the QApplication is constructed, because the constructor picks the
    // platform plugin. An empty variable counts as unset.
    if (platform == nullptr || *platform == '\0') qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv for its whole life, so they are static rather
    // than locals.
    static int argc = 1;
    static char name[] = "vortanex-cli";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}

} // namespace vortanex
