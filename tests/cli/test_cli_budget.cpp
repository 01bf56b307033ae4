// End to end: the memory budget of the study commands. Tiny files announcing huge codes
// are counted without building them or refused before anything is built, and the block
// listing, the partition picture and the trace are priced before the decode starts.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/uBitmapIO.h"
#include "support/cliRun.h"
#include "support/testPictures.h"

using namespace vortanex::test;

namespace {

using TBytes = std::vector<std::uint8_t>;

const std::string Photo = testData("ascent256.bmp");

void le(TBytes& b, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A type 3 body of 65535 x 65535, lattice 1, levels 0..14 (9 top-level blocks) whose
// `count` nodes are all split flags: 1 000 001 of them list 4 000 013 blocks.
TBytes allSplitBody(std::uint32_t count) {
    TBytes b{0xFC, 3};
    le(b, 65535, 2), le(b, 65535, 2);
    std::uint64_t acc = 0;
    int bits = 0;
    const auto put = [&](int n, std::uint32_t v) {
        for (int i = 0; i < n; ++i) {
            acc = (acc << 1) | ((v >> i) & 1u);
            if (++bits == 8) b.push_back(static_cast<std::uint8_t>(acc)), acc = 0, bits = 0;
        }
    };
    put(4, 1), put(4, 0), put(4, 14), put(32, count);
    const std::uint64_t total = 6 + (44 + std::uint64_t{count} + 7) / 8;
    if (bits) b.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
    b.resize(total, 0);
    return b;
}

class CliBudget : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        ASSERT_EQ(run("encode " + shellQuote(Photo) + " " + quoted("photo.fci") +
                      " --method random-simple --range-size 8 --attempts 4")
                      .status,
                  0);
        writeZlib("million-splits.fci", allSplitBody(1'000'000));
        writeZlib("million-and-one-splits.fci", allSplitBody(1'000'001));
        TBytes grid{0xFC, 2};
        le(grid, 30000, 2), le(grid, 30000, 2), le(grid, 1, 2), le(grid, 0, 4), le(grid, 8, 2);
        writeZlib("empty-grid.fci", grid);
    }

    void writeZlib(const std::string& name, const TBytes& body) const {
        uLongf size = compressBound(static_cast<uLong>(body.size()));
        TBytes out(size);
        compress2(out.data(), &size, body.data(), static_cast<uLong>(body.size()), 9);
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(size));
    }
};

} // namespace

TEST_F(CliBudget, HugeCodesAreCountedWithoutTheirBlocksOrRefusedBeforeThey) {
    struct TCase {
        std::string arguments;
        int status;
        std::string expected; // on stdout for 0, on stderr otherwise
    };
    const std::string million = quoted("million-splits.fci"), tree = quoted("million-and-one-splits.fci"),
                      grid = quoted("empty-grid.fci"), out = quoted("out.bmp");
    const std::vector<TCase> cases = {
        // A count that cuts a split node's children is no tree.
        {"info " + million, 1, "node count 1000000 does not end a tree"},
        {"info " + million + " --blocks", 1, "node count 1000000 does not end a tree"},
        {"decode " + million + " " + out, 1, "node count 1000000 does not end a tree"},
        // A tree an interrupted encoding could leave: counted, never built.
        {"--memory-limit 16M info " + tree, 0, "range blocks:  4000013"},
        {"--memory-limit 16M --json info " + tree, 0, "\"blocks\": 4000013"},
        {"--memory-limit 64M info " + tree + " --blocks", 1, "listing the 4000013 range blocks"},
        {"--memory-limit 16M info " + grid, 0, "range blocks:  14062500"},
        {"--memory-limit 64M info " + grid + " --blocks", 1, "listing the 14062500 range blocks"},
        // A decode prices the code before loading it.
        {"--memory-limit 64M decode " + grid + " " + out, 1, "its 14062500 range blocks would need 1.0 GB"},
    };
    for (const TCase& k : cases) {
        const TCliRun r = run(k.arguments);
        EXPECT_EQ(r.status, k.status) << k.arguments << "\n" << r.err;
        const std::string& text = k.status == 0 ? r.out : r.err;
        EXPECT_NE(text.find(k.expected), std::string::npos) << k.arguments << "\n" << text;
        EXPECT_FALSE(std::filesystem::exists(path("out.bmp"))) << k.arguments;
    }
}

// 256 x 256 at zoom 4: the decode alone (a 1025 x 1025 matrix, a 3 MB bitmap and the
// code) fits 6 MB; its partition picture (5 bytes a pixel and its PNG) or its trace
// (copies of the picture) do not, and are refused before a pass runs.
TEST_F(CliBudget, PicturesOfTheCodeAndTracesArePricedBeforeDecoding) {
    const std::string decode =
        "--memory-limit 6M decode " + quoted("photo.fci") + " " + quoted("out.bmp") + " --zoom 4";
    ASSERT_EQ(run(decode).status, 0) << run(decode).err;
    std::filesystem::remove(path("out.bmp"));
    struct TCase {
        std::string extra;
        std::string message;
    };
    const std::vector<TCase> cases = {
        {" --partition " + quoted("part.png"), "with the partition picture would need"},
        {" --trace", "with the trace would need"},
        {" --trace --csv " + quoted("trace.csv"), "with the trace would need"},
    };
    for (const TCase& k : cases) {
        const TCliRun r = run(decode + k.extra);
        EXPECT_EQ(r.status, 1) << k.extra << "\n" << r.err;
        EXPECT_NE(r.err.find(k.message), std::string::npos) << k.extra << "\n" << r.err;
        EXPECT_NE(r.err.find("more than the memory limit of 6.0 MB"), std::string::npos) << r.err;
        for (const char* name : {"out.bmp", "part.png", "trace.csv"})
            EXPECT_FALSE(std::filesystem::exists(path(name))) << k.extra << ": " << name;
    }
}

// The listing is priced with what it becomes: JSON objects cost far more than table rows.
TEST_F(CliBudget, BlockListingsArePricedBeforeTheyAreBuilt) {
    const std::string info = "--memory-limit 1M";
    const TCliRun table = run(info + " info " + quoted("photo.fci") + " --blocks");
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("collage_mse"), std::string::npos);
    const TCliRun json = run(info + " --json info " + quoted("photo.fci") + " --blocks");
    EXPECT_EQ(json.status, 1);
    EXPECT_NE(json.err.find("listing the 1024 range blocks"), std::string::npos) << json.err;
    EXPECT_TRUE(json.out.empty());
}

// A Quadtree RD encoding prices its full tree, its domains and its re-coding before it
// starts: a 2048 x 2048 photograph-sized picture, which loads within 64 MB, is refused at
// once with what the encoding needs and the limit, and no file is written.
TEST_F(CliBudget, QuadTreeRDEncodingsArePricedBeforeTheyStart) {
    vortanex::writeBitmapGray(
        path("big.bmp"), makePicture(2048, 2048, [](auto x, auto y) { return (x * 3 + y * 5 + x * y % 17) % 256; }));
    const TCliRun r = run("--memory-limit 64M encode " + quoted("big.bmp") + " " + quoted("big.fci") +
                          " --method quadtree-rd --target-bytes 100000");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("error: encoding the picture of 2048 x 2048 pixels with Quadtree RD would need"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("more than the memory limit of 64 MB"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(path("big.fci")));
}
