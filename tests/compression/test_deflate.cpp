// The .fci coder deflates with its own copy of zlib's deflate, whose chain walk reads
// an index of the input instead of zlib's links. Its streams must be the system
// zlib's, byte for byte, on every kind of input: the files it writes are frozen.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "compression/uFractalCompression.h"
#include "compression/uZlibStream.h"
#include "support/testPictures.h"
#include "support/zlibReference.h"

using namespace vortanex;
using TBytes = std::vector<std::uint8_t>;
using vortanex::test::systemDeflate;

namespace {

// Both chain walks: through the index, and zlib's own (the copy's fallback).
void expectSameStream(const TBytes& data, const std::string& what) {
    const TBytes theirs = systemDeflate(data);
    for (const bool indexed : {true, false}) {
        const TBytes ours = deflateZlib(data, "test", indexed);
        ASSERT_EQ(ours.size(), theirs.size()) << what << (indexed ? "" : ", without the index");
        const auto diff = std::mismatch(ours.begin(), ours.end(), theirs.begin());
        EXPECT_TRUE(diff.first == ours.end()) << what << (indexed ? "" : ", without the index")
                                              << ": first difference at byte " << (diff.first - ours.begin());
    }
}

TBytes randomBytes(std::mt19937& rng, std::size_t n, unsigned alphabet) {
    TBytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng() % alphabet);
    return b;
}

// Records like a simple code's: two 16-bit positions and two codes, drawn from a few
// favourites with occasional fresh ones, which makes long hash chains of short matches.
TBytes recordBytes(std::mt19937& rng, std::size_t records, unsigned favourites) {
    std::vector<std::array<std::uint8_t, 6>> pool(favourites);
    for (auto& r : pool)
        for (auto& x : r) x = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0 : rng() % 256);
    TBytes b;
    for (std::size_t i = 0; i < records; ++i) {
        auto r = pool[rng() % favourites];
        if (rng() % 4 == 0) r[4] = static_cast<std::uint8_t>(rng() % 32);
        if (rng() % 3 == 0) r[5] = static_cast<std::uint8_t>(rng());
        b.insert(b.end(), r.begin(), r.end());
    }
    return b;
}

} // namespace

TEST(Deflate, MatchesSystemZlibOnShapedInputs) {
    std::mt19937 rng(12345);
    struct TCase {
        std::string name;
        TBytes data;
    };
    std::vector<TCase> cases = {
        {"empty", {}},
        {"one byte", {7}},
        {"two bytes", {7, 7}},
        {"three equal bytes", {7, 7, 7}},
        {"zeros across several windows", TBytes(300000, 0)},
        {"random, incompressible (stored blocks)", randomBytes(rng, 100000, 256)},
        {"small alphabet", randomBytes(rng, 150000, 4)},
        {"records, few favourites", recordBytes(rng, 30000, 5)},
        {"records, many favourites", recordBytes(rng, 40000, 300)},
    };
    // Lengths around the 32768-byte pieces and the window's slide.
    for (std::size_t n : {32767u, 32768u, 32769u, 65536u + 262u, 98304u + 1u})
        cases.push_back({"records cut to " + std::to_string(n), [&] {
                             TBytes b = recordBytes(rng, n / 6 + 1, 40);
                             b.resize(n);
                             return b;
                         }()});
    // A period just below the largest distance, so matches sit at the window's edge.
    TBytes periodic = randomBytes(rng, 32506, 256);
    for (int k = 0; k < 3; ++k) periodic.insert(periodic.end(), periodic.begin(), periodic.begin() + 32506);
    cases.push_back({"period 32506", periodic});
    // One hash group with more distinct 6-byte prefixes than the index tracks.
    TBytes prefixes;
    for (std::uint32_t i = 0; i < 70000; ++i) {
        const auto byte = [i](int shift) { return static_cast<std::uint8_t>(i >> shift); };
        const std::uint8_t record[] = {'a', 'b', 'c', byte(0), byte(8), byte(16)};
        prefixes.insert(prefixes.end(), record, record + 6);
    }
    cases.push_back({"70000 prefixes in one hash group", prefixes});
    for (const auto& c : cases) expectSameStream(c.data, c.name);
}

TEST(Deflate, MatchesSystemZlibOnMixedRandomInputs) {
    // Runs, records and noise glued in random order and lengths.
    for (unsigned seed = 1; seed <= 24; ++seed) {
        std::mt19937 rng(seed);
        TBytes data;
        const std::size_t target = 1000 + rng() % 160000;
        while (data.size() < target) {
            TBytes part;
            switch (rng() % 4) {
                case 0:
                    part = TBytes(rng() % 600, static_cast<std::uint8_t>(rng()));
                    break;
                case 1:
                    part = recordBytes(rng, rng() % 3000, 1 + rng() % 50);
                    break;
                case 2:
                    part = randomBytes(rng, rng() % 2000, 1 + rng() % 256);
                    break;
                default: // a copy of something seen before, up to a window back
                    if (!data.empty()) {
                        const std::size_t from = data.size() - 1 - rng() % std::min<std::size_t>(data.size(), 40000);
                        const std::size_t len = std::min<std::size_t>(data.size() - from, rng() % 400);
                        part.assign(data.begin() + static_cast<std::ptrdiff_t>(from),
                                    data.begin() + static_cast<std::ptrdiff_t>(from + len));
                    }
            }
            data.insert(data.end(), part.begin(), part.end());
        }
        expectSameStream(data, "seed " + std::to_string(seed));
    }
}

TEST(Deflate, MatchesSystemZlibOnCodeFiles) {
    // The bodies of real codes of the test photograph, one per method.
    TFractalCompression c;
    c.loadBitmap(test::testData("ascent512.bmp"));
    const auto check = [&](const std::string& method) {
        const TBytes file = c.fciBytes("test");
        const TBytes body = inflateZlibBytes(file.data(), file.size(), "test", [](const TBytes&) { return true; });
        expectSameStream(body, method);
        EXPECT_EQ(file, systemDeflate(body)) << method;
    };
    c.encodeAllSimple(4, 1, 8.0);
    check("all simple");
    c.encodeRandomSimple(8, 50, 2);
    check("random simple");
    c.encodeQuadTree(2, 7, 8, 256, 1);
    check("quadtree");
}
