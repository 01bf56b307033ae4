// The rate-distortion optimised quadtree: every node of the full tree gets its best
// transformation over all domain blocks and isometries of its level, then the tree is
// pruned bottom-up by squared error + lambda x the node's exact type 3 record bits.
// It writes ordinary type 3 codes, so every type 3 reader decodes it unchanged.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/uMatrix.h"
#include "model/uTransformation.h"

namespace vortanex {

class TFractalCompression;

// What the encoding aims at: a fixed multiplier, a file size or a decoded quality.
enum class TRDTarget : std::uint8_t { Lambda, Bytes, Psnr };

// The method's own lattice: overlapping domain blocks give the exhaustive search more
// to choose from, which at equal file size pays more than the index bits it costs.
inline constexpr std::uint16_t RDDefaultLattice = 0;

// A quality target measures its codes decoded as the comparison page decodes them.
inline constexpr int RDDecodeIterations = 8;

// Parameters of one encoding; the defaults are the window's.
struct TQuadTreeRDParams {
    std::uint8_t quadMin = 2;
    std::uint8_t quadMax = 7;
    std::uint16_t lattice = RDDefaultLattice;
    TRDTarget target = TRDTarget::Bytes;
    double lambda = 100.0;            // squared error per bit (TRDTarget::Lambda)
    std::int64_t targetBytes = 16384; // largest .fci size (TRDTarget::Bytes)
    double targetPsnr = 32.0;         // smallest decoded PSNR in dB (TRDTarget::Psnr)
};

// What an encoding reached (a stopped one: the code kept, without the target search).
struct TQuadTreeRDResult {
    double lambda = 0.0;        // the multiplier of the code kept
    std::int64_t fileBytes = 0; // size of the .fci file the code saves to
    double psnr = 0.0;          // decoded PSNR (8 iterations, zoom 1) when measured, else 0
    bool stopped = false;
};

// Refuse contradictory or impossible parameters before anything changes
// (ERangeError with the offending value).
void checkQuadTreeRDParams(const TQuadTreeRDParams& params);
// The same for the value of the target aimed at, for every RD method: a lambda of at
// least 0, a size of at least 1 byte, a PSNR above 0 dB, each finite.
void checkRDTarget(TRDTarget target, double lambda, std::int64_t targetBytes, double targetPsnr);

// The best code found for one node of the full tree: its squared error (sum over its
// pixels, not a mean) is in m_Error; `searched` is false for nodes a stop left out.
struct TRDNode {
    TTransformation code;
    bool searched = false;
};

// The full tree of one picture: level index k = quadMax - log2(side), nodes of a level
// in row-major order of its grid.
struct TRDTree {
    std::uint8_t quadMin = 0;
    std::uint8_t quadMax = 0;
    std::vector<int> cols;     // per level: nodes per row
    std::vector<int> rows;     // per level: rows of nodes
    std::vector<int> leafBits; // per level: bits of a leaf record, leaf flag included
    std::vector<std::vector<TRDNode>> nodes;

    [[nodiscard]] const TRDNode& node(std::size_t k, int col, int row) const {
        return nodes[k]
                    [static_cast<std::size_t>(row) * static_cast<std::size_t>(cols[k]) + static_cast<std::size_t>(col)];
    }
};

// Per level and node: true = split into four, false = leaf (or, for a node without a
// searched code nor a complete split below it, an unreached node).
using TRDDecisions = std::vector<std::vector<bool>>;

// Bottom-up split decisions by squared error + lambda x bits: a node is split when its
// four children with the split flag cost less than the node as a leaf.
TRDDecisions decideSplits(const TRDTree& tree, double lambda);

// The lower bounds the search may use besides its least-squares screen (uRDBounds.h):
// the domain floors, which drop domains before their cross sums, and the pairing floors,
// which drop pairings the screen kept before the matcher weighs them. The codes found are
// the same with any of them; only the time differs.
enum TRDBounds : unsigned { RDNoBounds = 0, RDDomainFloors = 1, RDPairingFloors = 2, RDAllBounds = 3 };
// What encodings use: on 512 x 512 photographs the folded cross sums cost less than the
// domain floors would save (see bench/bench_quadtree_rd.cpp).
inline constexpr unsigned RDDefaultBounds = RDPairingFloors;

// What a search weighed, in pairings (a domain with one isometry) over every node.
struct TRDSearchStats {
    std::uint64_t pairings = 0;  // every pairing of every node searched
    std::uint64_t summed = 0;    // whose cross sums were formed (the rest: the domain floors, flat ranges)
    std::uint64_t screened = 0;  // kept by the least-squares screen
    std::uint64_t tested = 0;    // left by the pairing floors for the exact test
    std::uint64_t quantised = 0; // given to the matcher

    TRDSearchStats& operator+=(const TRDSearchStats& o) {
        pairings += o.pairings;
        summed += o.summed;
        screened += o.screened;
        tested += o.tested;
        quantised += o.quantised;
        return *this;
    }
};

class TWorkerTeam;

// How a search runs: threads (0 = every core), an optional stop flag polled before each
// node, an optional progress value raised to `progressShare` at the end, the bounds it
// uses, optionally what it weighed, and optionally a team of threads to run on instead.
struct TRDSearchControl {
    unsigned threads = 0;
    const std::atomic<bool>* stop = nullptr;
    std::atomic<double>* progress = nullptr;
    double progressShare = 1.0;
    unsigned bounds = RDDefaultBounds;
    TRDSearchStats* stats = nullptr;
    TWorkerTeam* team = nullptr;
};

// The best code of every node of the full tree of `pixels` (levels quadMin..quadMax,
// the type 3 domain grid of `lattice`). The same on any thread count. Raises
// ERangeError / EFloatError for levels, lattice or picture size the tables refuse.
TRDTree searchRDTree(const TPixels& pixels, std::uint8_t quadMin, std::uint8_t quadMax, std::uint16_t lattice,
                     const TRDSearchControl& control);

// The PSNR of `decoded` against `source` over the source's area (a decoder's matrix has
// a column and a row more): the squared differences summed as integers, so the result
// has the same bits however the sum is split; 1e99 for no difference.
double rdPsnr(const TPixels& source, const TPixels& decoded);

// Size in bytes of the .fci file that saving the code of `decisions` writes: the body
// goes through saveFCI's own type 3 layout and writer, so the size is exact.
std::int64_t rdFileBytes(const TRDTree& tree, const TRDDecisions& decisions, std::uint16_t width, std::uint16_t height,
                         std::uint16_t lattice);

// At most the size in bytes of every file a completed encoding of a width x height picture
// with these levels and lattice can write, known before any search: a target below it is
// refused at once. Every cut of the tree holds at least the fewest bits a cut can take (a
// split costs its flag and four records, more than the one record of a leaf, so the cut
// at the top level), and deflate spends at least 2 bits on every 258 bytes (a match of the
// greatest length with one-bit length and distance codes), so the zlib stream takes its 6
// bytes of header and check and at least one byte for every 1032 bytes of body.
std::int64_t rdSmallestFileBound(std::uint16_t width, std::uint16_t height, std::uint8_t quadMin, std::uint8_t quadMax,
                                 std::uint16_t lattice);

// At most the bytes an encoding of a width x height picture with `params` on `threads`
// threads holds at once besides the picture and the code it replaces: the sub-sampled
// planes, the full tree with the copies a re-coding weighs, every level's domain blocks,
// the workers' scratch, the files and decodes of the target search, and the code it
// leaves. encodeQuadTreeRD refuses an encoding above the memory budget with it before
// anything changes (searchRDTree its own share). Raises ERangeError / EFloatError for
// levels or a lattice the tables refuse.
std::uint64_t rdEncodingMemory(std::uint16_t width, std::uint16_t height, const TQuadTreeRDParams& params,
                               unsigned threads);

// Bits of the type 3 node stream (without header and padding) that `decisions` give.
std::int64_t treeBits(const TRDTree& tree, const TRDDecisions& decisions);

} // namespace vortanex
