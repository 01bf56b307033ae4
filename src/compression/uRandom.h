// The program-wide random generator of Random Simple: a 32-bit linear congruential
// generator, seeded with 0 at program start and never reseeded, so a program run's
// first Random Simple encoding gives the same code in every run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vortanex {

// One step of the generator: seed * 134775813 + 1, modulo 2^32.
inline constexpr std::uint32_t nextRandomSeed(std::uint32_t seed) { return seed * 134775813u + 1u; }

// A seed turned into a number 0..m-1: the upper 32 bits of the 64-bit product m * seed.
inline constexpr std::uint32_t scaleRandomSeed(std::uint32_t seed, std::uint32_t m) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(m) * seed) >> 32);
}

// Draw from the shared generator: advance the seed one step and scale the new seed to
// 0..m-1. The first draw of a run is 0 whatever m is. Safe to call from any thread.
std::uint32_t Random(std::uint32_t m);

// Take the next `count` draws of the shared generator at once, for one consumer:
// the shared seed jumps `count` steps ahead and the seed before the jump is returned.
// A TRandomSequence started from it replays exactly those draws, so a search can be a
// pure function of its inputs and still use the program-wide sequence.
std::uint32_t reserveRandomDraws(std::uint64_t count);

// The shared seed as it stands: where the next reservation starts. Nothing is drawn.
std::uint32_t peekRandomSeed();

// The seed `count` steps after `seed`, without touching the shared seed: lets a search
// run ahead with the draws it will reserve when its result is committed.
std::uint32_t advanceRandomSeed(std::uint32_t seed, std::uint64_t count);

// Replays draws reserved with reserveRandomDraws, without touching the shared seed.
class TRandomSequence {
public:
    explicit TRandomSequence(std::uint32_t seed) : m_Seed(seed) {}
    std::uint32_t next(std::uint32_t m) {
        m_Seed = nextRandomSeed(m_Seed);
        return scaleRandomSeed(m_Seed, m);
    }

    // The next `count` draws into out[0 .. count), exactly as `count` calls of next(m).
    // Four interleaved seeds, each jumping four steps at a time, so that the processor
    // overlaps the multiplications instead of waiting for each seed in turn.
    void fill(std::uint32_t* out, std::size_t count, std::uint32_t m) {
        // Two steps: A^2 s + (A + 1); four steps: the same applied twice.
        constexpr std::uint32_t A2 = 134775813u * 134775813u, C2 = 134775813u + 1u;
        constexpr std::uint32_t A4 = A2 * A2, C4 = A2 * C2 + C2;
        std::size_t k = 0;
        if (count >= 8) {
            std::uint32_t s0 = nextRandomSeed(m_Seed), s1 = nextRandomSeed(s0), s2 = nextRandomSeed(s1),
                          s3 = nextRandomSeed(s2);
            for (; k + 4 <= count; k += 4) {
                out[k] = scaleRandomSeed(s0, m);
                out[k + 1] = scaleRandomSeed(s1, m);
                out[k + 2] = scaleRandomSeed(s2, m);
                out[k + 3] = scaleRandomSeed(s3, m);
                m_Seed = s3;
                s0 = A4 * s0 + C4;
                s1 = A4 * s1 + C4;
                s2 = A4 * s2 + C4;
                s3 = A4 * s3 + C4;
            }
        }
        for (; k < count; ++k) out[k] = next(m);
    }

private:
    std::uint32_t m_Seed;
};

// Start the shared sequence over at `seed` (0 is where a program starts): the next
// Random Simple encoding then draws what it would draw at that point of a fresh run.
// Set it only while no encoding runs.
void setRandomSeed(std::uint32_t seed);

// Tests only: read and set the shared seed, to start a test from a fresh program's state.
std::uint32_t randomSeedForTesting();
void resetRandomSeedForTesting(std::uint32_t seed = 0);

} // namespace vortanex
