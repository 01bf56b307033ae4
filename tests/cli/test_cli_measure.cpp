// End to end: vortanex-cli compare and jpeg against the same steps done through the engine.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "compression/uFractalCompression.h"
#include "image/uNumeric.h"
#include "io/uBitmapIO.h"
#include "io/uFileAccess.h"
#include "io/uJpegIO.h"
#include "metrics/uMetrics.h"
#include "support/pnmFiles.h"
#include "support/testPictures.h"

using namespace vortanex;
using vortanex::test::makePicture;
using vortanex::test::testData;
using nlohmann::json;

namespace {

// Status stays -1 unless the wait status reports a normal exit, so such a run can never match the
// 0, 1 or 2 the tests expect.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Binary mode keeps the bytes as they are, which the JPEG comparison below depends on. A file that
// cannot be opened gives an empty string, the same as an empty file, so callers check the exit
// status first.
std::string readText(const std::filesystem::path& file) {
    std::ifstream f(file, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(f), {}};
}

// What the comparison page shows, computed through the engine.
struct Measures {
    std::int64_t width = 0, height = 0, size1 = 0, size2 = 0;
    std::optional<double> ratio;
    double rmse = 0, psnr = 0;
    std::optional<double> ssim;
    TPixels difference;
};

// The file names serve only for the sizes; the pixels come in separately. That lets a test pass a
// picture it decoded itself, as the FCI test does, and still measure the size of the code file.
// Pictures are indexed [x][y], so outer() is the width and inner() the height.
Measures measure(const std::string& file1, const TPixels& picture1, const std::string& file2,
                 const TPixels& picture2) {
    Measures m;
    m.width = static_cast<std::int64_t>(picture1.outer());
    m.height = static_cast<std::int64_t>(picture1.inner());
    m.size1 = fileSize(file1);
    m.size2 = fileSize(file2);
    // The first size is divided by the second: a BMP against its smaller JPEG gives a ratio above
    // 1, and a file against itself gives exactly 1.
    m.ratio = sizeRatio(m.size1, m.size2);
    // One pass over both pictures yields the sum of squares and the difference picture. RMSE is
    // derived from that sum and PSNR from the RMSE, so the order of the next lines matters.
    TPixelPassResult pass = pixelPass(picture1, picture2);
    m.rmse = computeRmse(pass.sumSquares, m.width, m.height);
    m.psnr = computePsnr(m.rmse);
    m.ssim = computeSSIM(picture1, picture2);
    m.difference = std::move(pass.difference);
    return m;
}

// A JSON null becomes an empty optional, so "no value" on both sides compares equal, while a null
// against a number fails the test.
std::optional<double> optionalReal(const json& value) {
    if (value.is_null()) return std::nullopt;
    return value.get<double>();
}

// The JSON carries reals at full precision, so they must equal the engine's bit for bit.
void expectSameMeasures(const json& j, const Measures& m) {
    // at() throws when a key is missing, so a field dropped from the JSON fails the test instead
    // of being read as null.
    EXPECT_EQ(j.at("width").get<std::int64_t>(), m.width);
    EXPECT_EQ(j.at("height").get<std::int64_t>(), m.height);
    EXPECT_EQ(j.at("size1").get<std::int64_t>(), m.size1);
    EXPECT_EQ(j.at("size2").get<std::int64_t>(), m.size2);
    EXPECT_EQ(optionalReal(j.at("ratio")), m.ratio);
    EXPECT_EQ(j.at("rmse").get<double>(), m.rmse);
    EXPECT_EQ(j.at("psnr").get<double>(), m.psnr);
    EXPECT_EQ(optionalReal(j.at("ssim")), m.ssim);
}

// A shell word in single quotes (the test paths hold no quote characters).
std::string quoted(const std::string& word) {
    std::string q;
    q.reserve(word.size() + 2);
    q.push_back('\'');
    q.append(word);
    q.push_back('\'');
    return q;
}

// Each expected line appears as a whole line of the human summary.
void expectLines(const std::string& out, const std::vector<std::string>& lines) {
    // Whole lines are compared so that an expected "Ratio: 1" is not satisfied by "Ratio: 12". The
    // order of the lines and any extra ones are not checked.
    std::vector<std::string> shown;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) shown.push_back(line);
    for (const auto& line : lines)
        EXPECT_NE(std::find(shown.begin(), shown.end(), line), shown.end()) << "missing '" << line << "' in\n" << out;
}

} // namespace

class CliMeasure : public ::testing::Test {
protected:
    // Holds every file a test writes, including the captured output; TearDown removes it with all
    // its contents.
    std::filesystem::path dir;
    void SetUp() override {
        // One folder per test and process: ctest runs the tests of this file in parallel.
        dir = std::filesystem::temp_directory_path() /
              ("vortanex-cli-measure-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }

    // Goes through the shell, with each argument quoted so that spaces and empty words arrive
    // unchanged. Both streams are redirected to fixed names in the test's folder, which the next
    // run overwrites, so they are read into the result before returning.
    CliRun run(const std::vector<std::string>& args) const {
        std::string command = quoted(VORTANEX_CLI);
        for (const auto& a : args) command.append(" ").append(quoted(a));
        command.append(" > ").append(quoted(path("stdout.txt"))).append(" 2> ").append(quoted(path("stderr.txt")));
        const int raw = std::system(command.c_str());
        CliRun r;
        // std::system returns a wait status, not the exit code: on Linux an exit with 2 arrives as
        // 512, and WEXITSTATUS turns it back into 2.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = readText(dir / "stdout.txt");
        r.err = readText(dir / "stderr.txt");
        return r;
    }

    // The --json switch goes before the command name. ASSERT_EQ cannot be used in a function that
    // returns a value, so after a failed run parsing still goes ahead; text that is not JSON then
    // throws, which also fails the test.
    json runJson(const std::vector<std::string>& args) const {
        std::vector<std::string> all{"--json"};
        all.insert(all.end(), args.begin(), args.end());
        const CliRun r = run(all);
        EXPECT_EQ(r.status, 0) << r.err;
        return json::parse(r.out);
    }
};

TEST_F(CliMeasure, ComparingAPictureWithItselfIsPerfect) {
    const std::string original = testData("ascent256.bmp");
    const TPixels picture = readBitmapGray(original);
    const Measures m = measure(original, picture, original, picture);
    const json j = runJson({"compare", original, original});
    expectSameMeasures(j, m);
    EXPECT_EQ(j.at("rmse").get<double>(), 0.0);
    // With an RMSE of 0 the PSNR has no finite value; the engine reports 1e99 in its place, and
    // the human summary below prints it as 1E99.
    EXPECT_EQ(j.at("psnr").get<double>(), 1e99);
    EXPECT_EQ(j.at("ssim").get<double>(), 1.0);
    EXPECT_EQ(j.at("ratio").get<double>(), 1.0);

    const CliRun human = run({"compare", original, original, "--diff", path("diff.bmp")});
    ASSERT_EQ(human.status, 0) << human.err;
    const std::string size = std::to_string(fileSize(original));
    expectLines(human.out, {"Image SIZE (pixels): 256 x 256", "Image 1 size (b): " + size, "Image 2 size (b): " + size,
                            "Ratio: 1", "RMSE : 0", "PSNR : 1E99 dB", "SSIM : 1"});
    const TPixels diff = readBitmapGray(path("diff.bmp"));
    // A difference of zero is drawn as middle gray, 128, so two equal pictures give a flat picture
    // and not a black one.
    EXPECT_TRUE(diff == makePicture(256, 256, [](auto, auto) { return 128; }));
}

TEST_F(CliMeasure, JpegAtTheDefaultQualityMeasuresAsTheEngineDoes) {
    const std::string original = testData("ascent256.bmp");
    const TPixels picture = readBitmapGray(original);
    const CliRun written = run({"jpeg", original, path("cli.jpg")});
    ASSERT_EQ(written.status, 0) << written.err;
    // The elapsed time varies from run to run, so only the form of the line is checked.
    EXPECT_TRUE(std::regex_search(written.out, std::regex("Uplynulo :[0-9]+ ms\n"))) << written.out;

    // The default quality is the window's 90, and libjpeg codes deterministically.
    writeJpegGray(path("engine.jpg"), picture, 90);
    EXPECT_EQ(readText(path("cli.jpg")), readText(path("engine.jpg")));

    // The JPEG is decoded again here, so the measures cover the loss of the whole round trip
    // through the file.
    const Measures m = measure(original, picture, path("cli.jpg"), readJpegGray(path("cli.jpg")));
    const json j = runJson({"compare", original, path("cli.jpg"), "--diff", path("diff.bmp")});
    expectSameMeasures(j, m);
    EXPECT_TRUE(readBitmapGray(path("diff.bmp")) == m.difference);
    // A real JPEG loss, pinned on both sides.
    EXPECT_GT(m.psnr, 39.0);
    EXPECT_LT(m.psnr, 41.0);
    // The optional may be dereferenced because a 256 x 256 picture is large enough to have an SSIM
    // value; the 7 x 12 pictures further down are not.
    EXPECT_GT(*m.ssim, 0.95);
    EXPECT_LT(*m.ssim, 1.0);
    EXPECT_GT(*m.ratio, 5.0);

    const CliRun human = run({"compare", original, path("cli.jpg")});
    ASSERT_EQ(human.status, 0) << human.err;
    expectLines(human.out, {"Ratio: " + formatGeneral(*m.ratio), "RMSE : " + formatGeneral(m.rmse),
                            "PSNR : " + formatGeneral(m.psnr) + " dB", "SSIM : " + formatGeneral(*m.ssim)});
}

TEST_F(CliMeasure, AnotherDecoderReadsTheWrittenJpegAsWeDo) {
    if (!test::haveTool("djpeg")) GTEST_SKIP() << "djpeg (Debian libjpeg-turbo-progs) is the independent decoder";
    // Both ends of the allowed range and one value between them.
    for (const char* quality : {"1", "55", "100"}) {
        const std::string jpeg = path(std::string("q") + quality + ".jpg");
        const CliRun written = run({"jpeg", testData("camera256.bmp"), jpeg, "--quality", quality});
        ASSERT_EQ(written.status, 0) << written.err;
        ASSERT_EQ(std::system(("djpeg -pnm -outfile '" + path("d.pgm") + "' '" + jpeg + "'").c_str()), 0);
        const test::PnmPicture other = test::readPnm(path("d.pgm"));
        ASSERT_EQ(other.channels, 1) << "quality " << quality << ": the file is not grayscale";
        const TPixels ours = readJpegGray(jpeg);
        // The sizes are asserted before the loop, which indexes up to 255 in both directions; a
        // smaller picture would otherwise be read out of bounds.
        ASSERT_EQ(other.width, 256);
        ASSERT_EQ(other.height, 256);
        ASSERT_EQ(ours.outer(), 256u);
        ASSERT_EQ(ours.inner(), 256u);
        // ASSERT_EQ ends the test at the first differing pixel, where EXPECT_EQ could report up to
        // 65536 failures.
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                ASSERT_EQ(ours[x][y], other.at(x, y, 0)) << "quality " << quality << " at (" << x << ", " << y << ")";
    }
}

TEST_F(CliMeasure, FciCodeIsDecodedWithEightIterationsAtZoomOne) {
    const std::string original = testData("camera256.bmp");
    {
        // The encoder lives in its own block, so the decoder below starts from nothing but the
        // saved file.
        TFractalCompression encoder;
        encoder.loadBitmap(original);
        encoder.encodeQuadTree(2, 7, 8.0, 256.0, 1);  // the window's defaults
        encoder.saveFCI(path("code.fci"));
    }
    TFractalCompression decoder;
    decoder.loadFCI(path("code.fci"));
    TPixels decoded;
    ASSERT_TRUE(decoder.decode(decoded, 8, 1.0));
    // This must come before measure(), which takes the width and height from the matrix itself and
    // would otherwise count the spare column and row.
    decoded.resize(decoder.m_Width, decoder.m_Height);  // the decoder's matrix has a spare column and row

    const Measures m = measure(original, readBitmapGray(original), path("code.fci"), decoded);
    const json j = runJson({"compare", original, path("code.fci"), "--diff", path("diff.bmp")});
    expectSameMeasures(j, m);
    EXPECT_TRUE(readBitmapGray(path("diff.bmp")) == m.difference);
    // A fractal code of a real photograph: lossy, but close, and much smaller.
    EXPECT_GT(m.psnr, 20.0);
    EXPECT_LT(m.psnr, 45.0);
    EXPECT_GT(*m.ratio, 2.0);
}

TEST_F(CliMeasure, PicturesOfDifferentSizesAreRefused) {
    const CliRun r = run({"compare", testData("ascent256.bmp"), testData("ascent512.bmp"), "--diff", path("d.bmp")});
    // Both files are readable and the options are valid, so this is a failure of the work (1) and
    // not a refused option (2).
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("error: the pictures differ in size"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(path("d.bmp")));
}

TEST_F(CliMeasure, PicturesWithoutAnSsimWindowReportNoSsim) {
    // The largest value is 20 * 6 + 11 = 131, so every pixel fits in a byte. The second picture
    // adds 5 in column 3 only: 12 of the 84 pixels differ, which keeps the RMSE above 0 while the
    // SSIM is missing.
    const TPixels small = makePicture(7, 12, [](auto x, auto y) { return 20 * x + y; });
    writeBitmapGray(path("a.bmp"), small);
    writeBitmapGray(path("b.bmp"), makePicture(7, 12, [](auto x, auto y) { return 20 * x + y + (x == 3 ? 5 : 0); }));
    const json j = runJson({"compare", path("a.bmp"), path("b.bmp")});
    EXPECT_TRUE(j.at("ssim").is_null());
    EXPECT_GT(j.at("rmse").get<double>(), 0.0);
    const CliRun human = run({"compare", path("a.bmp"), path("b.bmp")});
    expectLines(human.out, {"SSIM : N/A"});
}

TEST_F(CliMeasure, JpegQualityOutsideOneToHundredWritesNothing) {
    const std::string original = testData("camera256.bmp");
    // The two nearest values outside the range, and a negative one that must be taken as the
    // option's value although it begins with a dash.
    for (const char* quality : {"0", "101", "-3"}) {
        const CliRun r = run({"jpeg", original, path("x.jpg"), "--quality", quality});
        EXPECT_EQ(r.status, 2) << quality;  // a refused option
        EXPECT_NE(r.err.find("--quality"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(path("x.jpg"))) << quality;
    }
    EXPECT_EQ(run({"jpeg", original, path("x.jpg"), "--quality", "ninety"}).status, 2);
    // The limits themselves are accepted, and the JSON must repeat the quality and give the size
    // of the file really written.
    for (const char* quality : {"1", "100"}) {
        const json j = runJson({"jpeg", original, path(std::string("q") + quality + ".jpg"), "--quality", quality});
        EXPECT_EQ(j.at("quality").get<int>(), std::stoi(quality));
        EXPECT_EQ(j.at("width").get<int>(), 256);
        EXPECT_EQ(j.at("height").get<int>(), 256);
        EXPECT_EQ(j.at("size").get<std::int64_t>(), fileSize(path(std::string("q") + quality + ".jpg")));
        // Zero is allowed, since a fast run can take less than a whole millisecond.
        EXPECT_GE(j.at("time_ms").get<std::int64_t>(), 0);
    }
}

TEST_F(CliMeasure, UnreadableInputsAreFailures) {
    // The temporary stream is destroyed at the end of the statement, so the bytes are on file
    // before the tool is started.
    std::ofstream(path("broken.jpg")) << "not a jpeg";
    std::ofstream(path("broken.fci")) << "not a zlib stream";
    // Each case pairs a command with a text its error must contain: the name of the bad file, or
    // the cause for the broken JPEG.
    const struct { std::vector<std::string> args; const char* message; } cases[] = {
        {{"compare", path("missing.bmp"), testData("camera256.bmp")}, "missing.bmp"},
        {{"compare", testData("camera256.bmp"), path("broken.jpg")}, "Not a JPEG file"},
        {{"compare", testData("camera256.bmp"), path("missing.fci")}, "missing.fci"},
        {{"compare", testData("camera256.bmp"), path("broken.fci")}, "broken.fci"},
        {{"jpeg", path("missing.bmp"), path("out.jpg")}, "missing.bmp"},
    };
    for (const auto& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        // rfind with position 0 can match only at the very start, so this checks that the message
        // begins with "error: ".
        EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(path("out.jpg")));
}
