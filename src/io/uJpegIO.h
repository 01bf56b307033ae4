// Grayscale JPEG files through the libjpeg API; libjpeg errors become EFileError.
#pragma once

#include <string>

#include "../image/uConsts.h"

namespace vortanex {

// Write the picture as a grayscale baseline JPEG of quality 1..100 (anything else is
// an ERangeError before the file is touched). An empty picture writes an empty file.
void writeJpegGray(const std::string& fileName, const TPixels& pixels, int quality);

// Read a JPEG (gray or colour) with libjpeg's default decompression; gray = blue channel.
TPixels readJpegGray(const std::string& fileName);

// Read a bitmap or a JPEG by its extension (.jpg, .jpeg, any case: libjpeg; else Qt).
TPixels readPictureGray(const std::string& fileName);

} // namespace vortanex
