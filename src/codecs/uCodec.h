// The comparison codecs behind one small interface: each writes a grayscale file of a
// picture at its own setting (a quality, or a compression ratio) with its library's own
// bytes for the options it sets, and reads such files back as gray levels. The registry
// lists them; a further codec is its file plus one line there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/uMatrix.h"

namespace vortanex {

// What a codec's one setting means and which values it takes.
struct TCodecSetting {
    std::string name; // "quality" or "ratio", as rows name it ("quality=75")
    std::string help;
    double minValue = 0.0;
    double maxValue = 0.0; // +infinity for no upper bound
    bool integer = false;
    double defaultValue = 0.0;
};

struct TCodecInfo {
    std::string name;  // the command line's --codec value: "jpeg", "jp2", ...
    std::string title; // for charts and the window: "JPEG 2000 (OpenJPEG)"
    TCodecSetting setting;
    // The file name endings it reads and writes, lower case, the one it writes first.
    std::vector<std::string> extensions;
    // Where its library comes from at run time: the shared object and the Debian package
    // that holds it ("libopenjp2.so.7", "libopenjp2-7"); empty for the linked libjpeg.
    std::string library;
    std::string package;
    // The library can aim at a file size (encodeToSize).
    bool targetSize = false;
    // Memory the library takes per pixel to code and to read back a picture, beside the
    // picture itself: measured peaks on a 2048 x 2048 photograph, rounded up.
    double encodeBytesPerPixel = 0.0;
    double decodeBytesPerPixel = 0.0;
};

class TCodec {
public:
    virtual ~TCodec() = default;
    [[nodiscard]] virtual const TCodecInfo& info() const = 0;

    // Load the codec's library now; an EFileError naming the library and the Debian package
    // to install when it cannot be loaded. Every other call loads it as needed too.
    virtual void requireLibrary() const {}
    // Refuse (EParameterError) a setting the codec does not take, naming the codec, the
    // value and the values allowed.
    virtual void checkSetting(double setting) const;

    // The file's bytes: the picture coded at `setting` (checked first). `fileName` names
    // the file in messages and, where a codec writes two layouts, picks one by its ending
    // (JPEG 2000: .j2k and .j2c a bare codestream, anything else the JP2 file format).
    // The picture is priced against the memory budget first.
    [[nodiscard]] virtual std::vector<std::uint8_t> encode(const TPixels& picture, double setting,
                                                           const std::string& fileName) const = 0;
    // The picture coded to about `bytes` bytes (info().targetSize); an EParameterError for a
    // codec whose library offers no target size.
    [[nodiscard]] virtual std::vector<std::uint8_t> encodeToSize(const TPixels& picture, std::int64_t bytes,
                                                                 const std::string& fileName) const;
    // The gray levels of a file of this codec (the blue channel of a colour file); an
    // EFileError naming `fileName` for a damaged file or one in another format, an
    // EMemoryError before decoding when its announced size exceeds the memory budget.
    [[nodiscard]] virtual TPixels decode(std::vector<std::uint8_t> bytes, const std::string& fileName) const = 0;
};

// Every codec, in the order help texts list them: jpeg, jpeg-opt, jp2, webp, jxl.
const std::vector<const TCodec*>& codecRegistry();
// The codec named so, or nullptr.
const TCodec* findCodec(const std::string& name);
// "jpeg, jpeg-opt, jp2, webp, jxl"
std::string codecNames();
// The codec that reads files of this name's ending (.jp2, .j2k, .webp, .jxl, .jpg,
// .jpeg; any case), or nullptr.
const TCodec* codecForFileName(const std::string& fileName);

// True when the name ends as the codec's files do (any case).
bool isCodecFileName(const TCodec& codec, const std::string& fileName);

// "quality=75", "ratio=20": a setting as rows and messages name it.
std::string codecSettingText(const TCodec& codec, double setting);

// A picture file as gray levels: the codec's reader for its ending (JPEG 2000, WebP,
// JPEG XL, JPEG), else the bitmap reader (BMP and what the picture codec reads).
TPixels readCodecPicture(const std::string& fileName);

// Write the codec's file of the picture atomically (writeFileAtomically); its size.
std::int64_t writeCodecFile(const TCodec& codec, const TPixels& picture, double setting, const std::string& fileName);

} // namespace vortanex
