#include "uBitmapIO.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "image/uErrors.h"
#include "image/uMemoryBudget.h"
#include "uBitmapKernels.h"
#include "uFileAccess.h"
#include "uImageCodec.h"
#include "uJpegIO.h"

namespace vortanex {

namespace {

void putLE(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t getLE(const std::vector<std::uint8_t>& b, std::size_t pos, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<std::uint32_t>(b[pos + static_cast<std::size_t>(i)]) << (8 * i);
    return value;
}

// Reading keeps the decoded image (up to 4 bytes a pixel), its 32-bit copy and the
// byte matrix at once: 9 bytes a pixel at most.
constexpr std::uint64_t ReadBytesPerPixel = 9;

// An EMemoryError after `context` when reading a width x height picture would exceed the budget.
void checkReadMemory(std::uint64_t width, std::uint64_t height, const std::string& context) {
    try {
        checkMemory(memoryProduct(memoryProduct(width, height), ReadBytesPerPixel),
                    "reading its " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    } catch (const EMemoryError& e) {
        throw EMemoryError(context + ": " + e.what());
    }
}

// The first bytes of a file, enough to tell its format and to check a BMP header.
std::vector<std::uint8_t> fileStart(const std::string& fileName, std::size_t count) {
    std::ifstream file(fileName, std::ios::binary);
    std::vector<std::uint8_t> bytes(count);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    return bytes;
}

// A run-length coded (RLE8 or RLE4) pixel stream must set every pixel: Qt's reader
// leaves the pixels a damaged stream does not reach as whatever the memory held. So
// runs and literal groups stay inside their row, every row ends full, nothing is
// skipped, and the stream ends with the last row.
void checkRunLengthData(const std::string& fileName, std::uint32_t offset, std::uint64_t width, std::uint64_t height,
                        std::uint64_t bitsPerPixel, const std::string& context) {
    std::ifstream file(fileName, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    std::streambuf* in = file.rdbuf();
    std::uint64_t x = 0, y = 0;
    const auto damaged = [&](const char* what) {
        return EFileError(context + ": its run-length coded pixels " + what + " in row " + std::to_string(y) + " of " +
                          std::to_string(height) + ": the file is truncated or damaged");
    };
    const auto lastRowFull = [&] { return y == height || (y + 1 == height && x == width); };
    for (;;) {
        const int count = in->sbumpc();
        const int value = count < 0 ? -1 : in->sbumpc();
        if (value < 0) {
            if (lastRowFull()) return;
            throw damaged("end early");
        }
        std::uint64_t pixels = static_cast<std::uint64_t>(count);
        if (count == 0) {
            if (value == 0) { // end of row
                if (x != width) throw damaged("leave pixels unset");
                x = 0;
                ++y;
                continue;
            }
            if (value == 1) { // end of picture
                if (!lastRowFull()) throw damaged("leave pixels unset");
                return;
            }
            if (value == 2) throw damaged("skip pixels");
            // `value` pixels given one by one, padded to a whole 16-bit word
            pixels = static_cast<std::uint64_t>(value);
            const std::uint64_t bytes = (pixels * bitsPerPixel + 7) / 8;
            for (std::uint64_t i = 0; i < (bytes + 1) / 2 * 2; ++i)
                if (in->sbumpc() < 0) throw damaged("end early");
        }
        if (y >= height || x + pixels > width) throw damaged("run past the end of their row");
        x += pixels;
    }
}

// A BMP whose pixel data the file does not hold in full: Qt's reader would show the
// missing rows as black and call the file good. Header sizes other than the four Qt
// knows are read by Qt as the oldest one, giving a picture out of nothing.
void checkBitmapLength(const std::string& fileName, const std::vector<std::uint8_t>& head, std::uint64_t fileBytes,
                       const std::string& context) {
    if (head.size() < 26) throw EFileError(context + ": the file is truncated inside its BMP header");
    const std::uint32_t offset = getLE(head, 10, 4);
    const std::uint32_t infoSize = getLE(head, 14, 4);
    if (infoSize != 12 && infoSize != 40 && infoSize != 108 && infoSize != 124)
        throw EFileError(context + ": its BMP header size " + std::to_string(infoSize) +
                         " is none of 12, 40, 108 and 124: the file is damaged or of an unknown kind");
    if (head.size() < 14 + std::min<std::size_t>(infoSize, 40))
        throw EFileError(context + ": the file is truncated inside its BMP header");
    if (offset > fileBytes || (offset == fileBytes && fileBytes > 0))
        throw EFileError(context + ": its pixel data offset " + std::to_string(offset) +
                         " lies at or past the end of the file (" + std::to_string(fileBytes) +
                         " bytes): the file is truncated or damaged");
    std::uint64_t width = 0, height = 0, bitsPerPixel = 0, compression = 0, planes = 0;
    bool topDown = false;
    if (infoSize == 12) {
        width = getLE(head, 18, 2);
        height = getLE(head, 20, 2);
        planes = getLE(head, 22, 2);
        bitsPerPixel = getLE(head, 24, 2);
    } else {
        const auto w = static_cast<std::int32_t>(getLE(head, 18, 4));
        const auto h = static_cast<std::int32_t>(getLE(head, 22, 4));
        if (w <= 0)
            throw EFileError(context + ": its BMP width " + std::to_string(w) +
                             " is not positive: the file is damaged");
        width = static_cast<std::uint64_t>(std::llabs(w));
        height = static_cast<std::uint64_t>(std::llabs(h));
        topDown = h < 0;
        planes = getLE(head, 26, 2);
        bitsPerPixel = getLE(head, 28, 2);
        compression = getLE(head, 30, 4);
    }
    // What Qt's reader would refuse only as "Unable to read image data", said here.
    if (planes != 1)
        throw EFileError(context + ": its BMP header gives " + std::to_string(planes) +
                         " colour planes where 1 is the only value: the file is damaged");
    if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 &&
        bitsPerPixel != 32)
        throw EFileError(context + ": its BMP header gives " + std::to_string(bitsPerPixel) +
                         " bits per pixel, none of 1, 4, 8, 16, 24 and 32: the file is damaged");
    if (compression > 3 && compression != 6)
        throw EFileError(context + ": its BMP compression " + std::to_string(compression) +
                         (compression == 4 || compression == 5 ? " (JPEG or PNG inside a BMP) is not read"
                                                               : " is unknown") +
                         "; readable are 0 (none), 1 (RLE8), 2 (RLE4), 3 and 6 (bit fields)");
    if ((compression == 1 && bitsPerPixel != 8) || (compression == 2 && bitsPerPixel != 4) ||
        (compression == 3 && bitsPerPixel != 16 && bitsPerPixel != 32))
        throw EFileError(context + ": its BMP compression " + std::to_string(compression) + " does not go with " +
                         std::to_string(bitsPerPixel) +
                         " bits per pixel (RLE8 needs 8, RLE4 4, bit fields 16 or 32): the file is damaged");
    if ((compression == 1 && bitsPerPixel == 8) || (compression == 2 && bitsPerPixel == 4)) {
        if (topDown) throw EFileError(context + ": a top-down BMP cannot be run-length coded: the file is damaged");
        checkRunLengthData(fileName, offset, width, height, bitsPerPixel, context);
        return;
    }
    // Uncompressed rows (plain or with bit fields) have a fixed length, padded to 4 bytes.
    if (compression != 0 && compression != 3 && compression != 6) return;
    const std::uint64_t rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
    const std::uint64_t needed = offset + rowBytes * height;
    if (needed > fileBytes)
        throw EFileError(context + ": the file is truncated: its " + std::to_string(width) + " x " +
                         std::to_string(height) + " pixels need " + std::to_string(needed) + " bytes, it has " +
                         std::to_string(fileBytes));
}

// Pixels move between the row-major file and the column-major matrix a band of rows
// at a time, through a row-major gray copy of the band whose rows are padded so that
// they do not fall into the same cache set (a picture 4096 wide would otherwise make
// every row of the band evict the others). Neither side needs the whole file in memory.
constexpr std::size_t BandRows = 256;
constexpr std::size_t WriteBandRows = 64;
std::size_t grayBandStride(std::size_t width) { return (width + 63) / 64 * 64 + 64; }

// The layouts most pictures come in, read without Qt: uncompressed 24-bit rows, and
// 8-bit rows with a full 256-entry palette (every index names an entry). Anything else
// (other depths, bit fields, RLE, OS/2 headers, short palettes) goes to Qt's reader,
// which these two give the same pixels as.
struct TPlainBitmap {
    std::uint32_t offset = 0;
    std::uint32_t infoSize = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool topDown = false;
    std::uint32_t bitsPerPixel = 0;
};

std::optional<TPlainBitmap> plainBitmapLayout(const std::vector<std::uint8_t>& head, std::uint64_t fileBytes) {
    if (head.size() < 54 || head[0] != 'B' || head[1] != 'M') return std::nullopt;
    TPlainBitmap b;
    b.offset = getLE(head, 10, 4);
    b.infoSize = getLE(head, 14, 4);
    if (b.infoSize != 40 && b.infoSize != 108 && b.infoSize != 124) return std::nullopt;
    const auto w = static_cast<std::int32_t>(getLE(head, 18, 4));
    const auto h = static_cast<std::int32_t>(getLE(head, 22, 4));
    const std::uint32_t planes = getLE(head, 26, 2);
    b.bitsPerPixel = getLE(head, 28, 2);
    const std::uint32_t compression = getLE(head, 30, 4);
    const std::uint32_t colorsUsed = getLE(head, 46, 4);
    if (w <= 0 || w > 65535 || h == 0 || h < -65535 || h > 65535 || planes != 1 || compression != 0) return std::nullopt;
    b.width = static_cast<std::uint32_t>(w);
    b.height = static_cast<std::uint32_t>(h < 0 ? -h : h);
    b.topDown = h < 0;
    const std::uint64_t paletteEnd = 14ull + b.infoSize + (b.bitsPerPixel == 8 ? 1024u : 0u);
    if (b.bitsPerPixel == 8 && colorsUsed != 0 && colorsUsed != 256) return std::nullopt;
    if (b.bitsPerPixel != 8 && b.bitsPerPixel != 24) return std::nullopt;
    const std::uint64_t rowBytes = (std::uint64_t{b.width} * b.bitsPerPixel + 31) / 32 * 4;
    if (b.offset < paletteEnd || b.offset + rowBytes * b.height > fileBytes) return std::nullopt;
    return b;
}

TPixels readPlainBitmap(const std::string& fileName, const std::string& context, const TPlainBitmap& b) {
    std::ifstream file(fileName, std::ios::binary);
    const std::size_t rowBytes = (std::size_t{b.width} * b.bitsPerPixel + 31) / 32 * 4;
    const std::size_t step = b.bitsPerPixel / 8;
    const auto readAt = [&](std::uint64_t offset, void* into, std::size_t count) {
        file.seekg(static_cast<std::streamoff>(offset));
        file.read(static_cast<char*>(into), static_cast<std::streamsize>(count));
        if (!file || static_cast<std::size_t>(file.gcount()) != count)
            throw EFileError(context + ": the file is truncated or changed while it was read");
    };
    std::array<std::uint8_t, 256> blue{};
    if (step == 1) {
        std::array<std::uint8_t, 1024> palette{};
        readAt(14ull + b.infoSize, palette.data(), palette.size());
        for (std::size_t i = 0; i < blue.size(); ++i) blue[i] = palette[4 * i];
    } else {
        for (std::size_t i = 0; i < blue.size(); ++i) blue[i] = static_cast<std::uint8_t>(i);
    }
    TPixels pixels(b.width, b.height);
    // A band never holds more rows than the picture: a wide, short picture keeps it small.
    const std::size_t bandRows = std::min<std::size_t>(BandRows, b.height);
    std::vector<std::uint8_t> band(bandRows * rowBytes);
    const std::size_t stride = grayBandStride(b.width);
    std::vector<std::uint8_t> gray(bandRows * stride);
    for (std::size_t f0 = 0; f0 < b.height; f0 += bandRows) {
        const std::size_t rows = std::min<std::size_t>(bandRows, b.height - f0);
        readAt(b.offset + f0 * rowBytes, band.data(), rows * rowBytes);
        for (std::size_t r = 0; r < rows; ++r) {
            const std::uint8_t* in = band.data() + r * rowBytes;
            std::uint8_t* g = gray.data() + r * stride;
            for (std::size_t x = 0; x < b.width; ++x) g[x] = blue[in[x * step]];
        }
        for (std::size_t x = 0; x < b.width; ++x) {
            const std::uint8_t* g = gray.data() + x;
            std::uint8_t* column = pixels[x];
            if (b.topDown) {
                for (std::size_t r = 0; r < rows; ++r) column[f0 + r] = g[r * stride];
            } else {
                std::uint8_t* out = column + (b.height - 1 - f0);
                for (std::size_t r = 0; r < rows; ++r) out[-static_cast<std::ptrdiff_t>(r)] = g[r * stride];
            }
        }
    }
    return pixels;
}

// The start-of-image marker alone: Qt's JPEG plugin claims any file that begins with it,
// so the same bytes must come here rather than reach Qt.
bool isJpegData(const std::vector<std::uint8_t>& head) {
    return head.size() >= 2 && head[0] == 0xFF && head[1] == 0xD8;
}

} // namespace

TPixels readBitmapGray(const std::string& fileName) {
    const std::string context = "cannot load picture '" + fileName + "'";
    checkInputFile(fileName, context);
    const std::vector<std::uint8_t> head = fileStart(fileName, 64);
    // One reader per format: a JPEG (by its bytes or by its name) is read by libjpeg,
    // so every command gives a damaged JPEG the same verdict.
    if (isJpegData(head) || isJpegFileName(fileName)) return readJpegGray(fileName);
    std::error_code ec;
    const auto fileBytes = std::filesystem::file_size(fileName, ec);
    if (!ec && head.size() >= 2 && head[0] == 'B' && head[1] == 'M')
        checkBitmapLength(fileName, head, fileBytes, context);
    if (const auto plain = ec ? std::nullopt : plainBitmapLayout(head, fileBytes)) {
        checkReadMemory(plain->width, plain->height, context);
        return readPlainBitmap(fileName, context, *plain);
    }

    // Every other format goes to Qt's reader: refuse absurd sizes before it allocates anything.
    const TImageCodec& codec = imageCodec(context);
    std::int64_t announcedWidth = 0, announcedHeight = 0;
    if (codec.announcedSize(fileName.c_str(), &announcedWidth, &announcedHeight)) {
        if (announcedWidth > 65535 || announcedHeight > 65535)
            throw EFileError(context + ": its size " + std::to_string(announcedWidth) + " x " +
                             std::to_string(announcedHeight) + " exceeds 65535 pixels");
        checkReadMemory(static_cast<std::uint64_t>(announcedWidth), static_cast<std::uint64_t>(announcedHeight),
                        context);
    }
    // Qt refuses images above its own allocation limit (128 MB by default); ours is the budget.
    const std::uint64_t limitMB = memoryLimit() >> 20;
    TPixels pixels;
    std::string error;
    if (!codec.readGray(fileName.c_str(), limitMB, &pixels, &error)) throw EFileError(context + ": " + error);
    const std::size_t w = pixels.outer();
    const std::size_t h = pixels.inner();
    if (w == 0 || h == 0 || w > 65535 || h > 65535)
        throw EFileError(context + ": its size " + std::to_string(w) + " x " + std::to_string(h) +
                         " is outside 1..65535 pixels");
    return pixels;
}

std::uint64_t bitmapFileSize(std::uint64_t width, std::uint64_t height) {
    const std::uint64_t rowBytes = (memoryProduct(width, 3) + 3) & ~std::uint64_t{3};
    return memorySum(BitmapHeaderSize, memoryProduct(rowBytes, height));
}

void checkBitmapSize(std::uint64_t width, std::uint64_t height, const std::string& fileName) {
    const std::uint64_t bytes = bitmapFileSize(width, height);
    if (bytes > MaxBitmapFileSize)
        throw EParameterError("cannot write '" + fileName + "': a 24-bit BMP of " + std::to_string(width) + " x " +
                              std::to_string(height) + " pixels would have " + std::to_string(bytes) +
                              " bytes, more than the " + std::to_string(MaxBitmapFileSize) +
                              " bytes (4 GiB - 1) its size fields can hold");
}

void writeBitmapGray(const std::string& fileName, const TPixels& pixels, std::uint32_t width, std::uint32_t height) {
    if (width > pixels.outer() || height > pixels.inner())
        throw ERangeError("cannot write '" + fileName + "': the rectangle " + std::to_string(width) + " x " +
                          std::to_string(height) + " is larger than the picture");
    checkBitmapSize(width, height, fileName);
    const std::uint64_t fileBytes = bitmapFileSize(width, height);
    const std::uint32_t rowBytes = (width * 3 + 3) & ~3u; // rows padded to 4 bytes
    // Fewer rows than a reading band: turning columns into rows writes one byte on every
    // row, and 64 rows of a wide picture stay within the processor's first-level TLB.
    const std::size_t bandRows = std::min<std::size_t>(WriteBandRows, height);
    checkMemory(memoryProduct(bandRows, rowBytes), "writing '" + fileName + "'");
    const std::uint32_t imageBytes = rowBytes * height;
    std::vector<std::uint8_t> out;
    out.reserve(BitmapHeaderSize);
    // BITMAPFILEHEADER
    out.push_back('B');
    out.push_back('M');
    putLE(out, static_cast<std::uint32_t>(fileBytes), 4);
    putLE(out, 0, 4);
    putLE(out, 54, 4);
    // BITMAPINFOHEADER, bottom-up rows, 24 bits, no compression, 2835 px/m = 72 dpi
    putLE(out, 40, 4);
    putLE(out, width, 4);
    putLE(out, height, 4);
    putLE(out, 1, 2);
    putLE(out, 24, 2);
    putLE(out, 0, 4);
    putLE(out, imageBytes, 4);
    putLE(out, 2835, 4);
    putLE(out, 2835, 4);
    putLE(out, 0, 4);
    putLE(out, 0, 4);
    TAtomicWriter file(fileName);
    file.write(out.data(), out.size());
    // Bottom-up rows of gray triples, a band at a time; the padding stays zero.
    std::vector<std::uint8_t> band(bandRows * std::size_t{rowBytes}, 0);
    const std::size_t stride = grayBandStride(width);
    std::vector<std::uint8_t> gray(bandRows * stride);
    const TBitmapKernels& kernels = bitmapKernels();
    for (std::size_t f0 = 0; f0 < height; f0 += bandRows) {
        const std::size_t rows = std::min<std::size_t>(bandRows, height - f0);
        kernels.columnsToRows(pixels, width, height - f0 - rows, rows, gray.data(), stride);
        for (std::size_t r = 0; r < rows; ++r)
            kernels.grayToTriples(gray.data() + r * stride, width, band.data() + r * std::size_t{rowBytes});
        file.write(band.data(), rows * std::size_t{rowBytes});
    }
    file.commit();
}

void writeBitmapGray(const std::string& fileName, const TPixels& pixels) {
    writeBitmapGray(fileName, pixels, static_cast<std::uint32_t>(pixels.outer()),
                    static_cast<std::uint32_t>(pixels.inner()));
}

} // namespace vortanex
