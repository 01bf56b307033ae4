// The held code block by block: positions, domains, isometries, codes and the contrast and
// brightness they stand for, collage errors against a source picture, and per-level counts.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "compression/uFciFormat.h"
#include "compression/uFractalCompression.h"
#include "image/uMatrix.h"

namespace vortanex {

// One range block of the code, in the range pool's list order.
struct TBlockRecord {
    std::int32_t index = 0; // position in the range pool's list
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t size = 0;   // the side of a square block; the width of a type 4 block
    std::uint16_t height = 0; // the block's height (its side where it is square)
    // The block owns a transformation: a quadtree leaf (types 3 and 4) or a coded block
    // (types 1 and 2). False for a split node and for a block a stopped encoding left.
    bool leaf = false;
    // The remaining fields hold only for a leaf; a flat type 4 leaf (contrast 0) has no
    // domain nor isometry.
    bool hasDomain = false;
    std::uint16_t domainX = 0;
    std::uint16_t domainY = 0;
    std::uint8_t isometry = 0;
    std::uint8_t scaleCode = 0;
    std::uint8_t offsetCode = 0;
    double contrast = 0.0; // s of the scale code, -1 .. 15/16 (type 4: k / 2^shift)
    // o of the offset code for that s, as the decoder adds it (type 4: the leaf's mean
    // gray, to which the scaled deviation of the domain from its own mean is added)
    double brightness = 0.0;
    // Mean squared error of one application of the block's map to the source picture
    // against the source's own range pixels; empty without a source or for a split node.
    std::optional<double> collageMse;
};

// Every range block of the held code in list order, without collage errors. The list is
// priced against the memory budget first (an EMemoryError names its blocks).
std::vector<TBlockRecord> listBlocks(const TFractalCompression& code);

// What a listing of `blocks` records costs, and with `rowBytes` more per record for the
// text or JSON it is turned into.
std::uint64_t blockListingMemory(std::int64_t blocks, std::uint64_t rowBytes = 0);
// Refuses a listing of `blocks` records (EMemoryError) that the budget cannot hold.
void checkBlockListingMemory(std::int64_t blocks, std::uint64_t rowBytes = 0);

// The code's map of one leaf applied once to `source` (the picture the code was made
// of, m_Width x m_Height): every range pixel gets round(transformValue(domain mean))
// exactly as one decoding pass at zoom 1 would write it, but reading `source` instead of
// the picture being decoded. The result is the mean squared difference to the source's
// range pixels. Empty for a block without a transformation or one reaching outside.
std::optional<double> collageError(const TFractalCompression& code, const TRangeBlock& block, const TPixels& source);

// Fill collageMse of every record. A source of another size than the code's picture is an
// ERangeError naming both sizes.
void addCollageErrors(const TFractalCompression& code, const TPixels& source, std::vector<TBlockRecord>& records);

// Refuse a source picture whose size differs from the code's (ERangeError naming both).
void checkSourceSize(const TFractalCompression& code, const TPixels& source, std::int64_t zoom = 1);

// Range blocks of one side: all of them, and those that own a transformation.
struct TLevelCount {
    std::uint16_t side = 0;
    std::int64_t blocks = 0;
    std::int64_t coded = 0;
    std::uint16_t height = 0; // type 4: the blocks' height (side is their width)
};

struct TCodeStatistics {
    std::uint8_t type = ctNone;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t lattice = 0;
    std::uint8_t quadMin = 0, quadMax = 0; // quadtree
    std::uint16_t rangeSide = 0;           // simple methods with at least one block
    std::int64_t blocks = 0;
    std::int64_t coded = 0;
    // Quadtree: one entry per level from the largest side to the smallest; simple
    // methods: one entry for their single side; type 4: one per block shape, largest
    // area first.
    std::vector<TLevelCount> levels;
    std::int64_t fileBytes = 0;
    // 8 * fileBytes / (width * height); empty for a picture without pixels.
    std::optional<double> bitsPerPixel;
};

// Block counts of the held code and the bits per pixel of a file of `fileBytes` bytes.
TCodeStatistics codeStatistics(const TFractalCompression& code, std::int64_t fileBytes);
// The same counts from a file's summary, without the code's blocks.
TCodeStatistics codeStatistics(const TFciSummary& summary, std::int64_t fileBytes);

// 8 * bytes / (width * height), empty when the picture has no pixels.
std::optional<double> bitsPerPixel(std::int64_t bytes, std::int64_t width, std::int64_t height);

} // namespace vortanex
