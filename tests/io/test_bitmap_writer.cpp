// The bitmap writer turns the column-major picture into rows in tiles of 8 columns by 32
// rows, with plain loops for what is left over: every size around those tiles, and a
// rectangle cut from a taller picture, must read back exactly.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "io/uBitmapIO.h"
#include "support/testPictures.h"

using namespace vortanex;

TEST(BitmapWriter, EverySizeAroundTheTilesReadsBack) {
    const std::filesystem::path dir = test::uniqueTestDir();
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "w.bmp").string();
    std::mt19937 rng(7);
    struct TSize {
        std::size_t width, height;
    };
    for (const TSize s : {TSize{1, 1}, TSize{8, 32}, TSize{7, 31}, TSize{9, 33}, TSize{16, 64}, TSize{17, 65},
                          TSize{70, 97}, TSize{1, 130}, TSize{130, 1}, TSize{64, 200}}) {
        TPixels p(s.width + 3, s.height + 5);  // a larger matrix: only the top-left rectangle is written
        for (std::size_t x = 0; x < p.outer(); ++x)
            for (std::size_t y = 0; y < p.inner(); ++y) p[x][y] = static_cast<std::uint8_t>(rng());
        writeBitmapGray(file, p, static_cast<std::uint32_t>(s.width), static_cast<std::uint32_t>(s.height));
        const TPixels back = readBitmapGray(file);
        ASSERT_EQ(back.outer(), s.width);
        ASSERT_EQ(back.inner(), s.height);
        for (std::size_t x = 0; x < s.width; ++x)
            for (std::size_t y = 0; y < s.height; ++y)
                ASSERT_EQ(back[x][y], p[x][y]) << s.width << " x " << s.height << " at (" << x << ", " << y << ")";
    }
    std::filesystem::remove_all(dir);
}
