#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "image/uErrors.h"
#include "io/uBitmapIO.h"
#include "support/testPictures.h"

using namespace vortanex;
using vortanex::test::makePicture;

class BitmapFiles : public ::testing::Test {
protected:
    std::filesystem::path dir = test::uniqueTestDir();
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }
};

TEST_F(BitmapFiles, WritesA24BitGrayBmpThatReadsBack) {
    const TPixels p = makePicture(3, 2, [](auto x, auto y) { return 40 * x + 100 * y + 1; });
    writeBitmapGray(path("a.bmp"), p);
    std::ifstream f(path("a.bmp"), std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(f), {}};
    // 54-byte header, rows of 9 bytes padded to 12, bottom row first.
    ASSERT_EQ(bytes.size(), 54u + 2 * 12);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[28], 24);                 // bits per pixel
    EXPECT_EQ(bytes[54], p[0][1]);            // first stored row is the bottom one
    EXPECT_EQ(bytes[54 + 12 + 6], p[2][0]);   // blue of (2, 0)
    EXPECT_EQ(bytes[54 + 12 + 7], p[2][0]);   // green
    EXPECT_EQ(bytes[54 + 12 + 8], p[2][0]);   // red
    EXPECT_TRUE(readBitmapGray(path("a.bmp")) == p);
}

TEST_F(BitmapFiles, WritesTheTopLeftRectangleOnly) {
    const TPixels p = makePicture(4, 4, [](auto x, auto y) { return x * 4 + y; });
    writeBitmapGray(path("r.bmp"), p, 3, 3);
    const TPixels r = readBitmapGray(path("r.bmp"));
    ASSERT_EQ(r.outer(), 3u);
    ASSERT_EQ(r.inner(), 3u);
    EXPECT_EQ(r[2][2], p[2][2]);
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
        QImage img = c.image;
        if (img.format() == QImage::Format_Mono) {
            img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
            img.setPixel(0, 0, 1);
            img.setPixel(1, 0, 0);
        }
        ASSERT_TRUE(img.save(QString::fromStdString(path(c.name)))) << c.name;
        const TPixels p = readBitmapGray(path(c.name));
        ASSERT_EQ(p.outer(), 2u) << c.name;
        ASSERT_EQ(p.inner(), 1u) << c.name;
        EXPECT_EQ(p[0][0], img.format() == QImage::Format_Mono ? 255 : 17) << c.name;
        EXPECT_EQ(p[1][0], 0) << c.name;
    }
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
    wide.fill(0);
    ASSERT_TRUE(wide.save(QString::fromStdString(path("wide.bmp"))));
    EXPECT_THROW(readBitmapGray(path("wide.bmp")), EFileError);
}

TEST_F(BitmapFiles, FileSize) {
    std::ofstream(path("five"), std::ios::binary) << "12345";
    EXPECT_EQ(fileSize(path("five")), 5);
    EXPECT_THROW(fileSize(path("none")), EFileError);
}
