// End to end: what vortanex-cli does with hostile files, bad options, outputs that are
// inputs, failed writes and standard output, through the built tool.
#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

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

// At 256 x 256 this is the larger of the two inputs. The level and zoom limits expected below are
// worked out from that size.
const std::string Photo = testData("ascent256.bmp");

// Gives each test a small picture with its code and the code of the photograph, all made by the
// tool itself, and adds a table-driven check for commands that must fail.
class CliHardening : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        // The remainder keeps each value within a byte, and the pattern changes along both axes,
        // so the blocks are not flat. The side of 64 sets the range size limits tested below.
        writeBitmapGray(path("small.bmp"), makePicture(64, 64, [](auto x, auto y) { return (x * 7 + y * 3) % 256; }));
        // The standard output test encodes small.bmp again with these same options and expects the
        // bytes of small.fci. Change the options in both places or in neither.
        ASSERT_EQ(run("encode " + quoted("small.bmp") + " " + quoted("small.fci") +
                      " --method random-simple --range-size 8 --attempts 4")
                      .status,
                  0);
        ASSERT_EQ(run("encode " + shellQuote(Photo) + " " + quoted("photo.fci") +
                      " --method random-simple --range-size 8 --attempts 4")
                      .status,
                  0);
    }

    // The stream writes the string by its length, so zero bytes inside it reach the file.
    void writeBytes(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }

    struct TCase {
        std::string arguments;
        int status;
        std::string message; // expected on stderr
    };

    // Uses EXPECT throughout, so one failing row does not hide the rows after it. The message is
    // looked for on stderr only.
    void expectCases(const std::vector<TCase>& cases) const {
        for (const TCase& k : cases) {
            const TCliRun r = run(k.arguments);
            EXPECT_EQ(r.status, k.status) << k.arguments << "\n" << r.err;
            EXPECT_NE(r.err.find(k.message), std::string::npos) << k.arguments << "\n" << r.err;
        }
    }
};

} // namespace

// Every option the tool refuses exits with 2, whether the parser or a later check refuses it.
TEST_F(CliHardening, RefusedOptionsExitWithTwoBeforeAnythingIsWritten) {
    const std::string small = quoted("small.bmp"), fci = quoted("photo.fci"), out = quoted("out.bmp");
    // A domain block has twice the side of its range block. On the 64 pixel picture 32 needs 64
    // and fits, while 33 needs 66. On the photograph level 7 is side 128 with domains of 256, and
    // level 8 would need 512. Zoom 148 gives 37888 x 37888 pixels, which at 3 bytes each is
    // 4306501632 bytes, just above 4 GiB - 1; zoom 147 would stay below it. Zoom 100 passes that
    // check and meets the default memory limit instead.
    const std::vector<TCase> cases = {
        {"encode " + small + " " + quoted("o.fci") + " --method random-simple --attempts 0", 2, "--attempts"},
        {"encode " + small + " " + quoted("o.fci") + " --method random-simple --attempts -5", 2, "--attempts"},
        {"encode " + small + " " + quoted("o.fci") + " --method all-simple --range-size 33", 2,
         "no domain block of side 66"},
        {"encode " + small + " " + quoted("o.fci") + " --method random-simple --range-size 40", 2,
         "largest range size that fits is 32"},
        {"encode " + shellQuote(Photo) + " " + quoted("o.fci") + " --quad-max 8", 2,
         "the largest level that fits is 7"},
        {"encode " + small + " " + quoted("o.fci") + " --quad-max 15", 2, "--quad-max"},
        {"encode " + small + " " + quoted("o.fci") + " --quad-min 2 --quad-max 4 --lattice 16", 2, "four bits"},
        {"decode " + fci + " " + out + " --blur 0", 2, "--blur"},
        {"decode " + fci + " " + out + " --blur -1", 2, "--blur"},
        {"decode " + fci + " " + out + " --zoom 0", 2, "--zoom"},
        {"decode " + fci + " " + out + " --zoom 148", 2, "4 GiB - 1"},
        {"decode " + fci + " " + out + " --zoom 1000", 2, "would be 256000 x 256000 pixels"},
        {"decode " + fci + " " + out + " --zoom 100", 2, "more than the memory limit of 2.0 GB"},
        {"jpeg " + small + " " + quoted("o.jpg") + " --quality 0", 2, "--quality"},
        {"--memory-limit 0 info " + fci, 2, "--memory-limit"},
        {"--memory-limit lots info " + fci, 2, "--memory-limit"},
    };
    expectCases(cases);
    EXPECT_FALSE(std::filesystem::exists(path("o.fci")));
    EXPECT_FALSE(std::filesystem::exists(path("out.bmp")));
}

// An output that is one of the inputs, by the same name or through a link or another
// path, is refused and the input stays as it was.
TEST_F(CliHardening, AnOutputThatIsAnInputIsRefusedAndTheInputKept) {
    // A hard link is a second name for the same file, so comparing paths, even resolved ones,
    // cannot reveal it.
    std::filesystem::create_hard_link(path("small.bmp"), path("link.bmp"));
    const std::string smallBytes = slurpFile(path("small.bmp")), fciBytes = slurpFile(path("small.fci"));
    // Leaves the test directory and comes back into it: a different string that leads to the same
    // file.
    const std::string other = shellQuote(m_Dir.string() + "/../" + m_Dir.filename().string() + "/small.bmp");
    const std::vector<TCase> cases = {
        {"encode " + quoted("small.bmp") + " " + quoted("small.bmp"), 2, "is the input"},
        {"encode " + quoted("small.bmp") + " " + other, 2, "is the input"},
        {"decode " + quoted("small.fci") + " " + quoted("small.fci"), 2, "is the input"},
        {"compare " + quoted("small.bmp") + " " + quoted("small.bmp") + " --diff " + quoted("link.bmp"), 2,
         "is the input"},
        {"jpeg " + quoted("small.bmp") + " " + quoted("link.bmp"), 2, "is the input"},
    };
    expectCases(cases);
    // The contents are compared, since an input that was opened for writing and emptied would
    // still exist. A write through link.bmp into the shared file would show here too.
    EXPECT_EQ(slurpFile(path("small.bmp")), smallBytes);
    EXPECT_EQ(slurpFile(path("small.fci")), fciBytes);
}

// Damaged and unreadable inputs fail with 1 and say why, naming the file.
TEST_F(CliHardening, DamagedAndUnreadableInputsSayTheCause) {
    const std::string bmp = slurpFile(path("small.bmp"));
    // The headers survive in both cuts, as 14 + 40 bytes fit into 60. The header therefore still
    // promises 64 x 64 pixels that the file does not hold.
    writeBytes("half.bmp", bmp.substr(0, bmp.size() / 2));
    writeBytes("sixty.bmp", bmp.substr(0, 60));
    std::string pastEnd = bmp;
    // Bytes 10 to 13 of a BMP hold the offset of the pixel data, lowest byte first. Setting the
    // lower two to FF makes it at least 65535, far past the end of a 64 x 64 picture.
    pastEnd[10] = '\xFF';
    pastEnd[11] = '\xFF';
    writeBytes("offset.bmp", pastEnd);
    ASSERT_EQ(run("jpeg " + quoted("small.bmp") + " " + quoted("whole.jpg")).status, 0);
    const std::string jpeg = slurpFile(path("whole.jpg"));
    writeBytes("cut.jpg", jpeg.substr(0, jpeg.size() / 2));
    writeBytes("cut.bmp", jpeg.substr(0, jpeg.size() / 2)); // a JPEG by its bytes, whatever its name
    // Bytes between the start-of-image marker and the next marker: still a JPEG.
    writeBytes("gap.bmp", jpeg.substr(0, 2) + std::string(1, '\0') + jpeg.substr(2, jpeg.size() / 2));
    writeBytes("empty.fci", "");
    // Linux lets a directory be opened for reading and fails only at the read, so this case needs
    // a message of its own.
    std::filesystem::create_directory(path("folder.bmp"));

    std::vector<TCase> cases;
    for (const char* name : {"half.bmp", "sixty.bmp", "offset.bmp"}) {
        const std::string file = quoted(name);
        // The closing quote is part of the expected text: the message has to name the file in
        // quotes.
        cases.push_back({"encode " + file + " " + quoted("o.fci"), 1, std::string(name) + "'"});
        cases.push_back({"compare " + quoted("small.bmp") + " " + file, 1, "truncated"});
        cases.push_back({"jpeg " + file + " " + quoted("o.jpg"), 1, "truncated"});
    }
    // A cut-off JPEG gets one verdict from every command that reads pictures.
    for (const char* name : {"cut.jpg", "cut.bmp", "gap.bmp"}) {
        cases.push_back({"encode " + quoted(name) + " " + quoted("o.fci"), 1, "cannot read JPEG"});
        // The intact picture comes first, so the error can only stem from the second one.
        cases.push_back({"compare " + quoted("small.bmp") + " " + quoted(name), 1, "cannot read JPEG"});
        cases.push_back({"jpeg " + quoted(name) + " " + quoted("o.jpg"), 1, "cannot read JPEG"});
    }
    cases.push_back({"encode " + quoted("folder.bmp") + " " + quoted("o.fci"), 1, "is a directory"});
    cases.push_back({"encode " + quoted("none.bmp") + " " + quoted("o.fci"), 1, "does not exist"});
    cases.push_back({"info " + quoted("empty.fci"), 1, "the file is empty"});
    cases.push_back({"info " + quoted("folder.bmp"), 1, "is a directory"});
    // The photograph is intact and only the lowered limit stops it. This counts as failed work
    // with status 1, unlike the zoom refused for memory above, which is a refused option with
    // status 2.
    cases.push_back({"--memory-limit 256K encode " + shellQuote(Photo) + " " + quoted("o.fci"), 1,
                     "more than the memory limit of 256 KB"});
    expectCases(cases);
    EXPECT_FALSE(std::filesystem::exists(path("o.fci")));
    EXPECT_FALSE(std::filesystem::exists(path("o.jpg")));
}

// A write that fails (here: over the file-size limit, as on a full disk) exits with 1,
// keeps the previous file and leaves no temporary file behind.
TEST_F(CliHardening, AFailedWriteKeepsThePreviousFile) {
    // The files to be protected are made without the size limit, and their bytes are kept for the
    // comparison at the end.
    ASSERT_EQ(
        run("encode " + shellQuote(Photo) + " " + quoted("old.fci") + " --method random-simple --attempts 2").status,
        0);
    ASSERT_EQ(run("decode " + quoted("old.fci") + " " + quoted("old.bmp")).status, 0);
    const std::string oldFci = slurpFile(path("old.fci")), oldBmp = slurpFile(path("old.bmp"));
    // Each command replaces an existing file with one well over 4 KB: a code of 64 x 64 = 4096
    // blocks, a 512 x 512 bitmap and a JPEG of the highest quality. Smaller outputs would slip
    // under the limit and succeed.
    const std::vector<std::string> commands = {
        "encode " + shellQuote(Photo) + " " + quoted("old.fci") + " --method all-simple --range-size 4",
        "decode " + quoted("photo.fci") + " " + quoted("old.bmp") + " --zoom 2",
        "jpeg " + shellQuote(Photo) + " " + quoted("old.bmp") + " --quality 100",
    };
    for (const std::string& command : commands) {
        // The limit holds for the shell of this one command and the tool it starts, not for the
        // test. Passing it raises SIGXFSZ, which ends a process by default, so status 1 with a
        // message shows that the tool got the error from the write and handled it.
        const TCliRun r = run(command, "ulimit -f 8; "); // 4 KB in 512-byte blocks (sh)
        EXPECT_EQ(r.status, 1) << command << "\n" << r.err;
        EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("too large"), std::string::npos) << "the system's reason: " << r.err;
    }
    EXPECT_EQ(slurpFile(path("old.fci")), oldFci);
    EXPECT_EQ(slurpFile(path("old.bmp")), oldBmp);
    // A name with a leading dot is taken for a temporary file. The iterator itself skips the
    // entries for the directory and its parent, and the test creates no such name.
    for (const auto& entry : std::filesystem::directory_iterator(m_Dir))
        EXPECT_NE(entry.path().filename().string().front(), '.') << "temporary file left: " << entry.path();
}

// Standard output as the output file gets the file's bytes alone; the summary goes to
// stderr. A standard output that cannot be written is a failure.
TEST_F(CliHardening, StandardOutputCarriesTheFileAloneAndItsFailureIsAFailure) {
    // Same picture and options as small.fci in SetUp, so that file serves as the reference. A
    // single byte of the summary on standard output would break the equality.
    const TCliRun encoded = run("encode " + quoted("small.bmp") +
                                " /dev/stdout --method random-simple --range-size 8 "
                                "--attempts 4");
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    EXPECT_EQ(encoded.out, slurpFile(path("small.fci")));
    EXPECT_NE(encoded.err.find("encoded "), std::string::npos);

    ASSERT_EQ(run("decode " + quoted("small.fci") + " " + quoted("ref.bmp")).status, 0);
    const TCliRun decoded = run("--json decode " + quoted("small.fci") + " /dev/stdout");
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.out, slurpFile(path("ref.bmp")));
    // The whole of stderr is parsed as one JSON document, so nothing else may be printed there.
    EXPECT_EQ(nlohmann::json::parse(decoded.err)["width"], 64);

    // One command prints JSON and the other plain text, so both ways of reporting are covered.
    for (const std::string& command :
         {"--json compare " + quoted("small.bmp") + " " + quoted("small.fci"), "info " + quoted("small.fci")}) {
        // Writes to /dev/full fail as on a full disk. Output this short may sit in a buffer, so
        // the error can surface only when the tool flushes it before exiting.
        const TCliRun full = run(command, "", ">/dev/full");
        EXPECT_EQ(full.status, 1) << command;
        EXPECT_NE(full.err.find("cannot write the standard output"), std::string::npos) << full.err;
    }
}

// Names that are not UTF-8 are written, reported as success, and printed escaped.
TEST_F(CliHardening, NamesThatAreNotUtf8ArePrintedSafely) {
    // The byte FF never occurs in UTF-8. The escape ends at the dot, which is not a hexadecimal
    // digit.
    const std::string name = path("bad\xff.fci");
    const TCliRun json = run("--json encode " + quoted("small.bmp") + " " + shellQuote(name) +
                             " --method random-simple --range-size 8 --attempts 4");
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(std::filesystem::exists(name));
    // accept rejects a string with invalid UTF-8, so a name copied into the JSON unescaped would
    // fail here.
    EXPECT_TRUE(nlohmann::json::accept(json.out)) << json.out;
    const TCliRun text = run("info " + shellQuote(name));
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("bad\\xFF.fci"), std::string::npos) << text.out;
    // The name holds the terminal sequence that clears the screen. The file does not exist, so the
    // name comes back in an error message, where the escape byte must not appear raw.
    const TCliRun missing = run("info " + shellQuote(path("gone\x1b[2J.fci")));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.find('\x1b'), std::string::npos) << "no terminal escape reaches stderr";
}

// A lattice above 1 in a short-record simple code moves domains; the tool says so once.
TEST_F(CliHardening, ALatticeThatMovesDomainsIsNoted) {
    struct Row {
        std::string options;
        bool note;
    };
    // In the random-simple rows the domains start at 0, 18 and 36. All of these are multiples of
    // 3, so lattice 3 moves none and stays silent; 18 is no multiple of 4, so lattice 4 earns the
    // note.
    for (const Row& row : {Row{"--method all-simple --range-size 8 --lattice 2", true},
                           Row{"--method random-simple --range-size 8 --attempts 4 --lattice 4", true},
                           Row{"--method random-simple --range-size 8 --attempts 4 --lattice 3", false},  // domains every 18 pixels: multiples of 3
                           Row{"--method all-simple --range-size 8 --lattice 1", false},
                           Row{"--quad-min 2 --quad-max 4 --lattice 2", false}}) {
        const TCliRun r = run("encode " + quoted("small.bmp") + " " + quoted("n.fci") + " " + row.options);
        // The note is information only: the rows that print it must still exit with 0.
        ASSERT_EQ(r.status, 0) << r.err;
        const auto at = r.err.find("note: with lattice");
        EXPECT_EQ(at != std::string::npos, row.note) << row.options << "\n" << r.err;
        if (row.note) {
            // The search resumes one character after the first note, so it can only find a second
            // one.
            EXPECT_EQ(r.err.find("note:", at + 1), std::string::npos) << "once";
        }
    }
}
