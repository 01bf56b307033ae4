// Every test program reads and writes the formats beyond BMP and JPEG through Qt, linked
// in, as the window does.
#include "io/qt/uQtImageCodec.h"

namespace {

const bool qtImageCodecInstalled = (vortanex::useQtImageCodec(), true);

} // namespace
