// Which instruction set the hand-written kernels use. Each kernel family (block
// kernels, RD cross sums, decoder sampling, bitmap transposes, metric sums) has one
// table of function pointers per level, each level's kernels in their own source file
// built for that instruction set (files named *Avx2.cpp and *Avx512.cpp get their flags
// in CMakeLists.txt). A caller takes the table once per batch or picture, so the level
// is read there and never per pixel. IEEE arithmetic gives the same bits in every lane as
// in scalar code (no contraction into fused multiply-adds: -ffp-contract=off, and no
// -mfma), so every level gives the same results. A wider file keeps its helpers in an
// unnamed namespace: an inline function with external linkage compiled there could be
// the copy the linker keeps for baseline callers.
#pragma once

// The x86-64 kernel files hold code only where their intrinsics exist.
#if defined(__x86_64__) && defined(__GNUC__)
#define VORTANEX_X86_KERNELS 1
#else
#define VORTANEX_X86_KERNELS 0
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

// The widest level this processor runs, whatever the cap: the tests skip the rest.
inline TSimdLevel processorSimdLevel() { return detail::detectedSimdLevel(); }

// The table of a kernel family for `level`, from its constant tables of baseline, AVX2
// and AVX-512 kernels (where a level has no version of a kernel, its table holds the
// narrower level's). A lookup is one load of the cap: callers take the table once per
// batch or picture, and a later limitSimdLevel takes effect at the next lookup.
template <typename Table>
const Table& kernelTableFor(const Table (&tables)[3], TSimdLevel level) {
    return tables[static_cast<int>(level)];
}

// True when the kernels written with AVX2 intrinsics may run.
inline bool cpuHasAvx2() { return simdLevel() >= TSimdLevel::Avx2; }
// True when those written with AVX-512 (F, VL, BW, DQ) intrinsics may run.
inline bool cpuHasAvx512() { return simdLevel() >= TSimdLevel::Avx512; }

} // namespace vortanex
