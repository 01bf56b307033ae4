#include "../image/uErrors.h"
#include "uFractalCompression.h"

namespace vortanex {

void TFractalCompression::encodeQuadTree(std::uint8_t, std::uint8_t, double, double, std::uint16_t) {
    throw VortanexError("Quadtree is not available yet");
}
void TFractalCompression::createQuadDomainBlocks(std::uint8_t, std::uint8_t, std::uint16_t) {
    throw VortanexError("Quadtree is not available yet");
}
void TFractalCompression::matchIsometric(const TRangeBlock&, const TDomainBlock&, std::uint8_t, std::uint8_t&,
                                         std::uint8_t&, double&) const {
    throw VortanexError("Quadtree is not available yet");
}

} // namespace vortanex
