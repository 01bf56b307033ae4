#include "uMetrics.h"

#include <stdexcept>

namespace vortanex {

TPixelPassResult pixelPass(const TPixels&, const TPixels&, const TProgressCallback&) {
    throw std::logic_error("metrics are not available yet");
}
double computeRmse(double, std::int64_t, std::int64_t) { throw std::logic_error("metrics are not available yet"); }
double computePsnr(double) { throw std::logic_error("metrics are not available yet"); }
double computeSSIMWindow(const TPixels&, const TPixels&, std::int64_t, std::int64_t) {
    throw std::logic_error("metrics are not available yet");
}
std::optional<double> computeSSIM(const TPixels&, const TPixels&, const TProgressCallback&) {
    throw std::logic_error("metrics are not available yet");
}
std::optional<double> sizeRatio(std::int64_t, std::int64_t) { throw std::logic_error("metrics are not available yet"); }

} // namespace vortanex
