// The encoders search on several threads but must give exactly the sequential result:
// the same code, file bytes, final status and progress, the same stop prefix, and the
// same position of the program-wide random generator, for any thread count. "Every core"
// is every core the process may run on.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <sched.h>
#endif

#include <atomic>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "compression/uFractalCompression.h"
#include "compression/uParallelSearch.h"
#include "compression/uRandom.h"
#include "support/fciSupport.h"
#include "support/quadTreeSupport.h"
#include "support/stopSupport.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

using TEncode = std::function<void(TFractalCompression&)>;
using TPicture = std::function<TPixels()>;

struct TMethodCase {
    const char* name;
    TEncode encode;
    std::uint64_t drawsPerBlock; // Random Simple's trials per block, else 0
};

// Everything an encoding leaves that a user or a file can see, plus the errors.
struct TEncodingResult {
    TCodeSnapshot code;
    std::vector<double> errors;
    TBytes file;
    std::string status;
    double progress = 0.0;
    std::uint32_t seedAfter = 0;
    bool operator==(const TEncodingResult&) const = default;
};

std::vector<double> errorsOf(const TFractalCompression& c) {
    std::vector<double> errors;
    for (const auto& b : c.m_RangePool.m_Blocks)
        errors.push_back(b->m_Transformation ? b->m_Transformation->m_Error : -1.0);
    return errors;
}

TEncodingResult encodeWith(const TPicture& picture, const TEncode& encode, unsigned threads) {
    auto c = withPicture(picture());
    c->setEncoderThreads(threads);
    resetRandomSeedForTesting(0);
    encode(*c);
    TEncodingResult r{snapshot(*c), errorsOf(*c), {}, c->status(), c->progress(), randomSeedForTesting()};
    const std::string name = scratchFile(".fci");
    c->saveFCI(name);
    r.file = readFile(name);
    std::filesystem::remove(name);
    return r;
}

TPixels camera256() { return photoCrop("camera256.bmp", 256, 256); }
TPixels oddCrop() { return photoCrop("camera256.bmp", 75, 53); }

} // namespace

TEST(ParallelEncoding, EveryThreadCountGivesTheSequentialCodeFileAndRandomPosition) {
    struct TCase {
        const char* picture;
        TPicture pixels;
        TMethodCase method;
    };
    const std::vector<TCase> cases = {
        {"camera256", camera256, {"random simple", [](auto& c) { c.encodeRandomSimple(4, 256, 1); }, 256}},
        {"camera256", camera256, {"all simple", [](auto& c) { c.encodeAllSimple(4, 1, 8.0); }, 0}},
        {"camera256", camera256, {"quadtree", [](auto& c) { c.encodeQuadTree(2, 6, 8, 256, 1); }, 0}},
        {"75x53", oddCrop, {"random simple", [](auto& c) { c.encodeRandomSimple(3, 200, 0); }, 200}},
        {"75x53", oddCrop, {"all simple", [](auto& c) { c.encodeAllSimple(3, 0, -1.0); }, 0}},
        {"75x53", oddCrop, {"quadtree", [](auto& c) { c.encodeQuadTree(1, 4, 4, 64, 1); }, 0}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::string(tc.method.name) + " on " + tc.picture);
        const TEncodingResult sequential = encodeWith(tc.pixels, tc.method.encode, 1);
        ASSERT_EQ(sequential.status, "Hotovo");
        const std::size_t blocks = sequential.code.blocks.size();
        ASSERT_GT(blocks, 1u);
        EXPECT_EQ(sequential.seedAfter, advanceRandomSeed(0, blocks * tc.method.drawsPerBlock));
        for (const unsigned threads : {2u, 5u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            EXPECT_TRUE(encodeWith(tc.pixels, tc.method.encode, threads) == sequential);
        }
    }
}

TEST(ParallelEncoding, StopMidRunLeavesAPrefixOfTheSequentialCode) {
    // Slow enough that the stop, sent once the first blocks are committed, usually lands
    // long before the end; a run that ends first (a busy machine can hold the stopping
    // thread back that long) is tried again.
    const std::vector<TMethodCase> methods = {
        {"random simple", [](auto& c) { c.encodeRandomSimple(4, 40000, 1); }, 40000},
        {"all simple", [](auto& c) { c.encodeAllSimple(2, 1, -1.0); }, 0},
        {"quadtree", [](auto& c) { c.encodeQuadTree(1, 5, -1, -1, 0); }, 0},
    };
    const TPicture picture = [] { return photoCrop("ascent256.bmp", 64, 64); };
    constexpr int Attempts = 20;
    for (const auto& method : methods) {
        SCOPED_TRACE(method.name);
        const TEncodingResult sequential = encodeWith(picture, method.encode, 1);
        int attempt = 0;
        for (; attempt < Attempts; ++attempt) {
            auto c = withPicture(picture());
            c->setEncoderThreads(5);
            resetRandomSeedForTesting(0);
            stopOnceUnderway(*c, [&] { method.encode(*c); });
            const TCodeSnapshot stopped = snapshot(*c);
            const std::size_t n = stopped.blocks.size();
            // Progress i / (n + 1) after block i names the last committed block.
            const auto handled = static_cast<std::size_t>(c->progress() * double(n + 1) + 0.5) + 1;
            if (c->status() != "Prerusene uzivatelom" || handled >= n) continue; // ended before the stop

            const std::vector<double> errors = errorsOf(*c);
            EXPECT_EQ(c->progress(), double(handled - 1) / double(n + 1));
            ASSERT_GE(handled, 2u);
            ASSERT_LE(n, sequential.code.blocks.size());
            for (std::size_t i = 0; i < n; ++i) {
                const auto& got = stopped.blocks[i];
                const auto& want = sequential.code.blocks[i];
                if (i < handled) {
                    EXPECT_EQ(got, want) << "block " << i;
                    EXPECT_EQ(errors[i], sequential.errors[i]) << "block " << i;
                } else {
                    // Same place, nothing stored: the speculative searches left no trace.
                    EXPECT_EQ(std::get<0>(got), std::get<0>(want)) << "block " << i;
                    EXPECT_EQ(std::get<1>(got), std::get<1>(want)) << "block " << i;
                    EXPECT_EQ(std::get<2>(got), std::get<2>(want)) << "block " << i;
                    EXPECT_FALSE(std::get<3>(got)) << "block " << i;
                    EXPECT_FALSE(std::get<4>(got)) << "block " << i;
                }
            }
            // The generator moved by the committed blocks' draws only, as a sequential stop leaves it.
            EXPECT_EQ(randomSeedForTesting(), advanceRandomSeed(0, handled * method.drawsPerBlock));
            break;
        }
        EXPECT_LT(attempt, Attempts) << "no stop landed before the end of the run";
    }
}

TEST(ParallelEncoding, CommitsInListOrderIncludingAppendedBlocksAndRethrowsAtTheFailingBlock) {
    // A list that grows while committed, as the quadtree's does: block k < 20 appends
    // block k + 20. The search of block 30 fails; blocks 0..29 are committed first.
    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        TWorkerTeam team(threads);
        std::atomic<bool> stop{false};
        std::size_t count = 20;
        std::vector<std::size_t> committed;
        const auto search = [&](std::size_t i, unsigned worker) {
            EXPECT_LT(worker, team.size());
            if (i == 30) throw std::runtime_error("block 30");
            return i * 10;
        };
        const auto commit = [&](std::size_t i, TSearchOutcome<std::size_t>& outcome) {
            EXPECT_EQ(outcome.take(), i * 10);
            committed.push_back(i);
            if (i < 20) ++count;
        };
        try {
            searchInListOrder<std::size_t>(
                team, stop, [&] { return count; }, search, commit);
            ADD_FAILURE() << "the failing search was not re-thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "block 30");
        }
        ASSERT_EQ(committed.size(), 30u);
        for (std::size_t i = 0; i < committed.size(); ++i) EXPECT_EQ(committed[i], i);
        EXPECT_EQ(team.size(), 1u); // the helpers were joined before the exception left
    }
}

TEST(ParallelEncoding, RandomSimpleContinuesTheProgramWideSequenceAcrossEncodings) {
    // Two encodings with a foreign draw between them, from a seed other than 0.
    struct TRun {
        TCodeSnapshot first, second;
        std::uint32_t seedAfter = 0;
        bool operator==(const TRun&) const = default;
    };
    const auto run = [&](unsigned threads) {
        auto c = withPicture(photoCrop("camera256.bmp", 64, 48));
        c->setEncoderThreads(threads);
        resetRandomSeedForTesting(12345);
        TRun r;
        c->encodeRandomSimple(4, 100, 1);
        r.first = snapshot(*c);
        Random(7);
        c->encodeRandomSimple(4, 100, 1);
        r.second = snapshot(*c);
        r.seedAfter = randomSeedForTesting();
        return r;
    };
    const TRun sequential = run(1);
    EXPECT_FALSE(sequential.first == sequential.second); // the generator went on
    EXPECT_TRUE(run(4) == sequential);
}

TEST(ParallelEncoding, EveryCoreMeansTheCoresTheProcessMayRunOn) {
    EXPECT_EQ(resolveEncoderThreads(3), 3u);
    EXPECT_GE(resolveEncoderThreads(0), 1u);
#if defined(__linux__)
    // Pinned to one core (as taskset or a cluster's cpuset pins it), "every core" is one.
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(resolveEncoderThreads(0), static_cast<unsigned>(CPU_COUNT(&all)));
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned pinned = resolveEncoderThreads(0);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(pinned, 1u);
#endif
}
