// JPEG XL through libjxl 0.7 (opened at run time). The setting is cjxl's quality scale,
// mapped to libjxl's distance as cjxl 0.7 maps it: quality 100 is lossless (modular),
// 30 .. 100 gives distance 0.1 + (100 - q) x 0.09 (90 is distance 1, "visually
// lossless"), below 30 distance 6.4 + 2.5^((30 - q) / 5) / 6.25, up to the largest
// distance libjxl takes, 25 (quality about 4.05). The picture is one gray sRGB channel of
// 8 bits, effort and every other option libjxl's default, so the files equal those of
// `cjxl IN.pgm OUT.jxl -q Q`. One thread per encoding: a study runs many at once.
#include <jxl/decode.h>
#include <jxl/encode.h>

#include <cmath>
#include <limits>

#include "image/uErrors.h"
#include "image/uMemoryBudget.h"
#include "image/uNumeric.h"
#include "uCodec.h"
#include "uCodecLibrary.h"
#include "uCodecPixels.h"

namespace vortanex {

namespace {

// The libjxl functions for both directions, with their types taken from the headers and their
// addresses filled in by libJxl. The table does not change after that, so encodings running side
// by side can share it.
struct TLibJxl {
    decltype(&JxlEncoderCreate) encoderCreate = nullptr;
    decltype(&JxlEncoderDestroy) encoderDestroy = nullptr;
    decltype(&JxlEncoderInitBasicInfo) initBasicInfo = nullptr;
    decltype(&JxlEncoderSetBasicInfo) setBasicInfo = nullptr;
    decltype(&JxlColorEncodingSetToSRGB) colorSrgb = nullptr;
    decltype(&JxlEncoderSetColorEncoding) setColorEncoding = nullptr;
    decltype(&JxlEncoderFrameSettingsCreate) frameSettings = nullptr;
    decltype(&JxlEncoderSetFrameDistance) setDistance = nullptr;
    decltype(&JxlEncoderSetFrameLossless) setLossless = nullptr;
    decltype(&JxlEncoderAddImageFrame) addImageFrame = nullptr;
    decltype(&JxlEncoderCloseInput) closeInput = nullptr;
    decltype(&JxlEncoderProcessOutput) processOutput = nullptr;
    decltype(&JxlEncoderGetError) encoderError = nullptr;
    decltype(&JxlDecoderCreate) decoderCreate = nullptr;
    decltype(&JxlDecoderDestroy) decoderDestroy = nullptr;
    decltype(&JxlDecoderSubscribeEvents) subscribe = nullptr;
    decltype(&JxlDecoderSetInput) setInput = nullptr;
    decltype(&JxlDecoderCloseInput) closeDecoderInput = nullptr;
    decltype(&JxlDecoderProcessInput) processInput = nullptr;
    decltype(&JxlDecoderGetBasicInfo) basicInfo = nullptr;
    decltype(&JxlDecoderImageOutBufferSize) outBufferSize = nullptr;
    decltype(&JxlDecoderSetImageOutBuffer) setOutBuffer = nullptr;
    decltype(&JxlSignatureCheck) signatureCheck = nullptr;
};

// Declared ahead because libJxl takes the library's name and package from it.
const TCodecInfo& jxlInfo();

// Works on the first call and returns the same table afterwards. A throw while opening or binding
// leaves the table unmade, and the next call starts again.
const TLibJxl& libJxl() {
    static const TLibJxl api = [] {
        const TCodecInfo& info = jxlInfo();
        static const TCodecLibrary library(info.name, info.library, info.package);
        TLibJxl a;
        // The field's type and the string must name the same function; the cast inside bind hides
        // a mismatch from the compiler.
        library.bind(a.encoderCreate, "JxlEncoderCreate");
        library.bind(a.encoderDestroy, "JxlEncoderDestroy");
        library.bind(a.initBasicInfo, "JxlEncoderInitBasicInfo");
        library.bind(a.setBasicInfo, "JxlEncoderSetBasicInfo");
        library.bind(a.colorSrgb, "JxlColorEncodingSetToSRGB");
        library.bind(a.setColorEncoding, "JxlEncoderSetColorEncoding");
        library.bind(a.frameSettings, "JxlEncoderFrameSettingsCreate");
        library.bind(a.setDistance, "JxlEncoderSetFrameDistance");
        library.bind(a.setLossless, "JxlEncoderSetFrameLossless");
        library.bind(a.addImageFrame, "JxlEncoderAddImageFrame");
        library.bind(a.closeInput, "JxlEncoderCloseInput");
        library.bind(a.processOutput, "JxlEncoderProcessOutput");
        library.bind(a.encoderError, "JxlEncoderGetError");
        library.bind(a.decoderCreate, "JxlDecoderCreate");
        library.bind(a.decoderDestroy, "JxlDecoderDestroy");
        library.bind(a.subscribe, "JxlDecoderSubscribeEvents");
        library.bind(a.setInput, "JxlDecoderSetInput");
        library.bind(a.closeDecoderInput, "JxlDecoderCloseInput");
        library.bind(a.processInput, "JxlDecoderProcessInput");
        library.bind(a.basicInfo, "JxlDecoderGetBasicInfo");
        library.bind(a.outBufferSize, "JxlDecoderImageOutBufferSize");
        library.bind(a.setOutBuffer, "JxlDecoderSetImageOutBuffer");
        library.bind(a.signatureCheck, "JxlSignatureCheck");
        return a;
    }();
    return api;
}

// libjxl's largest distance.
constexpr double LargestDistance = 25.0;

// cjxl 0.7's mapping of its quality to the distance.
double distanceOf(double quality) {
    if (quality >= 100.0) return 0.0;
    // Quality 90 gives 0.1 + 10 x 0.09 = 1, and quality 30 gives 0.1 + 70 x 0.09 = 6.4.
    if (quality >= 30.0) return 0.1 + (100.0 - quality) * 0.09;
    // Quality 10 gives 6.4 + 2.5^4 / 6.25 = 6.4 + 6.25 = 12.65. The distance climbs ever faster
    // towards quality 0, where it is beyond what libjxl takes.
    return 6.4 + std::pow(2.5, (30.0 - quality) / 5.0) / 6.25;
}

// The lowest quality whose distance libjxl takes: 2.5^((30 - q) / 5) = (25 - 6.4) x 6.25.
double lowestQuality() { return 30.0 - 5.0 * std::log((LargestDistance - 6.4) * 6.25) / std::log(2.5); }

// Turns libjxl's code into the end of an error message; a code without wording of its own keeps
// its number, so that it can still be looked up.
std::string encoderError(JxlEncoderError error) {
    switch (error) {
        case JXL_ENC_ERR_OOM:
            return "libjxl ran out of memory";
        case JXL_ENC_ERR_NOT_SUPPORTED:
            return "libjxl does not support this picture";
        case JXL_ENC_ERR_API_USAGE:
            return "libjxl refused the picture's settings";
        default:
            return "libjxl failed (error " + std::to_string(static_cast<int>(error)) + ")";
    }
}

// Has no fields: encode and decode each make their own libjxl object and destroy it before they
// return, so calls share nothing but the function table.
class TJxlCodec final : public TCodec {
public:
    [[nodiscard]] const TCodecInfo& info() const override { return jxlInfo(); }
    void requireLibrary() const override { libJxl(); }

    // Adds the distance limit to the base class's test. Quality 5 maps to 6.4 + 2.5^5 / 6.25 =
    // 22.025 and passes; quality 4 maps to about 25.17 and is refused.
    void checkSetting(double quality) const override {
        TCodec::checkSetting(quality);
        // The lowest quality in the message, about 4.049, is rounded up to 4.05. Rounding down
        // would name a value that this same test refuses.
        if (distanceOf(quality) > LargestDistance)
            throw EParameterError("the jxl quality " + formatGeneral(quality) + " maps to the distance " +
                                  formatGeneral(distanceOf(quality)) + ", beyond the largest distance " +
                                  formatGeneral(LargestDistance) + " libjxl codes; the lowest jxl quality is " +
                                  formatGeneral(std::ceil(lowestQuality() * 100.0) / 100.0));
    }

    [[nodiscard]] std::vector<std::uint8_t> encode(const TPixels& picture, double quality,
                                                   const std::string& fileName) const override {
        // Calls the override above, so a quality beyond the largest distance is refused before
        // memory is priced or the library opened.
        checkSetting(quality);
        const TCodecInfo& i = info();
        priceEncode(i, picture, fileName);
        const auto width = checkedNarrow<std::uint32_t>(picture.outer(), "JPEG XL width");
        const auto height = checkedNarrow<std::uint32_t>(picture.inner(), "JPEG XL height");
        const TLibJxl& jxl = libJxl();
        // Null for the memory manager makes libjxl use its default allocation.
        JxlEncoder* encoder = jxl.encoderCreate(nullptr);
        if (encoder == nullptr) throw EMemoryError("libjxl could not make an encoder for '" + fileName + "'");
        // Destroys the encoder on each way out, the throws below included; it must be set up right
        // after the null test.
        struct TDestroy {
            const TLibJxl& jxl;
            JxlEncoder* encoder;
            ~TDestroy() { jxl.encoderDestroy(encoder); }
        } owner{jxl, encoder};
        // Asks the encoder for its last error, so it is of use only straight after a call that
        // failed and while the encoder still exists.
        const auto failed = [&] {
            return EFileError("cannot write '" + fileName + "' as JPEG XL: " + encoderError(jxl.encoderError(encoder)));
        };
        const bool lossless = quality >= 100.0;
        JxlBasicInfo basic;
        // basic is not initialised by its declaration; this call gives each field a default and
        // must come before the assignments.
        jxl.initBasicInfo(&basic);
        basic.xsize = width;
        basic.ysize = height;
        basic.bits_per_sample = 8;
        // Zero exponent bits mean that the samples are integers, not floating point.
        basic.exponent_bits_per_sample = 0;
        basic.num_color_channels = 1;
        // Lossless keeps the samples as they are; lossy codes them in libjxl's own XYB space.
        basic.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
        // The basic info goes in before the colour encoding, which libjxl checks against it.
        if (jxl.setBasicInfo(encoder, &basic) != JXL_ENC_SUCCESS) throw failed();
        JxlColorEncoding color;
        // Fills the whole structure, so the rendering intent has to be set after it or it would be
        // overwritten.
        jxl.colorSrgb(&color, /*is_gray=*/JXL_TRUE);
        // cjxl takes a PGM file as gray sRGB with the perceptual rendering intent.
        color.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
        if (jxl.setColorEncoding(encoder, &color) != JXL_ENC_SUCCESS) throw failed();
        // The settings belong to the encoder and go with it, so they are not freed here.
        JxlEncoderFrameSettings* settings = jxl.frameSettings(encoder, nullptr);
        if (settings == nullptr) throw failed();
        // Quality 100 gets both: the lossless mode here and distance 0 from distanceOf below. A
        // distance alone does not switch the lossless mode on.
        if (lossless && jxl.setLossless(settings, JXL_TRUE) != JXL_ENC_SUCCESS) throw failed();
        if (jxl.setDistance(settings, static_cast<float>(distanceOf(quality))) != JXL_ENC_SUCCESS) throw failed();
        const std::vector<std::uint8_t> rows = grayRows(picture);
        // One channel of bytes, for which the byte order has no meaning. The final 0 means rows
        // without padding, which is how grayRows lays them out.
        const JxlPixelFormat format{1, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        if (jxl.addImageFrame(settings, &format, rows.data(), rows.size()) != JXL_ENC_SUCCESS) throw failed();
        // Says that no further frame follows; without it processOutput could not finish the file.
        jxl.closeInput(encoder);

        // A first guess of a quarter byte a pixel, but at least 4096: 512 x 512 starts with 65536
        // bytes, 100 x 100 with 4096 and not 2500. A wrong guess costs only another round of the
        // loop.
        std::vector<std::uint8_t> bytes(std::max<std::size_t>(4096, rows.size() / 4));
        std::uint8_t* next = bytes.data();
        std::size_t available = bytes.size();
        while (true) {
            // Moves next forward and lowers available by what it wrote, so the two must always
            // describe the free end of bytes.
            const JxlEncoderStatus status = jxl.processOutput(encoder, &next, &available);
            if (status == JXL_ENC_SUCCESS) break;
            if (status != JXL_ENC_NEED_MORE_OUTPUT) throw failed();
            // The offset is taken before the resize, which may move the buffer and leave next
            // pointing into freed memory. After the doubling, writing goes on at the same offset.
            const std::size_t used = static_cast<std::size_t>(next - bytes.data());
            bytes.resize(bytes.size() * 2);
            next = bytes.data() + used;
            available = bytes.size() - used;
        }
        // Cuts off the unused end, so the vector's size is the file's size.
        bytes.resize(static_cast<std::size_t>(next - bytes.data()));
        return bytes;
    }

    [[nodiscard]] TPixels decode(std::vector<std::uint8_t> bytes, const std::string& fileName) const override {
        const std::string context = "cannot read JPEG XL '" + fileName + "'";
        const TLibJxl& jxl = libJxl();
        // A file too short to tell is refused here as well, because only the two known signatures
        // pass.
        const JxlSignature signature = jxl.signatureCheck(bytes.data(), bytes.size());
        if (signature != JXL_SIG_CODESTREAM && signature != JXL_SIG_CONTAINER)
            throw EFileError(context + ": it is no JPEG XL file");
        JxlDecoder* decoder = jxl.decoderCreate(nullptr);
        if (decoder == nullptr) throw EMemoryError(context + ": libjxl could not make a decoder");
        // Frees the decoder on each of the throws below as well as on the normal return.
        struct TDestroy {
            const TLibJxl& jxl;
            JxlDecoder* decoder;
            ~TDestroy() { jxl.decoderDestroy(decoder); }
        } owner{jxl, decoder};
        // Only the events subscribed to here stop processInput for a report. The decoder reads
        // bytes in place, so the vector must stay unchanged until decoding ends.
        if (jxl.subscribe(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
            jxl.setInput(decoder, bytes.data(), bytes.size()) != JXL_DEC_SUCCESS)
            throw EFileError(context + ": libjxl refused its decoder's set-up");
        // Tells the decoder that no more input will come, which lets it tell a finished file from
        // one that is cut off.
        jxl.closeDecoderInput(decoder);
        JxlBasicInfo basic{};
        JxlPixelFormat format{1, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        std::vector<std::uint8_t> rows;
        // Each round runs the decoder to its next event. The basic info comes before the request
        // for a buffer, so the size has been priced and the channels are settled by the time rows
        // is allocated.
        while (true) {
            const JxlDecoderStatus status = jxl.processInput(decoder);
            if (status == JXL_DEC_ERROR) throw EFileError(context + ": its data are damaged");
            if (status == JXL_DEC_NEED_MORE_INPUT) throw EFileError(context + ": the file is truncated");
            if (status == JXL_DEC_BASIC_INFO) {
                if (jxl.basicInfo(decoder, &basic) != JXL_DEC_SUCCESS)
                    throw EFileError(context + ": its header is damaged");
                priceDecode(info(), basic.xsize, basic.ysize, fileName);
                // A colour file comes as RGB, of which the blue channel is taken.
                format.num_channels = basic.num_color_channels == 1 ? 1 : 3;
            } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
                std::size_t size = 0;
                if (jxl.outBufferSize(decoder, &format, &size) != JXL_DEC_SUCCESS)
                    throw EFileError(context + ": libjxl gives no buffer size");
                // libjxl writes into this memory during later rounds, so rows must not be resized
                // again before the full image is reported.
                rows.resize(size);
                if (jxl.setOutBuffer(decoder, &format, rows.data(), rows.size()) != JXL_DEC_SUCCESS)
                    throw EFileError(context + ": libjxl refused the buffer");
            } else if (status == JXL_DEC_FULL_IMAGE) {
                break; // the first frame of an animation is the picture
            } else if (status == JXL_DEC_SUCCESS) {
                // The end was reached without a full image, which would have left the loop above.
                throw EFileError(context + ": it holds no picture");
            }
        }
        // The format asks for no padding, so a row takes width x channels bytes: 512 pixels of RGB
        // take 1536. Sample 2 of each pixel is blue; a gray file has only sample 0.
        const std::size_t channels = format.num_channels;
        return pixelsFromRows(rows.data(), basic.xsize, basic.ysize, basic.xsize * channels, channels,
                              channels == 1 ? 0 : 2);
    }
};

const TCodecInfo& jxlInfo() {
    static const TCodecInfo info = [] {
        TCodecInfo i;
        i.name = "jxl";
        i.title = "JPEG XL (libjxl)";
        i.setting.name = "quality";
        i.setting.help =
            "cjxl's quality: 100 lossless, 90 visually lossless, down to about 4.05 (libjxl's largest "
            "distance, 25)";
        // The scale formally begins at 0, but TJxlCodec::checkSetting refuses the part below about
        // 4.05, whose distance exceeds 25.
        i.setting.minValue = 0.0;
        i.setting.maxValue = 100.0;
        i.setting.defaultValue = 90.0;
        i.extensions = {".jxl"};
        // Tied to the 0.7 interface: the function types above come from its headers, and another
        // version may differ in them.
        i.library = "libjxl.so.0.7";
        i.package = "libjxl0.7";
        i.encodeBytesPerPixel = 56.0;
        i.decodeBytesPerPixel = 28.0;
        return i;
    }();
    return info;
}

} // namespace

// Hands out one shared codec object. Making it does not open libjxl, so a program can hold the
// codec where the library is missing.
const TCodec& jxlCodec() {
    static const TJxlCodec codec;
    return codec;
}

} // namespace vortanex
