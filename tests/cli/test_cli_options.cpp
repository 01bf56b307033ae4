// End to end: refused options exit with 2 and name the option through every command and
// method; sweep applies every option given or refuses it; pictures Qt could only read in
// a GUI application, and Qt platforms that do not start, end with a one-line error.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/uBitmapIO.h"
#include "support/cliRun.h"
#include "support/testPictures.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

const std::string Camera = testData("camera256.bmp");

class CliOptions : public CliTest {
protected:
    // The arguments are one piece of shell text, so a case must quote its own paths: quoted() for
    // names in the test's folder, shell() for full paths elsewhere.
    struct TCase {
        std::string arguments;
        int status;
        std::string message;  // expected on stderr
        std::string absent{}; // must not appear on stderr
    };

    // Uses EXPECT throughout, so one failing case does not hide the ones after it; the arguments
    // are printed to tell them apart.
    void expectCases(const std::vector<TCase>& cases) const {
        for (const TCase& k : cases) {
            const TCliRun r = run(k.arguments);
            EXPECT_EQ(r.status, k.status) << k.arguments << "\n" << r.err;
            EXPECT_NE(r.err.find(k.message), std::string::npos) << k.arguments << "\n" << r.err;
            // An empty text is found at position 0 of any string, so without this guard each case
            // that leaves absent out would fail.
            if (!k.absent.empty()) {
                EXPECT_EQ(r.err.find(k.absent), std::string::npos) << k.arguments << "\n" << r.err;
            }
            // One line: the cause and what is allowed, no noise from the libraries.
            EXPECT_EQ(r.err.find("QFontDatabase"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("libpng"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("QStandardPaths"), std::string::npos) << r.err;
        }
    }

    void writeBytes(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }

    // The camera picture with one header field changed.
    void patchedBitmap(const std::string& name, std::size_t offset, std::uint32_t value, int bytes) const {
        std::string data = slurpFile(Camera);
        // Writes the value with its lowest byte first, as BMP headers store numbers: 4 in four
        // bytes becomes 04 00 00 00, and -256 becomes 00 FF FF FF. The offset plus the byte count
        // must lie inside the file, as nothing is checked here.
        for (int i = 0; i < bytes; ++i) data[offset + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
        writeBytes(name, data);
    }
};

std::string shell(const std::string& s) { return shellQuote(s); }

} // namespace

TEST_F(CliOptions, RefusedValuesExitWithTwoNamingTheOptionForEveryMethod) {
    const std::string rd = "encode " + shell(Camera) + " " + quoted("o.fci") + " --method quadtree-rd ";
    const std::string sweep = "sweep " + shell(Camera) + " ";
    // The file none.fci is never created, yet its cases expect status 2 and a message about the
    // option, so options have to be checked before the input is opened. In the same way
    // range-size=4,200 must be refused for its second value, although 4 comes first.
    expectCases({
        {rd + "--lambda -1", 2, "lambda -1"},
        {rd + "--lambda inf", 2, "lambda"},
        {rd + "--target-bytes 0", 2, "target-bytes: 0 is outside 1 .."},
        {rd + "--target-psnr 0", 2, "target-psnr 0"},
        {rd + "--lattice 16 --lambda 5", 2, "--lattice 16"},
        {rd + "--quad-min 5 --quad-max 3 --lambda 5", 2, "--quad-min 5 is above --quad-max 3"},
        {rd + "--target-bytes 99999999999999999999999", 2, "--target-bytes: 99999999999999999999999 is outside 1 .."},
        {"encode " + shell(Camera) + " " + quoted("o.fci") + " --quad-min 5 --quad-max 3", 2, "--quad-min 5"},
        {sweep + "--vary quad-max=15", 2, "quad-max 15"},
        {sweep + "--method quadtree-rd --vary lattice=16", 2, "--lattice 16"},
        {sweep + "--method quadtree-rd --vary target-psnr=0", 2, "target-psnr 0"},
        {sweep + "--method random-simple --vary range-size=4,200", 2, "with range-size=200: range block size 200", "cannot save"},
        {"decode " + quoted("none.fci") + " " + quoted("o.bmp") + " --zoom 0", 2, "--zoom: 0 is outside 1 .. 2147483647"},
        {"decode " + quoted("none.fci") + " " + quoted("o.bmp") + " --blur 0", 2, "--blur: 0 is outside 1 .."},
        {"decode " + quoted("none.fci") + " " + quoted("o.bmp") + " --iterations abc", 2,
         "--iterations: 'abc' is not a whole number; allowed: 0 .. 255"},
        {"jpeg " + shell(Camera) + " " + quoted("o.jpg") + " --quality x", 2, "'x' is not a whole number"},
        {"frob " + shell(Camera), 2, "there is no command 'frob'; the commands are encode, decode"},
        {"--json frob", 2, "there is no command 'frob'"},
    });
    // Covers all the encode cases above at once, since they share this output name.
    EXPECT_FALSE(std::filesystem::exists(path("o.fci")));
}

TEST_F(CliOptions, SweepRefusesOptionsItWouldDropAndAppliesTheOthersToEveryRow) {
    const std::string sweep = "sweep " + shell(Camera) + " ";
    // Three reasons for refusal: an option that is also varied, one the chosen method does not
    // read, and two targets given together, whether directly or through --vary.
    expectCases({
        {sweep + "--vary rmse=8 --rmse 2", 2, "--rmse: is also varied"},
        {sweep + "--vary quad-max=6 --lambda 5", 2, "--lambda: the method quadtree does not read it"},
        {sweep + "--method all-simple --vary range-size=8 --rmse 2", 2, "--rmse: the method all-simple does not"},
        {sweep + "--method quadtree-rd --vary lambda=5 --target-bytes 900", 2, "one target at a time"},
        {sweep + "--method quadtree-rd --vary quad-max=6 --lambda 5 --target-psnr 30", 2, "one target at a time"},
    });
    // A target given directly is aimed at in every row: the same file encode writes.
    ASSERT_EQ(run("encode " + shell(Camera) + " " + quoted("e.fci") + " --method quadtree-rd --quad-max 6 --lambda 5")
                  .status,
              0);
    const TCliRun r = run(sweep + "--method quadtree-rd --vary quad-max=6 --lambda 5 --csv " + quoted("rows.csv"));
    ASSERT_EQ(r.status, 0) << r.err;
    // The file written by encode gives the expected size. The commas around it in the search make
    // the whole number match, so 900 would not be found in a row that says 9001.
    const std::string bytes = std::to_string(std::filesystem::file_size(path("e.fci")));
    EXPECT_NE(slurpFile(path("rows.csv")).find("quadtree-rd,quad-max=6," + bytes + ","), std::string::npos)
        << slurpFile(path("rows.csv")) << " vs " << bytes;
}

TEST_F(CliOptions, PicturesQtCannotReadHereAreRefusedWithTheirCause) {
    writeBytes("text.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">)"
                           R"(<text x="5" y="30">Hi</text></svg>)");
    // An SVG under another name is still found by its content.
    writeBytes("text.png", slurpFile(path("text.svg")));
    std::string png = "\x89PNG\r\n\x1a\n";
    // The length is given because the text begins with a zero byte: without it the string would
    // end there and nothing would be appended.
    png += std::string("\0\0\0\rIHDR\0\0\0@\0\0\0@\x08\0\0\0\0", 21); // truncated before its data
    writeBytes("cut.png", png);
    // BMP header fields Qt's reader refuses without a reason: offset, value, width in bytes.
    const struct {
        const char* name;
        std::size_t offset;
        std::uint32_t value;
        // The width matters because fields lie side by side: the planes at offset 26 take two
        // bytes, and writing four would also overwrite the bits per pixel at 28.
        int bytes;
        const char* message;
    } bitmaps[] = {
        {"bits0.bmp", 28, 0, 2, "0 bits per pixel, none of 1, 4, 8, 16, 24 and 32"},
        {"bits7.bmp", 28, 7, 2, "7 bits per pixel"},
        {"planes0.bmp", 26, 0, 2, "0 colour planes where 1 is the only value"},
        {"comp4.bmp", 30, 4, 4, "compression 4 (JPEG or PNG inside a BMP) is not read"},
        {"comp5.bmp", 30, 5, 4, "compression 5"},
        {"comp99.bmp", 30, 99, 4, "compression 99 is unknown; readable are 0"},
        {"negative.bmp", 18, static_cast<std::uint32_t>(-256), 4, "width -256 is not positive"},
    };
    std::vector<TCase> cases;
    // Each command that reads a picture is tried with both names, so the refusal cannot depend on
    // the extension or on the command.
    for (const std::string svg : {"text.svg", "text.png"}) {
        cases.push_back({"encode " + quoted(svg) + " " + quoted("o.fci"), 1, "SVG pictures are not read here"});
        cases.push_back({"compare " + quoted(svg) + " " + quoted(svg), 1, "SVG pictures are not read here"});
        cases.push_back({"jpeg " + quoted(svg) + " " + quoted("o.jpg"), 1, "SVG pictures are not read here"});
        cases.push_back({"sweep " + quoted(svg) + " --vary quad-max=4", 1, "SVG pictures are not read here"});
    }
    cases.push_back({"compare " + quoted("cut.png") + " " + shell(Camera), 1, "cannot load picture"});
    for (const auto& b : bitmaps) {
        // The file has to be written now, because the collected cases are run only at the end of
        // the test.
        patchedBitmap(b.name, b.offset, b.value, b.bytes);
        // The last text must not appear: the specific cause has to stand in place of the general
        // message.
        cases.push_back({"compare " + quoted(b.name) + " " + shell(Camera), 1, b.message, "Unable to read image data"});
    }
    cases.push_back({"compare " + shell(Camera) + " " + shell(testData("ascent512.bmp")), 1,
                     "the pictures differ in size", "Obrazky"});
    expectCases(cases);
}

TEST_F(CliOptions, ChartsStartWithoutNoiseOrStopBeforeAnyWork) {
    const std::string sweep = "sweep " + shell(Camera) + " --vary quad-max=5,6 --csv " + quoted("rows.csv") + " --plot ";
    // Without a runtime folder Qt would warn and make one of its own.
    const TCliRun plain = run(sweep + quoted("c.png"), "unset XDG_RUNTIME_DIR; unset QT_QPA_PLATFORM; ");
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err.find("QStandardPaths"), std::string::npos) << plain.err;
    EXPECT_TRUE(std::filesystem::exists(path("c.png")));
    // The first run wrote this file; left in place, it would make the checks below fail even when
    // the refused runs write nothing.
    std::filesystem::remove(path("rows.csv"));
    // With both display variables unset, xcb and wayland have no display to connect to, and bogus
    // names no platform at all.
    for (const std::string platform : {"xcb", "wayland", "bogus"}) {
        const TCliRun r =
            run(sweep + quoted("d.svg"), "unset DISPLAY WAYLAND_DISPLAY; export QT_QPA_PLATFORM=" + platform + "; ");
        EXPECT_EQ(r.status, 1) << platform << "\n" << r.err;
        EXPECT_NE(r.err.find("error: --plot: Qt's platform '" + platform + "'"), std::string::npos) << r.err;
        // Refused before the first row: nothing was encoded or written.
        EXPECT_EQ(r.out, "") << platform;
        EXPECT_FALSE(std::filesystem::exists(path("rows.csv"))) << platform;
        EXPECT_FALSE(std::filesystem::exists(path("d.svg"))) << platform;
    }
}

TEST_F(CliOptions, SweepTablesShowLosslessRowsAsSuch) {
    // A picture of one single gray can be coded without any error, which gives the sweep a row
    // with an RMSE of 0.
    writeBitmapGray(path("flat.bmp"), makePicture(64, 64, [](auto, auto) { return 128; }));
    const TCliRun r = run("sweep " + quoted("flat.bmp") + " --vary quad-max=4 --plot " + quoted("c.svg"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("lossless"), std::string::npos) << r.out;
    // The engine's PSNR for equal pictures is 1e99, which printed as a plain decimal number starts
    // with a long run of nines; this makes sure it does not reach the table in that form.
    EXPECT_EQ(r.out.find("99999999"), std::string::npos) << r.out;
    // The lossless row is on the chart, drawn above the finite ones, and the axis says so.
    EXPECT_NE(slurpFile(path("c.svg")).find("lossless drawn at"), std::string::npos);
}
