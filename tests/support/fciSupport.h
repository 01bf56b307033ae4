// Helpers the .fci, decoder and encoder tests share: a comparable picture of the code a
// compressor holds, hand-built codes, scratch files and raw zlib streams.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "compression/uFractalCompression.h"
#include "support/testPictures.h"

namespace vortanex::test {

using TBytes = std::vector<std::uint8_t>;

// Everything that makes up the code a compressor holds, for "unchanged" checks.
struct TCodeSnapshot {
    std::uint8_t type = 0, quadMin = 0, quadMax = 0;
    std::uint16_t width = 0, height = 0, lattice = 0, poolWidth = 0, poolHeight = 0;
    std::vector<std::uint8_t> indexBits;
    std::vector<std::int32_t> cols, rows;
    // Per block: x, y, size, leaf flag, coded, domain x, y, col, row, scale, offset, isometry.
    std::vector<std::tuple<int, int, int, bool, bool, int, int, int, int, int, int, int>> blocks;
    bool operator==(const TCodeSnapshot&) const = default;
};

inline void PrintTo(const TCodeSnapshot& s, std::ostream* os) {
    *os << "type " << int{s.type} << ", " << s.width << " x " << s.height << ", lattice " << s.lattice << ", levels "
        << int{s.quadMin} << ".." << int{s.quadMax} << ", " << s.blocks.size() << " blocks";
}

inline TCodeSnapshot snapshot(const TFractalCompression& c) {
    TCodeSnapshot s{c.m_CompressionType, c.m_QuadMin, c.m_QuadMax, c.m_Width, c.m_Height, c.m_Lattice,
                    c.m_RangePool.m_Width, c.m_RangePool.m_Height, c.m_DomainIndexBits, c.m_DomainCols,
                    c.m_DomainRows, {}};
    for (const auto& b : c.m_RangePool.m_Blocks) {
        const TTransformation t = b->m_Transformation ? *b->m_Transformation : TTransformation{};
        s.blocks.emplace_back(b->m_X, b->m_Y, b->m_Size, b->m_HasTransformation, b->m_Transformation != nullptr,
                              t.m_DomainX, t.m_DomainY, t.m_DomainCol, t.m_DomainRow, t.m_ScaleCode, t.m_OffsetCode,
                              t.m_Isometry);
    }
    return s;
}

// A transformation with the given fields (error 0).
inline std::unique_ptr<TTransformation> transformation(int domainX, int domainY, int scale, int offset,
                                                       int isometry = 0, int col = 0, int row = 0) {
    auto t = std::make_unique<TTransformation>();
    t->m_DomainX = static_cast<std::uint16_t>(domainX);
    t->m_DomainY = static_cast<std::uint16_t>(domainY);
    t->m_ScaleCode = static_cast<std::uint8_t>(scale);
    t->m_OffsetCode = static_cast<std::uint8_t>(offset);
    t->m_Isometry = static_cast<std::uint8_t>(isometry);
    t->m_DomainCol = col;
    t->m_DomainRow = row;
    return t;
}

// A Random Simple or All Simple code of uniform range blocks with no transformation yet.
inline void makeSimpleCode(TFractalCompression& c, std::uint8_t type, std::uint16_t width, std::uint16_t height,
                           std::uint16_t side, std::uint16_t lattice) {
    c.m_CompressionType = type;
    c.m_Width = width;
    c.m_Height = height;
    c.m_Lattice = lattice;
    c.createRangeBlocks(side);
    c.m_RangePool.m_Width = width;
    c.m_RangePool.m_Height = height;
}

// An empty quadtree code: header fields, level tables and the top-level grid.
inline void makeQuadCode(TFractalCompression& c, std::uint16_t width, std::uint16_t height, std::uint8_t quadMin,
                         std::uint8_t quadMax, std::uint16_t lattice) {
    c.m_CompressionType = ctQuadTree;
    c.m_Width = width;
    c.m_Height = height;
    c.m_Lattice = lattice;
    c.m_QuadMin = quadMin;
    c.m_QuadMax = quadMax;
    c.computeLevelTables(quadMin, quadMax, lattice);
    c.createQuadRangeBlocks(quadMax);
    c.m_RangePool.m_Width = width;
    c.m_RangePool.m_Height = height;
}

// Split a quadtree node: its four children go to the end of the pool.
inline void split(TFractalCompression& c, std::size_t node) {
    c.m_RangePool.appendChildren(*c.m_RangePool.m_Blocks[node]);
}

// Make a quadtree node a leaf with the given transformation.
inline void leaf(TFractalCompression& c, std::size_t node, std::unique_ptr<TTransformation> t) {
    c.m_RangePool.m_Blocks[node]->m_Transformation = std::move(t);
    c.m_RangePool.m_Blocks[node]->m_HasTransformation = true;
}

// A fresh scratch file name in the running test's own folder.
inline std::string scratchFile(const std::string& suffix) {
    static std::atomic<int> counter{0};
    const auto dir = uniqueTestDir();
    std::filesystem::create_directories(dir);
    return (dir / ("scratch" + std::to_string(counter++) + suffix)).string();
}

inline TBytes readFile(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Replaces the file rather than truncating it: rewriting a truncated file waits for
// the file system to flush it, which makes loops of thousands of files slow.
inline void writeFile(const std::string& name, const TBytes& bytes) {
    std::filesystem::remove(name);
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// zlib's own one-call functions, independent of the file coder.
inline TBytes zlibCompress(const TBytes& body, int level = 9) {
    uLongf size = compressBound(static_cast<uLong>(body.size()));
    TBytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, body.data(), static_cast<uLong>(body.size()), level), Z_OK);
    out.resize(size);
    return out;
}

inline TBytes zlibInflate(const TBytes& file) {
    z_stream s{};
    EXPECT_EQ(inflateInit(&s), Z_OK);
    s.next_in = const_cast<Bytef*>(file.data());
    s.avail_in = static_cast<uInt>(file.size());
    TBytes out, piece(65536);
    int rc = Z_OK;
    while (rc == Z_OK) {
        s.next_out = piece.data();
        s.avail_out = static_cast<uInt>(piece.size());
        rc = inflate(&s, Z_NO_FLUSH);
        out.insert(out.end(), piece.data(), piece.data() + (piece.size() - s.avail_out));
    }
    EXPECT_EQ(rc, Z_STREAM_END);
    inflateEnd(&s);
    return out;
}

// The body a saved code inflates to.
inline TBytes savedBody(TFractalCompression& c) {
    const std::string name = scratchFile(".fci");
    c.saveFCI(name);
    const TBytes body = zlibInflate(readFile(name));
    std::filesystem::remove(name);
    return body;
}

// Write `body` compressed as an .fci file and return its name.
inline std::string fciFileWithBody(const TBytes& body) {
    const std::string name = scratchFile(".fci");
    writeFile(name, zlibCompress(body));
    return name;
}

// Little-endian body writer and an LSB-first, MSB-filling bit writer, written apart
// from the file coder so that malformed bodies can be made.
struct TBodyBuilder {
    TBytes bytes;
    std::vector<int> bits;

    TBodyBuilder& u8(unsigned v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    TBodyBuilder& u16(unsigned v) { return u8(v & 0xFF).u8(v >> 8); }
    TBodyBuilder& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    TBodyBuilder& header(unsigned type, unsigned width, unsigned height) {
        return u8(0xFC).u8(type).u16(width).u16(height);
    }
    TBodyBuilder& put(int n, std::uint32_t v) {
        for (int i = 0; i < n; ++i) bits.push_back(static_cast<int>((v >> i) & 1u));
        return *this;
    }
    TBodyBuilder& leaf(int indexBits, unsigned index, unsigned scale, unsigned offset, unsigned isometry) {
        return put(1, 1).put(indexBits, index).put(5, scale).put(8, offset).put(3, isometry);
    }
    TBytes done(TBytes after = {}) {
        TBytes out = bytes;
        for (std::size_t i = 0; i < bits.size(); i += 8) {
            unsigned b = 0;
            for (std::size_t j = 0; j < 8; ++j) b |= (i + j < bits.size() ? unsigned(bits[i + j]) : 0u) << (7 - j);
            out.push_back(static_cast<std::uint8_t>(b));
        }
        out.insert(out.end(), after.begin(), after.end());
        return out;
    }
};

} // namespace vortanex::test
