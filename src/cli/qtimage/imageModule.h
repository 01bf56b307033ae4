// What the image module of vortanex-cli offers, as the command line loads it.
#pragma once

#include "io/uImageCodec.h"

// The module's file, next to the vortanex-cli executable.
inline constexpr const char* ImageModuleFile = "vortanex_qtimage.so";

// Qt's image codec (reading PNG, GIF, PGM, rare BMPs; writing PNG), valid while the
// module stays loaded.
using TImageCodecEntry = const vortanex::TImageCodec* (*)();
