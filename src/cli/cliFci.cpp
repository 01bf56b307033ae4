/*
 * Wraps the loading and summarizing of .fci files so that a result whose type is ctNone becomes an
 * EFileError, and turns type codes into method names.
 */
#include "cliFci.h"

#include "image/uErrors.h"

namespace vortanex::cli {

namespace {

[[noreturn]] void refuseNoCode(const std::string& fileName) {
    throw EFileError("'" + fileName + "' is not an .fci file: its body does not begin with the byte 0xFC");
}

} // namespace

void loadCode(TFractalCompression& compression, const std::string& fileName) {
    compression.loadFCI(fileName);
    // The type is read only after the load, so this works only for a compressor that held no code
    // before.
    if (compression.m_CompressionType == ctNone) refuseNoCode(fileName);
}

TFciSummary summarizeCode(const std::string& fileName) {
    TFciSummary summary = summarizeFCI(fileName);
    if (summary.type == ctNone) refuseNoCode(fileName);
    return summary;
}

TFciSummary summarizeCodeHeader(const std::string& fileName) {
    TFciSummary summary = summarizeFCIHeader(fileName);
    if (summary.type == ctNone) refuseNoCode(fileName);
    return summary;
}

std::string methodName(std::uint8_t compressionType) {
    switch (compressionType) {
    case ctRandomSimple: return "Random Simple";
    case ctAllSimple: return "All Simple";
    case ctQuadTree: return "Quadtree";
    case ctAdaptive: return "Adaptive RD";
    // Takes ctNone and unknown codes alike, so a caller always gets a printable name.
    default: return "none";
    }
}

} // namespace vortanex::cli
