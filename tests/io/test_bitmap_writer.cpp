// The bitmap writer turns the column-major picture into rows in tiles of 8 columns by 32
// rows, with plain loops for what is left over: every size around those tiles, and a
// rectangle cut from a taller picture, must read back exactly.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "image/uSimd.h"
#include "io/uBitmapIO.h"
#include "io/uBitmapKernels.h"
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
        TPixels p(s.width + 3, s.height + 5); // a larger matrix: only the top-left rectangle is written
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

// Each of the writer's kernels at every width the processor has against the baseline
// table's: sizes around the 8 x 32 tiles and the 16-pixel triples, bands cut anywhere.
namespace {

struct TBitmapKernelCase {
    const char* name;
    std::vector<std::uint8_t> (*run)(const TBitmapKernels& kernels);
};

std::vector<std::uint8_t> runColumnsToRows(const TBitmapKernels& kernels) {
    std::mt19937 rng(9);
    std::vector<std::uint8_t> out;
    for (const std::size_t width : {1u, 7u, 8u, 9u, 33u, 100u})
        for (const std::size_t rows : {1u, 31u, 32u, 33u, 70u})
            for (const std::size_t y0 : {0u, 5u}) {
                TPixels p(width + 2, y0 + rows + 3);
                for (std::size_t x = 0; x < p.outer(); ++x)
                    for (std::size_t y = 0; y < p.inner(); ++y) p[x][y] = static_cast<std::uint8_t>(rng());
                const std::size_t stride = width + 11;
                std::vector<std::uint8_t> band(rows * stride, 7);
                kernels.columnsToRows(p, width, y0, rows, band.data(), stride);
                out.insert(out.end(), band.begin(), band.end());
            }
    return out;
}

std::vector<std::uint8_t> runGrayToTriples(const TBitmapKernels& kernels) {
    std::mt19937 rng(10);
    std::vector<std::uint8_t> out;
    for (const std::size_t width : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 100u}) {
        std::vector<std::uint8_t> gray(width);
        for (auto& g : gray) g = static_cast<std::uint8_t>(rng());
        std::vector<std::uint8_t> triples(3 * width + 5, 7);
        kernels.grayToTriples(gray.data(), width, triples.data());
        out.insert(out.end(), triples.begin(), triples.end());
    }
    return out;
}

const TBitmapKernelCase BitmapKernelCases[] = {{"columnsToRows", runColumnsToRows},
                                               {"grayToTriples", runGrayToTriples}};

// Names the case in the test list.
void PrintTo(const TBitmapKernelCase& kernel, std::ostream* os) { *os << kernel.name; }

class BitmapKernelsAtEveryWidth : public testing::TestWithParam<std::tuple<TBitmapKernelCase, TSimdLevel>> {};

} // namespace

TEST_P(BitmapKernelsAtEveryWidth, GiveThePlainKernelsBytes) {
    const auto& [kernel, level] = GetParam();
    if (processorSimdLevel() < level) GTEST_SKIP() << "the processor lacks this instruction set";
    EXPECT_TRUE(kernel.run(bitmapKernels(level)) == kernel.run(bitmapKernels(TSimdLevel::Baseline)));
}

INSTANTIATE_TEST_SUITE_P(
    Tables, BitmapKernelsAtEveryWidth,
    testing::Combine(testing::ValuesIn(BitmapKernelCases), testing::Values(TSimdLevel::Avx2, TSimdLevel::Avx512)),
    [](const testing::TestParamInfo<BitmapKernelsAtEveryWidth::ParamType>& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == TSimdLevel::Avx2 ? "_Avx2" : "_Avx512");
    });
