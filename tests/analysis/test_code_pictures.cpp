// Pictures of the code: partition outlines at exactly the expected pixels, error maps.
#include <gtest/gtest.h>

#include <QColor>

#include <string>

#include "analysis/uCodePictures.h"
#include "support/studyCode.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

std::string maskText(const TPixels& mask) {
    std::string text;
    for (std::size_t y = 0; y < mask.inner(); ++y) {
        for (std::size_t x = 0; x < mask.outer(); ++x) text += mask[x][y] ? '#' : '.';
        text += '\n';
    }
    return text;
}

} // namespace

TEST(CodePictures, PartitionOutlinesLieOnTheBlockBordersAsOnePixelLines) {
    TFractalCompression c;
    makeStudyCode(c);
    // Blocks of 8 at (0,0), (8,0), (8,8) and of 4 in the bottom-left quarter; neighbours
    // share one line, and the picture's last row and column close the outer blocks.
    const std::string expected =
        "################\n"
        "#.......#......#\n"
        "#.......#......#\n"
        "#.......#......#\n"
        "#.......#......#\n"
        "#.......#......#\n"
        "#.......#......#\n"
        "#.......#......#\n"
        "################\n"
        "#...#...#......#\n"
        "#...#...#......#\n"
        "#...#...#......#\n"
        "#########......#\n"
        "#...#...#......#\n"
        "#...#...#......#\n"
        "################\n";
    EXPECT_EQ(maskText(partitionMask(c, 1.0, 16, 16)), expected);

    // At zoom 2 the lines follow the zoomed borders and stay one pixel wide.
    const TPixels zoomed = partitionMask(c, 2.0, 32, 32);
    for (std::size_t x = 0; x < 32; ++x) {
        EXPECT_EQ(zoomed[x][0], 1);
        EXPECT_EQ(zoomed[x][16], 1);
        EXPECT_EQ(zoomed[x][31], 1);
        EXPECT_EQ(zoomed[x][1], x == 0 || x == 16 || x == 31 ? 1 : 0) << x;
    }
    for (std::size_t y = 16; y < 32; ++y) EXPECT_EQ(zoomed[8][y], 1) << y;
    EXPECT_EQ(zoomed[8][15], 0);
}

TEST(CodePictures, PartitionPictureIsTheGrayPictureWithRedOutlines) {
    TFractalCompression c;
    makeStudyCode(c);
    const TPixels picture =
        makePicture(17, 17, [](std::size_t x, std::size_t y) { return static_cast<int>(x * 10 + y); });
    const TRgbPicture image = renderPartition(picture, 16, 16, c, 1.0);
    ASSERT_EQ(image.width(), 16);
    ASSERT_EQ(image.height(), 16);
    const TPixels mask = partitionMask(c, 1.0, 16, 16);
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y) {
            const int g = picture[x][y];
            EXPECT_EQ(image.pixel(x, y), mask[x][y] ? PartitionColor : qRgb(g, g, g)) << x << ", " << y;
        }
}

TEST(CodePictures, ErrorMapRunsFromBlackToYellowOverTheLargestError) {
    TFractalCompression c;
    makeStudyCode(c);
    const TPixels source = makePicture(16, 16, [](std::size_t, std::size_t) { return 100; });
    // Errors 0 at (5, 5), 40 at (6, 6), the rest 20.
    TPixels picture = makePicture(17, 17, [](std::size_t, std::size_t) { return 120; });
    picture[5][5] = 100;
    picture[6][6] = 60;
    const TErrorMap map = renderErrorMap(picture, source, c, 1.0);
    EXPECT_EQ(map.legend.minError, 0);
    EXPECT_EQ(map.legend.maxError, 40);
    EXPECT_EQ(map.image.pixel(5, 5), errorColor(0.0));
    EXPECT_EQ(map.image.pixel(6, 6), errorColor(1.0));
    EXPECT_EQ(map.image.pixel(3, 3), errorColor(0.5));
    EXPECT_EQ(qRed(errorColor(0.0)) + qGreen(errorColor(0.0)), 0); // black
    EXPECT_GT(qGray(errorColor(1.0)), 200);                        // pale yellow
    EXPECT_GT(qRed(errorColor(1.0)), qBlue(errorColor(1.0)));
    // The outline over the picture is drawn faintly: lighter than the error's colour.
    EXPECT_GT(qGray(map.image.pixel(0, 3)), qGray(errorColor(0.5)));
    // Lightness rises with the error.
    for (int k = 1; k <= 20; ++k) EXPECT_GE(qGray(errorColor(k / 20.0)), qGray(errorColor((k - 1) / 20.0))) << k;
}

TEST(CodePictures, ClickingAPixelFindsTheCodedBlockThatCoversIt) {
    TFractalCompression c;
    makeStudyCode(c);
    EXPECT_EQ(blockAt(c, 1.0, 3, 3), 0);
    EXPECT_EQ(blockAt(c, 1.0, 15, 0), 1);
    EXPECT_EQ(blockAt(c, 1.0, 5, 13), 7);
    EXPECT_EQ(blockAt(c, 2.0, 10, 26), 7);
    EXPECT_EQ(blockAt(c, 1.0, 16, 0), -1);
}
