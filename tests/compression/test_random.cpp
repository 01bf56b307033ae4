/*
 * Pins down a 32-bit linear congruential generator whose seed is shared between threads, against
 * fixed numbers and a plain step-by-step model. The batch test uses sequences of its own; the
 * others work on the shared seed, so they reset it first and do not depend on test order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "compression/uRandom.h"

using namespace vortanex;

namespace {

// The seed after `steps` single steps from `seed`, one step at a time.
std::uint32_t stepped(std::uint32_t seed, std::uint64_t steps) {
    // Unsigned arithmetic wraps modulo 2^32, the generator's modulus: 0 gives 1, and 1 gives
    // 134775814.
    for (std::uint64_t i = 0; i < steps; ++i) seed = seed * 134775813u + 1u;
    return seed;
}

} // namespace

TEST(RandomGenerator, AFreshRunDrawsTheFixedSequenceStartingAtZero) {
    resetRandomSeedForTesting();
    // Seeds 1, 134775814, 3698175007, ...; draws are the upper 32 bits of M * seed.
    const std::vector<std::uint32_t> expected1024 = {0, 32, 881, 207, 279, 687};
    for (const std::uint32_t e : expected1024) EXPECT_EQ(Random(1024), e);

    resetRandomSeedForTesting();
    const std::vector<std::uint32_t> expected7 = {0, 0, 6, 1, 1, 4};
    for (const std::uint32_t e : expected7) EXPECT_EQ(Random(7), e);

    resetRandomSeedForTesting();
    // With M = 2^32 - 1 the upper half of M * seed is seed - 1, so seed 134775814 draws 134775813.
    EXPECT_EQ(Random(4294967295u), 0u);
    EXPECT_EQ(Random(4294967295u), 134775813u);
    EXPECT_EQ(Random(0), 0u);  // nothing to draw from still advances the seed
    EXPECT_EQ(randomSeedForTesting(), 3698175007u);
}

TEST(RandomGenerator, ReservedDrawsReplayTheSharedSequence) {
    for (const std::uint64_t count : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{5}, std::uint64_t{1000003}}) {
        resetRandomSeedForTesting(12345);
        std::vector<std::uint32_t> shared;
        for (std::uint64_t i = 0; i < count && i < 50; ++i) shared.push_back(Random(977));

        resetRandomSeedForTesting(12345);
        TRandomSequence replay(reserveRandomDraws(count));
        // Reserving moves the shared seed past all reserved draws, while replay starts before
        // them; count 0 leaves 12345.
        EXPECT_EQ(randomSeedForTesting(), stepped(12345, count)) << count;
        for (const std::uint32_t draw : shared) EXPECT_EQ(replay.next(977), draw);
    }
}

TEST(RandomGenerator, ABatchOfDrawsIsTheSameDrawsOneByOne) {
    // Lengths around the four interleaved seeds, and the sequence after the batch.
    for (const std::size_t count : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 1023u}) {
        for (const std::uint32_t m : {1u, 977u, 4294967295u}) {
            TRandomSequence one(98765), batch(98765);
            std::vector<std::uint32_t> expected(count), got(count);
            for (auto& e : expected) e = one.next(m);
            batch.fill(got.data(), count, m);
            EXPECT_EQ(got, expected) << count << " draws of 0.." << m - 1;
            // One more draw checks that fill leaves its seed count steps further on.
            EXPECT_EQ(batch.next(m), one.next(m)) << count;
        }
    }
}

TEST(RandomGenerator, ConcurrentDrawsLoseNoStep) {
    resetRandomSeedForTesting();
    constexpr int Threads = 4, Draws = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < Draws; ++i) {
                if (t % 2 == 0)
                    Random(10);
                else
                    reserveRandomDraws(1);
            }
        });
    for (auto& t : threads) t.join();
    // Thread order does not matter, since every step applies the same function. The seeds repeat
    // only after 2^32 steps, so a lost step would show.
    EXPECT_EQ(randomSeedForTesting(), stepped(0, Threads * Draws));
}
