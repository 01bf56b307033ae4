// R-D charts: one curve per codec, points by rate, files in SVG or PNG without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <memory>

#include "image/uErrors.h"
#include "plot/uRdChart.h"

using namespace vortanex;

namespace {

TSweepRow row(const char* codec, double bpp, double psnr, std::optional<double> ssim) {
    TSweepRow r;
    r.codec = codec;
    r.bpp = bpp;
    r.psnr = psnr;
    r.ssim = ssim;
    return r;
}

// Neither codec's rows are in order of rate, so a chart that kept the row order would fail the
// point checks. The 1e99 stands for an infinite PSNR, and the last row has no SSIM.
const std::vector<TSweepRow> Rows = {
    row("quadtree", 0.9, 31.0, 0.92),     row("quadtree", 0.5, 28.0, 0.85),
    row("jpeg", 1.2, 36.0, 0.95),         row("jpeg", 8.0, 1e99, 1.0), // lossless: drawn above every finite PSNR
    row("jpeg", 0.3, 27.0, std::nullopt),
};

class RdChart : public ::testing::Test {
protected:
    // Qt needs a live application object before charts are built and allows only one at a time, so
    // the whole suite shares it and it is destroyed after the last test.
    static void SetUpTestSuite() { s_Application.reset(ensureChartApplication()); }
    static void TearDownTestSuite() { s_Application.reset(); }
    static inline std::unique_ptr<QApplication> s_Application;
};

} // namespace

TEST_F(RdChart, OneCurvePerCodecWithItsPointsInOrderOfRate) {
    // The chart owns its series and axes, so the raw pointers taken below are valid only while
    // this pointer holds it.
    std::unique_ptr<QChart> psnr(buildRdChart(Rows, TRdMeasure::psnr));
    const auto series = psnr->series();
    ASSERT_EQ(series.size(), 2);
    auto* quadtree = qobject_cast<QLineSeries*>(series[0]);
    auto* jpeg = qobject_cast<QLineSeries*>(series[1]);
    ASSERT_TRUE(quadtree && jpeg);
    EXPECT_EQ(quadtree->name(), "quadtree");
    EXPECT_TRUE(quadtree->pointsVisible());
    EXPECT_EQ(quadtree->points(), (QList<QPointF>{{0.5, 28.0}, {0.9, 31.0}}));
    // The highest finite PSNR in the rows is 36, and the lossless point lands 5 dB above it, at
    // 41.
    EXPECT_EQ(jpeg->points(), (QList<QPointF>{{0.3, 27.0}, {1.2, 36.0}, {8.0, 41.0}}));
    const auto axes = psnr->axes();
    ASSERT_EQ(axes.size(), 2);
    EXPECT_EQ(axes[0]->titleText(), "bits per pixel");
    EXPECT_EQ(axes[1]->titleText(), "PSNR (dB; lossless drawn at 41)");
    EXPECT_TRUE(psnr->legend()->isVisible());

    std::unique_ptr<QChart> ssim(buildRdChart(Rows, TRdMeasure::ssim));
    // The jpeg row at rate 0.3 has no SSIM and is left out, so two of its three points remain.
    EXPECT_EQ(qobject_cast<QLineSeries*>(ssim->series()[1])->points(), (QList<QPointF>{{1.2, 0.95}, {8.0, 1.0}}));
}

// SSIMs close together get labels that tell the ticks apart.
TEST_F(RdChart, AxisLabelsTellCloseValuesApart) {
    // With two decimals both SSIMs would print as 1.00.
    const std::vector<TSweepRow> close = {row("quadtree", 0.5, 40.0, 0.99912), row("quadtree", 0.9, 45.0, 0.99981)};
    std::unique_ptr<QChart> ssim(buildRdChart(close, TRdMeasure::ssim));
    auto* axis = qobject_cast<QValueAxis*>(ssim->axes(Qt::Vertical).front());
    ASSERT_NE(axis, nullptr);
    // Ticks include both ends of the axis, so n ticks bound n - 1 intervals.
    const double spacing = (axis->max() - axis->min()) / (axis->tickCount() - 1);
    const QByteArray format = axis->labelFormat().toLatin1();
    // The label format is a printf pattern, so formatting two neighbouring tick values with it
    // gives the texts to compare.
    const QString first = QString::asprintf(format.constData(), axis->min());
    const QString second = QString::asprintf(format.constData(), axis->min() + spacing);
    EXPECT_NE(first, second) << format.constData();
    // Without a lossless row the PSNR axis keeps its plain title.
    std::unique_ptr<QChart> psnr(buildRdChart(close, TRdMeasure::psnr));
    EXPECT_EQ(psnr->axes(Qt::Vertical).front()->titleText(), "PSNR (dB)");
}

TEST_F(RdChart, FilesAreSvgOrPngByTheirExtension) {
    // The upper-case extension shows that case is ignored.
    const QByteArray svg = rdChartFile(Rows, "rd.SVG");
    EXPECT_TRUE(svg.startsWith("<?xml"));
    EXPECT_TRUE(svg.contains("<svg"));
    const QByteArray png = rdChartFile(Rows, "out/rd.png");
    const QImage image = QImage::fromData(png, "PNG");
    EXPECT_EQ(image.size(), QSize(1200, 500));
    EXPECT_THROW(rdChartFile(Rows, "rd.pdf"), ERangeError);
    // A bare "svg" has no dot, so it is a name without an extension.
    EXPECT_FALSE(isRdChartFileName("svg"));
}
