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

// Axis bounds around the values with a little air, so no point sits on the frame.
void fitAxis(QValueAxis* axis, double low, double high) {
    if (!(low <= high)) {
        low = 0.0;
        high = 1.0;
    }
    double margin = (high - low) * 0.05;
    if (margin == 0.0) margin = std::max(std::fabs(high) * 0.05, 0.01);
    axis->setRange(low - margin, high + margin);
    axis->applyNiceNumbers(); // round tick values a reader can use
}

std::string lowerSuffix(const QString& fileName) { return fileName.section('.', -1).toLower().toStdString(); }

} // namespace

QChart* buildRdChart(const std::vector<TSweepRow>& rows, TRdMeasure measure) {
    auto chart = std::make_unique<QChart>();
    chart->setTitle(measure == TRdMeasure::psnr ? "PSNR vs bits per pixel" : "SSIM vs bits per pixel");
    auto* axisX = new QValueAxis;
    axisX->setTitleText("bits per pixel");
    axisX->setLabelFormat("%.3g");
    auto* axisY = new QValueAxis;
    axisY->setTitleText(measure == TRdMeasure::psnr ? "PSNR (dB)" : "SSIM");
    axisY->setLabelFormat(measure == TRdMeasure::psnr ? "%.1f" : "%.3f");
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);

    double minX = std::numeric_limits<double>::infinity(), maxX = -minX;
    double minY = minX, maxY = -minX;
    std::vector<std::string> codecs;
    for (const TSweepRow& row : rows)
        if (std::find(codecs.begin(), codecs.end(), row.codec) == codecs.end()) codecs.push_back(row.codec);
    for (const std::string& codec : codecs) {
        // Points in order of rate, so each curve runs left to right.
        std::vector<std::pair<double, double>> points;
        for (const TSweepRow& row : rows) {
            if (row.codec != codec) continue;
            const std::optional<double> y = measure == TRdMeasure::psnr ? std::optional<double>(row.psnr) : row.ssim;
            // A lossless PSNR (1e99) or a missing SSIM has no place on the axis.
            if (!y || !std::isfinite(*y) || *y >= 1e99) continue;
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
    fitAxis(axisX, minX, maxX);
    fitAxis(axisY, minY, maxY);
    chart->legend()->setVisible(true);
    chart->legend()->setAlignment(Qt::AlignBottom);
    return chart.release();
}

namespace {

// Both charts on one scene, PSNR left and SSIM right, painted by `paint` onto a device.
template <typename Paint>
void drawBoth(const std::vector<TSweepRow>& rows, int width, int height, Paint&& paint) {
    QGraphicsScene scene(0, 0, width, height);
    QChart* psnr = buildRdChart(rows, TRdMeasure::psnr);
    QChart* ssim = buildRdChart(rows, TRdMeasure::ssim);
    scene.addItem(psnr); // the scene owns both charts from here
    scene.addItem(ssim);
    psnr->setGeometry(0, 0, width / 2.0, height);
    ssim->setGeometry(width / 2.0, 0, width / 2.0, height);
    paint(scene);
}

} // namespace

QImage renderRdCharts(const std::vector<TSweepRow>& rows, int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    drawBoth(rows, width, height, [&](QGraphicsScene& scene) {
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

QByteArray rdChartFile(const std::vector<TSweepRow>& rows, const QString& fileName) {
    if (!isRdChartFileName(fileName))
        throw ERangeError("the chart file '" + fileName.toStdString() + "' must end in .svg or .png");
    constexpr int Width = 1200;
    constexpr int Height = 500;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (lowerSuffix(fileName) == "png") {
        if (!renderRdCharts(rows, Width, Height).save(&buffer, "PNG"))
            throw EFileError("the chart could not be coded as PNG");
        return bytes;
    }
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(QSize(Width, Height));
    generator.setViewBox(QRect(0, 0, Width, Height));
    generator.setTitle("Rate-distortion");
    drawBoth(rows, Width, Height, [&](QGraphicsScene& scene) {
        QPainter painter(&generator);
        scene.render(&painter, QRectF(0, 0, Width, Height), QRectF(0, 0, Width, Height));
    });
    return bytes;
}

QApplication* ensureChartApplication() {
    if (QApplication::instance()) return nullptr;
    // No display is needed to draw a chart into a file.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr || *platform == '\0') qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "vortanex-cli";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}

} // namespace vortanex
