#include "../image/uErrors.h"
#include "uFractalCompression.h"

namespace vortanex {

void TFractalCompression::saveFCI(const std::string&) { throw VortanexError(".fci files are not available yet"); }
void TFractalCompression::loadFCI(const std::string&) { throw VortanexError(".fci files are not available yet"); }
void TFractalCompression::computeLevelTables(std::uint8_t, std::uint8_t, std::uint16_t) {
    throw VortanexError(".fci files are not available yet");
}
void TFractalCompression::writeBits(std::int32_t, std::int32_t, std::vector<std::uint8_t>&) {
    throw VortanexError(".fci files are not available yet");
}
std::int32_t TFractalCompression::readBits(std::int32_t, const std::vector<std::uint8_t>&, std::size_t&) {
    throw VortanexError(".fci files are not available yet");
}

} // namespace vortanex
