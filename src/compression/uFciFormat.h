// The .fci file format: the body writer and one record layout per file type.
//
// FORMAT. An .fci file ("Fractal Compressed Image") holds one fractal code and no
// pixels. The file is exactly one zlib stream (RFC 1950, written at level 9, window
// bits 15, memory level 8, default strategy, through 32768-byte buffers) with nothing
// after it. What it inflates to, the body, is little-endian with no padding between
// fields:
//
//   offset  bytes  field
//   0       1      magic 0xFC; a body without it is ignored and changes nothing
//   1       1      compression type: 1 Random Simple, 2 All Simple, 3 Quadtree,
//                  4 Adaptive RD (its layout: uFciAdaptive.h)
//   2       2      picture width W, 1..65535
//   4       2      picture height H, 1..65535
//
// Types 1 and 2 (TFciSimpleLayout): range blocks of one side S in rows from the top,
// left to right, whole blocks only: (W div S) x (H div S) blocks.
//   6       2      lattice L
//   8       4      record count N, signed, 0 .. number of range blocks
//   12      2      range side S, 1..65535
//   14      N * 4 or N * 6: the transformations of the first N range blocks, in order
//   Short records (4 bytes) when L >= 1, W div L <= 256 and H div L <= 256:
//           domain x div L, domain y div L, scale code, offset code; a stored
//           coordinate b reads back as b * L.
//   Long records (6 bytes) otherwise, lattice 0 included:
//           domain x (2 bytes), domain y (2 bytes), scale code, offset code.
//   Scale codes are 0..31; the domain block, of side 2S, lies inside the picture.
//   The body ends with the last record. Isometries are not stored (identity).
//
// Type 3 (TFciQuadTreeLayout): a bit stream from offset 6, written and read by
// TFciBitWriter / TFciBitReader (uFciBits.h): each value least significant bit first;
// the bits fill every byte from bit 7 down to bit 0.
//   4 bits   lattice L, 0..15
//   4 bits   smallest level qmin
//   4 bits   largest level qmax, qmin <= qmax <= 14; range sides are 2^level
//   32 bits  node count C, signed
//   C nodes in breadth-first order: the top-level grid of side 2^qmax (rows from the
//   top, left to right, whole blocks only), each split node appending its four
//   children of half its side in the order top-left, top-right, bottom-left,
//   bottom-right. A node's level index is k = qmax - log2(side), 0 .. qmax - qmin.
//     1 bit                 leaf flag: 1 leaf, 0 split into four
//     leaf only: bits[k]    domain index cols[k] * row + col, row < rows[k]
//                5 bits     scale code
//                8 bits     offset code
//                3 bits     isometry 0..7
//   0..7 zero bits pad the last byte; the body ends there.
//   Level tables, from the picture size, the levels and L (makeLevelTables): for
//   k with range side s = 2^(qmax - k) the domain grid spacing is t = 2s + L - 1,
//   cols[k] = W div t, rows[k] = H div t, bits[k] = ceil(log2(cols[k] * rows[k]));
//   the leaf's domain block, of side 2s, lies at (t * col, t * row), inside the picture.
//
// Type 4 (Adaptive RD), beyond these, is written down in uFciAdaptive.h. A new file type
// is one more layout beside these, writing through TFciWriter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "uFciBits.h"

namespace vortanex {

// The little-endian field of `bytes` bytes (1..4) at `pos` of a file body, unchecked.
std::uint32_t getLE(const std::vector<std::uint8_t>& body, std::size_t pos, int bytes);

inline constexpr std::uint8_t FciMagic = 0xFC;
inline constexpr std::size_t FciHeaderSize = 6; // magic, type, width, height

// Builds one body: the common header, then the fields of one layout, then the zlib
// stream of the whole. Byte fields and the bit stream share the body.
class TFciWriter {
public:
    TFciWriter(std::uint8_t type, std::uint16_t width, std::uint16_t height);

    // A little-endian field of `bytes` bytes (1..4).
    void putBytes(std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) m_Body.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    // The bit stream, appending after the bytes put so far.
    TFciBitWriter& bits() { return m_Bits; }
    // The body itself, for a layout that codes its own stream after the header.
    std::vector<std::uint8_t>& body() { return m_Body; }

    // Flushes the bit stream and returns the file: the body as one zlib stream;
    // `context` opens the message of a zlib failure.
    [[nodiscard]] std::vector<std::uint8_t> finish(const std::string& context);
    // The body as finish() compresses it, the bit stream flushed.
    [[nodiscard]] const std::vector<std::uint8_t>& flushedBody() {
        m_Bits.flush();
        return m_Body;
    }

private:
    std::uint8_t m_Type;
    std::vector<std::uint8_t> m_Body;
    TFciBitWriter m_Bits{m_Body};
};

// Types 1 and 2: byte fields and byte records.
struct TFciSimpleLayout {
    static constexpr std::size_t HeaderSize = 14; // the common header, lattice, record count, range side

    struct THeader {
        std::uint16_t lattice = 0;
        std::int32_t count = 0;
        std::uint16_t side = 0;
    };
    struct TRecord {
        std::uint16_t domainX = 0, domainY = 0; // short records: already divided by the lattice
        std::uint8_t scaleCode = 0, offsetCode = 0;
    };

    // Short records store domain positions divided by the lattice in one byte each.
    [[nodiscard]] static bool usesShortRecords(std::uint16_t width, std::uint16_t height, std::uint16_t lattice) {
        return lattice != 0 && width / lattice <= 256 && height / lattice <= 256;
    }
    [[nodiscard]] static std::size_t recordSize(bool shortForm) { return shortForm ? 4 : 6; }

    static void writeHeader(TFciWriter& out, const THeader& h) {
        out.putBytes(h.lattice, 2);
        out.putBytes(static_cast<std::uint32_t>(h.count), 4);
        out.putBytes(h.side, 2);
    }
    static void writeRecord(TFciWriter& out, bool shortForm, const TRecord& r) {
        out.putBytes(r.domainX, shortForm ? 1 : 2);
        out.putBytes(r.domainY, shortForm ? 1 : 2);
        out.putBytes(r.scaleCode, 1);
        out.putBytes(r.offsetCode, 1);
    }

    // The header fields of a body of at least HeaderSize bytes, unchecked.
    [[nodiscard]] static THeader readHeader(const std::vector<std::uint8_t>& body);
    // The record at `pos`, as stored (short records not yet multiplied by the lattice).
    [[nodiscard]] static TRecord readRecord(const std::vector<std::uint8_t>& body, std::size_t pos, bool shortForm);
};

// Type 3: a bit stream of a header and the nodes of the tree in breadth-first order.
struct TFciQuadTreeLayout {
    static constexpr int LatticeBits = 4, LevelBits = 4, CountBits = 32;
    static constexpr int HeaderBits = LatticeBits + 2 * LevelBits + CountBits;
    static constexpr std::size_t HeaderBytes = FciHeaderSize + (HeaderBits + 7) / 8;
    static constexpr int FlagBits = 1, ScaleBits = 5, OffsetBits = 8, IsometryBits = 3;
    // Record bits of a leaf besides its domain index.
    static constexpr int LeafFixedBits = FlagBits + ScaleBits + OffsetBits + IsometryBits;

    struct THeader {
        std::uint16_t lattice = 0;
        std::uint8_t quadMin = 0, quadMax = 0;
        std::int32_t count = 0;
    };
    struct TLeaf {
        std::uint32_t domainIndex = 0; // cols[k] * row + col
        std::uint8_t scaleCode = 0, offsetCode = 0, isometry = 0;
    };

    static void writeHeader(TFciWriter& out, const THeader& h) {
        TFciBitWriter& bits = out.bits();
        bits.writeBits(LatticeBits, h.lattice);
        bits.writeBits(LevelBits, h.quadMin);
        bits.writeBits(LevelBits, h.quadMax);
        bits.writeBits(CountBits, static_cast<std::uint32_t>(h.count));
    }
    static void writeSplit(TFciWriter& out) { out.bits().writeBits(FlagBits, 0); }
    // `indexBits`: bits[k] of the leaf's level.
    static void writeLeaf(TFciWriter& out, std::int32_t indexBits, const TLeaf& leaf) {
        TFciBitWriter& bits = out.bits();
        bits.writeBits(FlagBits, 1);
        bits.writeBits(indexBits, leaf.domainIndex);
        bits.writeBits(ScaleBits, leaf.scaleCode);
        bits.writeBits(OffsetBits, leaf.offsetCode);
        bits.writeBits(IsometryBits, leaf.isometry);
    }

    // The header fields, read from the bit stream's start, unchecked.
    [[nodiscard]] static THeader readHeader(TFciBitReader& bits);
};

// What an .fci file holds, counted without building a single block: what the code
// loadFCI would make has `blocks` range blocks, `coded` of them with a transformation.
struct TFciSummary {
    std::uint8_t type = 0; // 0: the body does not begin with the magic byte (no code)
    std::uint16_t width = 0, height = 0, lattice = 0;
    std::uint8_t quadMin = 0, quadMax = 0; // type 3
    std::uint16_t rangeSide = 0;           // types 1 and 2
    std::int64_t blocks = 0;
    std::int64_t coded = 0;
    std::uint64_t codeMemory = 0; // what the loaded code's blocks and transformations take
    struct TLevel {
        std::uint16_t side = 0;
        std::int64_t blocks = 0, coded = 0;
        std::uint16_t height = 0; // type 4: the blocks' height (side is their width)
    };
    // Type 3: one entry per level from the largest side to the smallest (children that
    // an interrupted encoding left below the smallest level count only in `blocks`);
    // types 1 and 2: their one side; type 4: one entry per block shape, largest area
    // first (wider first among equal areas).
    std::vector<TLevel> levels;
};

// Reads and checks a file exactly as TFractalCompression::loadFCI does, refusing the same
// defects with the same messages, but only counts its blocks: a few bytes per level. The
// code of types 1 to 3 is not priced against the memory budget (nothing is built): a code
// too large to load is counted, and its `codeMemory` says what loading it would take. A
// type 4 tree is counted only by reading its whole stream, so a type 4 code too large to
// load is refused (EMemoryError) as loading would refuse it.
TFciSummary summarizeFCI(const std::string& fileName);
TFciSummary summarizeFCIBytes(const std::uint8_t* data, std::size_t size, const std::string& name);

// summarizeFCI for a caller that goes on to load the file, which checks its stream: a
// type 4 code is counted from its header alone (its node count, with the leaves a tree
// of that many nodes has; `levels` stays empty), refused as summarizeFCI refuses it when
// the header is damaged or the code too large, its stream not read. Types 1 to 3 are
// read as summarizeFCI reads them.
TFciSummary summarizeFCIHeader(const std::string& fileName);

} // namespace vortanex
