// The block kernels of each instruction set, as the dispatch tables in uBlockKernels.cpp
// take them (the AVX2 and AVX-512 ones exist on x86-64 only). Each set is one file built
// for that set: uBlockKernelsPlain.cpp, uBlockKernelsAvx2.cpp, uBlockKernelsAvx512.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "uBlockKernels.h"

namespace vortanex::blockkernels {

#define VORTANEX_BLOCK_KERNELS                                                                                        \
    double dotQuarter(const std::int16_t* a, const std::int16_t* b, std::size_t count);                               \
    void dotQuarterMany(const std::int16_t* const* a, const std::int16_t* const* b, std::size_t count, std::size_t m, \
                        double* out);                                                                                 \
    void dotQuarterRows(const std::int16_t* a, const std::int16_t* rows, std::size_t count, std::size_t m,            \
                        double* out);                                                                                 \
    void dotQuarterGather(const std::int16_t* a, const std::int16_t* rows, std::size_t count,                         \
                          const std::uint32_t* index, std::size_t m, double* out);                                    \
    void dotLanes(const std::int32_t* pairs, const std::int16_t* lanes, std::size_t pairCount, std::size_t groups,    \
                  double* out);                                                                                       \
    std::size_t pick(const double* crossQ, const double* sumQ, const double* spreadQ, std::size_t from,               \
                     std::size_t to, std::uint32_t* picked, double n, double sr, double am, double zeroBeats);        \
    std::size_t screenList(const double* crossQ, const double* sumQ, const double* spreadQ, std::uint32_t* picked,    \
                           std::size_t count, double n, double sr, double am, double zeroBeats);                      \
    void quantiseMatchList(double n, double sr, double srr, const TTrialBatch& batch, const std::uint32_t* picked,    \
                           std::size_t count, double* error, std::uint8_t* scale, std::uint8_t* offset);

// Every set declares the same names; a set without its own version of one leaves it out
// of its file and its table takes the narrower set's.
namespace plain {
VORTANEX_BLOCK_KERNELS
}
namespace avx2 {
VORTANEX_BLOCK_KERNELS
}
namespace avx512 {
VORTANEX_BLOCK_KERNELS
}

#undef VORTANEX_BLOCK_KERNELS

} // namespace vortanex::blockkernels
