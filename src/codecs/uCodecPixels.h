// What the codec files share: pictures as the row-major buffers libraries take and give,
// and the price of a library's work against the memory budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/uMatrix.h"
#include "uCodec.h"

namespace vortanex {

// The picture's gray levels row by row, top to bottom (the matrix is column by column).
std::vector<std::uint8_t> grayRows(const TPixels& picture);

// A picture from a library's interleaved rows: `channels` samples per pixel, `stride`
// bytes per row, the gray level taken from sample `channel` (2, blue, for colour).
TPixels pixelsFromRows(const std::uint8_t* rows, std::size_t width, std::size_t height, std::size_t stride,
                       std::size_t channels, std::size_t channel);

// Refuse, before the library runs, a picture whose coding (or reading back) would take
// more than the memory budget, naming `fileName`; and one without pixels, which no
// library codes.
void priceEncode(const TCodecInfo& codec, const TPixels& picture, const std::string& fileName);
void priceDecode(const TCodecInfo& codec, std::uint64_t width, std::uint64_t height, const std::string& fileName);

// Throws EParameterError unless `fileName`'s picture fits the library's largest side.
void checkSide(const TCodecInfo& codec, const TPixels& picture, std::size_t largestSide, const std::string& fileName);

// True when `fileName` ends in `ending` (".j2k"), in any case.
bool hasEnding(const std::string& fileName, const std::string& ending);

} // namespace vortanex
