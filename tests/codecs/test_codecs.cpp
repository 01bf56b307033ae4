// The comparison codecs: each writes its library's own bytes (those of Debian's own tool
// for the same options), reads its files back as the library's decoder does, keeps its
// quality within pinned bounds, and refuses what it cannot code with a clear message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "codecs/uCodec.h"
#include "codecs/uCodecLibrary.h"
#include "image/uErrors.h"
#include "image/uMemoryBudget.h"
#include "io/uBitmapIO.h"
#include "metrics/uMetrics.h"
#include "support/pnmFiles.h"
#include "support/testPictures.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

const TCodec& codec(const std::string& name) {
    const TCodec* c = findCodec(name);
    if (c == nullptr) throw std::runtime_error("no codec " + name);
    return *c;
}

double psnrOf(const TPixels& a, const TPixels& b) {
    return computePsnr(computeRmse(pixelPass(a, b).sumSquares, static_cast<std::int64_t>(a.outer()),
                                   static_cast<std::int64_t>(a.inner())));
}

// Not square and not a multiple of 8 or 16, so that rows and columns cannot be mixed up
// and every library pads its last blocks: a photograph's corner.
TPixels photo(std::size_t width = 75, std::size_t height = 53) {
    const TPixels camera = readBitmapGray(testData("camera256.bmp"));
    return makePicture(width, height,
                       [&](std::size_t x, std::size_t y) { return camera[(x + 90) % 256][(y + 40) % 256]; });
}

std::vector<std::uint8_t> slurpBytes(const std::filesystem::path& file) {
    std::ifstream f(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

PnmPicture pnmOf(const TPixels& picture) {
    PnmPicture p;
    p.channels = 1;
    p.width = static_cast<int>(picture.outer());
    p.height = static_cast<int>(picture.inner());
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) p.samples.push_back(picture[x][y]);
    return p;
}

// The gray levels of a PGM, or the blue channel of a PPM, as a matrix.
TPixels pixelsOf(const PnmPicture& p) {
    return makePicture(p.width, p.height, [&](std::size_t x, std::size_t y) {
        return p.at(static_cast<int>(x), static_cast<int>(y), p.channels == 1 ? 0 : 2);
    });
}

class Codecs : public ::testing::Test {
protected:
    void SetUp() override {
        m_Dir = uniqueTestDir();
        std::filesystem::create_directories(m_Dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_Dir); }
    std::string path(const std::string& name) const { return (m_Dir / name).string(); }
    // Runs a shell command with the test folder as its working folder; true on exit status 0.
    bool shell(const std::string& command) const {
        return std::system(("cd '" + m_Dir.string() + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
    }
    std::filesystem::path m_Dir;
};

// Each codec's file at one setting against the file Debian's tool writes with the same
// options from the same picture as a PGM, and its reading against the tool's decoder.
struct TToolCase {
    const char* codec;
    double setting;
    const char* file;    // the name both write (its ending picks JP2 or a codestream)
    const char* encoder; // the tool's command: IN.pgm is the picture, OUT the file
    const char* decoder; // the tool that decodes OUT into dec.pnm, or "" for none
    const char* tool;    // what must be on the PATH
    const char* package;
};

const TToolCase ToolCases[] = {
    {"jpeg", 75, "out.jpg", "cjpeg -quality 75 -baseline -outfile OUT IN.pgm", "djpeg -pnm -outfile dec.pnm OUT",
     "cjpeg", "libjpeg-turbo-progs"},
    {"jpeg-opt", 75, "out.jpg", "cjpeg -quality 75 -baseline -optimize -outfile OUT IN.pgm",
     "djpeg -pnm -outfile dec.pnm OUT", "cjpeg", "libjpeg-turbo-progs"},
    {"jpeg-opt", 8, "out.jpg", "cjpeg -quality 8 -baseline -optimize -outfile OUT IN.pgm", "", "cjpeg",
     "libjpeg-turbo-progs"},
    {"jp2", 12, "out.jp2", "opj_compress -i IN.pgm -o OUT -r 12", "opj_decompress -i OUT -o dec.pgm", "opj_compress",
     "libopenjp2-tools"},
    {"jp2", 1, "out.jp2", "opj_compress -i IN.pgm -o OUT -r 1", "", "opj_compress", "libopenjp2-tools"},
    {"jp2", 40.5, "out.j2k", "opj_compress -i IN.pgm -o OUT -r 40.5", "opj_decompress -i OUT -o dec.pgm",
     "opj_compress", "libopenjp2-tools"},
    {"webp", 75, "out.webp", "cwebp -quiet -q 75 IN.pgm -o OUT", "dwebp -quiet -ppm OUT -o dec.pnm", "cwebp", "webp"},
    {"webp", 12.5, "out.webp", "cwebp -quiet -q 12.5 IN.pgm -o OUT", "", "cwebp", "webp"},
    {"jxl", 90, "out.jxl", "cjxl IN.pgm OUT -q 90", "djxl OUT dec.pgm", "cjxl", "libjxl-tools"},
    {"jxl", 20, "out.jxl", "cjxl IN.pgm OUT -q 20", "djxl OUT dec.pgm", "cjxl", "libjxl-tools"},
    {"jxl", 100, "out.jxl", "cjxl IN.pgm OUT -q 100", "", "cjxl", "libjxl-tools"},
};

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

TEST_F(Codecs, WriteTheLibrarysOwnBytesAndReadAsItsOwnDecoderReads) {
    const TPixels picture = photo();
    writePpm(path("IN.pgm"), pnmOf(picture));
    for (const TToolCase& c : ToolCases) {
        SCOPED_TRACE(std::string(c.codec) + " at " + std::to_string(c.setting) + " as " + c.file);
        if (!haveTool(c.tool)) {
            std::cout << "[ SKIPPED  ] " << c.tool << " (Debian " << c.package << ") is not installed\n";
            continue;
        }
        const std::vector<std::uint8_t> ours = codec(c.codec).encode(picture, c.setting, path(c.file));
        std::filesystem::remove(path(c.file));
        ASSERT_TRUE(shell(replaced(c.encoder, "OUT", c.file))) << c.encoder;
        EXPECT_EQ(ours, slurpBytes(path(c.file))) << "the file differs from the one " << c.tool << " writes";
        if (*c.decoder != '\0') {
            ASSERT_TRUE(shell(replaced(c.decoder, "OUT", c.file))) << c.decoder;
            const std::string decoded = std::filesystem::exists(path("dec.pgm")) ? "dec.pgm" : "dec.pnm";
            EXPECT_TRUE(codec(c.codec).decode(ours, c.file) == pixelsOf(readPnm(path(decoded))))
                << "the picture read differs from the one the tool decodes";
            std::filesystem::remove(path(decoded));
        }
    }
}

TEST_F(Codecs, AimAtAFileSizeAsTheirLibrariesDo) {
    const TPixels picture = photo(128, 96);
    writePpm(path("IN.pgm"), pnmOf(picture));
    if (haveTool("cwebp")) {
        const std::vector<std::uint8_t> ours = codec("webp").encodeToSize(picture, 1500, path("s.webp"));
        ASSERT_TRUE(shell("cwebp -quiet -size 1500 IN.pgm -o s.webp"));
        EXPECT_EQ(ours, slurpBytes(path("s.webp")));
    } else {
        std::cout << "[ SKIPPED  ] cwebp (Debian webp) is not installed\n";
    }
    // JPEG 2000's ratio is over the raw bytes, one a pixel: 12288 / 2048 = 6.
    EXPECT_EQ(codec("jp2").encodeToSize(picture, 2048, "s.jp2"), codec("jp2").encode(picture, 6, "s.jp2"));
    EXPECT_THROW((void)codec("jxl").encodeToSize(picture, 2048, "s.jxl"), EParameterError);
    EXPECT_THROW((void)codec("jpeg").encodeToSize(picture, 2048, "s.jpg"), EParameterError);
}

// Each codec's error at a setting between a floor and a ceiling (measured on this picture,
// with room for another build of the same library), and the lossless settings exact.
struct TQualityCase {
    const char* codec;
    double setting;
    double lowest, highest; // PSNR in dB; 1e99 for lossless
};

const TQualityCase QualityCases[] = {
    {"jpeg", 90, 39.5, 41.5}, {"jpeg-opt", 90, 39.5, 41.5}, {"jpeg", 10, 25.5, 27.5}, {"jp2", 1, 1e99, 1e99},
    {"jp2", 8, 32.5, 35.0},   {"jp2", 40, 18.0, 20.5},      {"webp", 90, 41.5, 44.0}, {"webp", 20, 30.0, 32.0},
    {"jxl", 100, 1e99, 1e99}, {"jxl", 90, 40.5, 42.5},      {"jxl", 30, 29.0, 31.0},
};

TEST(CodecQuality, RoundTripsASmallPictureWithinItsExpectedError) {
    const TPixels picture = photo(128, 96);
    for (const TQualityCase& c : QualityCases) {
        SCOPED_TRACE(std::string(c.codec) + " at " + std::to_string(c.setting));
        const TCodec& k = codec(c.codec);
        const std::vector<std::uint8_t> bytes = k.encode(picture, c.setting, "q");
        ASSERT_FALSE(bytes.empty());
        const TPixels back = k.decode(bytes, "q");
        ASSERT_EQ(back.outer(), picture.outer());
        ASSERT_EQ(back.inner(), picture.inner());
        const double psnr = psnrOf(picture, back);
        EXPECT_GE(psnr, c.lowest);
        EXPECT_LE(psnr, c.highest);
    }
}

TEST(CodecQuality, OptimisedJpegHasTheBaselinePixelsInFewerBytes) {
    const TPixels picture = photo();
    for (int quality : {20, 75, 95}) {
        const auto baseline = codec("jpeg").encode(picture, quality, "b.jpg");
        const auto optimised = codec("jpeg-opt").encode(picture, quality, "o.jpg");
        EXPECT_LT(optimised.size(), baseline.size());
        EXPECT_TRUE(codec("jpeg").decode(baseline, "b") == codec("jpeg-opt").decode(optimised, "o"));
    }
}

TEST(CodecSettings, RefuseWhatTheirLibrariesDoNotTakeNamingTheValue) {
    const struct {
        const char* codec;
        double setting;
        const char* says;
    } refused[] = {
        {"jpeg", 0, "1 .. 100"},
        {"jpeg", 101, "1 .. 100"},
        {"jpeg-opt", 50.5, "whole number"},
        {"jp2", 0.5, "at least 1"},
        {"jp2", std::numeric_limits<double>::infinity(), "at least 1"},
        {"webp", -1, "0 .. 100"},
        {"webp", std::nan(""), "NaN"},
        {"jxl", 100.5, "0 .. 100"},
        {"jxl", 2, "lowest jxl quality is 4.05"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(std::string(r.codec) + " " + std::to_string(r.setting));
        try {
            codec(r.codec).checkSetting(r.setting);
            ADD_FAILURE() << "accepted";
        } catch (const EParameterError& e) {
            EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << e.what();
        }
    }
    EXPECT_NO_THROW(codec("jxl").checkSetting(4.05));
    EXPECT_NO_THROW(codec("jp2").checkSetting(1));
    EXPECT_NO_THROW(codec("webp").checkSetting(0));
}

TEST(CodecFiles, RefuseDamagedFilesAndOthersFormatsNamingTheFile) {
    const TPixels picture = photo();
    const std::vector<std::uint8_t> jpeg = codec("jpeg").encode(picture, 80, "x.jpg");
    for (const char* name : {"jp2", "webp", "jxl"}) {
        SCOPED_TRACE(name);
        const TCodec& k = codec(name);
        std::vector<std::uint8_t> bytes = k.encode(picture, k.info().setting.defaultValue, "x");
        EXPECT_THROW((void)k.decode(jpeg, "other.bin"), EFileError);
        EXPECT_THROW((void)k.decode({}, "empty.bin"), EFileError);
        bytes.resize(bytes.size() / 2);
        try {
            (void)k.decode(bytes, "half.bin");
            ADD_FAILURE() << "a truncated file was read";
        } catch (const EFileError& e) {
            EXPECT_NE(std::string(e.what()).find("'half.bin'"), std::string::npos) << e.what();
        }
    }
}

TEST(CodecFiles, PriceTheLibrarysMemoryBeforeItRuns) {
    const TPixels picture = photo(300, 200);
    const std::uint64_t before = memoryLimit();
    setMemoryLimit(300 * 200 * 20); // above what JPEG 2000 and WebP take, below JPEG XL's 56 bytes a pixel
    EXPECT_NO_THROW((void)codec("webp").encode(picture, 50, "m.webp"));
    EXPECT_THROW((void)codec("jxl").encode(picture, 50, "m.jxl"), EMemoryError);
    setMemoryLimit(before);
    TPixels wide(16384, 1); // WebP takes at most 16383 pixels a side
    EXPECT_THROW((void)codec("webp").encode(wide, 50, "w.webp"), EParameterError);
}

TEST(CodecRegistry, NamesCodecsAndFindsThemByFileEnding) {
    EXPECT_EQ(codecNames(), "jpeg, jpeg-opt, jp2, webp, jxl");
    EXPECT_EQ(codecForFileName("a/b.JP2"), findCodec("jp2"));
    EXPECT_EQ(codecForFileName("b.j2k"), findCodec("jp2"));
    EXPECT_EQ(codecForFileName("b.webp"), findCodec("webp"));
    EXPECT_EQ(codecForFileName("b.Jxl"), findCodec("jxl"));
    EXPECT_EQ(codecForFileName("b.jpeg"), findCodec("jpeg"));
    EXPECT_EQ(codecForFileName("b.bmp"), nullptr);
    EXPECT_EQ(codecSettingText(codec("jp2"), 12.5), "ratio=12.5");
    EXPECT_EQ(codecSettingText(codec("webp"), 75), "quality=75");
}

TEST(CodecLibrary, AMissingLibraryNamesItsPackage) {
    try {
        const TCodecLibrary library("jxl", "libvortanex-no-such-library.so.0", "libjxl0.7");
        ADD_FAILURE() << "a missing library was opened";
    } catch (const EFileError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("the codec jxl needs libvortanex-no-such-library.so.0"), std::string::npos) << message;
        EXPECT_NE(message.find("apt-get install libjxl0.7"), std::string::npos) << message;
    }
}

} // namespace
