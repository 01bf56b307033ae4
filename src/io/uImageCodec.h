// The picture formats this program leaves to Qt: reading PNG, GIF, PGM and the rarer BMP
// layouts, and writing PNG. The window and the tests link Qt's codec directly; the
// command line loads it from a module on first need, so that its common commands (BMP
// and JPEG files) start without Qt's libraries.
#pragma once

#include <cstdint>
#include <string>

#include "image/uMatrix.h"
#include "image/uRgbPicture.h"

namespace vortanex {

// Plain function pointers, so that a module can hand the table over as it is. No
// exception crosses them: a failure is `false`, with the reader's reason in *error.
struct TImageCodec {
    // The size the file's header announces, before anything is decoded; false when it
    // announces none (or the format is unknown: readGray then says why).
    bool (*announcedSize)(const char* fileName, std::int64_t* width, std::int64_t* height) = nullptr;
    // Each pixel's blue channel as its gray level, allocating at most `limitMB` megabytes.
    bool (*readGray)(const char* fileName, std::uint64_t limitMB, TPixels* pixels, std::string* error) = nullptr;
    // The bytes of a PNG file of the picture; false when Qt cannot code it.
    bool (*writePng)(const TRgbPicture* picture, std::string* bytes) = nullptr;
};

// Where the codec comes from: it returns the codec, or throws an EFileError that starts
// with `context` (a module that cannot be loaded). Set once at start-up, before any
// thread reads a picture.
using TImageCodecSource = const TImageCodec& (*)(const std::string& context);
void setImageCodecSource(TImageCodecSource source);

// The codec of the source set; an EFileError starting with `context` when none is set.
const TImageCodec& imageCodec(const std::string& context);

// The bytes of a PNG file of the picture meant for `fileName`; an EFileError naming the
// file when it cannot be coded.
std::string pngFile(const TRgbPicture& picture, const std::string& fileName);

} // namespace vortanex
