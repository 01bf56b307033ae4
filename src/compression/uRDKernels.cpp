/*
 * Forwards the four plain kernels to the shared loops and hands out a table of kernels for an
 * instruction-set level. The functions here have external names whose addresses the table can
 * take, while the loops behind them are this file's own internal copies. A caller gets a table
 * from rdKernels and then calls through its pointers, so it runs the same code path whatever the
 * level.
 */
#include "uRDKernels.h"

#include "uRDKernelLoops.h"

namespace vortanex {

namespace rdkernels::plain {

void domainFloors(const TRDQuadrants& range, double rc, const TRDDomainShapes& shapes, std::size_t count, double barN,
                  std::uint8_t* alive) {
    domainFloorsLoop(range, rc, shapes, count, barN, alive);
}

void crossScreen(const std::int32_t* pairs, const std::int16_t* lanes, std::size_t pairCount,
                 const std::uint32_t* groups, std::size_t groupCount, std::size_t stride, const TRDScreen& screen,
                 std::int32_t* dots, std::uint8_t* mask) {
    crossScreenLoop(pairs, lanes, pairCount, groups, groupCount, stride, screen, dots, mask);
}

void crossScreenFolded(const std::int32_t* pairs, const std::int16_t* lanes, std::size_t foldPairs,
                       const std::uint32_t* groups, std::size_t groupCount, std::size_t stride, const TRDScreen& screen,
                       std::int32_t* dots, std::uint8_t* mask) {
    crossScreenFoldedLoop(pairs, lanes, foldPairs, groups, groupCount, stride, screen, dots, mask);
}

void pairingFloors(const TRDScaleLines& lines, const TRDPairings& pairings, std::size_t count, double bar,
                   std::uint8_t* keep) {
    pairingFloorsLoop(lines, pairings, count, bar, keep);
}

} // namespace rdkernels::plain

namespace {

// The initialiser is positional and follows the order of the pointers in TRDKernels. crossScreen
// and crossScreenFolded have the same type, so swapping them would still compile.
#define VORTANEX_RD_TABLE(isa)                                                                        \
    {                                                                                                 \
        rdkernels::isa::domainFloors, rdkernels::isa::crossScreen, rdkernels::isa::crossScreenFolded, \
            rdkernels::isa::pairingFloors                                                             \
    }

// Without the x86 kernels the two wider slots repeat the plain ones, so the table keeps three
// usable entries.
constexpr TRDKernels RDKernelTables[3] = {
    VORTANEX_RD_TABLE(plain),
#if VORTANEX_X86_KERNELS
    VORTANEX_RD_TABLE(avx2),
    VORTANEX_RD_TABLE(avx512),
#else
    VORTANEX_RD_TABLE(plain),
    VORTANEX_RD_TABLE(plain),
#endif
};

#undef VORTANEX_RD_TABLE

} // namespace

const TRDKernels& rdKernels(TSimdLevel level) { return kernelTableFor(RDKernelTables, level); }

} // namespace vortanex
