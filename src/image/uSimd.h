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

#if defined(__x86_64__) && defined(__GNUC__)
namespace vortanex {
// True when the processor runs AVX2, for kernels written with its intrinsics.
inline bool cpuHasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();  // may run before the library's own start-up code
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
} // namespace vortanex
#endif
