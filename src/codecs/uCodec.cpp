/*
 * Finds a comparison codec by name or file ending in one fixed list and gives the codecs the
 * checks and pixel conversions they share. Reading goes from the file's ending to the codec's
 * decode, or to the ordinary picture reader when no separate library is involved; writing codes
 * the whole file in memory and then stores it. The pricing and size checks throw instead of
 * returning a status, so they have to be called before the work they guard. The list is the only
 * state kept here, built once and then constant.
 */
#include "uCodec.h"

#include <cmath>
#include <limits>

#include "image/uErrors.h"
#include "image/uMemoryBudget.h"
#include "image/uNumeric.h"
#include "io/uFileAccess.h"
#include "io/uJpegIO.h"
#include "uCodecPixels.h"

namespace vortanex {

// Each codec's file offers its one instance.
const TCodec& jpegCodec();
const TCodec& jpegOptCodec();
const TCodec& jp2Codec();
const TCodec& webpCodec();
const TCodec& jxlCodec();

// Built at the first call, which avoids depending on the initialisation order of the codecs' own
// files, and C++ makes that first call safe between threads. The order is significant: the
// searches below stop at the first match.
const std::vector<const TCodec*>& codecRegistry() {
    static const std::vector<const TCodec*> codecs = {&jpegCodec(), &jpegOptCodec(), &jp2Codec(), &webpCodec(),
                                                      &jxlCodec()};
    return codecs;
}

// The name must match exactly, including case, unlike file endings.
const TCodec* findCodec(const std::string& name) {
    for (const TCodec* codec : codecRegistry())
        if (codec->info().name == name) return codec;
    return nullptr;
}

std::string codecNames() {
    std::string names;
    for (const TCodec* codec : codecRegistry()) names += (names.empty() ? "" : ", ") + codec->info().name;
    return names;
}

// When two codecs list the same ending, the one earlier in the registry gets the file.
const TCodec* codecForFileName(const std::string& fileName) {
    for (const TCodec* codec : codecRegistry())
        if (isCodecFileName(*codec, fileName)) return codec;
    return nullptr;
}

bool isCodecFileName(const TCodec& codec, const std::string& fileName) {
    for (const std::string& ending : codec.info().extensions)
        if (hasEnding(fileName, ending)) return true;
    return false;
}

std::string codecSettingText(const TCodec& codec, double setting) {
    return codec.info().setting.name + "=" + formatGeneral(setting);
}

// Builds the description of the allowed range first, then tests the value, so the message can
// state both. With a whole-number range of 1 .. 100, 75.5 is refused because its floor is 75,
// while 1 and 100 themselves pass.
void TCodec::checkSetting(double setting) const {
    const TCodecInfo& i = info();
    const TCodecSetting& s = i.setting;
    const std::string allowed = std::isinf(s.maxValue)
                                    ? "a number of at least " + formatGeneral(s.minValue)
                                    : (s.integer ? "a whole number in " : "a number in ") + formatGeneral(s.minValue) +
                                          " .. " + formatGeneral(s.maxValue);
    const std::string value = std::isnan(setting) ? "NaN" : formatGeneral(setting);
    // The finite test is needed even for a codec without an upper bound: infinity would pass
    // setting <= maxValue there.
    if (!std::isfinite(setting) || !(setting >= s.minValue && setting <= s.maxValue) ||
        (s.integer && setting != std::floor(setting)))
        throw EParameterError("the " + i.name + " " + s.name + " " + value + " is not " + allowed);
}

// The answer for codecs that do not override it. A codec that sets targetSize in its info has to
// override this method too, as the flag is not consulted here.
std::vector<std::uint8_t> TCodec::encodeToSize(const TPixels&, std::int64_t, const std::string&) const {
    throw EParameterError("the codec " + info().name + " cannot aim at a file size (" + info().title +
                          " offers no target size); give its " + info().setting.name + " instead");
}

// The choice rests on the file name alone, not on the content. An unknown ending and a codec with
// an empty library both lead to readPictureGray.
TPixels readCodecPicture(const std::string& fileName) {
    const TCodec* codec = codecForFileName(fileName);
    // JPEG files keep the reader every other command uses.
    if (codec == nullptr || codec->info().library.empty()) return readPictureGray(fileName);
    const std::string context = "cannot read '" + fileName + "'";
    return codec->decode(readFileBytes(fileName, context), fileName);
}

// Coding is finished before the file is touched, so a refused setting or a failed encoding leaves
// an existing file of that name as it was.
std::int64_t writeCodecFile(const TCodec& codec, const TPixels& picture, double setting, const std::string& fileName) {
    const std::vector<std::uint8_t> bytes = codec.encode(picture, setting, fileName);
    writeFileAtomically(fileName, bytes);
    return static_cast<std::int64_t>(bytes.size());
}

// --- shared by the codec files ---

std::vector<std::uint8_t> grayRows(const TPixels& picture) {
    // TPixels is stored by columns, picture[x][y], with the width as its outer size, while the
    // libraries take rows. In a picture 3 wide and 2 high, the pixel x = 2, y = 1 lands at index 1
    // * 3 + 2 = 5.
    const std::size_t width = picture.outer(), height = picture.inner();
    std::vector<std::uint8_t> rows(width * height);
    for (std::size_t x = 0; x < width; ++x) {
        const std::uint8_t* column = picture[x];
        for (std::size_t y = 0; y < height; ++y) rows[y * width + x] = column[y];
    }
    return rows;
}

// The reverse of grayRows, also for padded rows and interleaved channels. stride is the distance
// between rows in bytes, channel the one kept of channels. With stride 16, 3 channels and channel
// 2, the pixel x = 4, y = 2 is read from byte 2 * 16 + 2 + 4 * 3 = 46. The caller must supply a
// buffer that covers this, as nothing is checked here.
TPixels pixelsFromRows(const std::uint8_t* rows, std::size_t width, std::size_t height, std::size_t stride,
                       std::size_t channels, std::size_t channel) {
    TPixels pixels(width, height);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* row = rows + y * stride + channel;
        for (std::size_t x = 0; x < width; ++x) pixels[x][y] = row[x * channels];
    }
    return pixels;
}

namespace {

// The rate is rounded up before multiplying, so the estimate errs on the high side: 2.3 bytes a
// pixel for 1000 pixels counts as 3000.
std::uint64_t libraryBytes(double perPixel, std::uint64_t pixels) {
    return memoryProduct(pixels, static_cast<std::uint64_t>(std::ceil(perPixel)));
}

} // namespace

// Refuses an empty picture before any library sees it. Only the library's share is priced, since
// the picture is already in memory.
void priceEncode(const TCodecInfo& codec, const TPixels& picture, const std::string& fileName) {
    if (picture.outer() == 0 || picture.inner() == 0)
        throw ERangeError("cannot write '" + fileName + "' as " + codec.name + ": the picture has no pixels");
    const std::uint64_t pixels = memoryProduct(picture.outer(), picture.inner());
    checkMemory(libraryBytes(codec.encodeBytesPerPixel, pixels),
                "writing '" + fileName + "' as " + codec.name + " from its " + std::to_string(picture.outer()) + " x " +
                    std::to_string(picture.inner()) + " pixels");
}

// Takes the announced size, not a picture, so it can run before anything is allocated. The
// result's own byte per pixel is added here: 4000 x 3000 at a rate of 2.5 gives 12 million plus 36
// million bytes.
void priceDecode(const TCodecInfo& codec, std::uint64_t width, std::uint64_t height, const std::string& fileName) {
    const std::uint64_t pixels = memoryProduct(width, height);
    checkMemory(
        memorySum(pixels, libraryBytes(codec.decodeBytesPerPixel, pixels)),
        "cannot read '" + fileName + "': its " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
}

// Each side is compared separately, and a side of exactly largestSide is accepted.
void checkSide(const TCodecInfo& codec, const TPixels& picture, std::size_t largestSide, const std::string& fileName) {
    if (picture.outer() > largestSide || picture.inner() > largestSide)
        throw EParameterError("cannot write '" + fileName + "' as " + codec.name + ": the picture of " +
                              std::to_string(picture.outer()) + " x " + std::to_string(picture.inner()) +
                              " pixels is larger than the " + std::to_string(largestSide) + " pixels a side " +
                              codec.title + " codes");
}

// Only the file name is folded to lower case, so ending must be given in lower case or it never
// matches. The folding covers plain ASCII letters and ignores the locale. The length test keeps
// the unsigned subtraction below from wrapping.
bool hasEnding(const std::string& fileName, const std::string& ending) {
    if (fileName.size() < ending.size()) return false;
    for (std::size_t i = 0; i < ending.size(); ++i) {
        char c = fileName[fileName.size() - ending.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != ending[i]) return false;
    }
    return true;
}

} // namespace vortanex
