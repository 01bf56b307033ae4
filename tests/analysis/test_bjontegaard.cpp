// Bjøntegaard deltas: hand-worked values for curves whose gap is known, values computed
// independently (numpy's polyfit and polyint, scipy's PchipInterpolator) for realistic
// curves, and "not enough points" where no number can be given.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/uBjontegaard.h"
#include "image/uErrors.h"

using namespace vortanex;

namespace {

std::vector<TRdPoint> curve(const std::vector<double>& rates, const std::vector<double>& psnrs) {
    std::vector<TRdPoint> points;
    for (std::size_t i = 0; i < rates.size(); ++i) points.push_back({rates[i], psnrs[i]});
    return points;
}

// PSNR = 30 + 20 log10(rate): 20 dB a decade, about 6 dB a doubling of the rate.
std::vector<TRdPoint> line(const std::vector<double>& rates, double rateFactor = 1.0, double psnrShift = 0.0) {
    std::vector<TRdPoint> points;
    for (double r : rates) points.push_back({r * rateFactor, 30.0 + 20.0 * std::log10(r) + psnrShift});
    return points;
}

const std::vector<double> Rates = {0.25, 0.5, 1.0, 2.0, 3.0};

class Bjontegaard : public ::testing::TestWithParam<TBdFit> {};

TEST_P(Bjontegaard, GivesTheGapOfCurvesWhoseGapIsKnown) {
    const TBdFit fit = GetParam();
    // The same curve: no gap, in whatever order its points come.
    std::vector<TRdPoint> shuffled = line(Rates);
    std::swap(shuffled[0], shuffled[3]);
    TBdResult same = bjontegaard(line(Rates), shuffled, fit);
    ASSERT_TRUE(same.ratePercent && same.psnrDb) << same.note;
    EXPECT_NEAR(*same.ratePercent, 0.0, 1e-9);
    EXPECT_NEAR(*same.psnrDb, 0.0, 1e-9);
    // Every point at 1.25 times the rate: 25 % more bits at equal PSNR, and at equal rate
    // 20 log10(1.25) = 1.9382 dB less.
    const TBdResult costlier = bjontegaard(line(Rates), line(Rates, 1.25), fit);
    ASSERT_TRUE(costlier.ratePercent && costlier.psnrDb) << costlier.note;
    EXPECT_NEAR(*costlier.ratePercent, 25.0, 1e-9);
    EXPECT_NEAR(*costlier.psnrDb, -20.0 * std::log10(1.25), 1e-9);
    // Twice the rate: +100 % and -6.0206 dB.
    const TBdResult doubled = bjontegaard(line(Rates), line(Rates, 2.0), fit);
    EXPECT_NEAR(*doubled.ratePercent, 100.0, 1e-9);
    EXPECT_NEAR(*doubled.psnrDb, -6.020599913279624, 1e-9);
    // 1.5 dB better at every rate: +1.5 dB, and at 20 dB a decade the same PSNR at
    // 10^(-1.5 / 20) of the rate, -15.86 %.
    const TBdResult better = bjontegaard(line(Rates), line(Rates, 1.0, 1.5), fit);
    EXPECT_NEAR(*better.psnrDb, 1.5, 1e-9);
    EXPECT_NEAR(*better.ratePercent, (std::pow(10.0, -1.5 / 20.0) - 1.0) * 100.0, 1e-9);
}

TEST_P(Bjontegaard, SaysNotEnoughPointsInsteadOfANumber) {
    const TBdFit fit = GetParam();
    const struct {
        std::vector<TRdPoint> reference, test;
        const char* says;
    } cases[] = {
        {line({0.5, 1, 2}), line(Rates), "the reference has 3"},
        {line(Rates), line({0.5, 1, 2}), "the curve has 3"},
        // A lossless point (PSNR 1e99) is no point of the curve.
        {line(Rates), curve({0.5, 1, 2, 8}, {30, 33, 36, 1e99}), "the curve has 3"},
        // Side by side in rate and in PSNR: nothing to compare.
        {line({0.1, 0.2, 0.3, 0.4}), line({1, 2, 3, 4}), "share no range"},
        {line(Rates), curve({0.5, 0.5, 1, 2}, {31, 32, 35, 38}), "share one rate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const TBdResult r = bjontegaard(c.reference, c.test, fit);
        EXPECT_FALSE(r.ratePercent && r.psnrDb);
        EXPECT_EQ(r.note.rfind("not enough points", 0), 0u) << r.note;
        EXPECT_NE(r.note.find(c.says), std::string::npos) << r.note;
    }
}

INSTANTIATE_TEST_SUITE_P(BothFits, Bjontegaard, ::testing::Values(TBdFit::classic, TBdFit::pchip),
                         [](const auto& info) { return std::string(bdFitName(info.param)); });

// Curves of four and six points that no fit meets exactly; the values are numpy's
// polyfit(deg 3) + polyint and scipy's PchipInterpolator.integrate over the common range.
TEST(BjontegaardValues, EqualIndependentImplementations) {
    const auto jpegLike = curve({0.25, 0.5, 1.0, 2.0}, {28.1, 31.9, 35.6, 39.8});
    const auto better = curve({0.21, 0.44, 0.93, 1.75}, {28.9, 32.6, 36.2, 40.1});
    const auto six = curve({0.1, 0.2, 0.4, 0.8, 1.6, 3.2}, {24.0, 27.5, 31.5, 35.0, 38.0, 42.5});
    const auto sixOther = curve({0.12, 0.22, 0.37, 0.9, 1.4, 2.5}, {25.1, 28.0, 31.0, 36.2, 38.4, 41.0});
    const struct {
        const std::vector<TRdPoint>& reference;
        const std::vector<TRdPoint>& test;
        TBdFit fit;
        double rate, psnr;
    } cases[] = {
        {jpegLike, better, TBdFit::classic, -20.281340547451244, 1.236979069389617},
        {jpegLike, better, TBdFit::pchip, -20.258832462320164, 1.2351570350680114},
        {six, sixOther, TBdFit::classic, -5.748394389849842, 0.30897221098218697},
        {six, sixOther, TBdFit::pchip, -6.841041621072552, 0.36328385275740166},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(bdFitName(c.fit)) + " with " + std::to_string(c.reference.size()) + " points");
        const TBdResult r = bjontegaard(c.reference, c.test, c.fit);
        ASSERT_TRUE(r.ratePercent && r.psnrDb) << r.note;
        EXPECT_NEAR(*r.ratePercent, c.rate, 1e-9);
        EXPECT_NEAR(*r.psnrDb, c.psnr, 1e-9);
    }
    EXPECT_EQ(parseBdFit("pchip"), TBdFit::pchip);
    EXPECT_THROW(parseBdFit("cubic"), ERangeError);
}

} // namespace
