#include "../image/uErrors.h"
#include "uFractalCompression.h"

namespace vortanex {

void TFractalCompression::encodeRandomSimple(std::uint16_t, std::int32_t, std::uint16_t) {
    throw VortanexError("Random Simple is not available yet");
}
void TFractalCompression::encodeAllSimple(std::uint16_t, std::uint16_t, double) {
    throw VortanexError("All Simple is not available yet");
}

} // namespace vortanex
