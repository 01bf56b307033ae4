#include "uRandom.h"

#include <atomic>

namespace vortanex {

namespace {

std::atomic<std::uint32_t> g_Seed{0};

} // namespace

// The step x -> a*x + c composed with itself by squaring, so a jump of any length costs
// at most 64 compositions.
std::uint32_t advanceRandomSeed(std::uint32_t seed, std::uint64_t count) {
    std::uint32_t mul = 134775813u, add = 1u;  // the step applied 2^bit times
    std::uint32_t accMul = 1u, accAdd = 0u;    // the steps taken so far
    while (count != 0) {
        if (count & 1u) {
            accMul = mul * accMul;
            accAdd = mul * accAdd + add;
        }
        add = mul * add + add;
        mul = mul * mul;
        count >>= 1;
    }
    return accMul * seed + accAdd;
}

std::uint32_t reserveRandomDraws(std::uint64_t count) {
    std::uint32_t seed = g_Seed.load();
    while (!g_Seed.compare_exchange_weak(seed, advanceRandomSeed(seed, count))) {
    }
    return seed;
}

std::uint32_t Random(std::uint32_t m) { return TRandomSequence(reserveRandomDraws(1)).next(m); }

std::uint32_t peekRandomSeed() { return g_Seed.load(); }

void setRandomSeed(std::uint32_t seed) { g_Seed.store(seed); }

std::uint32_t randomSeedForTesting() { return g_Seed.load(); }

void resetRandomSeedForTesting(std::uint32_t seed) { g_Seed.store(seed); }

} // namespace vortanex
