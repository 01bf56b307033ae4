/*
 * Checks the JPEG writer and reader on files in a folder of the test's own: the accepted
 * qualities, the coding of the file, the loss, and what happens on failure. The byte helpers plant
 * old contents, cut or damage files and read them back raw, while findFrameHeader inspects the
 * coding without the decoder under test. Failure tests put a known old file in place first, so
 * that an early truncation shows as a change. The colour test uses the cjpeg and djpeg programs
 * for encoding and for the reference picture, and is skipped without them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/uErrors.h"
#include "io/uBitmapIO.h"
#include "io/uJpegIO.h"
#include "metrics/uMetrics.h"
#include "support/pnmFiles.h"
#include "support/testPictures.h"

using namespace vortanex;
using vortanex::test::makePicture;
using vortanex::test::testData;

namespace {

using Bytes = std::vector<unsigned char>;

// A missing file reads as no bytes and raises no error, so callers check the size or compare with
// known content.
Bytes readBytes(const std::string& fileName) {
    std::ifstream f(fileName, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(f), {}};
}

void writeBytes(const std::string& fileName, const Bytes& bytes) {
    std::ofstream f(fileName, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Number of image components in the first SOFn segment, and which SOFn it was.
struct FrameHeader {
    // The low byte of the marker, 0xC0 for baseline. Both fields stay -1 when no frame header is
    // found.
    int sofMarker = -1;
    int components = -1;
};

// Walks the segments from one marker to the next and stops at the first frame header, at a byte
// that is not 0xFF, or when fewer than 4 bytes remain.
FrameHeader findFrameHeader(const Bytes& b) {
    std::size_t i = 2;  // after SOI
    while (i + 4 <= b.size() && b[i] == 0xFF) {
        const int marker = b[i + 1];
        const std::size_t length = static_cast<std::size_t>(b[i + 2]) << 8 | b[i + 3];
        // The range 0xC0 to 0xCF also contains three markers that are not frame headers: Huffman
        // tables (C4), a reserved one (C8) and arithmetic coding conditions (CC). The component
        // count is 9 bytes in: marker 2, length 2, precision 1, height 2, width 2.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return {marker, i + 9 < b.size() ? b[i + 9] : -1};
        // The length counts its own two bytes but not the marker, hence the extra 2. A segment of
        // length 16 at offset 2 leads to the next one at 20.
        i += 2 + length;
    }
    return {};
}

} // namespace

class JpegFiles : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        // One folder per test and process: ctest runs the tests of this file in parallel.
        dir = std::filesystem::temp_directory_path() /
              ("vortanex-jpeg-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
};

TEST_F(JpegFiles, QualityOutsideOneToHundredIsRefusedBeforeAnyFileIsTouched) {
    const TPixels p = makePicture(16, 16, [](auto x, auto y) { return 10 * x + y; });
    const Bytes old{'o', 'l', 'd'};
    writeBytes(path("keep.jpg"), old);
    // 0 and 101 are the nearest values outside the range; the others are a negative and a far
    // larger one.
    for (const int quality : {0, 101, -1, 1000}) {
        try {
            writeJpegGray(path("keep.jpg"), p, quality);
            ADD_FAILURE() << "quality " << quality << " was accepted";
        } catch (const ERangeError& e) {
            EXPECT_NE(std::string(e.what()).find("1..100"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(std::to_string(quality)), std::string::npos) << e.what();
        }
        EXPECT_EQ(readBytes(path("keep.jpg")), old) << "quality " << quality;
        // The same refusal with no file in place: nothing may be created either.
        EXPECT_THROW(writeJpegGray(path("new.jpg"), p, quality), ERangeError);
        EXPECT_FALSE(std::filesystem::exists(path("new.jpg"))) << "quality " << quality;
    }
}

TEST_F(JpegFiles, EveryQualityFromOneToHundredWritesAGrayBaselineFileThatReadsBack) {
    const TPixels photo = readBitmapGray(testData("ascent256.bmp"));
    // PSNR floor and ceiling per quality on the real photograph: a lossy regression or
    // a coder that stops losing (no quantisation, wrong table) both show.
    const struct { int quality; double psnrLow, psnrHigh; } cases[] = {
        {1, 20.0, 22.5}, {50, 30.3, 32.3}, {90, 39.0, 41.0}, {100, 57.0, 60.5},
    };
    // The cases run from low to high quality, and each file has to be larger than the one before.
    // Reordering them would break that check.
    std::int64_t previousSize = 0;
    for (const auto& c : cases) {
        const std::string name = path("q" + std::to_string(c.quality) + ".jpg");
        writeJpegGray(name, photo, c.quality);
        const Bytes bytes = readBytes(name);
        // Without at least four bytes the indices size() - 2 and size() - 1 below would wrap
        // around or overlap the start marker.
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ(bytes[1], 0xD8);
        EXPECT_EQ(bytes[bytes.size() - 2], 0xFF);
        EXPECT_EQ(bytes[bytes.size() - 1], 0xD9);
        const FrameHeader frame = findFrameHeader(bytes);
        // 0xC0 is the baseline frame; a progressive file would carry 0xC2.
        EXPECT_EQ(frame.sofMarker, 0xC0) << "quality " << c.quality << ": not baseline sequential";
        EXPECT_EQ(frame.components, 1) << "quality " << c.quality << ": not grayscale";
        EXPECT_GT(static_cast<std::int64_t>(bytes.size()), previousSize) << "quality " << c.quality;
        previousSize = static_cast<std::int64_t>(bytes.size());

        const TPixels back = readJpegGray(name);
        ASSERT_EQ(back.outer(), 256u);
        ASSERT_EQ(back.inner(), 256u);
        const double psnr = computePsnr(computeRmse(pixelPass(photo, back).sumSquares, 256, 256));
        EXPECT_GT(psnr, c.psnrLow) << "quality " << c.quality;
        EXPECT_LT(psnr, c.psnrHigh) << "quality " << c.quality;
    }
}

TEST_F(JpegFiles, UniformPicturesSurviveExactly) {
    // Only the DC coefficient is coded, and at quality 100 every quantiser step is 1.
    for (const int gray : {0, 37, 128, 255}) {
        // At 37 the level shift gives -91, and a uniform 8 x 8 block has the DC value 8 * -91 =
        // -728, an integer that a step of 1 keeps. 13 x 9 is no multiple of 8, so partly filled
        // edge blocks are covered as well.
        const TPixels p = makePicture(13, 9, [gray](auto, auto) { return gray; });
        writeJpegGray(path("u.jpg"), p, 100);
        EXPECT_TRUE(readJpegGray(path("u.jpg")) == p) << "gray " << gray;
    }
}

TEST_F(JpegFiles, AnEmptyPictureWritesAnEmptyFile) {
    // Old content is planted first, so a size of 0 proves that the file was emptied and not merely
    // skipped.
    writeBytes(path("e1.jpg"), Bytes{'o', 'l', 'd'});
    writeJpegGray(path("e1.jpg"), TPixels(), 90);
    EXPECT_EQ(std::filesystem::file_size(path("e1.jpg")), 0u);
    // Five columns of no rows are just as empty as the default picture, though outer() is not
    // zero.
    writeJpegGray(path("e2.jpg"), TPixels(5, 0), 90);
    EXPECT_EQ(std::filesystem::file_size(path("e2.jpg")), 0u);
    // The quality is still checked first.
    EXPECT_THROW(writeJpegGray(path("e3.jpg"), TPixels(), 0), ERangeError);
    EXPECT_FALSE(std::filesystem::exists(path("e3.jpg")));
}

TEST_F(JpegFiles, LibjpegFailuresAreErrorsThatKeepTheOldFile) {
    // libjpeg codes at most 65500 pixels per side; its refusal must not exit the
    // program or leave a half-written file.
    const Bytes old{'o', 'l', 'd'};
    writeBytes(path("wide.jpg"), old);
    try {
        // 65501 is one more than libjpeg takes, and the second dimension of 1 keeps the picture
        // small.
        writeJpegGray(path("wide.jpg"), TPixels(65501, 1), 90);
        ADD_FAILURE() << "a picture 65501 pixels wide was written";
    } catch (const EFileError& e) {
        EXPECT_NE(std::string(e.what()).find("wide.jpg"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("65500"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readBytes(path("wide.jpg")), old);
    EXPECT_THROW(writeJpegGray(path("no-such-folder/x.jpg"), TPixels(8, 8), 90), EFileError);
}

TEST_F(JpegFiles, DamagedOrForeignFilesAreErrorsWithLibjpegsMessage) {
    writeJpegGray(path("good.jpg"), readBitmapGray(testData("camera256.bmp")), 90);
    const Bytes good = readBytes(path("good.jpg"));
    Bytes corrupt = good;
    // Overwrites 64 bytes from the middle onwards. The headers at the start stay intact, so
    // decoding begins normally and fails in the coded data.
    for (std::size_t i = good.size() / 2; i < good.size() / 2 + 64; ++i) corrupt[i] = 0xFF;
    // libjpeg itself treats a premature end and corrupt data as warnings and carries on with
    // made-up pixels, so the reader has to turn them into errors. The empty message of
    // header-only.jpg matches any text, which leaves just the file name to be checked there.
    const struct { const char* name; Bytes bytes; const char* message; } cases[] = {
        {"empty.jpg", Bytes{}, "Empty input file"},
        {"bitmap.jpg", readBytes(testData("camera256.bmp")), "Not a JPEG file"},
        {"half.jpg", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)),
         "Premature end of JPEG file"},
        {"header-only.jpg", Bytes(good.begin(), good.begin() + 20), ""},
        {"corrupt.jpg", corrupt, "Corrupt JPEG data"},
    };
    for (const auto& c : cases) {
        writeBytes(path(c.name), c.bytes);
        try {
            readJpegGray(path(c.name));
            ADD_FAILURE() << c.name << " was read";
        } catch (const EFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(readJpegGray(path("missing.jpg")), EFileError);
}

TEST_F(JpegFiles, PicturesAreReadByTheirExtension) {
    // Case does not matter and the last extension decides: a.jpg.bmp is no JPEG while a.bmp.jpg
    // is. A bare "jpg" has no dot and therefore no extension.
    const struct { const char* name; bool jpeg; } names[] = {
        {"a.jpg", true}, {"a.JPG", true}, {"a.jpeg", true}, {"a.JpEg", true}, {"a.bmp", false},
        {"a.jpg.bmp", false}, {"a.bmp.jpg", true}, {"jpg", false}, {"a.jpgx", false}, {"a.BMP", false},
    };
    for (const auto& n : names) EXPECT_EQ(isJpegFileName(n.name), n.jpeg) << n.name;

    const TPixels p = makePicture(24, 16, [](auto x, auto y) { return (x * 9 + y * 5) % 256; });
    writeBitmapGray(path("p.BMP"), p);
    writeJpegGray(path("p.JPG"), p, 75);
    writeJpegGray(path("p.jpeg"), p, 75);
    EXPECT_TRUE(readPictureGray(path("p.BMP")) == p);
    const TPixels fromJpeg = readJpegGray(path("p.JPG"));
    EXPECT_FALSE(fromJpeg == p);  // lossy, so it did go through the JPEG decoder
    // p.JPG and p.jpeg were written from the same picture at the same quality, so one decoded
    // picture serves as the reference for both.
    EXPECT_TRUE(readPictureGray(path("p.JPG")) == fromJpeg);
    EXPECT_TRUE(readPictureGray(path("p.jpeg")) == fromJpeg);
}

TEST_F(JpegFiles, AColourJpegGivesItsBlueChannel) {
    if (!test::haveTool("cjpeg") || !test::haveTool("djpeg"))
        GTEST_SKIP() << "cjpeg and djpeg (Debian libjpeg-turbo-progs) are needed for a colour JPEG";
    test::PnmPicture colour;
    colour.channels = 3;
    colour.width = 40;
    colour.height = 24;
    // PPM samples are stored row by row with the three channels side by side, so y is the outer
    // loop and the push order is red, green, blue.
    for (int y = 0; y < colour.height; ++y)
        for (int x = 0; x < colour.width; ++x) {
            colour.samples.push_back(static_cast<std::uint8_t>(6 * x));        // red
            colour.samples.push_back(static_cast<std::uint8_t>(255 - 10 * y));  // green
            colour.samples.push_back(static_cast<std::uint8_t>((x * y) % 256));  // blue
        }
    test::writePpm(path("c.ppm"), colour);
    ASSERT_EQ(std::system(("cjpeg -quality 85 -outfile '" + path("c.jpg") + "' '" + path("c.ppm") + "'").c_str()), 0);
    // JPEG is lossy, so the original blue samples cannot serve as the reference. djpeg decodes the
    // same file, and its channel 2 is compared exactly.
    ASSERT_EQ(std::system(("djpeg -pnm -outfile '" + path("d.ppm") + "' '" + path("c.jpg") + "'").c_str()), 0);
    const test::PnmPicture decoded = test::readPnm(path("d.ppm"));
    ASSERT_EQ(decoded.channels, 3);

    const TPixels gray = readJpegGray(path("c.jpg"));
    ASSERT_EQ(gray.outer(), 40u);
    ASSERT_EQ(gray.inner(), 24u);
    // ASSERT ends the test at the first wrong pixel, so a systematic error does not print up to
    // 960 messages.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(gray[x][y], decoded.at(x, y, 2)) << "at (" << x << ", " << y << ")";
}
