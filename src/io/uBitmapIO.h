// Picture files: reading any picture Qt decodes as gray levels, writing 24-bit gray BMPs.
#pragma once

#include <cstdint>
#include <string>

#include "image/uMatrix.h"

namespace vortanex {

// Read a picture file into a byte matrix [x][y]; each pixel's gray level is its
// blue channel. Refuses unreadable files and sizes of 0 or above 65535 with an
// EFileError naming the file, a BMP whose pixel data the file does not hold in full,
// and a picture above the memory budget (EMemoryError). A file holding a JPEG, or
// named .jpg/.jpeg, goes to the JPEG reader: one reader, one verdict per format.
TPixels readBitmapGray(const std::string& fileName);

// A BMP's size fields are 32 bits: its whole file holds at most 4 GiB - 1 bytes.
inline constexpr std::uint64_t MaxBitmapFileSize = 0xFFFFFFFFull;
inline constexpr std::uint64_t BitmapHeaderSize = 54;
// Bytes of the 24-bit BMP writeBitmapGray makes for width x height (saturating).
std::uint64_t bitmapFileSize(std::uint64_t width, std::uint64_t height);
// EParameterError naming the limit when that BMP would not fit its size fields.
void checkBitmapSize(std::uint64_t width, std::uint64_t height, const std::string& fileName);

// Write the width x height top-left rectangle of `pixels` as an uncompressed
// 24-bit BMP with the gray level in all three channels, atomically (writeFileAtomically).
void writeBitmapGray(const std::string& fileName, const TPixels& pixels, std::uint32_t width, std::uint32_t height);
void writeBitmapGray(const std::string& fileName, const TPixels& pixels);

} // namespace vortanex
