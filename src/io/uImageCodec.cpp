/*
 * Routes PNG coding through a replaceable source function: pngFile asks imageCodec, which calls
 * the stored source afresh on each request.
 */
#include "uImageCodec.h"

#include <atomic>

#include "image/uErrors.h"

namespace vortanex {

namespace {

std::atomic<TImageCodecSource> codecSource{nullptr};

} // namespace

void setImageCodecSource(TImageCodecSource source) { codecSource.store(source); }

const TImageCodec& imageCodec(const std::string& context) {
    // One load, so the null test and the call use the same pointer even if another thread stores a
    // new one.
    const TImageCodecSource source = codecSource.load();
    if (source == nullptr) throw EFileError(context + ": this program has no reader or writer for this format");
    return source(context);
}

std::string pngFile(const TRgbPicture& picture, const std::string& fileName) {
    // Prefixes a lookup error, or is the whole message when writePng returns false.
    const std::string context = "the picture for '" + fileName + "' could not be coded as PNG";
    std::string bytes;
    if (!imageCodec(context).writePng(&picture, &bytes)) throw EFileError(context);
    return bytes;
}

} // namespace vortanex
