// JPEG 2000 through OpenJPEG (libopenjp2, opened at run time). The setting is the
// compression ratio of opj_compress -r: one quality layer cut by OpenJPEG's rate
// allocation to about width x height / ratio bytes; ratio 1 keeps every bit, and with the
// default reversible 5/3 wavelet that is lossless. Every other parameter is
// opj_compress's default, comment included, so the files equal those of
// `opj_compress -i IN.pgm -o OUT.jp2 -r RATIO`; only pictures below 32 pixels a side,
// which its six resolutions refuse, get as many as fit.
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "image/uErrors.h"
#include "image/uMemoryBudget.h"
#include "image/uNumeric.h"
#include "uCodec.h"
#include "uCodecLibrary.h"
#include "uCodecPixels.h"

namespace vortanex {

namespace {

// The OpenJPEG functions the codec calls, from the library opened on first use.
struct TOpenJpeg {
    // decltype only reads each function's type from the header and makes no reference to the
    // function itself, so these pointers do not tie the program to the library at link time.
    decltype(&opj_version) version = nullptr;
    decltype(&opj_image_create) imageCreate = nullptr;
    decltype(&opj_image_destroy) imageDestroy = nullptr;
    decltype(&opj_stream_create) streamCreate = nullptr;
    decltype(&opj_stream_destroy) streamDestroy = nullptr;
    decltype(&opj_stream_set_read_function) setRead = nullptr;
    decltype(&opj_stream_set_write_function) setWrite = nullptr;
    decltype(&opj_stream_set_skip_function) setSkip = nullptr;
    decltype(&opj_stream_set_seek_function) setSeek = nullptr;
    decltype(&opj_stream_set_user_data) setUserData = nullptr;
    decltype(&opj_stream_set_user_data_length) setUserDataLength = nullptr;
    decltype(&opj_set_info_handler) setInfoHandler = nullptr;
    decltype(&opj_set_warning_handler) setWarningHandler = nullptr;
    decltype(&opj_set_error_handler) setErrorHandler = nullptr;
    decltype(&opj_create_compress) createCompress = nullptr;
    decltype(&opj_create_decompress) createDecompress = nullptr;
    decltype(&opj_destroy_codec) destroyCodec = nullptr;
    decltype(&opj_set_default_encoder_parameters) defaultEncoderParameters = nullptr;
    decltype(&opj_set_default_decoder_parameters) defaultDecoderParameters = nullptr;
    decltype(&opj_setup_encoder) setupEncoder = nullptr;
    decltype(&opj_setup_decoder) setupDecoder = nullptr;
    decltype(&opj_start_compress) startCompress = nullptr;
    decltype(&opj_encode) encode = nullptr;
    decltype(&opj_end_compress) endCompress = nullptr;
    decltype(&opj_read_header) readHeader = nullptr;
    decltype(&opj_decode) decode = nullptr;
    decltype(&opj_end_decompress) endDecompress = nullptr;
};

// Declared ahead because openJpeg needs the library and package names from it, while its
// definition stands after the codec class.
const TCodecInfo& jp2Info();

// Opens the library and fills the table on the first call; later calls return the same table. If
// opening or binding throws, the static stays uninitialised and the next call tries again, so a
// returned table has its pointers set.
const TOpenJpeg& openJpeg() {
    static const TOpenJpeg api = [] {
        const TCodecInfo& info = jp2Info();
        // A static of its own: when a bind below throws, the next attempt reuses the library
        // already open and repeats only the binding.
        static const TCodecLibrary library(info.name, info.library, info.package);
        TOpenJpeg a;
        // bind casts the address to the field's type unchecked, so the compiler cannot notice a
        // string that names another function than the field's decltype. Keep both lists in step
        // when adding one.
        library.bind(a.version, "opj_version");
        library.bind(a.imageCreate, "opj_image_create");
        library.bind(a.imageDestroy, "opj_image_destroy");
        library.bind(a.streamCreate, "opj_stream_create");
        library.bind(a.streamDestroy, "opj_stream_destroy");
        library.bind(a.setRead, "opj_stream_set_read_function");
        library.bind(a.setWrite, "opj_stream_set_write_function");
        library.bind(a.setSkip, "opj_stream_set_skip_function");
        library.bind(a.setSeek, "opj_stream_set_seek_function");
        library.bind(a.setUserData, "opj_stream_set_user_data");
        library.bind(a.setUserDataLength, "opj_stream_set_user_data_length");
        library.bind(a.setInfoHandler, "opj_set_info_handler");
        library.bind(a.setWarningHandler, "opj_set_warning_handler");
        library.bind(a.setErrorHandler, "opj_set_error_handler");
        library.bind(a.createCompress, "opj_create_compress");
        library.bind(a.createDecompress, "opj_create_decompress");
        library.bind(a.destroyCodec, "opj_destroy_codec");
        library.bind(a.defaultEncoderParameters, "opj_set_default_encoder_parameters");
        library.bind(a.defaultDecoderParameters, "opj_set_default_decoder_parameters");
        library.bind(a.setupEncoder, "opj_setup_encoder");
        library.bind(a.setupDecoder, "opj_setup_decoder");
        library.bind(a.startCompress, "opj_start_compress");
        library.bind(a.encode, "opj_encode");
        library.bind(a.endCompress, "opj_end_compress");
        library.bind(a.readHeader, "opj_read_header");
        library.bind(a.decode, "opj_decode");
        library.bind(a.endDecompress, "opj_end_decompress");
        return a;
    }();
    return api;
}

// A stream over memory: the coded file grows in `bytes` (OpenJPEG seeks back to fill in
// box lengths), or a file is read from it.
struct TMemoryStream {
    std::vector<std::uint8_t> bytes;
    // Where the next read or write starts. While writing it may lie beyond the end of bytes after
    // a skip or seek; the next write closes the gap.
    std::size_t position = 0;
    // True when a file is read from bytes; skips and seeks are then held within its size.
    bool input = false;
};

// Copies what is left when fewer bytes remain than asked for. With 10 bytes held, position 8 and
// count 4 it gives 2, and the next call gives -1, which is how OpenJPEG expects the end to be
// told.
OPJ_SIZE_T streamRead(void* buffer, OPJ_SIZE_T count, void* data) {
    auto* s = static_cast<TMemoryStream*>(data);
    if (s->position >= s->bytes.size()) return static_cast<OPJ_SIZE_T>(-1); // the end
    const std::size_t n = std::min<std::size_t>(count, s->bytes.size() - s->position);
    std::memcpy(buffer, s->bytes.data() + s->position, n);
    s->position += n;
    return n;
}

// Overwrites in place and grows the vector only past its end: with 100 bytes held, position 96 and
// count 8 it resizes to 104. A gap left by an earlier skip is filled with zeros by that resize.
OPJ_SIZE_T streamWrite(void* buffer, OPJ_SIZE_T count, void* data) {
    auto* s = static_cast<TMemoryStream*>(data);
    if (s->bytes.size() < s->position + count) s->bytes.resize(s->position + count);
    std::memcpy(s->bytes.data() + s->position, buffer, count);
    s->position += count;
    return count;
}

OPJ_OFF_T streamSkip(OPJ_OFF_T count, void* data) {
    auto* s = static_cast<TMemoryStream*>(data);
    // Computed in the signed offset type, so that a skip backwards past the start comes out
    // negative and is refused, not wrapped to a huge position.
    const auto target = static_cast<OPJ_OFF_T>(s->position) + count;
    if (target < 0 || (s->input && static_cast<std::size_t>(target) > s->bytes.size())) return -1;
    s->position = static_cast<std::size_t>(target);
    return count;
}

// Takes an absolute position, where streamSkip takes a relative one. A position equal to the size
// is allowed for input; the next read then reports the end.
OPJ_BOOL streamSeek(OPJ_OFF_T position, void* data) {
    auto* s = static_cast<TMemoryStream*>(data);
    if (position < 0 || (s->input && static_cast<std::size_t>(position) > s->bytes.size())) return OPJ_FALSE;
    s->position = static_cast<std::size_t>(position);
    return OPJ_TRUE;
}

// OpenJPEG reports through handlers: the first error names what went wrong.
void keepError(const char* message, void* data) {
    auto* error = static_cast<std::string*>(data);
    // Later messages are dropped once one is kept. A message of nothing but blanks and newlines
    // trims to empty, so the next one can still take its place.
    if (error->empty() && message != nullptr) {
        *error = message;
        while (!error->empty() && (error->back() == '\n' || error->back() == ' ')) error->pop_back();
    }
}
void ignoreMessage(const char*, void*) {}

// Owners of what OpenJPEG allocates, so that every exit frees it.
struct TOpjOwner {
    // Each pointer stays null until its object is made, so the destructor frees just what exists
    // when a step in between throws.
    opj_codec_t* codec = nullptr;
    opj_stream_t* stream = nullptr;
    opj_image_t* image = nullptr;
    ~TOpjOwner() {
        // With nothing to free, the library is not asked for; openJpeg can throw, which a
        // destructor must not do.
        if (codec == nullptr && stream == nullptr && image == nullptr) return;
        const TOpenJpeg& opj = openJpeg();
        if (stream != nullptr) opj.streamDestroy(stream);
        if (codec != nullptr) opj.destroyCodec(codec);
        if (image != nullptr) opj.imageDestroy(image);
    }
};

// OpenJPEG keeps the address of error, so the string must stay in place while the codec works.
// Call this right after the codec is made, so that a failing set-up is already reported into it.
void handleMessages(const TOpenJpeg& opj, opj_codec_t* codec, std::string& error) {
    opj.setInfoHandler(codec, ignoreMessage, nullptr);
    opj.setWarningHandler(codec, ignoreMessage, nullptr);
    opj.setErrorHandler(codec, keepError, &error);
}

// Ties a stream to memory in the direction memory.input gives. The stream holds the address of
// memory, so that object must not move while the stream is used; the caller owns the returned
// stream and puts it in its TOpjOwner.
opj_stream_t* memoryStream(const TOpenJpeg& opj, TMemoryStream& memory) {
    // 1 MB of buffer, as OpenJPEG's file streams have.
    opj_stream_t* stream = opj.streamCreate(OPJ_J2K_STREAM_CHUNK_SIZE, memory.input ? OPJ_TRUE : OPJ_FALSE);
    if (stream == nullptr) throw EFileError("OpenJPEG could not make a stream");
    // The stream only borrows memory: with null in place of a free function, destroying the stream
    // leaves it alone.
    opj.setUserData(stream, &memory, nullptr);
    if (memory.input) {
        // OpenJPEG works out from this length how many bytes are left to read; a stream being
        // written has no such length yet.
        opj.setUserDataLength(stream, memory.bytes.size());
        opj.setRead(stream, streamRead);
    } else {
        opj.setWrite(stream, streamWrite);
    }
    opj.setSkip(stream, streamSkip);
    opj.setSeek(stream, streamSeek);
    return stream;
}

// The JP2 file format's signature box, and a codestream's SOC and SIZ markers.
bool isJp2File(const std::vector<std::uint8_t>& b) {
    static const std::uint8_t signature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    // The size is tested first, so a shorter file is not compared past its end.
    return b.size() >= 12 && std::memcmp(b.data(), signature, 12) == 0;
}
bool isCodestream(const std::vector<std::uint8_t>& b) {
    return b.size() >= 4 && b[0] == 0xFF && b[1] == 0x4F && b[2] == 0xFF && b[3] == 0x51;
}

// Has no fields: a call keeps its state in locals, and the function table is shared. encode and
// encodeToSize differ only in how they find the ratio and meet in code; decode ends in grayOf.
class TJp2Codec final : public TCodec {
public:
    [[nodiscard]] const TCodecInfo& info() const override { return jp2Info(); }
    // Loads the library and binds its functions without coding anything, so a missing package
    // shows up as an EFileError before there is work to lose.
    void requireLibrary() const override { openJpeg(); }

    [[nodiscard]] std::vector<std::uint8_t> encode(const TPixels& picture, double ratio,
                                                   const std::string& fileName) const override {
        checkSetting(ratio);
        return code(picture, static_cast<float>(ratio), fileName);
    }

    // OpenJPEG's rate is the ratio to the picture's raw bytes, one a pixel here.
    [[nodiscard]] std::vector<std::uint8_t> encodeToSize(const TPixels& picture, std::int64_t bytes,
                                                         const std::string& fileName) const override {
        // Multiplied as doubles, so a large picture cannot overflow an integer here, before code
        // has priced it.
        const double raw = static_cast<double>(picture.outer()) * static_cast<double>(picture.inner());
        if (bytes < 1)
            throw EParameterError("the target size " + std::to_string(bytes) + " of '" + fileName +
                                  "' is not a positive number of bytes");
        // A 512 x 512 picture has 262144 raw bytes, so a target of 16384 gives ratio 16. A target
        // above the raw size would give a ratio below 1 and is held at 1, the lossless setting;
        // the file may then be smaller than the target.
        return code(picture, static_cast<float>(std::max(1.0, raw / static_cast<double>(bytes))), fileName);
    }

    [[nodiscard]] TPixels decode(std::vector<std::uint8_t> bytes, const std::string& fileName) const override {
        const std::string context = "cannot read JPEG 2000 '" + fileName + "'";
        // The content picks the decoder, not the file's ending, so a codestream named .jp2 is
        // still read as a codestream.
        const bool jp2 = isJp2File(bytes);
        if (!jp2 && !isCodestream(bytes))
            throw EFileError(context + ": it is neither a JP2 file nor a JPEG 2000 codestream");
        // Opened only after the signature test: a file of another kind is refused by what it is,
        // even where the library is not installed.
        const TOpenJpeg& opj = openJpeg();
        TOpjOwner owner;
        std::string error;
        owner.codec = opj.createDecompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
        if (owner.codec == nullptr) throw EFileError(context + ": OpenJPEG has no decoder");
        handleMessages(opj, owner.codec, error);
        opj_dparameters_t parameters{};
        opj.defaultDecoderParameters(&parameters);
        // The file's bytes move into the stream, so the parameter must not be used after this
        // line. The last value marks the stream as input.
        TMemoryStream memory{std::move(bytes), 0, true};
        owner.stream = memoryStream(opj, memory);
        // Captures error by reference, so it gives the message OpenJPEG has reported by the time
        // of the throw, and the step's own words when there was none.
        const auto failed = [&](const char* step) {
            return EFileError(context + ": " + (error.empty() ? std::string(step) : error));
        };
        if (!opj.setupDecoder(owner.codec, &parameters)) throw failed("its decoder could not be set up");
        // readHeader allocates the image and stores it in owner, which frees it on a later throw
        // too.
        if (!opj.readHeader(owner.stream, owner.codec, &owner.image)) throw failed("its header is damaged");
        // The picture is an area on a reference grid that need not begin at 0: x0 = 16 and x1 =
        // 528 give a width of 512.
        const std::uint64_t width = owner.image->x1 - owner.image->x0;
        const std::uint64_t height = owner.image->y1 - owner.image->y0;
        // Stands between the header and the decoding: the size is known here, and a picture over
        // the budget is refused before its samples are decoded.
        priceDecode(info(), width, height, fileName);
        // The steps run in this order, and a failed decode skips endDecompress because of the
        // short circuit.
        if (!opj.decode(owner.codec, owner.stream, owner.image) || !opj.endDecompress(owner.codec, owner.stream))
            throw failed("its data are damaged");
        return grayOf(*owner.image, context);
    }

private:
    // The one way to a coded file: price the picture, set the parameters, copy the samples into
    // OpenJPEG's image, then run the encoder into memory. The ratio must already be at least 1;
    // both callers see to that.
    static std::vector<std::uint8_t> code(const TPixels& picture, float ratio, const std::string& fileName) {
        const TCodecInfo& i = jp2Info();
        priceEncode(i, picture, fileName);
        // OpenJPEG holds sizes in 32 bits; checkedNarrow stands here in place of a plain cast,
        // which would silently cut a larger size.
        const auto width = checkedNarrow<std::uint32_t>(picture.outer(), "JPEG 2000 width");
        const auto height = checkedNarrow<std::uint32_t>(picture.inner(), "JPEG 2000 height");
        const TOpenJpeg& opj = openJpeg();
        TOpjOwner owner;
        std::string error;

        opj_cparameters_t parameters{};
        opj.defaultEncoderParameters(&parameters);
        // The first layer's rate is the compression ratio. It takes effect with one layer counted
        // and cp_disto_alloc switched on, so the three settings belong together.
        parameters.tcp_rates[0] = ratio;
        parameters.tcp_numlayers = 1;
        parameters.cp_disto_alloc = 1;
        // Each resolution halves the picture: 2^(resolutions - 1) must fit its smaller side.
        const std::uint32_t side = std::min(width, height);
        // A smaller side of 20 passes 2, 4, 8 and 16 and stops at 32, which leaves 5 resolutions;
        // a side of 32 reaches the default 6, and a side of 1 keeps just 1.
        int fitting = 1;
        while (fitting < parameters.numresolution && (std::uint32_t{1} << fitting) <= side) ++fitting;
        parameters.numresolution = fitting;
        // parameters holds only a pointer to this text, so the string must live until setupEncoder
        // has read it.
        std::string comment = std::string("Created by OpenJPEG version ") + opj.version();
        parameters.cp_comment = comment.data();

        // One unsigned 8-bit component; a step of 1 in both directions means it is not
        // sub-sampled.
        opj_image_cmptparm_t component{};
        component.dx = 1;
        component.dy = 1;
        component.w = width;
        component.h = height;
        component.prec = 8;
        component.sgnd = 0;
        owner.image = opj.imageCreate(1, &component, OPJ_CLRSPC_GRAY);
        if (owner.image == nullptr) throw EMemoryError("OpenJPEG could not hold the picture of '" + fileName + "'");
        // imageCreate takes the component's size only. The picture's area on the reference grid is
        // set apart from it and must agree with width and height.
        owner.image->x0 = 0;
        owner.image->y0 = 0;
        owner.image->x1 = width;
        owner.image->y1 = height;
        OPJ_INT32* samples = owner.image->comps[0].data;
        // Turns the matrix's columns into the rows OpenJPEG takes, widening each level from 8 bits
        // to its 32-bit samples.
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* column = picture[x];
            // The row offset is computed in std::size_t because a 32-bit product would wrap from
            // 2^32 samples on, for instance at 70000 x 70000.
            for (std::uint32_t y = 0; y < height; ++y) samples[static_cast<std::size_t>(y) * width + x] = column[y];
        }

        // These two endings get the bare codestream; another name, .jp2 included, gets the JP2
        // file format around it.
        const bool codestream = hasEnding(fileName, ".j2k") || hasEnding(fileName, ".j2c");
        owner.codec = opj.createCompress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
        if (owner.codec == nullptr) throw EFileError("cannot write '" + fileName + "': OpenJPEG has no encoder");
        handleMessages(opj, owner.codec, error);
        const auto failed = [&](const char* step) {
            return EFileError("cannot write '" + fileName + "' as JPEG 2000: " + (error.empty() ? step : error));
        };
        // The encoder reads the image's size and component description along with the parameters,
        // so both must be complete by now.
        if (!opj.setupEncoder(owner.codec, &parameters, owner.image))
            throw failed("the encoder refused its parameters");
        // input is false by default, which makes memoryStream set up a stream for writing.
        TMemoryStream memory;
        owner.stream = memoryStream(opj, memory);
        // The order is fixed: start, encode, end. The bytes are a whole file only after
        // endCompress has succeeded, so the result is not taken earlier.
        if (!opj.startCompress(owner.codec, owner.image, owner.stream) || !opj.encode(owner.codec, owner.stream) ||
            !opj.endCompress(owner.codec, owner.stream))
            throw failed("the encoder failed");
        // A member of a local is not moved on return by itself; without std::move the whole coded
        // file would be copied.
        return std::move(memory.bytes);
    }

    // The gray component, or the blue one of a colour file, as 8-bit levels.
    static TPixels grayOf(const opj_image_t& image, const std::string& context) {
        if (image.numcomps == 0 || image.comps == nullptr) throw EFileError(context + ": it holds no component");
        // One or two components give the first, such as gray with or without alpha; three or more
        // give index 2, the blue of red, green and blue.
        const std::uint32_t which = image.numcomps >= 3 ? 2 : 0;
        const opj_image_comp_t& c = image.comps[which];
        const std::uint32_t width = image.x1 - image.x0, height = image.y1 - image.y0;
        // A component at half resolution in a 512-wide picture has w = 256, and the loop below
        // would index it with the wrong row length. The null test covers a component without
        // decoded data.
        if (c.w != width || c.h != height || c.data == nullptr)
            throw EFileError(context + ": its components are sub-sampled, which this program does not read");
        if (c.prec != 8 || c.sgnd != 0)
            throw EFileError(context + ": its samples have " + std::to_string(c.prec) + " bits" +
                             (c.sgnd ? " with a sign" : "") + "; only unsigned 8-bit samples are read");
        TPixels pixels(width, height);
        // Reads rows and writes columns, the reverse of the copy in code. The clamp keeps a sample
        // outside 0 .. 255 from wrapping in the cast: 256 would turn into 0.
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                pixels[x][y] = static_cast<std::uint8_t>(
                    std::clamp<OPJ_INT32>(c.data[static_cast<std::size_t>(y) * width + x], 0, 255));
        return pixels;
    }
};

// Built once on first use. It needs no library, so the codec can be listed and described where
// OpenJPEG is not installed.
const TCodecInfo& jp2Info() {
    static const TCodecInfo info = [] {
        TCodecInfo i;
        i.name = "jp2";
        i.title = "JPEG 2000 (OpenJPEG)";
        i.setting.name = "ratio";
        i.setting.help =
            "compression ratio as opj_compress -r: the raw size over the file's size, at least 1 (1 = "
            "lossless)";
        i.setting.minValue = 1.0;
        // There is no upper limit on the ratio, so only the lower bound of 1 restricts it.
        i.setting.maxValue = std::numeric_limits<double>::infinity();
        // At 20 a 512 x 512 picture aims at 262144 / 20, about 13107 bytes.
        i.setting.defaultValue = 20.0;
        i.extensions = {".jp2", ".j2k", ".j2c"};
        // The soname carries the number of the binary interface, which has to match the openjpeg.h
        // the function types come from.
        i.library = "libopenjp2.so.7";
        i.package = "libopenjp2-7";
        i.targetSize = true;
        i.encodeBytesPerPixel = 12.0;
        i.decodeBytesPerPixel = 8.0;
        return i;
    }();
    return info;
}

} // namespace

// Making the codec does not open the library; that waits for requireLibrary or the first coding or
// reading.
const TCodec& jp2Codec() {
    static const TJp2Codec codec;
    return codec;
}

} // namespace vortanex
