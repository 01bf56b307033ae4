#include "uJpegIO.h"

#include "../image/uErrors.h"

namespace vortanex {

void writeJpegGray(const std::string&, const TPixels&, int) { throw VortanexError("JPEG is not available yet"); }
TPixels readJpegGray(const std::string&) { throw VortanexError("JPEG is not available yet"); }
TPixels readPictureGray(const std::string&) { throw VortanexError("JPEG is not available yet"); }

} // namespace vortanex
