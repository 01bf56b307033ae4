// End to end: the study options of vortanex-cli (block listing, partition and error
// pictures, trace, sweep) give the engine's own values, and refuse bad input up front.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <nlohmann/json.hpp>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/uCodeListing.h"
#include "analysis/uCodePictures.h"
#include "image/uNumeric.h"
#include "io/uBitmapIO.h"
#include "support/studyCode.h"

using namespace vortanex;
using namespace vortanex::test;
using json = nlohmann::json;

namespace {

// Drives the built command-line tool as a child process and checks what it prints and writes. The
// fixture gives a test its own directory with a small code file and its source picture; run()
// starts a shell command there, captures both output streams through files, and runJson() parses
// the JSON answer. Expected values come from two places: calls into the linked engine on the same
// data, or a second command of the tool that should make the same file. Doubles are compared for
// exact equality, so a sweep row or trace entry must match to the last bit.
std::string quote(const std::string& s) { return "'" + s + "'"; }

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// size or content check rather than an exception here.
std::string slurp(const std::filesystem::path& file) {
    std::ifstream f(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A newline at the end of the text adds no empty last entry, so for the CSV checks the count is
// the header plus the rows: eight blocks give nine lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) out.push_back(line);
    return out;
}

// A status of -1 means that no exit code was obtained, for instance because the process was ended
// by a signal; it matches none of the codes that the tests expect.
struct TRun {
    int status = -1;
    std::string out, err;
};

class CliStudy : public ::testing::Test {
protected:
    void SetUp() override {
        m_Dir = uniqueTestDir();
        std::filesystem::create_directories(m_Dir);
        // The hand-made code as a file, and the picture it is measured against.
        TFractalCompression code;
        makeStudyCode(code);
        code.saveFCI(path("study.fci"));
        writeBitmapGray(path("source.bmp"), studySource());
    }
    // Everything a test writes must lie under m_Dir, as this is the only cleanup.
    void TearDown() override { std::filesystem::remove_all(m_Dir); }

    std::string path(const std::string& name) const { return (m_Dir / name).string(); }

    // The arguments go to the shell as they are, so callers quote their own paths. The two capture
    // files are overwritten on the next call, which is why their contents are copied into the
    // result before returning.
    TRun run(const std::string& arguments) const {
        const std::string command =
            quote(m_Tool) + " " + arguments + " >" + quote(path("stdout")) + " 2>" + quote(path("stderr"));
        TRun r;
        const int raw = std::system(command.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = slurp(path("stdout"));
        r.err = slurp(path("stderr"));
        return r;
    }

    // The --json flag goes before the subcommand. EXPECT is used because ASSERT needs a function
    // returning void; after a failed run the parse still happens, and if it throws on text that
    // isn't JSON, the test fails there, with the tool's error text already reported.
    json runJson(const std::string& arguments) const {
        const TRun r = run("--json " + arguments);
        EXPECT_EQ(r.status, 0) << r.err;
        return json::parse(r.out);
    }

    std::filesystem::path m_Dir;
    std::string m_Tool = VORTANEX_CLI; // the executable run() starts
};

} // namespace

TEST_F(CliStudy, InfoBlocksListsTheCodesOwnValuesAsJsonAndCsv) {
    TFractalCompression code;
    code.loadFCI(path("study.fci"));
    // The expected records come from the same file that the tool reads. Collage errors are added
    // in a second step, since they need the source picture; without it the optional collageMse
    // dereferenced below would be empty.
    std::vector<TBlockRecord> records = listBlocks(code);
    addCollageErrors(code, studySource(), records);

    const json info = runJson("info " + quote(path("study.fci")) + " --blocks --source " + quote(path("source.bmp")) +
                              " --csv " + quote(path("blocks.csv")));
    const json& blocks = info.at("blocks");
    // Eight blocks are four of side 8 and four of side 4. One of the large blocks is split and
    // carries no code of its own, so 3 + 4 = 7 are coded, and they cover 3 * 64 + 4 * 16 = 256
    // pixels, the whole 16 x 16 picture. ASSERT stops here on a wrong count, before the loop
    // indexes the arrays.
    ASSERT_EQ(blocks.size(), 8u);
    EXPECT_EQ(info.at("codedBlocks"), 7);
    EXPECT_EQ(info.at("levels"), json::parse(R"([{"side":8,"blocks":4,"coded":3},{"side":4,"blocks":4,"coded":4}])"));
    // File size in bytes times 8, over the 256 pixels of the picture: a file of 96 bytes would
    // give 3.0.
    EXPECT_EQ(info.at("bitsPerPixel"), 8.0 * static_cast<double>(info.at("fileSize")) / 256.0);

    const std::vector<std::string> csv = lines(slurp(path("blocks.csv")));
    ASSERT_EQ(csv.size(), 9u);
    EXPECT_EQ(csv[0], "x,y,size,leaf,domain_x,domain_y,isometry,scale_code,offset_code,collage_mse");
    for (std::size_t k = 0; k < records.size(); ++k) {
        SCOPED_TRACE("block " + std::to_string(k));
        const TBlockRecord& r = records[k];
        const json& b = blocks[k];
        EXPECT_EQ(b.size(), 10u); // exactly the listed keys
        EXPECT_EQ(b.at("x"), r.x);
        EXPECT_EQ(b.at("y"), r.y);
        EXPECT_EQ(b.at("size"), r.size);
        EXPECT_EQ(b.at("leaf"), r.leaf);
        // Only leaves carry a domain, codes and a collage error. The keys are still present for a
        // split block, with null values, so that the key count of ten holds for both kinds.
        if (r.leaf) {
            EXPECT_EQ(b.at("domain_x"), r.domainX);
            EXPECT_EQ(b.at("domain_y"), r.domainY);
            EXPECT_EQ(b.at("isometry"), r.isometry);
            EXPECT_EQ(b.at("scale_code"), r.scaleCode);
            EXPECT_EQ(b.at("offset_code"), r.offsetCode);
            EXPECT_EQ(b.at("collage_mse").get<double>(), *r.collageMse);
            // CSV rows are one further on than the records because of the header. The real number
            // must be written just as shortestReal writes it, so a change of number format in the
            // tool breaks this line even when the value is right.
            EXPECT_EQ(csv[k + 1], std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.size) +
                                      ",true," + std::to_string(r.domainX) + "," + std::to_string(r.domainY) + "," +
                                      std::to_string(r.isometry) + "," + std::to_string(r.scaleCode) + "," +
                                      std::to_string(r.offsetCode) + "," + shortestReal(*r.collageMse));
        } else {
            for (const char* key : {"domain_x", "domain_y", "isometry", "scale_code", "offset_code", "collage_mse"})
                EXPECT_TRUE(b.at(key).is_null()) << key;
            // The hand-made code has a single split block, at (0, 8) with side 8. The six commas
            // after "false" stand for the six empty fields, which keeps the row at ten columns.
            EXPECT_EQ(csv[k + 1], "0,8,8,false,,,,,,");
        }
    }
    // The literal fields of the hand-made code, as written.
    EXPECT_EQ(blocks[1].at("isometry"), 2);
    EXPECT_EQ(blocks[1].at("scale_code"), 24);
    EXPECT_EQ(blocks[7].at("offset_code"), 53);

    // Without --source every collage error is null; the table names every block.
    const json plain = runJson("info " + quote(path("study.fci")) + " --blocks");
    for (const json& b : plain.at("blocks")) EXPECT_TRUE(b.at("collage_mse").is_null());
    // Without --json the same command prints a text table, so this goes through run() and looks
    // for a column name.
    const TRun table = run("info " + quote(path("study.fci")) + " --blocks");
    EXPECT_EQ(table.status, 0);
    EXPECT_NE(table.out.find("collage_mse"), std::string::npos);
}

TEST_F(CliStudy, TraceLastPassEqualsCompareAndPartitionPngHasTheOutlines) {
    const std::string photo = testData("camera256.bmp");
    // ASSERT, since everything up to the partition part reads the encoded file.
    ASSERT_EQ(run("encode " + quote(photo) + " " + quote(path("camera.fci"))).status, 0);
    const json decoded = runJson("decode " + quote(path("camera.fci")) + " " + quote(path("camera.bmp")) +
                                 " --trace --source " + quote(photo) + " --csv " + quote(path("trace.csv")));
    // compare is given the code file itself, not the decoded bitmap, so its figures are reached
    // independently of the traced decode. They must equal those of the last pass.
    const json compare = runJson("compare " + quote(photo) + " " + quote(path("camera.fci")));
    const json& trace = decoded.at("trace");
    // Nine passes are numbered from 1, so the last entry has pass 9, and the CSV has ten lines
    // with its header.
    ASSERT_EQ(trace.size(), 9u);
    EXPECT_EQ(trace.back().at("pass"), 9);
    EXPECT_EQ(trace.back().at("psnr").get<double>(), compare.at("psnr").get<double>());
    EXPECT_EQ(trace.back().at("ssim").get<double>(), compare.at("ssim").get<double>());
    // Decoding converges: the picture changes more in the first pass than in the last.
    EXPECT_GT(trace.front().at("change_mse").get<double>(), trace.back().at("change_mse").get<double>());
    const std::vector<std::string> csv = lines(slurp(path("trace.csv")));
    ASSERT_EQ(csv.size(), 10u);
    EXPECT_EQ(csv[0], "pass,change_mse,psnr,ssim");
    // Finding the text at position 0 with rfind is a "starts with" test; the comma keeps a longer
    // number such as 90 from matching.
    EXPECT_EQ(csv[9].rfind("9,", 0), 0u);

    // The partition picture of the hand-made code, read back from the PNG.
    const json partition = runJson("decode " + quote(path("study.fci")) + " " + quote(path("study.bmp")) +
                                   " --partition " + quote(path("partition.png")) + " --error-map " +
                                   quote(path("error.png")) + " --source " + quote(path("source.bmp")));
    EXPECT_EQ(partition.at("partition"), path("partition.png"));
    EXPECT_EQ(partition.at("errorMap").at("min"), 0);
    EXPECT_GT(partition.at("errorMap").at("max").get<int>(), 0);
    TFractalCompression code;
    makeStudyCode(code);
    const TPixels mask = partitionMask(code, 1.0, 16, 16);
    const TPixels picture = readBitmapGray(path("study.bmp"));
    const QImage png(QString::fromStdString(path("partition.png")));
    // A picture that failed to load has size 0 x 0, so this also catches a missing or unreadable
    // PNG before pixels are read.
    ASSERT_EQ(png.size(), QSize(16, 16));
    // An outline pixel must have PartitionColor, any other the gray of the decoded bitmap. The
    // mask 0xFFFFFF drops the alpha byte, so only red, green and blue count: gray 77 becomes
    // 0x4D4D4D on both sides. Both arrays are indexed column first, like QImage::pixel.
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y)
            EXPECT_EQ(png.pixel(x, y) & 0xFFFFFF,
                      (mask[x][y] ? PartitionColor : qRgb(picture[x][y], picture[x][y], picture[x][y])) & 0xFFFFFF)
                << x << ", " << y;
    EXPECT_EQ(QImage(QString::fromStdString(path("error.png"))).size(), QSize(16, 16));
}

TEST_F(CliStudy, SweepRowsAreThoseOfEncodeAndCompare) {
    const std::string photo = testData("camera256.bmp");
    // Two values of rmse and one JPEG quality make three rows, the varied values first in the
    // order given and the JPEG row after them. The expected table below relies on that order.
    const json sweep = runJson("sweep " + quote(photo) + " --vary rmse=8,40 --block-rmse 100 --jpeg 50 --csv " +
                               quote(path("rows.csv")) + " --plot " + quote(path("rd.svg")));
    const json& rows = sweep.at("rows");
    ASSERT_EQ(rows.size(), 3u);

    struct Expected {
        const char* codec;
        const char* setting;
        std::string make; // the command that makes the same file
        std::string file;
    };
    // The fixed option --block-rmse 100 has to be repeated in both encode commands; otherwise they
    // would not make the files that the sweep measured.
    const Expected expected[] = {
        {"quadtree", "rmse=8", "encode " + quote(photo) + " " + quote(path("a.fci")) + " --rmse 8 --block-rmse 100",
         path("a.fci")},
        {"quadtree", "rmse=40", "encode " + quote(photo) + " " + quote(path("b.fci")) + " --rmse 40 --block-rmse 100",
         path("b.fci")},
        {"jpeg", "quality=50", "jpeg " + quote(photo) + " " + quote(path("c.jpg")) + " --quality 50", path("c.jpg")},
    };
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(expected[k].setting);
        const json& row = rows[k];
        EXPECT_EQ(row.size(), 9u);
        EXPECT_EQ(row.at("codec"), expected[k].codec);
        EXPECT_EQ(row.at("setting"), expected[k].setting);
        ASSERT_EQ(run(expected[k].make).status, 0);
        // In compare's answer size2 is the size of the second file, the one just made, and so the
        // counterpart of the row's bytes.
        const json compare = runJson("compare " + quote(photo) + " " + quote(expected[k].file));
        EXPECT_EQ(row.at("bytes"), compare.at("size2"));
        EXPECT_EQ(row.at("ratio").get<double>(), compare.at("ratio").get<double>());
        EXPECT_EQ(row.at("psnr").get<double>(), compare.at("psnr").get<double>());
        EXPECT_EQ(row.at("ssim").get<double>(), compare.at("ssim").get<double>());
        // The photo has 256 x 256 = 65536 pixels, so a file of 8192 bytes is 1 bit per pixel.
        EXPECT_EQ(row.at("bpp").get<double>(), 8.0 * row.at("bytes").get<double>() / 65536.0);
        // Times differ from run to run, so they are only required to be whole numbers that are not
        // negative.
        for (const char* key : {"encode_ms", "decode_ms"}) EXPECT_GE(row.at(key).get<int>(), 0);
    }
    const std::vector<std::string> csv = lines(slurp(path("rows.csv")));
    ASSERT_EQ(csv.size(), 4u);
    EXPECT_EQ(csv[0], "codec,setting,bytes,bpp,ratio,psnr,ssim,encode_ms,decode_ms");
    EXPECT_EQ(csv[3].rfind("jpeg,quality=50," + std::to_string(rows[2].at("bytes").get<int>()) + ",", 0), 0u);
    const std::string svg = slurp(path("rd.svg"));
    // The chart is checked as text: it must be SVG and contain the codec name literally.
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("quadtree"), std::string::npos);
}

TEST_F(CliStudy, BadInputIsRefusedBeforeAnyWorkAndLeavesNoFile) {
    // Unlike in the other tests, most of these strings are already quoted, so they are joined into
    // the commands as they are.
    const std::string photo = quote(testData("camera256.bmp"));
    const std::string fci = quote(path("study.fci"));
    // This is not the picture that the hand-made code belongs to; given as --source for study.fci,
    // it must be refused.
    const std::string other = quote(testData("ascent512.bmp"));
    const std::string out = quote(path("out.png"));
    const std::string missingDir = quote(path("no/such/dir/out.png"));
    // The cases cover unknown, empty and out-of-range values, options that don't go with the
    // method or lack a companion option, a wrong plot extension, unwritable paths and sources that
    // are missing or don't fit. In "quad-max=6,8" the first value is usable, so the whole list
    // must be checked before the first encoding.
    const std::string cases[] = {
        "sweep " + photo + " --vary colour=1,2 --csv " + out,
        "sweep " + photo + " --vary rmse= --csv " + out,
        "sweep " + photo + " --vary quad-max=99999 --csv " + out,
        "sweep " + photo + " --vary quad-max=6,8 --csv " + out, // no 512-pixel domain fits
        "sweep " + photo + " --vary lattice=1,20 --csv " + out,
        "sweep " + photo + " --method all-simple --vary rmse=8 --csv " + out,
        "sweep " + photo + " --vary rmse=8 --jpeg 0 --csv " + out,
        "sweep " + photo + " --vary rmse=8 --plot " + quote(path("out.pdf")),
        "sweep " + photo + " --vary rmse=8 --csv " + missingDir,
        "sweep " + quote(path("missing.bmp")) + " --vary rmse=8 --csv " + out,
        "decode " + fci + " " + quote(path("out.bmp")) + " --error-map " + out + " --source " + other,
        "decode " + fci + " " + quote(path("out.bmp")) + " --trace --source " + other,
        "decode " + fci + " " + quote(path("out.bmp")) + " --partition " + missingDir,
        "decode " + fci + " " + quote(path("out.bmp")) + " --error-map " + out,
        "info " + fci + " --blocks --source " + other + " --csv " + quote(path("out.csv")),
        "info " + fci + " --blocks --csv " + missingDir,
        "info " + fci + " --csv " + quote(path("out.csv")),
    };
    for (const std::string& arguments : cases) {
        SCOPED_TRACE(arguments);
        const TRun r = run(arguments);
        EXPECT_TRUE(r.status == 1 || r.status == 2) << r.status;
        EXPECT_FALSE(r.err.empty());
        // Only the two files from SetUp and the two captures of run() may exist. The check is made
        // after each command so that the trace names the one responsible; a leftover stays in the
        // directory, so later cases report it again and the first failure is the one to read.
        for (const auto& entry : std::filesystem::directory_iterator(m_Dir)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "study.fci" || name == "source.bmp" || name == "stdout" || name == "stderr")
                << "left behind: " << name;
        }
    }
}

// The chart module is loaded only for --plot: a tool without it refuses a plot before
// encoding anything, naming the module, and runs everything else.
TEST_F(CliStudy, WithoutItsChartModuleOnlyPlotsAreRefused) {
    const std::filesystem::path alone = m_Dir / "alone";
    std::filesystem::create_directories(alone);
    std::filesystem::copy_file(VORTANEX_CLI, alone / "vortanex-cli");
    // Both run() and runJson() now start the copy, which has no chart module beside it. Other
    // tests are not affected, since each gets a new fixture object.
    m_Tool = (alone / "vortanex-cli").string();
    const std::string photo = quote(testData("camera256.bmp"));
    const TRun plot = run("sweep " + photo + " --vary rmse=8 --plot " + quote(path("rd.svg")));
    EXPECT_EQ(plot.status, 1);
    EXPECT_NE(plot.err.find("vortanex_charts.so"), std::string::npos) << plot.err;
    EXPECT_FALSE(std::filesystem::exists(path("rd.svg")));
    // The same sweep with a CSV in place of the plot has to succeed, which shows that the refusal
    // came from the plot alone.
    const TRun csv = run("sweep " + photo + " --vary rmse=8 --csv " + quote(path("rows.csv")));
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_TRUE(std::filesystem::exists(path("rows.csv")));
}

// Random Simple draws from one sequence for the whole run: a sweep's rows take it in row
// order, so every run gives the same rows and the first is what a fresh encode makes.
TEST_F(CliStudy, RandomSimpleSweepsGiveTheSameRowsOnEveryRun) {
    const std::string photo = testData("camera256.bmp");
    const std::string sweep = "sweep " + quote(photo) + " --method random-simple --vary attempts=8,16,32,64";
    const json first = runJson(sweep);
    const json second = runJson(sweep);
    ASSERT_EQ(first.at("rows").size(), 4u);
    // The timing fields are left out of the comparison, as they can differ between equal runs.
    for (std::size_t k = 0; k < 4; ++k)
        for (const char* key : {"bytes", "psnr", "ssim"}) EXPECT_EQ(first["rows"][k][key], second["rows"][k][key]) << k;
    // Only row 0 can be checked against a separate encode: it starts the random sequence as a new
    // process does, while the later rows continue from draws already taken.
    ASSERT_EQ(run("encode " + quote(photo) + " " + quote(path("a.fci")) + " --method random-simple --attempts 8").status,
              0);
    const json compare = runJson("compare " + quote(photo) + " " + quote(path("a.fci")));
    EXPECT_EQ(first["rows"][0].at("bytes"), compare.at("size2"));
    EXPECT_EQ(first["rows"][0].at("psnr").get<double>(), compare.at("psnr").get<double>());
}

// Quadtree RD in a sweep aims at the option being varied: a size target or a fixed lambda,
// each row the file that encode makes with that option alone.
TEST_F(CliStudy, SweepOfQuadtreeRDAimsAtTheVariedOption) {
    const std::string photo = testData("camera256.bmp");
    struct Case {
        std::string vary, option;
    };
    // The same setting in its two spellings: as sweep's --vary takes it and as encode's own
    // option. One value means one row.
    const Case cases[] = {{"target-bytes=6000", "--target-bytes 6000"}, {"lambda=200", "--lambda 200"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vary);
        const json sweep = runJson("sweep " + quote(photo) + " --method quadtree-rd --quad-max 6 --vary " + c.vary);
        ASSERT_EQ(sweep.at("rows").size(), 1u);
        const json& row = sweep.at("rows")[0];
        EXPECT_EQ(row.at("codec"), "quadtree-rd");
        ASSERT_EQ(run("encode " + quote(photo) + " " + quote(path("rd.fci")) +
                      " --method quadtree-rd --quad-max 6 " + c.option)
                      .status,
                  0);
        const json compare = runJson("compare " + quote(photo) + " " + quote(path("rd.fci")));
        EXPECT_EQ(row.at("bytes"), compare.at("size2"));
        EXPECT_EQ(row.at("psnr").get<double>(), compare.at("psnr").get<double>());
        // Only the size target promises a limit. The row must not exceed 6000 bytes, while a fixed
        // lambda leaves the size open.
        if (c.vary.rfind("target-bytes", 0) == 0) {
            EXPECT_LE(row.at("bytes").get<int>(), 6000);
        }
    }
}

// encode and sweep take a method's options from one table: a value encode refuses is
// refused by sweep too, given fixed or varied, and a value at the end of encode's range
// is accepted by both (sweep's levels once took 0..255 where encode took 0..14).
TEST_F(CliStudy, EncodeAndSweepAgreeOnEveryOptionsRange) {
    const std::string photo = quote(testData("camera256.bmp"));
    struct Case {
        const char* method;
        const char* option;
        const char* refused;
        const char* accepted;
    };
    // The two values need not be neighbours. For attempts, 0 and 1 lie on either side of the lower
    // end, but quad-max 15 is paired with 7, because 8 already asks for a 512-pixel domain, which
    // this picture cannot hold.
    const Case cases[] = {
        {"quadtree", "quad-min", "15", "0"},
        {"quadtree", "quad-max", "15", "7"},
        {"quadtree-rd", "quad-max", "-1", "2"},
        {"random-simple", "range-size", "256", "128"},
        {"random-simple", "range-size", "0", "1"},
        {"random-simple", "attempts", "0", "1"},
        {"all-simple", "lattice", "65536", "65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " --" + c.option);
        const std::string method = std::string(" --method ") + c.method;
        const std::string option = std::string(" --") + c.option + " ";
        // One attempt, large blocks or a lambda keep the accepted encodings quick.
        const std::string name = c.method;
        // The attempts case gets no extra option, as it sets --attempts itself and would otherwise
        // give it twice.
        const std::string quick = name == "random-simple" && std::string(c.option) != "attempts" ? " --attempts 1"
                                  : name == "all-simple"                                     ? " --range-size 32"
                                  : name == "quadtree-rd"                                    ? " --lambda 100"
                                                                                              : "";
        const TRun encoded =
            run("encode " + photo + " " + quote(path("e.fci")) + method + quick + option + c.refused);
        // A value out of range ends with status 2, and the message must name the option, so that a
        // refusal for some other reason does not pass.
        EXPECT_EQ(encoded.status, 2) << encoded.err;
        EXPECT_NE(encoded.err.find(c.option), std::string::npos) << encoded.err;
        // Here the bad value is a fixed option and lattice=1 is varied just to make the sweep
        // complete. In the last case lattice is both fixed and varied, and the fixed value must
        // still be checked.
        const TRun fixed = run("sweep " + photo + method + option + c.refused + " --vary lattice=1");
        EXPECT_EQ(fixed.status, 2) << fixed.err;
        EXPECT_NE(fixed.err.find(c.option), std::string::npos) << fixed.err;
        const TRun varied = run("sweep " + photo + method + quick + " --vary " + c.option + "=" + c.refused);
        EXPECT_EQ(varied.status, 2) << varied.err;
        EXPECT_NE(varied.err.find(c.option), std::string::npos) << varied.err;

        // The accepted value goes through real encodings in both commands, with the same quick
        // options as the refused one, so the value of the option is the only difference.
        EXPECT_EQ(run("encode " + photo + " " + quote(path("e.fci")) + method + quick + option + c.accepted).status,
                  0);
        EXPECT_EQ(run("sweep " + photo + method + quick + " --vary " + c.option + "=" + c.accepted).status, 0);
    }
}
