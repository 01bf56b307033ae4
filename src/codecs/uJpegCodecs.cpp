// JPEG through libjpeg, which the io layer links: the baseline writer of the JPEG page
// (its bytes unchanged) and the same coding with Huffman tables fitted to the picture
// (libjpeg's optimize_coding, as cjpeg -optimize): equal pixels, fewer bytes.
#include <cmath>
#include <limits>

#include "image/uMemoryBudget.h"
#include "io/uJpegIO.h"
#include "uCodec.h"
#include "uCodecPixels.h"

namespace vortanex {

namespace {

class TJpegCodec final : public TCodec {
public:
    explicit TJpegCodec(TCodecInfo info, bool optimizeCoding) : m_Info(std::move(info)), m_Optimize(optimizeCoding) {}

    [[nodiscard]] const TCodecInfo& info() const override { return m_Info; }

    [[nodiscard]] std::vector<std::uint8_t> encode(const TPixels& picture, double setting,
                                                   const std::string& fileName) const override {
        checkSetting(setting);
        checkSide(m_Info, picture, 65500, fileName); // libjpeg's JPEG_MAX_DIMENSION
        // The coded file is held whole: at most 3 bytes a pixel at quality 100.
        const std::uint64_t pixels = memoryProduct(picture.outer(), picture.inner());
        checkMemory(memoryProduct(pixels, 3), "writing '" + fileName + "' from its " + std::to_string(picture.outer()) +
                                                  " x " + std::to_string(picture.inner()) + " pixels");
        return jpegBytes(picture, static_cast<int>(setting), fileName, m_Optimize);
    }

    [[nodiscard]] TPixels decode(std::vector<std::uint8_t> bytes, const std::string& fileName) const override {
        // The reader prices the picture from its header itself.
        return jpegPixels(std::move(bytes), "cannot read JPEG '" + fileName + "'");
    }

private:
    TCodecInfo m_Info;
    bool m_Optimize;
};

TCodecInfo jpegInfo(const char* name, const char* title) {
    TCodecInfo i;
    i.name = name;
    i.title = title;
    i.setting.name = "quality";
    i.setting.help = "JPEG quality, a whole number 1 .. 100 (libjpeg's scale)";
    i.setting.minValue = 1.0;
    i.setting.maxValue = 100.0;
    i.setting.integer = true;
    i.setting.defaultValue = 90.0; // the JPEG page's default
    i.extensions = {".jpg", ".jpeg"};
    i.encodeBytesPerPixel = 3.0;
    i.decodeBytesPerPixel = 1.0;
    return i;
}

} // namespace

const TCodec& jpegCodec() {
    static const TJpegCodec codec(jpegInfo("jpeg", "JPEG (baseline)"), false);
    return codec;
}

const TCodec& jpegOptCodec() {
    static const TJpegCodec codec(jpegInfo("jpeg-opt", "JPEG (optimised Huffman tables)"), true);
    return codec;
}

} // namespace vortanex
