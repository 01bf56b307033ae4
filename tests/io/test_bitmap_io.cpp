/*
 * Checks gray BMP reading and writing against byte offsets worked out by hand, against Qt's own
 * decoder and against pictures held in memory. A test puts a file in the fixture's folder, made by
 * the writer, by Qt or from bytes that handMadeBitmap and runLengthBitmap assemble, and then reads
 * it back by path. TPixels is indexed [x][y], with outer() the width and inner() the height, while
 * the files store rows, so expected offsets and row lists convert between the two orders. The
 * refusal tests look for text inside the exception, which makes the wording of those messages part
 * of the tested behaviour. The memory limit lives outside the fixture, so the test that lowers it
 * has to put it back.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "image/uErrors.h"
#include "image/uMemoryBudget.h"
#include "io/qt/uGrayImage.h"
#include "io/uBitmapIO.h"
#include "io/uJpegIO.h"
#include "support/testPictures.h"

using namespace vortanex;
using vortanex::test::makePicture;

class BitmapFiles : public ::testing::Test {
protected:
    // googletest builds a new fixture object for each test, so this initialiser runs again every
    // time and no folder name carries over.
    std::filesystem::path dir = test::uniqueTestDir();
    void SetUp() override { std::filesystem::create_directories(dir); }
    // TearDown also runs after a failed ASSERT has left the test body, so the folder goes away
    // either way.
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }
};

TEST_F(BitmapFiles, WritesA24BitGrayBmpThatReadsBack) {
    // The values differ in x and y, so a swapped axis or row order shows: (2, 0) holds 81, (0, 1)
    // holds 101 and (2, 1) holds 181, all within a byte.
    const TPixels p = makePicture(3, 2, [](auto x, auto y) { return 40 * x + 100 * y + 1; });
    writeBitmapGray(path("a.bmp"), p);
    std::ifstream f(path("a.bmp"), std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(f), {}};
    // 54-byte header, rows of 9 bytes padded to 12, bottom row first.
    ASSERT_EQ(bytes.size(), 54u + 2 * 12);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[28], 24);               // bits per pixel
    EXPECT_EQ(bytes[54], p[0][1]);          // first stored row is the bottom one
    // The top row is stored second, so it starts at 54 + 12; column 2 begins 2 * 3 = 6 bytes into
    // it. The three equal bytes show that gray is written to each channel.
    EXPECT_EQ(bytes[54 + 12 + 6], p[2][0]); // blue of (2, 0)
    EXPECT_EQ(bytes[54 + 12 + 7], p[2][0]); // green
    EXPECT_EQ(bytes[54 + 12 + 8], p[2][0]); // red
    EXPECT_TRUE(readBitmapGray(path("a.bmp")) == p);
}

TEST_F(BitmapFiles, WritesTheTopLeftRectangleOnly) {
    // 4x + y gives the sixteen pixels sixteen different values, so a pixel taken from the wrong
    // place cannot match by chance; (2, 2) is 10.
    const TPixels p = makePicture(4, 4, [](auto x, auto y) { return x * 4 + y; });
    writeBitmapGray(path("r.bmp"), p, 3, 3);
    const TPixels r = readBitmapGray(path("r.bmp"));
    ASSERT_EQ(r.outer(), 3u);
    ASSERT_EQ(r.inner(), 3u);
    EXPECT_EQ(r[2][2], p[2][2]);
    // Width 5 exceeds the 4 columns of the picture, and must be refused rather than read beyond
    // the matrix.
    EXPECT_THROW(writeBitmapGray(path("r.bmp"), p, 5, 1), ERangeError);
}

TEST_F(BitmapFiles, GrayIsTheBlueChannelOfAnyBitDepth) {
    // Red 255, green 0, blue 17 reads as 17, whatever format Qt writes the file in.
    QImage rgb(2, 1, QImage::Format_RGB32);
    rgb.setPixel(0, 0, qRgb(255, 0, 17));
    rgb.setPixel(1, 0, qRgb(0, 0, 0));
    const struct {
        const char* name;
        QImage image;
    } cases[] = {
        {"rgb32.bmp", rgb},
        {"indexed8.bmp", rgb.convertToFormat(QImage::Format_Indexed8)},
        {"mono.bmp", QImage(2, 1, QImage::Format_Mono)},
        {"png.png", rgb},
    };
    for (const auto& c : cases) {
        // The cases are const, and the mono image still needs its palette and pixels, so the
        // changes go into a copy.
        QImage img = c.image;
        if (img.format() == QImage::Format_Mono) {
            // In a mono image setPixel takes a palette index, not a colour. Index 1 has to be
            // white for the first pixel to read as 255.
            img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
            img.setPixel(0, 0, 1);
            img.setPixel(1, 0, 0);
        }
        // Qt picks the file format from the extension, so this one loop produces 24-bit or palette
        // BMPs and a PNG.
        ASSERT_TRUE(img.save(QString::fromStdString(path(c.name)))) << c.name;
        const TPixels p = readBitmapGray(path(c.name));
        ASSERT_EQ(p.outer(), 2u) << c.name;
        ASSERT_EQ(p.inner(), 1u) << c.name;
        EXPECT_EQ(p[0][0], img.format() == QImage::Format_Mono ? 255 : 17) << c.name;
        EXPECT_EQ(p[1][0], 0) << c.name;
    }
}

namespace {

// A BMP file made byte by byte: `bits` 8 (with a 256-entry palette) or 24, rows padded to
// 4 bytes, `gap` unused bytes before the pixel data, bottom-up unless `topDown`.
std::vector<std::uint8_t> handMadeBitmap(std::uint32_t infoSize, int bits, int width, int height, bool topDown,
                                         std::uint32_t gap, std::mt19937& random) {
    // Bits are rounded up to whole 32-bit words: 37 pixels of 24 bits are 888 bits, (888 + 31) /
    // 32 = 28 words, so 112 bytes for 111 bytes of pixels.
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width * bits) + 31) / 32 * 4;
    const std::uint32_t palette = bits == 8 ? 1024 : 0;
    // The palette sits between the info header and the gap. With a 40-byte header, 8 bits and no
    // gap the pixels start at 14 + 40 + 1024 = 1078.
    const std::uint32_t offset = 14 + infoSize + palette + gap;
    std::vector<std::uint8_t> b(offset + rowBytes * static_cast<std::uint32_t>(height));
    // Everything is random first and the header is written over it afterwards. Palette, gap,
    // pixels and row padding stay random, so a reader that takes padding for pixels gives a
    // different picture.
    for (auto& byte : b) byte = static_cast<std::uint8_t>(random());
    // Stores the low `bytes` bytes of value, least significant first, as BMP fields require.
    const auto put = [&](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, static_cast<std::uint32_t>(b.size()), 4);
    put(6, 0, 4);
    put(10, offset, 4);
    // Clears the random bytes from the info header before its fields are set. The fields not set
    // below then read as zero, which means no compression and a full palette.
    for (std::uint32_t i = 14; i < 14 + infoSize; ++i) b[i] = 0;
    put(14, infoSize, 4);
    put(18, static_cast<std::uint32_t>(width), 4);
    // A negative height marks rows stored top to bottom; the cast keeps its two's complement bits,
    // so -33 is written as 0xFFFFFFDF.
    put(22, static_cast<std::uint32_t>(topDown ? -height : height), 4);
    put(26, 1, 2);
    put(28, static_cast<std::uint32_t>(bits), 2);
    // The colour space field exists from the 108-byte header onwards. In a 40-byte header this
    // offset would already lie in the palette or the pixels.
    if (infoSize >= 108) put(14 + 56, 0x73524742, 4); // sRGB colour space
    return b;
}

// A run-length coded BMP of `bits` 8 (RLE8) or 4 (RLE4) with a gray palette (entry i
// gray 255 i / (entries - 1)), its pixel stream as given.
std::string runLengthBitmap(int bits, int width, int height, const std::string& stream) {
    const int entries = 1 << bits;
    // The palette follows the two headers directly: 256 entries put the stream at 1078, 16 entries
    // at 118.
    const std::uint32_t offset = 14 + 40 + 4 * static_cast<std::uint32_t>(entries);
    std::string b(offset, '\0');
    const auto put = [&](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, offset + static_cast<std::uint32_t>(stream.size()), 4);
    put(10, offset, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(width), 4);
    put(22, static_cast<std::uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, static_cast<std::uint32_t>(bits), 2);
    // The compression field has to agree with the depth: 1 is RLE8 and 2 is RLE4.
    put(30, bits == 8 ? 1 : 2, 4);
    // With 16 entries the step is 255 / 15 = 17, so index 5 is gray 85; with 256 entries the index
    // is the gray value itself. The fourth byte of an entry stays zero.
    for (int i = 0; i < entries; ++i)
        for (int c = 0; c < 3; ++c)
            b[54 + 4 * static_cast<std::size_t>(i) + static_cast<std::size_t>(c)] =
                static_cast<char>(255 * i / (entries - 1));
    return b + stream;
}

// Bytes as written in a format description.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

} // namespace

TEST_F(BitmapFiles, RunLengthCodedPicturesReadAsQtReadsThem) {
    // RLE8 4 x 2, bottom row first: a literal of 4, end of row, a run of 4, end of picture.
    const std::string rle8 = runLengthBitmap(8, 4, 2, bytes({0, 4, 17, 17, 17, 0, 0, 0, 4, 255, 0, 1}));
    // RLE4 5 x 1: a run of 2 alternating 1 and 2, a literal of 3 (padded), end of picture.
    const std::string rle4 = runLengthBitmap(4, 5, 1, bytes({2, 0x12, 0, 3, 0x34, 0x50, 0, 1}));
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::uint8_t> rows; // top row first
    } cases[] = {{"rle8.bmp", rle8, {255, 255, 255, 255, 17, 17, 17, 0}}, {"rle4.bmp", rle4, {17, 34, 51, 68, 85}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before it is read.
        std::ofstream(path(c.name), std::ios::binary) << c.bytes;
        const TPixels p = readBitmapGray(path(c.name));
        ASSERT_EQ(p.outer() * p.inner(), c.rows.size());
        // The expected values are in row order, so the index is y * width + x even though the
        // picture itself is addressed by column.
        for (std::size_t y = 0; y < p.inner(); ++y)
            for (std::size_t x = 0; x < p.outer(); ++x) EXPECT_EQ(p[x][y], c.rows[y * p.outer() + x]) << x << ", " << y;
        EXPECT_TRUE(grayFromImage(QImage(QString::fromStdString(path(c.name)))) == p);
    }
}

TEST_F(BitmapFiles, CommonLayoutsReadAsQtReadsThem) {
    // Widths across the 32-column strips, both row orders, a gap before the pixels,
    // all three header sizes, and random palettes and padding bytes.
    std::mt19937 random(7);
    const struct {
        std::uint32_t infoSize;
        int bits, width, height;
        bool topDown;
        std::uint32_t gap;
    } cases[] = {{40, 24, 1, 1, false, 0},   {40, 24, 37, 5, false, 0}, {40, 24, 70, 33, true, 0},
                 {124, 24, 33, 9, false, 6}, {40, 8, 35, 7, false, 0},  {108, 8, 65, 3, true, 2},
                 {124, 8, 3, 40, false, 0}};
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> bytes =
            handMadeBitmap(c.infoSize, c.bits, c.width, c.height, c.topDown, c.gap, random);
        std::ofstream(path("hand.bmp"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const QImage qt(QString::fromStdString(path("hand.bmp")));
        // If Qt could not load the file there would be nothing to compare with, so a badly built
        // header fails here.
        ASSERT_FALSE(qt.isNull()) << c.width << " x " << c.height;
        EXPECT_TRUE(readBitmapGray(path("hand.bmp")) == grayFromImage(qt))
            << c.infoSize << " " << c.bits << " bits " << c.width << " x " << c.height;
    }
    // And what the writer makes reads back whole across several strips.
    const TPixels p = makePicture(70, 33, [](auto x, auto y) { return 7 * x + 3 * y; });
    writeBitmapGray(path("w.bmp"), p);
    EXPECT_TRUE(readBitmapGray(path("w.bmp")) == p);
    EXPECT_TRUE(grayFromImage(QImage(QString::fromStdString(path("w.bmp")))) == p);
}

TEST_F(BitmapFiles, UnreadableFilesAreFileErrorsNamingTheFile) {
    {
        std::ofstream f(path("junk.bmp"), std::ios::binary);
        f << "not a picture at all";
    }
    std::ofstream(path("empty.bmp"), std::ios::binary).close();
    for (const char* name : {"junk.bmp", "empty.bmp", "missing.bmp"}) {
        try {
            readBitmapGray(path(name));
            FAIL() << name;
        } catch (const EFileError& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

TEST_F(BitmapFiles, RefusesPicturesWiderThan65535) {
    // A BMP header announcing 70000 x 1 pixels.
    QImage wide(70000, 1, QImage::Format_RGB32);
    // QImage leaves new pixel memory uninitialised, so it is filled before saving.
    wide.fill(0);
    ASSERT_TRUE(wide.save(QString::fromStdString(path("wide.bmp"))));
    EXPECT_THROW(readBitmapGray(path("wide.bmp")), EFileError);
}

// Files that would give a picture with invented pixels, or one above the budget: every
// one is refused with its file's name and the cause.
TEST_F(BitmapFiles, CutOffAndHostilePicturesAreRefused) {
    // The file is 54 + 30 * 120 = 3654 bytes long, as 40 pixels take exactly 120 bytes and need no
    // padding. The cuts and header edits below start from this size.
    writeBitmapGray(path("whole.bmp"), makePicture(40, 30, [](auto x, auto y) { return x * 5 + y; }));
    std::ifstream in(path("whole.bmp"), std::ios::binary);
    const std::string whole{std::istreambuf_iterator<char>(in), {}};
    writeJpegGray(path("whole.jpg"), makePicture(40, 30, [](auto x, auto y) { return x * 5 + y; }), 90);
    std::ifstream jin(path("whole.jpg"), std::ios::binary);
    const std::string jpeg{std::istreambuf_iterator<char>(jin), {}};
    std::string offsetPastEnd = whole;
    // Byte 11 is the second byte of the pixel offset, so the offset becomes 0x4000 + 54 = 16438,
    // far beyond the 3654 bytes present.
    offsetPastEnd[11] = '\x40'; // pixel data at 16 KB + 54
    std::string rowsMissing = whole;
    // Byte 22 is the low byte of the height. 31 rows need 3720 bytes of pixels, and the file has
    // 3600.
    rowsMissing[22] = 31; // one row more than the file holds
    // A header size Qt reads as the oldest layout: 37 x 328 pixels out of 32 bytes.
    const std::string oddHeader("BM6*\0\0\0\0\0\0\0\0\0\0\0\0\x1f\0%\0H\1\1\0 \0\x0f\0D\xbe\xbf@", 32);
    // Run-length streams for 4 x 2 pixels that leave some of them unset.
    const auto rle = [](std::initializer_list<int> stream) { return runLengthBitmap(8, 4, 2, bytes(stream)); };
    struct Case {
        const char* name;
        std::string bytes;
        const char* cause;
    };
    // JPEG data under a .bmp name must fail with the JPEG message, even with a zero byte pushed in
    // after its first two bytes. In the run-length streams for 4 x 2 pixels, {3, 9, 0, 0, ...}
    // ends a row with its fourth pixel unset, {4, 9, 0, 1} ends the picture after one row, and {5,
    // 9, ...} is one pixel wider than the row.
    for (const Case& k :
         {Case{"half.bmp", whole.substr(0, whole.size() / 2), "truncated"},
          Case{"sixty.bmp", whole.substr(0, 60), "truncated"},
          Case{"header.bmp", whole.substr(0, 20), "truncated inside its BMP header"},
          Case{"offset.bmp", offsetPastEnd, "past the end of the file"}, Case{"rows.bmp", rowsMissing, "pixels need"},
          Case{"cut.jpg", jpeg.substr(0, jpeg.size() / 2), "cannot read JPEG"},
          Case{"jpeg-named.bmp", jpeg.substr(0, jpeg.size() / 2), "cannot read JPEG"},
          Case{"jpeg-gap.bmp", jpeg.substr(0, 2) + '\0' + jpeg.substr(2, jpeg.size() / 2), "cannot read JPEG"},
          Case{"header-size.bmp", oddHeader, "header size 2031616"},
          Case{"rle-cut.bmp", rle({4, 9, 0, 0, 2}), "end early"},
          Case{"rle-short-row.bmp", rle({3, 9, 0, 0, 4, 9, 0, 1}), "leave pixels unset"},
          Case{"rle-early-end.bmp", rle({4, 9, 0, 1}), "leave pixels unset"},
          Case{"rle-skip.bmp", rle({4, 9, 0, 0, 0, 2, 1, 0, 3, 9, 0, 1}), "skip pixels"},
          Case{"rle-long-run.bmp", rle({5, 9, 0, 0, 4, 9, 0, 1}), "run past the end"},
          Case{"rle-long-literal.bmp", rle({4, 9, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 1}), "run past the end"}}) {
        SCOPED_TRACE(k.name);
        std::ofstream(path(k.name), std::ios::binary) << k.bytes;
        // Both readers have to refuse the file with the same name and cause. The list works
        // because the two functions have the same signature.
        for (const auto& reader : {&readBitmapGray, &readPictureGray}) {
            try {
                reader(path(k.name));
                ADD_FAILURE() << "read";
            } catch (const EFileError& e) {
                EXPECT_NE(std::string(e.what()).find(k.name), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find(k.cause), std::string::npos) << e.what();
            }
        }
    }
    EXPECT_EQ(readBitmapGray(path("whole.jpg")), readJpegGray(path("whole.jpg"))) << "one reader per format";
}

// Qt's own 128 MB image limit gives way to the budget, which the message names. The
// 5800 x 5800 file is sparse: its pixels cost no disk.
TEST_F(BitmapFiles, LargePicturesFollowTheMemoryBudget) {
    // Rows are 17400 bytes, already a multiple of 4. At 4 bytes per pixel the picture takes
    // 134,560,000 bytes, just over 128 MB (134,217,728), so Qt's limit would stop it.
    const std::uint32_t side = 5800, row = (side * 3 + 3) & ~3u;
    std::string header = "BM";
    // Appends to the header instead of writing at an offset, so the order of the calls below is
    // the field order. With "BM" they add up to exactly 54 bytes.
    const auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) header.push_back(static_cast<char>(v >> (8 * i)));
    };
    put(54 + row * side, 4), put(0, 4), put(54, 4), put(40, 4), put(side, 4), put(side, 4), put(1, 2), put(24, 2);
    put(0, 4), put(row * side, 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
    std::ofstream(path("large.bmp"), std::ios::binary) << header;
    // Extending the file supplies the pixels as zeros without writing them. The length has to
    // match the header, or the file would count as truncated.
    std::filesystem::resize_file(path("large.bmp"), 54 + std::uintmax_t{row} * side);
    const TPixels picture = readBitmapGray(path("large.bmp"));
    EXPECT_EQ(picture.outer(), side);
    EXPECT_EQ(picture.inner(), side);

    setMemoryLimit(std::uint64_t{200} << 20);
    try {
        readBitmapGray(path("large.bmp"));
        ADD_FAILURE() << "read";
    } catch (const EMemoryError& e) {
        EXPECT_NE(std::string(e.what()).find("more than the memory limit of 200 MB"), std::string::npos) << e.what();
    }
    // The limit outlasts the read, and without this line later tests in the same process would run
    // with 200 MB. It stands after the catch, so it runs whether or not the read was refused.
    setMemoryLimit(DefaultMemoryLimit);
}

// A JPEG header declaring 65500 x 65500 pixels is refused before libjpeg allocates them.
TEST_F(BitmapFiles, AHugeJpegHeaderIsRefusedBeforeDecoding) {
    std::string j = "\xFF\xD8";
    // A segment is 0xFF, the marker, a big-endian length and the body. The length counts its own
    // two bytes, so the 65-byte quantisation table is announced as 67.
    const auto segment = [&](unsigned char marker, const std::string& body) {
        j += '\xFF';
        j += static_cast<char>(marker);
        j += static_cast<char>((body.size() + 2) >> 8);
        j += static_cast<char>((body.size() + 2) & 0xFF);
        j += body;
    };
    segment(0xDB, std::string(1, '\0') + std::string(64, '\1'));
    // 0xFFDC is 65500, given for height and then width, with one 8-bit component. The length 9 is
    // passed because the last byte is zero.
    segment(0xC0, std::string("\x08\xFF\xDC\xFF\xDC\x01\x01\x11\x00", 9));
    // One code of length 1, none of the other 15 lengths, and the symbol 0. The same table serves
    // as DC and AC table.
    const std::string table = std::string(1, '\1') + std::string(15, '\0') + std::string(1, '\0');
    segment(0xC4, std::string(1, '\x00') + table + std::string(1, '\x10') + table);
    segment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6));
    // With those tables zero bits are valid codes, so the file is well formed up to its end marker
    // and its size is what stands out.
    j += std::string(200, '\0') + "\xFF\xD9";
    std::ofstream(path("huge.jpg"), std::ios::binary) << j;
    try {
        readPictureGray(path("huge.jpg"));
        ADD_FAILURE() << "read";
    } catch (const EMemoryError& e) {
        EXPECT_NE(std::string(e.what()).find("65500 x 65500 pixels would need"), std::string::npos) << e.what();
    }
}
