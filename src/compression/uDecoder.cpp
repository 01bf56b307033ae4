#include "../image/uErrors.h"
#include "uFractalCompression.h"

namespace vortanex {

bool TFractalCompression::decode(TPixels&, std::uint8_t, double) const {
    throw VortanexError("decoding is not available yet");
}
double TFractalCompression::transformValue(const TRangeBlock&, double) const {
    throw VortanexError("decoding is not available yet");
}

} // namespace vortanex
