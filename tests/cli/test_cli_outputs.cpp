// End to end: how vortanex-cli treats the files it reads and writes. No output may
// replace an input or another output, several outputs are written all or none, a
// summary never mixes with an output that is standard output, only regular files are
// read, and an ended process leaves no temporary file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "io/uBitmapIO.h"
#include "support/cliRun.h"
#include "support/studyCode.h"

extern char** environ;

using namespace vortanex;
using namespace vortanex::test;

namespace {

struct TRefusal {
    const char* arguments;
    int status;
    std::vector<const char*> said; // each in the message
};

class CliOutputs : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        TFractalCompression code;
        makeStudyCode(code);
        code.saveFCI(path("study.fci"));
        writeBitmapGray(path("source.bmp"), studySource());
        std::filesystem::create_symlink(path("study.fci"), path("soft.fci"));
        std::filesystem::create_hard_link(path("study.fci"), path("hard.fci"));
        std::filesystem::create_symlink(path("source.bmp"), path("soft.bmp"));
        std::ofstream(path("keep.bmp")) << "previous picture";
        std::ofstream(path("keep.csv")) << "previous rows";
        std::filesystem::create_directory(path("folder"));
        ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    }

    // Every name of the folder with its bytes (a pipe as empty): what a refusal must keep.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(m_Dir)) {
            const std::string name = e.path().filename().string();
            if (name == "stdout" || name == "stderr") continue;
            files[name] = e.is_regular_file() ? slurpFile(e.path()) : std::string("<special>");
        }
        return files;
    }

    // `{name}` in a case stands for path(name).
    std::string expand(std::string text) const {
        for (std::size_t at; (at = text.find('{')) != std::string::npos;) {
            const std::size_t end = text.find('}', at);
            text.replace(at, end - at + 1, quoted(text.substr(at + 1, end - at - 1)));
        }
        return text;
    }

    // A run that cannot hang the test: killed after a generous time (a hang on a pipe).
    TCliRun runBounded(const std::string& arguments, const std::string& prefix = "") const {
        return run(arguments, "ulimit -t 60; " + prefix);
    }

    // Each case ends with its status and says each of its words, and every file in the
    // folder stays as it was.
    template <std::size_t N>
    void expectRefused(const TRefusal (&cases)[N], bool bounded = false) const {
        const auto before = snapshot();
        for (const TRefusal& k : cases) {
            const std::string arguments = expand(k.arguments);
            const TCliRun r = bounded ? runBounded(arguments) : run(arguments);
            EXPECT_EQ(r.status, k.status) << arguments << '\n' << r.err;
            for (const char* part : k.said)
                EXPECT_NE(r.err.find(part), std::string::npos) << arguments << '\n' << r.err;
            EXPECT_EQ(snapshot(), before) << arguments;
        }
    }
};

// Outputs that would replace an input or another output, through any name, and names
// that are empty or do not fit the format written: refused before any work (exit 2),
// every file kept as it was.
TEST_F(CliOutputs, OutputsThatWouldReplaceAFileAreRefusedBeforeAnyWork) {
    const TRefusal cases[] = {
        {"decode {study.fci} {o.bmp} --partition {study.fci}", 2, {"(--partition)", "(IN)", "would destroy"}},
        {"decode {study.fci} {o.bmp} --error-map {source.bmp} --source {source.bmp}",
         2,
         {"(--error-map)", "(--source)"}},
        {"decode {study.fci} {source.bmp} --source {source.bmp}", 2, {"(OUT)", "(--source)"}},
        {"decode {study.fci} {o.bmp} --trace --csv {study.fci}", 2, {"(--csv)", "(IN)"}},
        {"decode {study.fci} {o.bmp} --partition {o.bmp}", 2, {"(OUT)", "(--partition)", "same file"}},
        {"decode {study.fci} {o.bmp} --partition {p.png} --error-map {p.png} --source {source.bmp}",
         2,
         {"(--partition)", "(--error-map)"}},
        {"decode {study.fci} {o.bmp} --trace --csv {o.bmp}", 2, {"(OUT)", "(--csv)"}},
        {"decode {soft.fci} {hard.fci}", 2, {"(OUT)", "(IN)"}},
        {"info {study.fci} --blocks --csv {study.fci}", 2, {"(--csv)", "(IN)"}},
        {"info {study.fci} --blocks --csv {soft.fci}", 2, {"soft.fci", "(IN)"}},
        {"info {study.fci} --blocks --csv {hard.fci}", 2, {"hard.fci", "(IN)"}},
        {"info {study.fci} --blocks --source {source.bmp} --csv {soft.bmp}", 2, {"(--csv)", "(--source)"}},
        {"sweep {source.bmp} --vary quad-max=3 --csv {source.bmp}", 2, {"(--csv)", "(IN)"}},
        {"sweep {source.bmp} --vary quad-max=3 --csv {r.svg} --plot {r.svg}", 2, {"(--csv)", "(--plot)"}},
        {"compare {source.bmp} {study.fci} --diff {soft.fci}", 2, {"(--diff)", "(PICTURE2)"}},
        {"encode {source.bmp} {soft.bmp}", 2, {"(OUT)", "(IN)"}},
        {"jpeg {source.bmp} {soft.bmp}", 2, {"(OUT)", "(IN)"}},
        // Empty names are refused, not taken as "not given".
        {"decode {study.fci} ''", 2, {"OUT", "empty"}},
        {"decode {study.fci} {o.bmp} --partition ''", 2, {"--partition", "empty"}},
        {"decode {study.fci} {o.bmp} --source {source.bmp} --error-map ''", 2, {"--error-map", "empty"}},
        {"decode {study.fci} {o.bmp} --trace --csv ''", 2, {"--csv", "empty"}},
        {"info {study.fci} --blocks --csv ''", 2, {"--csv", "empty"}},
        {"sweep {source.bmp} --vary quad-max=3 --csv ''", 2, {"--csv", "empty"}},
        {"sweep {source.bmp} --vary quad-max=3 --plot ''", 2, {"--plot", "empty"}},
        {"compare {source.bmp} {study.fci} --diff ''", 2, {"--diff", "empty"}},
        // A name must fit the bytes written there.
        {"decode {study.fci} {o.bmp} --partition {p.jpg}", 2, {"--partition", "PNG", ".png"}},
        {"decode {study.fci} {o.bmp} --source {source.bmp} --error-map {e.bmp}", 2, {"--error-map", ".png"}},
        {"compare {source.bmp} {study.fci} --diff {d.png}", 2, {"--diff", "BMP", ".bmp"}},
        // The output's folder is checked before the encoding, ahead of the method's own checks.
        {"encode {source.bmp} {missing/x.fci} --quad-max 9", 1, {"missing", "does not exist"}},
    };
    expectRefused(cases);
}

// Only regular files are read: a pipe (which would wait for a writer), a folder or a
// device is refused at once, with what it is.
TEST_F(CliOutputs, InputsThatAreNoRegularFilesAreRefusedAtOnce) {
    const TRefusal cases[] = {
        {"info {pipe}", 1, {"pipe", "not a regular file"}},
        {"info {study.fci} --blocks --source {pipe}", 1, {"pipe"}},
        {"decode {pipe} {o.bmp}", 1, {"pipe"}},
        {"decode {study.fci} {o.bmp} --source {pipe}", 1, {"pipe"}},
        {"compare {source.bmp} {pipe}", 1, {"pipe"}},
        {"compare {pipe} {source.bmp}", 1, {"pipe"}},
        {"jpeg {pipe} {o.jpg}", 1, {"pipe"}},
        {"encode {pipe} {o.fci}", 1, {"pipe"}},
        {"sweep {pipe} --vary quad-max=3", 1, {"pipe"}},
        {"info {folder}", 1, {"directory"}},
        {"info /dev/zero", 1, {"device", "not a regular file"}},
        {"jpeg /dev/zero {o.jpg}", 1, {"device"}},
    };
    expectRefused(cases, true);
    // Standard input: a redirected file is read like any file, a pipe is named as such.
    const TCliRun file = runBounded("info /dev/stdin <" + quoted("study.fci"));
    EXPECT_EQ(file.status, 0) << file.err;
    EXPECT_NE(file.out.find("picture:       16 x 16"), std::string::npos) << file.out;
    const TCliRun piped = runBounded("info /dev/stdin", "cat " + quoted("study.fci") + " | ");
    EXPECT_EQ(piped.status, 1);
    EXPECT_NE(piped.err.find("the standard input is a pipe"), std::string::npos) << piped.err;
}

// CSV rows without their last two columns, the encoding and decoding times.
std::string withoutTimes(const std::string& csv) {
    std::string cut;
    std::size_t start = 0;
    for (std::size_t end; (end = csv.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = csv.substr(start, end - start);
        for (int column = 0; column < 2; ++column) line = line.substr(0, line.rfind(','));
        cut += line + '\n';
    }
    return cut;
}

struct TStandardOutput {
    const char* arguments; // OUT is the output given once as /dev/stdout, once as a file
    const char* extension; // of that file
    const char* summary;   // a piece of the summary, which then goes to stderr
};

// An output that is standard output gets the file's bytes alone: the same bytes as a
// file of that name would get, with the summary or trace table on stderr.
TEST_F(CliOutputs, AnOutputOnStandardOutputGetsOnlyTheFilesBytes) {
    const TStandardOutput cases[] = {
        {"info {study.fci} --blocks --csv OUT", ".csv", "block listing:"},
        {"--json info {study.fci} --blocks --csv OUT", ".csv", "\"csv\""},
        {"decode {study.fci} OUT --trace", ".bmp", "change_mse"},
        {"decode {study.fci} {o.bmp} --trace --csv OUT", ".csv", "trace:"},
        {"decode {study.fci} {o.bmp} --partition OUT", ".png", "partition:"},
        {"sweep {source.bmp} --vary quad-max=3 --quad-min 2 --csv OUT", ".csv", "setting"},
        {"--json sweep {source.bmp} --vary quad-max=3 --quad-min 2 --csv OUT", ".csv", "\"rows\""},
        {"compare {source.bmp} {study.fci} --diff OUT", ".bmp", "PSNR"},
    };
    for (const TStandardOutput& k : cases) {
        std::string toFile = expand(k.arguments), toStdout = toFile;
        const std::string reference = std::string("reference") + k.extension;
        toFile.replace(toFile.find("OUT"), 3, quoted(reference));
        toStdout.replace(toStdout.find("OUT"), 3, "/dev/stdout");
        const TCliRun once = run(toFile);
        ASSERT_EQ(once.status, 0) << toFile << '\n' << once.err;
        TCliRun r = run(toStdout);
        EXPECT_EQ(r.status, 0) << toStdout << '\n' << r.err;
        std::string expected = slurpFile(path(reference));
        if (toFile.find(" sweep ") != std::string::npos || toFile.rfind("sweep ", 0) == 0)
            for (std::string* text : {&expected, &r.out}) *text = withoutTimes(*text);
        EXPECT_EQ(r.out, expected) << toStdout;
        EXPECT_NE(r.err.find(k.summary), std::string::npos) << toStdout << '\n' << r.err;
    }
}

// A command with several outputs writes all of them or none: when one cannot be
// written, every previous file stays and no temporary file is left.
TEST_F(CliOutputs, SeveralOutputsAreWrittenAllOrNone) {
    const TRefusal cases[] = {
        {"decode {study.fci} {keep.bmp} --partition /dev/full", 1, {"/dev/full", "No space left"}},
        {"decode {study.fci} {keep.bmp} --trace --csv /dev/full", 1, {"/dev/full"}},
        {"decode {study.fci} {keep.bmp} --source {source.bmp} --error-map /dev/full", 1, {"/dev/full"}},
        {"decode {study.fci} /dev/full --partition {p.png}", 1, {"/dev/full"}},
        {"sweep {source.bmp} --vary quad-max=3 --quad-min 2 --csv {keep.csv} --plot /dev/full.svg",
         1,
         {"/dev/full.svg"}},
        {"sweep {source.bmp} --vary quad-max=3 --quad-min 2 --csv {keep.csv} --plot /dev/vortanex-none.svg",
         1,
         {"vortanex-none.svg"}},
    };
    expectRefused(cases);
    // And when every output can be written, all are.
    const TCliRun r = run(expand("decode {study.fci} {keep.bmp} --partition {p.png} --trace --csv {keep.csv}"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurpFile(path("keep.bmp")).substr(0, 2), "BM");
    EXPECT_EQ(slurpFile(path("p.png")).substr(1, 3), "PNG");
    EXPECT_EQ(slurpFile(path("keep.csv")).substr(0, 5), "pass,");
}

// A sweep ended by SIGTERM or SIGINT leaves no temporary file or folder behind, nor a
// half-written output.
TEST_F(CliOutputs, AnEndedSweepLeavesNoTemporaryFolder) {
    // Large enough that its rows take seconds: it is ended long before.
    writeBitmapGray(path("large.bmp"), makePicture(1024, 1024, [](auto x, auto y) {
                        return static_cast<int>((x * 7 + y * 13 + x * y / 5) % 256);
                    }));
    const std::filesystem::path temporary = m_Dir / "tmp";
    std::filesystem::create_directory(temporary);
    const auto folders = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(temporary)) n += e.is_directory() ? 1 : 0;
        return n;
    };
    const auto filesInFolders = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(temporary)) n += e.is_regular_file() ? 1 : 0;
        return n;
    };
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        const std::string tmpdir = "TMPDIR=" + temporary.string();
        std::vector<std::string> arguments = {
            m_Tool,       "sweep", path("large.bmp"), "--vary",        "quad-max=5,6,7,8,5,6,7,8",
            "--quad-min", "2",     "--csv",           path("rows.csv")};
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment = {tmpdir, "QT_QPA_PLATFORM=offscreen"};
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t child = -1;
        ASSERT_EQ(posix_spawn(&child, m_Tool.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        // Rows are coded and read back in memory: nothing appears in the temporary folder
        // while they are encoded (a quarter second into the sweep, and while it runs).
        for (int i = 0; i < 25; ++i) {
            EXPECT_EQ(folders() + filesInFolders(), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(child, signalNumber);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
        EXPECT_EQ(folders(), 0);
        EXPECT_FALSE(std::filesystem::exists(path("rows.csv")));
    }
}

} // namespace
