// What the commands that read .fci files share: loading a code and naming its method.
#pragma once

#include <string>

#include "compression/uFciFormat.h"
#include "compression/uFractalCompression.h"

namespace vortanex::cli {

// loadFCI into a fresh compressor, refusing a file that holds no code (its body does
// not begin with the magic byte, which loadFCI itself ignores silently).
void loadCode(TFractalCompression& compression, const std::string& fileName);

// summarizeFCI, refusing a file that holds no code as loadCode does: what a file holds,
// counted without building its blocks.
TFciSummary summarizeCode(const std::string& fileName);
// The same for a file about to be loaded (summarizeFCIHeader): a type 4 stream is read
// once, by the load.
TFciSummary summarizeCodeHeader(const std::string& fileName);

// "Random Simple", "All Simple", "Quadtree" for the type codes 1, 2, 3.
std::string methodName(std::uint8_t compressionType);

} // namespace vortanex::cli
