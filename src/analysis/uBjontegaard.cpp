#include "uBjontegaard.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>

#include "image/uErrors.h"

namespace vortanex {

namespace {

constexpr std::size_t MinimumPoints = 4;

struct TSample {
    double x = 0.0;
    double y = 0.0;
};

// An interpolant of y over x, integrated between two abscissae inside its range.
class TCurve {
public:
    virtual ~TCurve() = default;
    [[nodiscard]] virtual double integral(double from, double to) const = 0;
};

// y = c0 + c1 u + c2 u^2 + c3 u^3 with u = (x - centre) / scale: centred and scaled so that
// the least-squares system stays well conditioned whatever the unit of x.
class TCubicFit final : public TCurve {
public:
    explicit TCubicFit(const std::vector<TSample>& samples) {
        double mean = 0.0;
        for (const TSample& s : samples) mean += s.x;
        m_Centre = mean / static_cast<double>(samples.size());
        double spread = 0.0;
        for (const TSample& s : samples) spread = std::max(spread, std::fabs(s.x - m_Centre));
        m_Scale = spread > 0.0 ? spread : 1.0;
        // Normal equations A c = b of the least-squares cubic, solved by Gaussian
        // elimination with partial pivoting; for four points the cubic through them.
        std::array<std::array<double, 5>, 4> a{};
        for (const TSample& s : samples) {
            const double u = (s.x - m_Centre) / m_Scale;
            const std::array<double, 4> powers = {1.0, u, u * u, u * u * u};
            for (std::size_t r = 0; r < 4; ++r) {
                for (std::size_t c = 0; c < 4; ++c) a[r][c] += powers[r] * powers[c];
                a[r][4] += powers[r] * s.y;
            }
        }
        for (std::size_t col = 0; col < 4; ++col) {
            std::size_t pivot = col;
            for (std::size_t r = col + 1; r < 4; ++r)
                if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
            std::swap(a[col], a[pivot]);
            for (std::size_t r = col + 1; r < 4; ++r) {
                const double factor = a[r][col] / a[col][col];
                for (std::size_t c = col; c < 5; ++c) a[r][c] -= factor * a[col][c];
            }
        }
        for (std::size_t r = 4; r-- > 0;) {
            double sum = a[r][4];
            for (std::size_t c = r + 1; c < 4; ++c) sum -= a[r][c] * m_Coefficients[c];
            m_Coefficients[r] = sum / a[r][r];
        }
    }

    [[nodiscard]] double integral(double from, double to) const override {
        const auto primitive = [&](double x) {
            const double u = (x - m_Centre) / m_Scale;
            return m_Scale * u *
                   (m_Coefficients[0] +
                    u * (m_Coefficients[1] / 2.0 + u * (m_Coefficients[2] / 3.0 + u * m_Coefficients[3] / 4.0)));
        };
        return primitive(to) - primitive(from);
    }

private:
    double m_Centre = 0.0;
    double m_Scale = 1.0;
    std::array<double, 4> m_Coefficients{};
};

double sign(double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

// The shape-preserving piecewise cubic Hermite interpolant: slopes at the points are the
// weighted harmonic means of the neighbouring secants (zero at a local extremum), and at
// the ends the three-point estimate, limited so that it keeps the secant's sign and
// stays within three times it.
class TPchip final : public TCurve {
public:
    explicit TPchip(std::vector<TSample> samples) : m_Samples(std::move(samples)) {
        const std::size_t n = m_Samples.size();
        std::vector<double> h(n - 1), delta(n - 1);
        for (std::size_t k = 0; k + 1 < n; ++k) {
            h[k] = m_Samples[k + 1].x - m_Samples[k].x;
            delta[k] = (m_Samples[k + 1].y - m_Samples[k].y) / h[k];
        }
        m_Slopes.assign(n, 0.0);
        for (std::size_t k = 1; k + 1 < n; ++k) {
            if (delta[k - 1] * delta[k] <= 0.0) continue;
            const double w1 = 2.0 * h[k] + h[k - 1];
            const double w2 = h[k] + 2.0 * h[k - 1];
            m_Slopes[k] = (w1 + w2) / (w1 / delta[k - 1] + w2 / delta[k]);
        }
        m_Slopes[0] = endSlope(h[0], h[1], delta[0], delta[1]);
        m_Slopes[n - 1] = endSlope(h[n - 2], h[n - 3], delta[n - 2], delta[n - 3]);
    }

    [[nodiscard]] double integral(double from, double to) const override {
        double sum = 0.0;
        for (std::size_t k = 0; k + 1 < m_Samples.size(); ++k) {
            const double a = std::max(from, m_Samples[k].x);
            const double b = std::min(to, m_Samples[k + 1].x);
            if (a < b) sum += pieceIntegral(k, a, b);
        }
        return sum;
    }

private:
    static double endSlope(double h0, double h1, double d0, double d1) {
        double slope = ((2.0 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
        if (sign(slope) != sign(d0))
            slope = 0.0;
        else if (sign(d0) != sign(d1) && std::fabs(slope) > 3.0 * std::fabs(d0))
            slope = 3.0 * d0;
        return slope;
    }

    // Piece k as y_k + d_k t + c2 t^2 + c3 t^3, t = x - x_k, integrated from a to b.
    [[nodiscard]] double pieceIntegral(std::size_t k, double a, double b) const {
        const TSample& left = m_Samples[k];
        const double h = m_Samples[k + 1].x - left.x;
        const double delta = (m_Samples[k + 1].y - left.y) / h;
        const double d0 = m_Slopes[k], d1 = m_Slopes[k + 1];
        const double c2 = (3.0 * delta - 2.0 * d0 - d1) / h;
        const double c3 = (d0 + d1 - 2.0 * delta) / (h * h);
        const auto primitive = [&](double x) {
            const double t = x - left.x;
            return t * (left.y + t * (d0 / 2.0 + t * (c2 / 3.0 + t * c3 / 4.0)));
        };
        return primitive(b) - primitive(a);
    }

    std::vector<TSample> m_Samples; // in increasing x
    std::vector<double> m_Slopes;
};

// The mean of test - reference over the common range of x, or the reason there is none.
struct TMeanGap {
    std::optional<double> value;
    std::string note;
};

TMeanGap meanGap(std::vector<TSample> reference, std::vector<TSample> test, TBdFit fit, const char* across) {
    const auto byX = [](const TSample& a, const TSample& b) { return a.x < b.x; };
    std::sort(reference.begin(), reference.end(), byX);
    std::sort(test.begin(), test.end(), byX);
    for (const auto* curve : {&reference, &test})
        for (std::size_t k = 1; k < curve->size(); ++k)
            if ((*curve)[k].x == (*curve)[k - 1].x)
                return {std::nullopt, std::string("not enough points: two points of ") +
                                          (curve == &reference ? "the reference" : "the curve") + " share one " +
                                          across};
    const double low = std::max(reference.front().x, test.front().x);
    const double high = std::min(reference.back().x, test.back().x);
    if (!(low < high)) return {std::nullopt, std::string("not enough points: the curves share no range of ") + across};
    const auto make = [fit](const std::vector<TSample>& s) -> std::unique_ptr<TCurve> {
        if (fit == TBdFit::classic) return std::make_unique<TCubicFit>(s);
        return std::make_unique<TPchip>(s);
    };
    const double gap = make(test)->integral(low, high) - make(reference)->integral(low, high);
    return {gap / (high - low), {}};
}

std::vector<TRdPoint> usable(const std::vector<TRdPoint>& points) {
    std::vector<TRdPoint> kept;
    for (const TRdPoint& p : points)
        if (p.rate > 0.0 && std::isfinite(p.rate) && std::isfinite(p.psnr) && p.psnr < 1e99) kept.push_back(p);
    return kept;
}

} // namespace

TBdFit parseBdFit(const std::string& text) {
    if (text == "classic") return TBdFit::classic;
    if (text == "pchip") return TBdFit::pchip;
    throw ERangeError("the Bjøntegaard fit '" + text + "' is neither classic nor pchip");
}

const char* bdFitName(TBdFit fit) { return fit == TBdFit::classic ? "classic" : "pchip"; }

TBdResult bjontegaard(const std::vector<TRdPoint>& reference, const std::vector<TRdPoint>& test, TBdFit fit) {
    const std::vector<TRdPoint> ref = usable(reference), cur = usable(test);
    TBdResult result;
    if (ref.size() < MinimumPoints || cur.size() < MinimumPoints) {
        const bool refShort = ref.size() < MinimumPoints;
        result.note = std::string("not enough points: ") + (refShort ? "the reference" : "the curve") + " has " +
                      std::to_string(refShort ? ref.size() : cur.size()) + " with a rate and a finite PSNR, " +
                      std::to_string(MinimumPoints) + " are needed";
        return result;
    }
    // BD-PSNR: PSNR over log10(rate). BD-rate: log10(rate) over PSNR, the mean gap turned
    // back into a factor of the rate.
    const auto samples = [](const std::vector<TRdPoint>& points, bool psnrOverRate) {
        std::vector<TSample> s;
        for (const TRdPoint& p : points)
            s.push_back(psnrOverRate ? TSample{std::log10(p.rate), p.psnr} : TSample{p.psnr, std::log10(p.rate)});
        return s;
    };
    const TMeanGap psnr = meanGap(samples(ref, true), samples(cur, true), fit, "rate");
    const TMeanGap rate = meanGap(samples(ref, false), samples(cur, false), fit, "PSNR");
    result.psnrDb = psnr.value;
    if (rate.value) result.ratePercent = (std::pow(10.0, *rate.value) - 1.0) * 100.0;
    result.note = !rate.note.empty() ? rate.note : psnr.note;
    return result;
}

} // namespace vortanex
