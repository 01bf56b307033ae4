// WebP through libwebp (opened at run time), lossy: the setting is libwebp's quality
// 0 .. 100 (cwebp -q), every other option libwebp's default, the picture handed over as
// RGB rows with the gray level in each channel as cwebp hands over a PGM file; so the
// files equal those of `cwebp -q Q IN.pgm -o OUT.webp`, and aimed at a size those of
// `cwebp -size N`. WebP codes colour: the gray comes back as the blue channel of the
// decoded RGB, as every picture's gray level is read.
#include <webp/decode.h>
#include <webp/encode.h>

#include <cstring>
#include <limits>

#include "image/uErrors.h"
#include "image/uMemoryBudget.h"
#include "image/uNumeric.h"
#include "uCodec.h"
#include "uCodecLibrary.h"
#include "uCodecPixels.h"

namespace vortanex {

namespace {

// The libwebp functions the codec calls; the header's inline set-up functions are thin
// wrappers of the *Internal ones, called here with the header's ABI version.
struct TLibWebp {
    // Taking each type from the header with decltype lets the compiler check every call against
    // libwebp's own declaration. The operand is unevaluated, so no libwebp symbol is needed at
    // link time.
    decltype(&WebPConfigInitInternal) configInit = nullptr;
    decltype(&WebPValidateConfig) validateConfig = nullptr;
    decltype(&WebPPictureInitInternal) pictureInit = nullptr;
    decltype(&WebPPictureImportRGB) importRgb = nullptr;
    decltype(&WebPPictureFree) pictureFree = nullptr;
    decltype(&WebPMemoryWriterInit) writerInit = nullptr;
    decltype(&WebPMemoryWrite) memoryWrite = nullptr;
    decltype(&WebPMemoryWriterClear) writerClear = nullptr;
    decltype(&WebPEncode) encode = nullptr;
    decltype(&WebPGetInfo) getInfo = nullptr;
    decltype(&WebPDecodeRGB) decodeRgb = nullptr;
    decltype(&WebPFree) free = nullptr;
};

// Declared ahead because libWebp() and the class use it, while its definition follows both.
const TCodecInfo& webpInfo();

// The first call opens the library and binds every function; later calls return the same table.
// Initialising a function-local static is thread-safe, and if it throws, the next call tries
// again. The library object is static as well, so it outlives the lambda that fills the pointers.
const TLibWebp& libWebp() {
    static const TLibWebp api = [] {
        const TCodecInfo& info = webpInfo();
        static const TCodecLibrary library(info.name, info.library, info.package);
        TLibWebp a;
        library.bind(a.configInit, "WebPConfigInitInternal");
        library.bind(a.validateConfig, "WebPValidateConfig");
        library.bind(a.pictureInit, "WebPPictureInitInternal");
        library.bind(a.importRgb, "WebPPictureImportRGB");
        library.bind(a.pictureFree, "WebPPictureFree");
        library.bind(a.writerInit, "WebPMemoryWriterInit");
        library.bind(a.memoryWrite, "WebPMemoryWrite");
        library.bind(a.writerClear, "WebPMemoryWriterClear");
        library.bind(a.encode, "WebPEncode");
        library.bind(a.getInfo, "WebPGetInfo");
        library.bind(a.decodeRgb, "WebPDecodeRGB");
        library.bind(a.free, "WebPFree");
        return a;
    }();
    return api;
}

// Gives the end of the sentence code() begins with the file's name. A code without a text of its
// own still shows its number.
std::string encodingError(WebPEncodingError code) {
    switch (code) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
            return "libwebp ran out of memory";
        case VP8_ENC_ERROR_BAD_DIMENSION:
            return "libwebp refused the picture's size";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
        case VP8_ENC_ERROR_PARTITION_OVERFLOW:
            return "the picture's coded partition is larger than WebP allows";
        case VP8_ENC_ERROR_FILE_TOO_BIG:
            return "the file would be larger than the 4 GB WebP allows";
        default:
            return "libwebp failed (error " + std::to_string(static_cast<int>(code)) + ")";
    }
}

class TWebpCodec final : public TCodec {
public:
    [[nodiscard]] const TCodecInfo& info() const override { return webpInfo(); }
    void requireLibrary() const override { libWebp(); }

    // The target size 0 switches libwebp's search for a size off, so the quality alone decides.
    [[nodiscard]] std::vector<std::uint8_t> encode(const TPixels& picture, double quality,
                                                   const std::string& fileName) const override {
        checkSetting(quality);
        return code(picture, static_cast<float>(quality), 0, fileName);
    }

    [[nodiscard]] std::vector<std::uint8_t> encodeToSize(const TPixels& picture, std::int64_t bytes,
                                                         const std::string& fileName) const override {
        // libwebp's target_size is an int in which 0 means no target. Hence 0 is refused rather
        // than silently coded at plain quality, and anything above 2147483647 before the cast
        // below could change it.
        if (bytes < 1 || bytes > std::numeric_limits<int>::max())
            throw EParameterError("the target size " + std::to_string(bytes) + " of '" + fileName +
                                  "' is not a number of bytes 1 .. " + std::to_string(std::numeric_limits<int>::max()) +
                                  " libwebp aims at");
        // The configuration needs some quality, so the default 75 goes along; a target size takes
        // precedence over it in libwebp.
        return code(picture, info().setting.defaultValue, static_cast<int>(bytes), fileName);
    }

    [[nodiscard]] TPixels decode(std::vector<std::uint8_t> bytes, const std::string& fileName) const override {
        const std::string context = "cannot read WebP '" + fileName + "'";
        const TLibWebp& webp = libWebp();
        int width = 0, height = 0;
        // Reads just the header, so the sides are known and priced before decodeRgb allocates 3
        // bytes for each pixel. An empty vector fails here too.
        if (!webp.getInfo(bytes.data(), bytes.size(), &width, &height))
            throw EFileError(context + ": it is no WebP file, or its header is damaged");
        priceDecode(info(), static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), fileName);
        std::uint8_t* rgb = webp.decodeRgb(bytes.data(), bytes.size(), &width, &height);
        if (rgb == nullptr) throw EFileError(context + ": its data are damaged or truncated");
        // The pixels were allocated by libwebp and must go back through its own WebPFree. The
        // destructor does so after the copy below is made, and also if making it throws.
        struct TFree {
            const TLibWebp& webp;
            std::uint8_t* rgb;
            ~TFree() { webp.free(rgb); }
        } owner{webp, rgb};
        const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
        // WebPDecodeRGB packs its rows without padding, hence the stride w * 3; 2 is the blue byte
        // of the three. In a picture 10 wide, pixel (5, 2) is read from byte 2 * 30 + 5 * 3 + 2 =
        // 77.
        return pixelsFromRows(rgb, w, h, w * 3, 3, 2);
    }

private:
    // Both ways of encoding end here: targetSize 0 codes at `quality`, a positive one makes
    // libwebp search for that many bytes.
    static std::vector<std::uint8_t> code(const TPixels& picture, float quality, int targetSize,
                                          const std::string& fileName) {
        const TCodecInfo& i = webpInfo();
        // Side and memory are checked before the library is opened and the RGB copy allocated. The
        // side limit also keeps the casts of width, height and stride to int in range.
        checkSide(i, picture, WEBP_MAX_DIMENSION, fileName);
        priceEncode(i, picture, fileName);
        const TLibWebp& webp = libWebp();
        // configInit compares the ABI version compiled in from the header with the library's own
        // and returns 0 when they don't match. It fills in every default, so the caller's values
        // must be set after it.
        WebPConfig config{};
        if (!webp.configInit(&config, WEBP_PRESET_DEFAULT, 75.f, WEBP_ENCODER_ABI_VERSION))
            throw EFileError("cannot write '" + fileName + "': this libwebp is another version than the codec's");
        config.quality = quality;
        config.target_size = targetSize;
        // One pass cannot search for a size: six, as cwebp sets them for -size.
        if (targetSize > 0 && config.pass == 1) config.pass = 6;
        if (!webp.validateConfig(&config))
            throw EParameterError("cannot write '" + fileName + "': libwebp refused quality " + formatGeneral(quality));

        const std::size_t width = picture.outer(), height = picture.inner();
        // TPixels is stored by columns and libwebp wants rows, so this copy transposes as it
        // triples the gray. With width 4, the pixel at x = 1, y = 2 fills bytes (2 * 4 + 1) * 3 =
        // 27 to 29.
        std::vector<std::uint8_t> rgb(width * height * 3);
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* column = picture[x];
            for (std::size_t y = 0; y < height; ++y) std::memset(&rgb[(y * width + x) * 3], column[y], 3);
        }
        WebPPicture pic{};
        if (!webp.pictureInit(&pic, WEBP_ENCODER_ABI_VERSION))
            throw EFileError("cannot write '" + fileName + "': this libwebp is another version than the codec's");
        // Initialised before the owner below exists, so clearing it is valid even when nothing was
        // ever written.
        WebPMemoryWriter writer{};
        webp.writerInit(&writer);
        // Frees the planes importRgb allocates and the writer's buffer on every way out from here,
        // thrown errors included. pictureFree leaves the buffer behind custom_ptr alone, so the
        // writer needs its own call.
        struct TRelease {
            const TLibWebp& webp;
            WebPPicture& pic;
            WebPMemoryWriter& writer;
            ~TRelease() {
                webp.pictureFree(&pic);
                webp.writerClear(&writer);
            }
        } owner{webp, pic, writer};
        pic.use_argb = 0; // straight to YUV, as cwebp codes a lossy picture without resizing
        // The sides must be set before the import, which allocates the planes from them.
        pic.width = static_cast<int>(width);
        pic.height = static_cast<int>(height);
        if (!webp.importRgb(&pic, rgb.data(), static_cast<int>(width * 3)))
            throw EMemoryError("libwebp could not hold the picture of '" + fileName + "'");
        // libwebp hands over the file in pieces while it encodes; memoryWrite appends each to the
        // WebPMemoryWriter it finds through custom_ptr.
        pic.writer = webp.memoryWrite;
        pic.custom_ptr = &writer;
        // On failure libwebp leaves the reason in pic.error_code, which is read before the owner
        // frees the picture.
        if (!webp.encode(&config, &pic))
            throw EFileError("cannot write '" + fileName + "' as WebP: " + encodingError(pic.error_code));
        // The bytes are copied into the result before the owner's destructor clears writer.mem.
        return std::vector<std::uint8_t>(writer.mem, writer.mem + writer.size);
    }
};

// libWebp() opens the library by the name, library and package given here, and encodeToSize()
// takes its quality from defaultValue, so a change to these reaches beyond the description.
const TCodecInfo& webpInfo() {
    static const TCodecInfo info = [] {
        TCodecInfo i;
        i.name = "webp";
        i.title = "WebP (libwebp)";
        i.setting.name = "quality";
        i.setting.help = "libwebp's quality 0 .. 100 (cwebp -q)";
        i.setting.minValue = 0.0;
        i.setting.maxValue = 100.0;
        i.setting.defaultValue = 75.0;
        i.extensions = {".webp"};
        i.library = "libwebp.so.7";
        i.package = "libwebp7";
        i.targetSize = true;
        i.encodeBytesPerPixel = 12.0;
        i.decodeBytesPerPixel = 6.0;
        return i;
    }();
    return info;
}

} // namespace

// One codec serves all callers; it has no fields of its own. Getting it or its info does not open
// libwebp: that waits for requireLibrary(), an encode or a decode.
const TCodec& webpCodec() {
    static const TWebpCodec codec;
    return codec;
}

} // namespace vortanex
