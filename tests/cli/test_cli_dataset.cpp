// End to end: the comparison codecs and dataset studies on the command line. codec writes
// the engine's bytes, compare and sweep read and measure every codec's files, and a study
// killed mid-run resumes to the rows of an uninterrupted one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "analysis/uStudy.h"
#include "codecs/uCodec.h"
#include "io/uBitmapIO.h"
#include "metrics/uMetrics.h"
#include "support/cliRun.h"
#include "support/testPictures.h"

using namespace vortanex;
using namespace vortanex::test;
using json = nlohmann::json;

// Runs the command-line tool as a child process and holds its exit status, messages, JSON and
// files against values computed inside the test through findCodec and the metric functions.
// Ordinary runs go through run(), which hands back status, out and err once the tool has ended;
// the kill test spawns the tool itself because it needs the process id while the study is still
// working. studyArguments and joined give the uninterrupted, killed and resumed studies the same
// pictures and settings, so their rows can be compared once rowsWithoutTimes has removed what
// varies between runs.
extern char** environ;

namespace {

class CliDataset : public CliTest {};

// This picture lies outside the test's folder, so commands name it through shellQuote, while names
// inside the folder go through quoted.
const std::string Camera = testData("camera256.bmp");

// Converting each char to an unsigned byte keeps values above 127 intact, so the result compares
// directly with what a codec's encode returns.
std::vector<std::uint8_t> bytesOf(const std::string& file) {
    const std::string text = slurpFile(file);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The dimensions come from a alone, so b must have the same size for the mean to be right.
double psnrOf(const TPixels& a, const TPixels& b) {
    return computePsnr(computeRmse(pixelPass(a, b).sumSquares, static_cast<std::int64_t>(a.outer()),
                                   static_cast<std::int64_t>(a.inner())));
}

// rows.csv without the two time columns, which depend on the machine.
std::vector<std::string> rowsWithoutTimes(const std::string& file) {
    std::vector<std::string> rows;
    std::istringstream lines(slurpFile(file));
    for (std::string line; std::getline(lines, line);) {
        // Each pass cuts from the last comma on, so "a,b,1.5,2.5" becomes "a,b". The header line
        // is cut the same way and stays in the result, so a file with 24 rows gives 25 entries.
        for (int cut = 0; cut < 2; ++cut) line = line.substr(0, line.rfind(','));
        rows.push_back(line);
    }
    return rows;
}

TEST_F(CliDataset, CodecWritesTheEngineBytesAndCompareReadsThemBack) {
    const TPixels camera = readBitmapGray(Camera);
    // jp2 is tried under two extensions, one in upper case, because encode and decode take the
    // file name as well as the setting.
    const struct {
        const char* codec;
        const char* setting;
        const char* file;
    } cases[] = {{"jpeg-opt", "80", "c.jpg"},
                 {"jp2", "16", "c.jp2"},
                 {"jp2", "16", "c.J2K"},
                 {"webp", "60", "c.webp"},
                 {"jxl", "85", "c.jxl"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + c.file);
        const TCliRun r = run(std::string("--json codec ") + shellQuote(Camera) + " " + quoted(c.file) + " --codec " +
                              c.codec + " --quality " + c.setting);
        ASSERT_EQ(r.status, 0) << r.err;
        const TCodec& codec = *findCodec(c.codec);
        // The command and this call must use the same setting and name, and the encoder must be
        // deterministic, or the byte comparison below fails.
        const std::vector<std::uint8_t> expected = codec.encode(camera, std::stod(c.setting), c.file);
        EXPECT_EQ(bytesOf(path(c.file)), expected);
        EXPECT_EQ(json::parse(r.out).at("size").get<std::size_t>(), expected.size());
        const TCliRun compared = run("--json compare " + shellQuote(Camera) + " " + quoted(c.file));
        ASSERT_EQ(compared.status, 0) << compared.err;
        // The tolerance is only a few units in the last place, so the JSON must print psnr with
        // nearly every digit of the double.
        EXPECT_DOUBLE_EQ(json::parse(compared.out).at("psnr").get<double>(),
                         psnrOf(camera, codec.decode(expected, c.file)));
    }
    // Aimed at a size: JPEG 2000 at about 4096 bytes.
    const TCliRun sized =
        run("--json codec " + shellQuote(Camera) + " " + quoted("s.jp2") + " --codec jp2 --target-bytes 4096");
    ASSERT_EQ(sized.status, 0) << sized.err;
    // Aiming at a size is approximate: anything from 3696 to 4496 bytes passes.
    EXPECT_NEAR(static_cast<double>(json::parse(sized.out).at("size").get<std::int64_t>()), 4096.0, 400.0);
}

TEST_F(CliDataset, CodecRefusesSettingsAndNamesBeforeWritingAnything) {
    const struct {
        std::string arguments;
        const char* says;
    } cases[] = {
        {"--codec jpeg --quality 0 " + quoted("x.jpg"), "1 .. 100"},
        {"--codec jp2 --quality 0.5 " + quoted("x.jp2"), "at least 1"},
        {"--codec jxl --quality 2 " + quoted("x.jxl"), "lowest jxl quality is 4.05"},
        {"--codec webp --quality 50 " + quoted("x.png"), "must end in .webp"},
        {"--codec jxl --target-bytes 900 " + quoted("x.jxl"), "cannot aim at a size"},
        {"--codec webp --quality 50 --target-bytes 900 " + quoted("x.webp"), "not both"},
        {"--codec png --quality 50 " + quoted("x.png"), "png not in"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const TCliRun r = run("codec " + shellQuote(Camera) + " " + c.arguments);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // The harness captures messages in "stderr", the one name allowed here. The folder is
        // shared by the cases, so a file left by one case makes the later ones fail too.
        for (const auto& entry : std::filesystem::directory_iterator(m_Dir))
            EXPECT_EQ(entry.path().filename(), "stderr") << "a file was written";
    }
}

TEST_F(CliDataset, SweepMeasuresTheCodecsBesideTheMethod) {
    const TCliRun r = run("--json sweep " + shellQuote(Camera) +
                          " --vary rmse=16 --jpeg 50 --codec jp2=12,24 --codec webp=50 --codec jxl=70");
    ASSERT_EQ(r.status, 0) << r.err;
    const json rows = json::parse(r.out).at("rows");
    // One row for the method, one for jpeg, two for jp2 and one each for webp and jxl. This must
    // stop the test on a mismatch, since the loop uses the row number as an index into expected.
    ASSERT_EQ(rows.size(), 6u);
    const TPixels camera = readBitmapGray(Camera);
    const char* expected[][2] = {{"quadtree", "rmse=16"}, {"jpeg", "quality=50"}, {"jp2", "ratio=12"},
                                 {"jp2", "ratio=24"},     {"webp", "quality=50"}, {"jxl", "quality=70"}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].at("codec"), expected[i][0]);
        EXPECT_EQ(rows[i].at("setting"), expected[i][1]);
        // Row 0 is the method's own, which is not looked up as a codec; only its name and setting
        // are checked.
        if (i == 0) continue;
        const TCodec& codec = *findCodec(expected[i][0]);
        // Takes the number after the equals sign: "ratio=12" gives 12.
        const double setting = std::stod(std::string(expected[i][1]).substr(std::string(expected[i][1]).find('=') + 1));
        // A sweep row has no output name to pass on, so a name without an extension stands in for
        // both encode and decode.
        const std::vector<std::uint8_t> file = codec.encode(camera, setting, "f");
        EXPECT_EQ(rows[i].at("bytes").get<std::size_t>(), file.size());
        EXPECT_DOUBLE_EQ(rows[i].at("psnr").get<double>(), psnrOf(camera, codec.decode(file, "f")));
    }
}

// The study's arguments, with its output folder.
std::vector<std::string> studyArguments(const std::string& tool, const std::string& out, const char* threads) {
    return {tool,
            "study",
            testData("ascent256.bmp"),
            testData("camera256.bmp"),
            "--vary",
            "rmse=4,16,64,256",
            "--codec",
            "jpeg=20,40,60,80",
            "--codec",
            "jxl=30,50,70,90",
            "--threads",
            threads,
            "--out",
            out};
}

// Skips the tool's own path at index 0, which run() supplies. Every argument gets a leading space,
// so the text can directly follow "--json".
std::string joined(const std::vector<std::string>& arguments) {
    std::string text;
    for (std::size_t i = 1; i < arguments.size(); ++i) text.append(" ").append(shellQuote(arguments[i]));
    return text;
}

TEST_F(CliDataset, AKilledStudyResumesToTheRowsOfAnUninterruptedOne) {
    const TCliRun whole = run(joined(studyArguments(m_Tool, path("whole"), "0")));
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::vector<std::string> all = rowsWithoutTimes(path("whole/rows.csv"));
    // The header plus the study's 24 rows.
    ASSERT_EQ(all.size(), 1u + 24u);

    // One row at a time, killed (no chance to tidy up) as soon as rows.csv holds a row: the
    // file is first written when the first row ends, and then not again for a quarter of a
    // second, so a killer that a loaded machine keeps waiting still finds rows to come.
    std::vector<std::string> arguments = studyArguments(m_Tool, path("killed"), "1");
    std::vector<char*> argv;
    // argv points into the strings of arguments, so that vector must stay alive and unchanged
    // until the spawn has returned. The list must end with a null pointer.
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    // Started directly rather than through a shell, so child is the tool's own process id and
    // SIGKILL hits the study itself. Passing environ gives it the test's environment.
    ASSERT_EQ(posix_spawn(&child, m_Tool.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    const std::string rows = path("killed/rows.csv");
    // Two entries mean the header and a first row. The wait is bounded at 6000 sleeps of 5 ms,
    // about 30 seconds; after that the kill is sent anyway and the checks below decide.
    for (int i = 0; i < 6000 && rowsWithoutTimes(rows).size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting for the child's end before reading rows.csv makes sure that nothing is still writing
    // to it.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the study ended before it was killed";
    // Whole rows only, fewer than the study's.
    const std::string text = slurpFile(rows);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // Without the header, this is the number of finished rows that the resumed run has to take
    // over.
    const std::size_t kept = rowsWithoutTimes(rows).size() - 1;
    EXPECT_GE(kept, 1u);
    EXPECT_LT(kept, 24u);

    // Same folder and same study, but "0" threads where the killed run had "1": the thread count
    // must not make it count as another study.
    const TCliRun resumed = run("--json" + joined(studyArguments(m_Tool, path("killed"), "0")));
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    const json result = json::parse(resumed.out);
    EXPECT_EQ(result.at("resumed").get<std::size_t>(), kept);
    // Kept and new rows must add up to 24: with 3 kept, 21 are computed.
    EXPECT_EQ(result.at("computed").get<std::size_t>(), 24u - kept);
    // The comparison includes the order, so resumed rows must end up where an uninterrupted run
    // puts them.
    EXPECT_EQ(rowsWithoutTimes(rows), all);
    EXPECT_EQ(slurpFile(path("killed/summary.csv")), slurpFile(path("whole/summary.csv")));
    // No temporary file of the killed run is left.
    for (const auto& entry : std::filesystem::directory_iterator(path("killed"))) {
        const std::string name = entry.path().filename().string();
        // The lock file may remain; any other name starting with a dot counts as a leftover.
        EXPECT_TRUE(name == ".vortanex-study.lock" || name[0] != '.') << name;
    }
}

TEST_F(CliDataset, StudyListsSkippedPicturesWritesItsFilesAndRefusesAnotherStudysFolder) {
    std::filesystem::create_directories(path("pictures"));
    std::filesystem::copy_file(Camera, path("pictures/camera.bmp"));
    // Starts like a bitmap but has no usable header, so reading it fails. The study must report it
    // and still end with status 0.
    std::ofstream(path("pictures/broken.bmp")) << "BM but nothing else";
    // The text must end in the two characters "80", because the run against the used folder below
    // swaps them for another quality.
    const std::string common = " " + quoted("pictures") + " --codec jpeg=20,40,60,80 --codec webp=20,40,60,80";
    const TCliRun r = run("--json study" + common + " --bd pchip --png --out " + quoted("out"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("skipped: " + path("pictures/broken.bmp") + ": "), std::string::npos) << r.err;
    const json result = json::parse(r.out);
    EXPECT_EQ(result.at("fit"), "pchip");
    ASSERT_EQ(result.at("summary").size(), 2u); // webp on camera.bmp, and the mean
    EXPECT_EQ(result.at("summary")[1].at("picture"), "mean");
    EXPECT_EQ(result.at("skipped").size(), 1u);
    for (const char* file :
         {"rows.csv", "summary.csv", "study.json", "rd-camera.svg", "rd-camera.png", "rd-mean.svg", "rd-mean.png"})
        EXPECT_TRUE(std::filesystem::exists(path("out/") + file)) << file;
    std::istringstream summary(slurpFile(path("out/summary.csv")));
    std::string header, first;
    std::getline(summary, header);
    std::getline(summary, first);
    EXPECT_EQ(header, "picture,codec,reference,bd_rate_percent,bd_psnr_db");
    std::vector<std::string> fields;
    std::istringstream cells(first);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    ASSERT_EQ(fields.size(), 5u) << first;
    EXPECT_EQ(fields[0], "camera.bmp");
    EXPECT_EQ(fields[1], "webp");
    EXPECT_EQ(fields[2], "jpeg");
    // Exact equality needs both the CSV and the JSON to print enough digits to give back the same
    // double.
    EXPECT_EQ(std::stod(fields[3]), result.at("summary")[0].at("bd_rate_percent").get<double>());
    EXPECT_EQ(std::stod(fields[4]), result.at("summary")[0].at("bd_psnr_db").get<double>());

    // Replacing the final "80" by "90" turns the webp list into 20,40,60,90. That one changed
    // setting is enough to make it a different study, which must not reuse the folder.
    const TCliRun other = run("study" + common.substr(0, common.size() - 2) + "90 --out " + quoted("out"));
    EXPECT_EQ(other.status, 2) << other.err;
    EXPECT_NE(other.err.find("holds the rows of another study: its codecs are jpeg=20,40,60,80 webp=20,40,60,80"),
              std::string::npos)
        << other.err;
    // These options are refused because common has no --vary. The separate output folder keeps the
    // refusal for another study's rows out of the way.
    for (const char* unused : {" --method quadtree-rd", " --rmse 8"}) {
        const TCliRun r = run("study" + common + unused + " --out " + quoted("out3"));
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("applies to the method's curve, which needs --vary"), std::string::npos) << r.err;
    }
    // jp2 is a codec the tool knows, but this study draws no curve for it, so it cannot serve as
    // the reference.
    const TCliRun noReference = run("study" + common + " --reference jp2 --out " + quoted("out2"));
    EXPECT_EQ(noReference.status, 2) << noReference.err;
    EXPECT_NE(noReference.err.find("the reference 'jp2' is none of the study's curves (jpeg, webp)"), std::string::npos)
        << noReference.err;
}

} // namespace
