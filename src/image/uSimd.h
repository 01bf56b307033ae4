// Vector kernels: plain loops that the vectoriser turns into SIMD instructions. On
// x86-64 with GCC a function marked VORTANEX_KERNEL is compiled twice, for the baseline
// and for AVX2, and the copy that fits the processor is chosen at load time. IEEE
// arithmetic gives the same bits in every lane as in scalar code (no contraction into
// fused multiply-adds: -ffp-contract=off), so both copies give the same results.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__)
#define VORTANEX_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define VORTANEX_KERNEL
#endif

#include <atomic>
#include <cstdlib>
#include <string_view>

namespace vortanex {

// The widest instruction set the hand-written kernels may use: what the processor runs,
// capped by limitSimdLevel.
enum class TSimdLevel { Baseline, Avx2, Avx512 };

namespace detail {
inline TSimdLevel detectedSimdLevel() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const TSimdLevel level = [] {
        __builtin_cpu_init();  // may run before the library's own start-up code
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
            __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
            __builtin_cpu_supports("avx2"))
            return TSimdLevel::Avx512;
        return __builtin_cpu_supports("avx2") ? TSimdLevel::Avx2 : TSimdLevel::Baseline;
    }();
    return level;
#else
    return TSimdLevel::Baseline;
#endif
}
// VORTANEX_SIMD=avx2 or =baseline caps the level from the start, to measure the
// narrower kernels on a wider processor.
inline TSimdLevel initialSimdCap() {
    const char* text = std::getenv("VORTANEX_SIMD");
    if (text == nullptr) return TSimdLevel::Avx512;
    const std::string_view value(text);
    return value == "baseline" ? TSimdLevel::Baseline : value == "avx2" ? TSimdLevel::Avx2 : TSimdLevel::Avx512;
}
inline std::atomic<TSimdLevel>& simdLevelCap() {
    static std::atomic<TSimdLevel> cap{initialSimdCap()};
    return cap;
}
} // namespace detail

inline TSimdLevel simdLevel() {
    const TSimdLevel cap = detail::simdLevelCap().load(std::memory_order_relaxed);
    const TSimdLevel detected = detail::detectedSimdLevel();
    return cap < detected ? cap : detected;
}
// Lets the tests run the narrower kernels on a processor that has wider ones; every
// level gives the same results.
inline void limitSimdLevel(TSimdLevel cap) { detail::simdLevelCap().store(cap, std::memory_order_relaxed); }

// True when the kernels written with AVX2 intrinsics may run.
inline bool cpuHasAvx2() { return simdLevel() >= TSimdLevel::Avx2; }
// True when those written with AVX-512 (F, VL, BW, DQ) intrinsics may run.
inline bool cpuHasAvx512() { return simdLevel() >= TSimdLevel::Avx512; }

} // namespace vortanex
