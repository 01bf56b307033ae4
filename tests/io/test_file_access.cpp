// Whole-file input and output: atomic replacement, the identity of files, and the
// reasons a file cannot be read.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/uErrors.h"
#include "io/uFileAccess.h"
#include "support/testPictures.h"

using namespace vortanex;

namespace {

// Reads in binary so that bytes compare exactly. A file that cannot be opened gives an empty
// string and no error, so the tests compare with non-empty content.
std::string slurp(const std::filesystem::path& file) {
    std::ifstream f(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The folder holds what a test creates and nothing else, so names() doubles as a check for
// leftover temporary files.
class FileAccess : public ::testing::Test {
protected:
    void SetUp() override {
        m_Dir = test::uniqueTestDir();
        std::filesystem::create_directories(m_Dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_Dir); }
    std::string path(const std::string& name) const { return (m_Dir / name).string(); }
    // The directory iterator gives no particular order; a caller that expects more than one name
    // has to sort the result.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& e : std::filesystem::directory_iterator(m_Dir)) result.push_back(e.path().filename().string());
        return result;
    }
    std::filesystem::path m_Dir;
};

} // namespace

TEST_F(FileAccess, AtomicWritesReplaceTheFileAndKeepItsLinks) {
    writeFileAtomically(path("a.bin"), std::vector<std::uint8_t>{1, 2, 3});
    EXPECT_EQ(slurp(path("a.bin")), std::string("\x01\x02\x03"));
    EXPECT_EQ(std::filesystem::status(path("a.bin")).permissions() & std::filesystem::perms::owner_read,
              std::filesystem::perms::owner_read);
    std::filesystem::create_symlink(path("a.bin"), path("link.bin"));
    // The write has to go to the file behind the link. A rename onto the link's own path would
    // replace the link by a regular file and leave a.bin with its old bytes.
    writeFileAtomically(path("link.bin"), std::vector<std::uint8_t>{9});
    EXPECT_TRUE(std::filesystem::is_symlink(path("link.bin")));
    EXPECT_EQ(slurp(path("a.bin")), std::string("\x09"));
    writeFileAtomically("/dev/null", std::vector<std::uint8_t>(100, 7)); // no rename over a device
    // Just a.bin and link.bin: neither the replacements nor the write to the device left a
    // temporary file here.
    EXPECT_EQ(names().size(), 2u);
}

// A write that fails half-way (the file-size limit stands in for a full disk) keeps the
// previous file and removes the temporary one.
TEST_F(FileAccess, AFailedWriteKeepsThePreviousFile) {
    writeFileAtomically(path("a.bin"), std::vector<std::uint8_t>(1000, 1));
    // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, the write
    // fails with an error code instead, whose system text is the "File too large" expected below.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered, since an unprivileged process may raise that again up to the
    // hard one. 4096 lies well below the 100000 bytes about to be written, so the failure comes
    // part-way.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    try {
        writeFileAtomically(path("a.bin"), std::vector<std::uint8_t>(100000, 2));
        ADD_FAILURE() << "written";
    } catch (const EFileError& e) {
        EXPECT_NE(std::string(e.what()).find("File too large"), std::string::npos) << e.what();
    }
    // The limit applies to whatever this process writes, so it is lifted before further checks. It
    // goes before the signal handler, so that no write can meet the limit with the default action
    // back in force.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(slurp(path("a.bin")), std::string(1000, '\x01'));
    EXPECT_EQ(names(), std::vector<std::string>{"a.bin"});
    EXPECT_THROW(writeFileAtomically(path("missing/a.bin"), std::vector<std::uint8_t>{1}), EFileError);
}

TEST_F(FileAccess, FileSize) {
    std::ofstream(path("five"), std::ios::binary) << "12345";
    EXPECT_EQ(fileSize(path("five")), 5);
    EXPECT_THROW(fileSize(path("none")), EFileError);
}

TEST_F(FileAccess, TheSameFileIsRecognisedThroughAnyPath) {
    writeFileAtomically(path("a.bin"), std::vector<std::uint8_t>{1});
    // b.bin has the same content as a.bin, so the comparison below shows that identity is decided
    // by the file and not by its bytes.
    writeFileAtomically(path("b.bin"), std::vector<std::uint8_t>{1});
    std::filesystem::create_hard_link(path("a.bin"), path("hard.bin"));
    std::filesystem::create_symlink(path("a.bin"), path("soft.bin"));
    // The extra "." gives a path that differs as text but leads to the same file, which comparing
    // names would miss.
    const std::string dotted = (m_Dir / "." / "a.bin").string();
    for (const std::string& other : {path("hard.bin"), path("soft.bin"), dotted}) {
        EXPECT_TRUE(sameFile(path("a.bin"), other)) << other;
        // The matching input is second in the list, so checking the first entry alone would not be
        // enough.
        EXPECT_THROW(refuseOutputThatIsAnInput(other, {path("b.bin"), path("a.bin")}), EParameterError) << other;
    }
    EXPECT_FALSE(sameFile(path("a.bin"), path("b.bin")));
    // An output that does not exist yet is a normal case: the answer is false, not an exception.
    EXPECT_FALSE(sameFile(path("a.bin"), path("new.bin")));
    EXPECT_NO_THROW(refuseOutputThatIsAnInput(path("new.bin"), {path("a.bin")}));
}

TEST_F(FileAccess, UnreadableInputsSayWhy) {
    writeFileAtomically(path("empty.bin"), std::vector<std::uint8_t>{});
    std::filesystem::create_directory(path("folder"));
    struct Case {
        std::string name;
        const char* reason;
    };
    for (const Case& k :
         {Case{path("none.bin"), "the file does not exist"}, Case{path("folder"), "it is a directory, not a file"},
          Case{path("empty.bin"), "the file is empty"}}) {
        try {
            checkInputFile(k.name, "cannot load 'x'");
            ADD_FAILURE() << k.name;
        } catch (const EFileError& e) {
            // The whole message is compared: the caller's text, a colon and the reason, with
            // nothing added.
            EXPECT_EQ(std::string(e.what()), std::string("cannot load 'x': ") + k.reason);
        }
    }
    if (::geteuid() != 0) { // root reads every file
        writeFileAtomically(path("locked.bin"), std::vector<std::uint8_t>{1});
        std::filesystem::permissions(path("locked.bin"), std::filesystem::perms::none);
        EXPECT_THROW(checkInputFile(path("locked.bin"), "x"), EFileError);
    }
}

// Pipes, devices and sockets are refused at once: reading one could wait forever.
TEST_F(FileAccess, SpecialFilesAreRefusedAsInputsWithoutWaiting) {
    // Opening a pipe for reading blocks until someone opens it for writing, and nobody does here.
    // A reader that opened it in the ordinary way would hang the test.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    struct Case {
        std::string name;
        const char* reason;
    };
    for (const Case& k : {Case{path("pipe"), "it is a pipe, not a regular file"},
                          Case{"/dev/zero", "it is a device, not a regular file"}}) {
        // Checking a file and reading it whole are separate entry points, and both must refuse.
        // Reading /dev/zero to its end would never finish.
        for (const bool whole : {false, true}) {
            try {
                if (whole)
                    (void)readFileBytes(k.name, "cannot load 'x'");
                else
                    checkInputFile(k.name, "cannot load 'x'");
                ADD_FAILURE() << k.name;
            } catch (const EFileError& e) {
                EXPECT_NE(std::string(e.what()).find(std::string("cannot load 'x': ") + k.reason), std::string::npos)
                    << e.what();
            }
        }
    }
}

// Several outputs are written all or none: a failure on any of them keeps every
// previous file and leaves no temporary file.
TEST_F(FileAccess, AnOutputSetWritesEveryFileOrNone) {
    writeFileAtomically(path("a.bin"), std::vector<std::uint8_t>{1});
    writeFileAtomically(path("b.bin"), std::vector<std::uint8_t>{2});
    {
        TOutputSet files;
        // Content can be given as a string or as a callback. The callback writes to the name it is
        // handed, not to a path of its own choosing.
        files.add(path("a.bin"), std::string("new a"));
        files.add(path("b.bin"), [](const std::string& name) { writeFileAtomically(name, "new b", 5); });
        EXPECT_EQ(slurp(path("a.bin")), "\x01"); // nothing replaced before commit()
        files.commit();
    }
    EXPECT_EQ(slurp(path("a.bin")), "new a");
    EXPECT_EQ(slurp(path("b.bin")), "new b");

    struct Case {
        const char* what;
        std::string failing; // the target that cannot be written
        bool failsAtCommit;
    };
    // The false cases must already throw in add(). The others may get through add() as long as
    // commit() reports them at the latest.
    for (const Case& k :
         {Case{"a folder that does not exist", path("missing/c.bin"), false},
          Case{"a device that is full", "/dev/full", true}, Case{"a writer that fails", path("c.bin"), false},
          Case{"no such device", "/dev/vortanex-none", true}}) {
        try {
            // The set lives inside the try block, so its destructor has run before the folder is
            // inspected below, also when an exception leaves the block.
            TOutputSet files;
            // a.bin is added before the failing target and b.bin after it, so a failure must leave
            // files on both sides of it unchanged.
            files.add(path("a.bin"), std::string("lost"));
            if (k.failing == path("c.bin"))
                files.add(k.failing,
                          [](const std::string& name) { throw EFileError("cannot write '" + name + "': broken"); });
            else
                files.add(k.failing, std::string("lost"));
            // Reached only when add() accepted the failing target, which is wrong for the cases
            // marked false.
            EXPECT_TRUE(k.failsAtCommit) << k.what;
            files.add(path("b.bin"), std::string("lost"));
            files.commit();
            ADD_FAILURE() << k.what;
        } catch (const EFileError& e) {
            // The message names the file the caller chose, never a temporary file.
            EXPECT_NE(std::string(e.what()).find("'" + k.failing + "'"), std::string::npos) << e.what();
        }
        EXPECT_EQ(slurp(path("a.bin")), "new a") << k.what;
        EXPECT_EQ(slurp(path("b.bin")), "new b") << k.what;
        auto left = names();
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"a.bin", "b.bin"})) << k.what;
    }
}

// A process ended by SIGINT or SIGTERM removes its temporary files and folders first,
// and still ends by that signal.
TEST_F(FileAccess, AnEndingSignalRemovesTemporaries) {
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        writeFileAtomically(path("keep.bin"), std::vector<std::uint8_t>{7});
        // The signal really ends the process, so it is raised in a child while the parent looks at
        // what remains.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv("TMPDIR", m_Dir.c_str(), 1);
            // TMPDIR now points into the test's folder, so the temporary folder created next is
            // visible to names() in the parent.
            removeTemporariesOnSignal();
            TTemporaryFolder folder("no folder");
            writeFileAtomically(folder.path() + "/row.fci", "row", 3);
            // Three kinds of temporaries are pending when the signal arrives: a folder with a file
            // in it, an uncommitted output set and an unfinished writer. Death by signal runs no
            // destructors, so the cleanup cannot rely on them.
            TOutputSet files;
            files.add(path("keep.bin"), std::string("half"));
            TAtomicWriter writer(path("other.bin"));
            writer.write("x", 1);
            ::raise(signalNumber);
            ::_exit(0); // not reached
        }
        int status = 0;
        // Waiting comes first: until the child has ended, its temporary files may still be there.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Had the child gone on to _exit(0), WIFSIGNALED would be false, so swallowing the signal
        // fails the test too.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
        EXPECT_EQ(names(), std::vector<std::string>{"keep.bin"});
        EXPECT_EQ(slurp(path("keep.bin")), "\x07");
    }
}
