// End to end: the built vortanex-cli encodes a real photograph, decodes it and describes the file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <nlohmann/json.hpp>

#include <QImage>
#include <QString>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/uBitmapIO.h"
#include "support/cliRun.h"
#include "support/testPictures.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

using TRun = TCliRun;

// Returns the whole file as raw bytes, so two results can be compared with one string comparison.
// A file that cannot be opened gives an empty string instead of an error, so callers must first
// check that the run succeeded or that the text is not empty.
std::string slurp(const std::filesystem::path& file) {
    std::ifstream f(file, std::ios::binary);
    // The stream buffer iterators copy every byte as it is; formatted reading with >> would skip
    // whitespace bytes and make different files look equal.
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Wraps a path in single quotes so that a shell takes spaces and special characters in it
// literally. The string itself must hold no single quote, since that would end the quoting.
std::string quote(const std::string& s) { return "'" + s + "'"; }

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class CliCodec : public CliTest {};

const std::string Photo = testData("ascent256.bmp");

// Peak signal-to-noise ratio in dB of two 8-bit grey pictures, worked out here independently of
// the tool's own figure. The loops run over the size of a, so b must be at least as large. Equal
// pictures have a mean squared error of 0 and give infinity, which passes any lower bound. For
// scale, an error of 16 grey levels at every pixel gives mse 256 and about 24.05 dB.
double psnr(const TPixels& a, const TPixels& b) {
    double sum = 0;
    for (std::size_t x = 0; x < a.outer(); ++x)
        for (std::size_t y = 0; y < a.inner(); ++y) {
            // The conversion to double comes before the subtraction, so a darker pixel minus a
            // brighter one goes negative and cannot wrap, whatever the pixel type is.
            const double d = double(a[x][y]) - double(b[x][y]);
            sum += d * d;
        }
    const double mse = sum / double(a.outer() * a.inner());
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace

TEST_F(CliCodec, EncodeThenDecodeGivesAPictureCloseToTheOriginal) {
    struct Case {
        const char* options;
        double low, high; // PSNR bounds in dB around the measured value
    };
    // Each window reaches roughly 1 dB to either side of the measured value. The upper bound
    // matters too: a sudden gain means the encoder or decoder changed just as much as a loss does.
    const Case cases[] = {
        {"--method random-simple", 26.9, 28.9}, // 27.92 dB
        {"--method all-simple", 27.4, 29.4},    // 28.36 dB
        {"", 28.1, 30.1},                       // quadtree by default: 29.09 dB
    };
    const TPixels original = readBitmapGray(Photo);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.options);
        // Each round overwrites a.fci and a.bmp. The status assertions end the test at the first
        // failed command, so a later round never measures the files of an earlier one.
        const TRun encoded = run("encode " + quote(Photo) + " " + quote(path("a.fci")) + " " + k.options);
        ASSERT_EQ(encoded.status, 0) << encoded.err;
        const TRun decoded = run("decode " + quote(path("a.fci")) + " " + quote(path("a.bmp")));
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        const TPixels result = readBitmapGray(path("a.bmp"));
        // The size has to be settled before psnr() is called, because it indexes the result with
        // the original's coordinates.
        ASSERT_EQ(result.outer(), 256u);
        ASSERT_EQ(result.inner(), 256u);
        const double quality = psnr(original, result);
        EXPECT_GE(quality, k.low);
        EXPECT_LE(quality, k.high);
    }
}

// The random search must be repeatable: two separate processes given the same options have to
// write identical bytes. A seed taken from the clock or the process would break this.
TEST_F(CliCodec, RandomSimpleGivesTheSameFileInEveryRun) {
    for (const char* name : {"first.fci", "second.fci"})
        ASSERT_EQ(
            run("encode " + quote(Photo) + " " + quote(path(name)) + " --method random-simple --attempts 16").status,
            0);
    const std::string first = slurp(path("first.fci"));
    // Without this check two missing or empty files would compare equal and the test would pass
    // with nothing written.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(slurp(path("second.fci")), first);
}

// VORTANEX_SIMD caps the kernels' instruction set: every width writes the same code.
TEST_F(CliCodec, NarrowerKernelsWriteTheSameFiles) {
    // The last entry carries an extra option behind the method name. This works because the text
    // is pasted straight after "--method " in the command line.
    for (const char* method : {"quadtree", "all-simple", "random-simple --attempts 64"}) {
        SCOPED_TRACE(method);
        const std::string options = std::string(" --method ") + method;
        // The reference run sets no instruction set cap. Its bytes are read into memory at once,
        // since wide.fci is overwritten for the next method.
        ASSERT_EQ(run("encode " + quote(Photo) + " " + quote(path("wide.fci")) + options).status, 0);
        const std::string wide = slurp(path("wide.fci"));
        for (const char* level : {"avx2", "baseline"}) {
            SCOPED_TRACE(level);
            // The second argument is an environment assignment in shell form; its trailing space
            // keeps it apart from the command that follows. narrow.fci is reused for both levels,
            // so the status is asserted before the file is read.
            const TRun r = run("encode " + quote(Photo) + " " + quote(path("narrow.fci")) + options,
                               std::string("VORTANEX_SIMD=") + level + " ");
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(slurp(path("narrow.fci")), wide);
        }
    }
}

// Checks the JSON report twice: once with options given, to see them echoed, and once without, to
// pin the defaults. The --json flag stands before the command in the first run and after its
// arguments in the second, so both positions stay accepted.
TEST_F(CliCodec, EncodeReportsItsParametersCountsSizeAndTime) {
    const TRun r = run("--json encode " + quote(Photo) + " " + quote(path("a.fci")) +
                       " --method all-simple --range-size 8 --lattice 2 --max-error 20.5");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["method"], "all-simple");
    EXPECT_EQ(j["parameters"]["rangeSize"], 8);
    EXPECT_EQ(j["parameters"]["lattice"], 2);
    // 20.5 has an exact binary form, so plain equality holds after the trip through the command
    // line and the JSON text.
    EXPECT_EQ(j["parameters"]["maxError"], 20.5);
    // The picture is 256 x 256 and the range size 8, which gives 32 x 32 = 1024 blocks. A fixed
    // grid has no split nodes, so the coded blocks are the same number.
    EXPECT_EQ(j["blocks"], 1024);
    EXPECT_EQ(j["codedBlocks"], 1024);
    EXPECT_EQ(j["fileSize"], std::filesystem::file_size(path("a.fci")));
    EXPECT_GE(j["milliseconds"].get<double>(), 0.0);
    // Lattice 2 earns the note on stderr; nothing else is there.
    EXPECT_EQ(r.err.rfind("note: with lattice 2", 0), 0u) << r.err;
    // The first newline being the last character means that stderr holds exactly one line. On an
    // empty stderr both sides would be npos and agree, so the check relies on the one above to
    // prove that the note is there.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "no progress bar when stderr is not a terminal: " << r.err;

    const TRun quad = run("encode " + quote(Photo) + " " + quote(path("q.fci")) + " --json");
    ASSERT_EQ(quad.status, 0) << quad.err;
    const auto q = nlohmann::json::parse(quad.out);
    EXPECT_EQ(q["method"], "quadtree");
    // The whole object is compared, so a parameter added, dropped or renamed fails here as well as
    // a changed default.
    EXPECT_EQ(q["parameters"], nlohmann::json::parse(R"({"quadMin": 2, "quadMax": 7, "rmse": 8.0,
                                                          "blockRmse": 256.0, "lattice": 1})"));
}

// An odd-sized picture: the grid's uncovered edges in the summary and the JSON, with the
// value that covers them; 0 and 0 when the grid covers every pixel.
TEST_F(CliCodec, EncodeTellsTheEdgesTheGridLeavesUncovered) {
    // The sides 37 and 23 are multiples of neither 4 nor 8, so both grids below leave an edge on
    // both axes. The brightest pixel is 36 * 5 + 22 * 3 = 246, which still fits a grey byte.
    writeBitmapGray(path("odd.bmp"),
                    makePicture(37, 23, [](std::size_t x, std::size_t y) { return int(x * 5 + y * 3); }));
    struct TCase {
        std::string options;
        int columns, rows;
        std::string parameter;
        int covering;
        std::string summary;
    };
    // The uncovered edge is the remainder after whole blocks. Range size 4 leaves 37 - 36 = 1
    // column and 23 - 20 = 3 rows. Quad-max 3 means top-level blocks of side 8, leaving 37 - 32 =
    // 5 columns and 23 - 16 = 7 rows. The covering values 1 and 0 both come down to blocks of one
    // pixel, as 2^0 = 1.
    for (const TCase& c : std::vector<TCase>{
             {"--method all-simple --range-size 4", 1, 3, "range-size", 1,
              "not covered:  1 column at the right, 3 rows at the bottom (they decode black); --range-size 1 covers"},
             {"--quad-min 2 --quad-max 3", 5, 7, "quad-max", 0,
              "--quad-max 0 with --quad-min 0 covers the whole picture"}}) {
        SCOPED_TRACE(c.options);
        const TRun j = run("--json encode " + quote(path("odd.bmp")) + " " + quote(path("o.fci")) + " " + c.options);
        ASSERT_EQ(j.status, 0) << j.err;
        const auto json = nlohmann::json::parse(j.out);
        EXPECT_EQ(json["uncovered_columns"], c.columns);
        EXPECT_EQ(json["uncovered_rows"], c.rows);
        EXPECT_EQ(json["covered_by"]["parameter"], c.parameter);
        EXPECT_EQ(json["covered_by"]["value"], c.covering);
        // The same encoding again without --json, because the readable summary is looked for in
        // the ordinary output.
        const TRun text = run("encode " + quote(path("odd.bmp")) + " " + quote(path("o.fci")) + " " + c.options);
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find(c.summary), std::string::npos) << text.out;
    }
    // Quad-max 5 gives top-level blocks of side 32, and 256 / 32 = 8 leaves no remainder. In that
    // case covered_by has to be left out altogether, not set to null or 0.
    const TRun whole = run("--json encode " + quote(Photo) + " " + quote(path("w.fci")) + " --quad-min 3 --quad-max 5");
    ASSERT_EQ(whole.status, 0) << whole.err;
    const auto json = nlohmann::json::parse(whole.out);
    EXPECT_EQ(json["uncovered_columns"], 0);
    EXPECT_EQ(json["uncovered_rows"], 0);
    EXPECT_FALSE(json.contains("covered_by"));
    const TRun text = run("encode " + quote(Photo) + " " + quote(path("w.fci")) + " --quad-min 3 --quad-max 5");
    EXPECT_EQ(text.out.find("not covered"), std::string::npos) << text.out;
}

// Covers both forms of info on two file types: the text of a type 1 file with a fixed grid, and
// the JSON of a type 3 quadtree file made with the default options.
TEST_F(CliCodec, InfoDescribesTheFile) {
    ASSERT_EQ(run("encode " + quote(Photo) + " " + quote(path("r.fci")) +
                  " --method random-simple --attempts 8 "
                  "--range-size 8 --lattice 3")
                  .status,
              0);
    // The labels are matched together with their padding, so a change to the column alignment
    // fails the test too.
    const TRun text = run("info " + quote(path("r.fci")));
    ASSERT_EQ(text.status, 0) << text.err;
    for (const char* line : {"type:          1 (Random Simple)", "picture:       256 x 256", "lattice:       3",
                             "range size:    8", "range blocks:  1024", "coded blocks:  1024"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << " in\n" << text.out;

    ASSERT_EQ(run("encode " + quote(Photo) + " " + quote(path("q.fci"))).status, 0);
    const TRun json = run("info --json " + quote(path("q.fci")));
    ASSERT_EQ(json.status, 0) << json.err;
    const auto j = nlohmann::json::parse(json.out);
    EXPECT_EQ(j["type"], 3);
    EXPECT_EQ(j["width"], 256);
    EXPECT_EQ(j["height"], 256);
    EXPECT_EQ(j["lattice"], 1);
    EXPECT_EQ(j["quadMin"], 2);
    EXPECT_EQ(j["quadMax"], 7);
    // Leaves per side, largest first, add up to the coded blocks.
    int leaves = 0, previousSide = 1 << 8;
    // previousSide starts at 256, one step above the largest possible leaf of 128, so the strict
    // comparison also holds for the first entry. After that it proves that the sides fall and that
    // none is listed twice.
    for (const auto& entry : j["leavesPerSide"]) {
        EXPECT_LT(entry["side"].get<int>(), previousSide);
        previousSide = entry["side"].get<int>();
        leaves += entry["leaves"].get<int>();
    }
    // Levels 2 to 7 allow the sides 4, 8, 16, 32, 64 and 128, hence six entries.
    EXPECT_EQ(j["leavesPerSide"].size(), 6u);
    EXPECT_EQ(leaves, j["codedBlocks"].get<int>());
    EXPECT_GT(j["blocks"].get<int>(), leaves) << "split nodes are blocks too";
}

// Zoom multiplies both sides, so 256 becomes 512. Blur is tested in two steps: a value within
// range must change the picture only mildly, and one above the range is lowered to 25 with a
// message while the command still succeeds.
TEST_F(CliCodec, DecodeZoomsAndBlurs) {
    ASSERT_EQ(run("encode " + quote(Photo) + " " + quote(path("a.fci")) + " --method all-simple").status, 0);
    ASSERT_EQ(run("decode " + quote(path("a.fci")) + " " + quote(path("zoom.bmp")) + " --zoom 2 --iterations 3").status,
              0);
    const TPixels zoomed = readBitmapGray(path("zoom.bmp"));
    EXPECT_EQ(zoomed.outer(), 512u);
    EXPECT_EQ(zoomed.inner(), 512u);

    ASSERT_EQ(run("decode " + quote(path("a.fci")) + " " + quote(path("sharp.bmp"))).status, 0);
    ASSERT_EQ(run("decode " + quote(path("a.fci")) + " " + quote(path("blur.bmp")) + " --blur 5").status, 0);
    const TRun wide = run("decode " + quote(path("a.fci")) + " " + quote(path("wide.bmp")) + " --blur 40");
    ASSERT_EQ(wide.status, 0) << wide.err;
    EXPECT_NE(wide.err.find("using 25"), std::string::npos) << wide.err;
    const TPixels sharp = readBitmapGray(path("sharp.bmp"));
    const TPixels blurred = readBitmapGray(path("blur.bmp"));
    // Needed beside the next check: if blur did nothing, psnr() would return infinity and the
    // lower bound would pass.
    EXPECT_FALSE(sharp == blurred);
    EXPECT_GT(psnr(sharp, blurred), 25.0);
}

// Pins the exit codes that scripts depend on: 2 when the command line itself is wrong, including a
// range size too large for the given picture, and 1 when a well-formed command cannot be carried
// out.
TEST_F(CliCodec, FailuresExitWithOneAndBadUsageWithTwo) {
    ASSERT_EQ(
        run("encode " + quote(Photo) + " " + quote(path("a.fci")) + " --method random-simple --attempts 4").status, 0);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before any command reads it.
    std::ofstream(path("broken.fci"), std::ios::binary) << "not a zlib stream";
    writeBitmapGray(path("small.bmp"), makePicture(16, 16, [](auto x, auto y) { return x * y; }));
    const std::string fci = quote(path("a.fci"));
    struct Case {
        std::string arguments;
        int status;
        // An empty text is found in every string, so those cases check the exit code alone.
        const char* message; // expected on stderr
    };
    // Unreachable targets count as failures, not as bad usage: the option is valid, and only the
    // encoding of this picture shows that 10 bytes or 80 dB cannot be met. A missing, doubled or
    // misplaced target is known from the arguments alone and gives 2.
    const std::vector<Case> cases = {
        {"encode " + quote(path("missing.bmp")) + " " + quote(path("b.fci")), 1, "error: cannot load picture"},
        {"info " + quote(path("broken.fci")), 1, "error: cannot load"},
        {"decode " + quote(path("broken.fci")) + " " + quote(path("b.bmp")), 1, "data error"},
        {"info " + quote(Photo), 1, "error: "},
        {"decode " + fci + " " + quote(path("b.bmp")) + " --zoom 0", 2, "--zoom"},
        {"encode " + quote(Photo) + " " + quote(path("b.fci")) + " --quad-max 15", 2, "--quad-max"},
        {"encode " + quote(path("small.bmp")) + " " + quote(path("b.fci")) + " --method all-simple --range-size 32", 2,
         "too large for the picture of 16 x 16"},
        {"", 2, ""},
        {"frobnicate", 2, ""},
        {"encode " + quote(Photo), 2, ""},
        {"encode " + quote(Photo) + " " + quote(path("b.fci")) + " --range-size 0", 2, ""},
        {"encode " + quote(Photo) + " " + quote(path("b.fci")) + " --range-size 256", 2, ""},
        {"encode " + quote(Photo) + " " + quote(path("b.fci")) + " --method fastest", 2, ""},
        {"encode " + quote(Photo) + " " + quote(path("b.fci")) + " --max-error nan", 2, ""},
        {"decode " + fci + " " + quote(path("b.bmp")) + " --iterations 256", 2, ""},
        {"decode " + fci + " " + quote(path("b.bmp")) + " --zoom 1.5", 2, ""},
        {"info " + fci + " --verbose", 2, ""},
        {"encode " + quote(Photo) + " " + quote(path("b.fci")) + " --method quadtree-rd", 2, "exactly one of"},
        {"encode " + quote(Photo) + " " + quote(path("b.fci")) + " --method quadtree-rd --lambda 5 --target-psnr 30", 2,
         "exactly one of"},
        {"encode " + quote(Photo) + " " + quote(path("b.fci")) + " --target-bytes 5000", 2, "quadtree-rd"},
        {"encode " + quote(Photo) + " " + quote(path("b.fci")) + " --method quadtree-rd --lambda nan", 2, ""},
        {"encode " + quote(Photo) + " " + quote(path("b.fci")) + " --method quadtree-rd --lambda -1", 2, "lambda -1"},
        {"encode " + quote(Photo) + " " + quote(path("b.fci")) + " --method quadtree-rd --target-bytes 10", 1,
         "below the smallest file"},
        {"encode " + quote(Photo) + " " + quote(path("b.fci")) + " --method quadtree-rd --target-bytes 6", 1,
         "every such file has at least 7 bytes"},
        {"encode " + quote(Photo) + " " + quote(path("b.fci")) + " --method quadtree-rd --target-psnr 80", 1,
         "above what the finest tree reaches"},
    };
    for (const Case& k : cases) {
        const TRun r = run(k.arguments);
        EXPECT_EQ(r.status, k.status) << k.arguments << "\n" << r.err;
        EXPECT_NE(r.err.find(k.message), std::string::npos) << k.arguments << "\n" << r.err;
    }
    // The encode cases that name an output all name b.fci, so one check after the loop covers
    // them: a file left by any of them would still be there.
    EXPECT_FALSE(std::filesystem::exists(path("b.fci")));
}

// Pictures in formats beyond BMP and JPEG, and the PNG pictures of the code, go through Qt
// in a module beside the tool: a PNG encodes to the very file its BMP gives. A copy of the
// tool without the module runs every BMP and JPEG command and fails only those pictures,
// naming the module, writing nothing. The tool itself links no Qt library.
TEST_F(CliCodec, OnlyPicturesBeyondBmpAndJpegNeedTheImageModule) {
    // The test writes the PNG through its own Qt, straight from the photograph. PNG is lossless,
    // so both inputs hold the same pixels and must encode to the same bytes.
    ASSERT_TRUE(QImage(QString::fromStdString(Photo)).save(QString::fromStdString(path("photo.png"))));
    ASSERT_EQ(run("encode " + quote(Photo) + " " + quote(path("bmp.fci"))).status, 0);
    const TRun png = run("encode " + quote(path("photo.png")) + " " + quote(path("png.fci")));
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_EQ(slurp(path("png.fci")), slurp(path("bmp.fci")));

    const std::filesystem::path alone = m_Dir / "alone";
    std::filesystem::create_directories(alone);
    // Only the executable is copied. Its new folder holds nothing else, so a module looked up
    // beside the tool is not found there.
    std::filesystem::copy_file(VORTANEX_CLI, alone / "vortanex-cli");
    // The exit status of the pipeline is that of grep, which is non-zero when no line matches. The
    // expected result is therefore "not 0": no Qt 6, ICU or GLib library among those the tool is
    // linked with.
    EXPECT_NE(std::system(("ldd " + quote(VORTANEX_CLI) + " | grep -q -i -e qt6 -e libicu -e glib").c_str()), 0);
    // From here on run() starts the lone copy. The files needed from the complete tool, bmp.fci
    // among them, have to be made before this line.
    m_Tool = (alone / "vortanex-cli").string();
    const std::string fci = quote(path("bmp.fci"));
    // The order counts: compare reads the alone.jpg that the jpeg command before it has written.
    const std::vector<std::string> working = {
        "encode " + quote(Photo) + " " + quote(path("alone.fci")),
        "jpeg " + quote(Photo) + " " + quote(path("alone.jpg")),
        "compare " + quote(Photo) + " " + quote(path("alone.jpg")),
        "decode " + fci + " " + quote(path("alone.bmp")),
        "info " + fci,
    };
    for (const std::string& arguments : working) {
        const TRun r = run(arguments);
        EXPECT_EQ(r.status, 0) << arguments << "\n" << r.err;
    }
    EXPECT_EQ(slurp(path("alone.fci")), slurp(path("bmp.fci")));
    // In the last case the decoded picture is a BMP, which the copy can write by itself, and only
    // the partition picture needs the module. The command must fail as a whole, so refused.bmp may
    // not be left behind either.
    const std::vector<std::string> refused = {
        "encode " + quote(path("photo.png")) + " " + quote(path("refused.fci")),
        "compare " + quote(Photo) + " " + quote(path("photo.png")),
        "decode " + fci + " " + quote(path("refused.bmp")) + " --partition " + quote(path("refused.png")),
    };
    for (const std::string& arguments : refused) {
        const TRun r = run(arguments);
        EXPECT_EQ(r.status, 1) << arguments << "\n" << r.err;
        EXPECT_NE(r.err.find("needs vortanex_qtimage.so beside vortanex-cli"), std::string::npos) << r.err;
    }
    for (const char* name : {"refused.fci", "refused.bmp", "refused.png"})
        EXPECT_FALSE(std::filesystem::exists(path(name))) << name;
}

// The rate-distortion method keeps its file within the size asked for and decodes
// (8 iterations) to a pinned quality through the ordinary type 3 reader.
TEST_F(CliCodec, QuadtreeRdMeetsATargetSize) {
    const TRun e = run("--json encode " + quote(Photo) + " " + quote(path("rd.fci")) +
                       " --method quadtree-rd --target-bytes 6000");
    ASSERT_EQ(e.status, 0) << e.err;
    const auto j = nlohmann::json::parse(e.out);
    EXPECT_EQ(j["method"], "quadtree-rd");
    EXPECT_EQ(j["parameters"]["targetBytes"], 6000);
    EXPECT_EQ(j["parameters"]["lattice"], 0); // the method's own default
    // Only an upper limit: the target is a ceiling, and the file may come out smaller.
    EXPECT_LE(j["fileSize"].get<int>(), 6000);
    EXPECT_EQ(j["fileSize"].get<std::int64_t>(), static_cast<std::int64_t>(std::filesystem::file_size(path("rd.fci"))));
    // compare takes the .fci file directly and decodes it itself, so no separate decode command is
    // needed.
    const TRun c = run("--json compare " + quote(Photo) + " " + quote(path("rd.fci")));
    ASSERT_EQ(c.status, 0) << c.err;
    const double psnr = nlohmann::json::parse(c.out)["psnr"].get<double>();
    // The window is about 0.05 dB to either side of the pinned value, far tighter than the 1 dB of
    // the round trip test, so even a small change in the encoder's choices shows. A deliberate
    // change needs the value measured again.
    EXPECT_GT(psnr, 28.36); // 28.413 dB when pinned
    EXPECT_LT(psnr, 28.47);
    // A lattice given is the lattice used.
    const TRun one = run("--json encode " + quote(Photo) + " " + quote(path("rd1.fci")) +
                         " --method quadtree-rd --target-bytes 6000 --lattice 1");
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(nlohmann::json::parse(one.out)["parameters"]["lattice"], 1);
}

// Adaptive RD writes type 4 files within the size asked for, decoding to a pinned
// quality; everything that reads codes reads them: info with its block shapes and its
// listing's heights, decode with every option, compare.
TEST_F(CliCodec, AdaptiveRdMeetsATargetSizeAndEveryReaderTakesItsFiles) {
    const std::string fci = quote(path("ad.fci"));
    const TRun e = run("--json encode " + quote(Photo) + " " + fci + " --method adaptive-rd --target-bytes 6000");
    ASSERT_EQ(e.status, 0) << e.err;
    const auto j = nlohmann::json::parse(e.out);
    EXPECT_EQ(j["method"], "adaptive-rd");
    EXPECT_EQ(j["parameters"]["quadMin"], 1); // the method's own defaults
    EXPECT_EQ(j["parameters"]["quadMax"], 6);
    EXPECT_EQ(j["parameters"].count("lattice"), 0u) << "type 4 has no lattice";
    EXPECT_LE(j["fileSize"].get<int>(), 6000);
    EXPECT_EQ(j["fileSize"].get<std::int64_t>(), static_cast<std::int64_t>(std::filesystem::file_size(path("ad.fci"))));
    const TRun c = run("--json compare " + quote(Photo) + " " + fci);
    ASSERT_EQ(c.status, 0) << c.err;
    const double psnr = nlohmann::json::parse(c.out)["psnr"].get<double>();
    EXPECT_GT(psnr, 32.23); // 32.281 dB when pinned
    EXPECT_LT(psnr, 32.33);

    const TRun info = run("info " + fci);
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("type:          4 (Adaptive RD)"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("leaves per block shape (width x height):"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("  64 x 64: "), std::string::npos) << info.out;
    // With --source the listing can compare each block with the original picture, which is where
    // the collage_mse numbers checked below come from.
    const auto listing = nlohmann::json::parse(run("--json info " + fci + " --blocks --source " + quote(Photo)).out);
    bool rectangle = false, flat = false;
    std::int64_t coded = 0;
    for (const auto& b : listing["blocks"]) {
        // In the listing size is the width, so a height that differs marks a rectangular block.
        // Split nodes count here as well, because this line stands before the leaf test.
        rectangle = rectangle || b["height"] != b["size"];
        // Split nodes carry no code of their own. Skipping them makes coded the number of leaves,
        // which has to match the file's codedBlocks.
        if (!b["leaf"].get<bool>()) continue;
        ++coded;
        flat = flat || b["domain_x"].is_null();
        EXPECT_TRUE(b["collage_mse"].is_number());
    }
    EXPECT_TRUE(rectangle);
    EXPECT_TRUE(flat) << "flat leaves list no domain";
    EXPECT_EQ(coded, listing["codedBlocks"].get<std::int64_t>());

    const TRun d = run("--json decode " + fci + " " + quote(path("ad.bmp")) + " --zoom 2 --blur 3 --iterations 4 " +
                       "--partition " + quote(path("ad.png")) + " --trace");
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(nlohmann::json::parse(d.out)["width"], 512);
    // Four iterations give five trace entries, one more than the number of passes asked for.
    EXPECT_EQ(nlohmann::json::parse(d.out)["trace"].size(), 5u);
    // This decode uses no zoom, blur or iteration count, so it runs under the same defaults as the
    // compare above and its last trace entry can be held against that figure.
    const TRun m = run("--json decode " + fci + " " + quote(path("ad1.bmp")) + " --error-map " +
                       quote(path("err.png")) + " --source " + quote(Photo) + " --trace");
    ASSERT_EQ(m.status, 0) << m.err;
    EXPECT_DOUBLE_EQ(nlohmann::json::parse(m.out)["trace"].back()["psnr"].get<double>(), psnr)
        << "the last pass is what compare measures";

    // The common start of the refused commands. It names no target, so it is a refusal by itself;
    // the other cases append their options to it.
    const std::string encode = "encode " + quote(Photo) + " " + quote(path("refused.fci")) + " --method adaptive-rd";
    const struct {
        std::string arguments;
        int status;
        const char* message;
    } refusals[] = {
        {encode, 2, "exactly one of"},
        {encode + " --lambda 5 --target-bytes 900", 2, "exactly one of"},
        {encode + " --quad-min 5 --quad-max 4 --lambda 5", 2, "--quad-min 5 is above --quad-max 4"},
        {encode + " --target-bytes 10", 1, "below the smallest file"},
        {encode + " --target-psnr 99", 1, "above what the finest tree reaches"},
    };
    for (const auto& k : refusals) {
        const TRun r = run(k.arguments);
        EXPECT_EQ(r.status, k.status) << k.arguments << "\n" << r.err;
        EXPECT_NE(r.err.find(k.message), std::string::npos) << k.arguments << "\n" << r.err;
    }
    // refused.fci is the only output these commands name, so a partly written file from any of
    // them would show here.
    EXPECT_FALSE(std::filesystem::exists(path("refused.fci")));
}
