#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "compression/uFractalCompression.h"
#include "io/uBitmapIO.h"
#include "io/uFileAccess.h"
#include "metrics/uMetrics.h"
#include "model/uClassification.h"
#include "support/quadTreeSupport.h"
#include "support/testPictures.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

class QuadTreeRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_Dir = std::filesystem::temp_directory_path() /
                ("vortanex-quadtree-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_Dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_Dir); }
    std::string file(const std::string& name) const { return (m_Dir / name).string(); }

    std::filesystem::path m_Dir;
};

std::vector<char> bytesOf(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a file keeps of a code: the tree and every leaf's transformation.
using TNode = std::tuple<int, int, int, bool, int, int, int, int, int, int, int>;
std::vector<TNode> nodesOf(const TFractalCompression& c) {
    std::vector<TNode> out;
    for (const auto& b : c.m_RangePool.m_Blocks) {
        const TTransformation t = b->m_Transformation ? *b->m_Transformation : TTransformation{};
        out.emplace_back(b->m_X, b->m_Y, b->m_Size, b->m_HasTransformation, t.m_DomainX, t.m_DomainY,
                         t.m_DomainCol, t.m_DomainRow, t.m_ScaleCode, t.m_OffsetCode, t.m_Isometry);
    }
    return out;
}

// The width x height picture that a decoded matrix (one column and row larger) shows.
TPixels visible(const TPixels& decoded, std::size_t width, std::size_t height) {
    return makePicture(width, height, [&](std::size_t x, std::size_t y) { return decoded[x][y]; });
}

double psnr(const TPixels& a, const TPixels& b) {
    return computePsnr(computeRmse(pixelPass(a, b).sumSquares, static_cast<std::int64_t>(a.outer()),
                                   static_cast<std::int64_t>(a.inner())));
}

} // namespace

TEST(QuadTreeIsometries, EncoderAndDecoderAgreeOnEveryIsometry) {
    // Domain block of side 8 at (0, 0) made of 2 x 2 groups of distinct odd values d
    // (sample (u, v) at index 4u + v; no two quadrants tie in sum or variance), and
    // at (8, 0) a range block of side 4 holding (d - 105) / 2 under isometry k:
    // contrast 1/2 and offset -52.5, which scale code 24 and offset code 50 restore
    // exactly.
    const std::vector<int> samples = {185, 217, 145, 113, 177, 121, 129, 193,
                                      209, 161, 169, 137, 105, 153, 225, 201};
    for (std::uint8_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(int(k));
        auto c = withPicture(makePicture(16, 16, [&](std::size_t x, std::size_t y) {
            if (x < 8 && y < 8) return samples[x / 2 * 4 + y / 2];
            if (x >= 12 || y >= 4) return 0;
            int u = 0, v = 0;
            isometrySample(k, 4, static_cast<int>(x - 8), static_cast<int>(y), u, v);
            return (samples[static_cast<std::size_t>(u * 4 + v)] - 105) / 2;
        }));
        c->encodeQuadTree(2, 2, -1, -1, 1);
        const TRangeBlock& copy = *c->m_RangePool.m_Blocks[2];
        ASSERT_EQ(std::tie(copy.m_X, copy.m_Y), std::make_tuple(8, 0));
        const TTransformation& t = *copy.m_Transformation;
        EXPECT_EQ(std::tie(t.m_DomainX, t.m_DomainY), std::make_tuple(0, 0));
        EXPECT_EQ(t.m_Isometry, k);
        EXPECT_EQ(t.m_ScaleCode, 24);
        EXPECT_EQ(t.m_OffsetCode, 50);
        EXPECT_EQ(t.m_Error, 0.0);
        // Every other isometry leaves an error.
        const TDomainBlock* source = domainAt(*c, 0, 0, 0);
        ASSERT_NE(source, nullptr);
        for (std::uint8_t other = 0; other < 8; ++other) {
            std::uint8_t sc = 0, oc = 0;
            double err = 0;
            c->matchIsometric(copy, *source, other, sc, oc, err);
            if (other == k) {
                EXPECT_EQ(err, 0.0);
            } else {
                EXPECT_GT(err, 1.0) << int(other);
            }
        }

        // The decoder lays the domain onto the range block with the same isometry:
        // a code that paints the domain area with flat 2 x 2 blocks, then applies the
        // found transformation, reproduces the copy in one pass.
        TFractalCompression d;
        d.m_CompressionType = ctQuadTree;
        for (std::uint16_t x = 0; x < 8; x += 2)
            for (std::uint16_t y = 0; y < 8; y += 2) {
                auto& b = d.m_RangePool.m_Blocks.emplace_back(std::make_unique<TRangeBlock>(x, y, 2));
                b->m_HasTransformation = true;
                b->m_Transformation = std::make_unique<TTransformation>();
                b->m_Transformation->m_ScaleCode = 16;
                b->m_Transformation->m_OffsetCode = static_cast<std::uint8_t>(samples[x / 2 * 4 + y / 2]);
            }
        auto& r = d.m_RangePool.m_Blocks.emplace_back(std::make_unique<TRangeBlock>(8, 0, 4));
        r->m_HasTransformation = true;
        r->m_Transformation = std::make_unique<TTransformation>(t);
        d.m_RangePool.m_Width = 12;
        d.m_RangePool.m_Height = 8;
        TPixels out;
        ASSERT_TRUE(d.decode(out, 0, 1.0));
        for (std::size_t x = 8; x < 12; ++x)
            for (std::size_t y = 0; y < 4; ++y) EXPECT_EQ(out[x][y], c->m_Pixels[x][y]) << x << "," << y;
    }
}

TEST_F(QuadTreeRoundTrip, PhotographWithDefaultsReaches30dB) {
    TFractalCompression encoder;
    encoder.loadBitmap(testData("ascent512.bmp"));
    const TPixels original = encoder.m_Pixels.copy();
    encoder.encodeQuadTree(2, 7, 8, 256, 1);
    ASSERT_EQ(encoder.status(), "Hotovo");
    encoder.saveFCI(file("ascent.fci"));

    TFractalCompression decoder;
    decoder.loadFCI(file("ascent.fci"));
    EXPECT_EQ(decoder.m_CompressionType, ctQuadTree);
    EXPECT_EQ(std::tie(decoder.m_QuadMin, decoder.m_QuadMax, decoder.m_Lattice), std::make_tuple(2, 7, 1));
    EXPECT_EQ(nodesOf(decoder), nodesOf(encoder));

    TPixels loaded, direct;
    ASSERT_TRUE(decoder.decode(loaded, 8, 1.0));
    ASSERT_TRUE(encoder.decode(direct, 8, 1.0));
    EXPECT_TRUE(loaded == direct);
    const double quality = psnr(original, visible(loaded, 512, 512));
    const auto size = fileSize(file("ascent.fci"));
    RecordProperty("psnr", std::to_string(quality));
    RecordProperty("bytes", std::to_string(size));
    // Measured 32.20 dB and 40396 bytes (about 8 to 1 against the 262 KB of pixels);
    // the bands catch a loss of quality as well as an unnoticed change of the code.
    EXPECT_GE(quality, 31.9);
    EXPECT_LE(quality, 32.5);
    EXPECT_GE(size, 38400);
    EXPECT_LE(size, 42400);
}

TEST_F(QuadTreeRoundTrip, EncodingTwiceWritesIdenticalFiles) {
    const TPixels photo = photoCrop("camera256.bmp", 256, 256);
    for (const char* name : {"first.fci", "second.fci"}) {
        auto c = withPicture(photo.copy());
        c->encodeQuadTree(2, 6, 8, 256, 1);
        c->saveFCI(file(name));
    }
    const std::vector<char> first = bytesOf(file("first.fci"));
    EXPECT_GT(first.size(), 100u);
    EXPECT_EQ(first, bytesOf(file("second.fci")));
}

TEST_F(QuadTreeRoundTrip, EveryLatticeReadsBackTheDomainsItChose) {
    struct TCase {
        std::size_t side;
        int quadMin, quadMax, lattice;
        double rmse;
    };
    // With lattice 2 or more the grid could fit one domain column and row more than
    // the file can address (24 pixels: x = 20 for side 4 with lattice 2); every
    // domain the encoder picks must come back as itself.
    const TCase cases[] = {
        {24, 1, 2, 0, -1}, {24, 1, 2, 1, -1}, {24, 1, 2, 2, -1}, {24, 1, 2, 3, -1},
        {104, 0, 3, 2, 20}, {64, 2, 4, 15, 8}, {8, 0, 0, 0, 0},
    };
    for (const TCase& tc : cases) {
        SCOPED_TRACE(tc.lattice);
        auto c = withPicture(texture(tc.side, tc.side));
        c->encodeQuadTree(static_cast<std::uint8_t>(tc.quadMin), static_cast<std::uint8_t>(tc.quadMax), tc.rmse, 256,
                          static_cast<std::uint16_t>(tc.lattice));
        c->saveFCI(file("lattice.fci"));
        TFractalCompression loaded;
        loaded.loadFCI(file("lattice.fci"));
        EXPECT_EQ(nodesOf(loaded), nodesOf(*c));
        TPixels a, b;
        ASSERT_TRUE(c->decode(a, 8, 1.0));
        ASSERT_TRUE(loaded.decode(b, 8, 1.0));
        EXPECT_TRUE(a == b);
    }
}
