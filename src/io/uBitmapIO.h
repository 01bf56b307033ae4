// Picture files: reading any picture Qt decodes as gray levels, writing 24-bit gray BMPs.
#pragma once

#include <cstdint>
#include <string>

#include "../image/uConsts.h"

namespace vortanex {

// Read a picture file into a byte matrix [x][y]; each pixel's gray level is its
// blue channel. Refuses unreadable files and sizes of 0 or above 65535 with an
// EFileError naming the file.
TPixels readBitmapGray(const std::string& fileName);

// Write the width x height top-left rectangle of `pixels` as an uncompressed
// 24-bit BMP with the gray level in all three channels.
void writeBitmapGray(const std::string& fileName, const TPixels& pixels, std::uint32_t width,
                     std::uint32_t height);
void writeBitmapGray(const std::string& fileName, const TPixels& pixels);

// Size of a file in bytes; an EFileError when it cannot be read.
std::int64_t fileSize(const std::string& fileName);

} // namespace vortanex
