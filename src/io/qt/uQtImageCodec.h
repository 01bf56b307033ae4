// Qt's image codec behind the plain table of uImageCodec.h. The window and the tests
// link it directly; the command line reaches the same code through its module.
#pragma once

#include <string>

#include "io/uImageCodec.h"

namespace vortanex {

const TImageCodec& qtImageCodec();

// Read and write through Qt, linked into this program.
inline void useQtImageCodec() {
    setImageCodecSource([](const std::string&) -> const TImageCodec& { return qtImageCodec(); });
}

} // namespace vortanex
