// Grayscale JPEG files through the libjpeg API; libjpeg errors become EFileError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/uMatrix.h"

namespace vortanex {

// Write the picture as a grayscale baseline JPEG of quality 1..100 (anything else is
// an ERangeError before the file is touched). An empty picture writes an empty file.
// The whole file is coded in memory first, so a libjpeg failure (for example a side
// above libjpeg's 65500 pixels) leaves an existing file untouched.
// Written atomically (writeFileAtomically); returns the number of bytes written.
std::size_t writeJpegGray(const std::string& fileName, const TPixels& pixels, int quality);
// The bytes writeJpegGray writes, coded in memory; `fileName` names them in messages. With
// `optimizeCoding` libjpeg fits the Huffman tables to the picture (as cjpeg -optimize).
std::vector<std::uint8_t> jpegBytes(const TPixels& pixels, int quality, const std::string& fileName,
                                    bool optimizeCoding = false);

// Read a JPEG (gray or colour) with libjpeg's default decompression; gray = blue channel.
// A file that is damaged, truncated or no JPEG is an EFileError with libjpeg's message;
// a declared size above the memory budget is an EMemoryError before any pixel is decoded.
TPixels readJpegGray(const std::string& fileName);
// The same for a JPEG held in memory; `context` starts every message ("cannot read JPEG 'x'").
TPixels jpegPixels(std::vector<std::uint8_t> bytes, const std::string& context);

// True when the name ends in .jpg or .jpeg, in any case.
bool isJpegFileName(const std::string& fileName);

// Read a bitmap or a JPEG: JPEG bytes or a .jpg/.jpeg name go to libjpeg, the rest to Qt.
TPixels readPictureGray(const std::string& fileName);

} // namespace vortanex
