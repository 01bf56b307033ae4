// The bit writer and bit reader of the .fci quadtree stream: a matched pair.
//
// Contract, the same on both sides:
// - A value of n bits (n = 0..32) goes least significant bit first: bit 0 of the value
//   is the first bit of the stream, bit n - 1 the last. Bits above n are ignored.
// - Stream bits fill each byte from its bit 7 (the first) down to its bit 0 (the last),
//   so the four bits 1, 0, 0, 0 (the value 1 in four bits) start a byte as 0x8_.
// - Writing: whole bytes are appended to the stream as soon as they are complete;
//   flush() appends the last, partial byte padded with zero bits (none when the bits
//   end on a byte boundary) and leaves the writer at a byte boundary.
// - Reading: bytes are taken as their bits are needed; a byte past the end of the
//   stream reads as 0, so bits past the end read as zeros and the reader never leaves
//   the stream. Callers that must refuse a short stream count the bits they take and
//   compare with the stream's size before reading (the .fci reader does).
// - A bit count outside 0..32 raises ERangeError on either side.
// Example: 4 bits of 1, 4 of 2, 4 of 7, 32 of 1, 1 of 1, 3 of 5, then flush() give the
// bytes 84 E8 00 00 00 0D.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/uNumeric.h"

namespace vortanex {

namespace fcibits {

// The low n bits of value in reverse order (n = 0..32).
[[nodiscard]] inline std::uint64_t reversed(std::uint32_t value, std::int32_t n) {
    std::uint32_t v = value;
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    v = (v >> 16) | (v << 16);
    return std::uint64_t{v} >> (32 - n);
}

inline void checkBitCount(std::int32_t n) {
    if (n < 0 || n > 32) throwRangeError("bit count", n, 0, 32);
}

} // namespace fcibits

// Appends bits to a byte stream it does not own; the stream must outlive the writer.
class TFciBitWriter {
public:
    explicit TFciBitWriter(std::vector<std::uint8_t>& stream) : m_Stream(stream) {}

    // Appends the n low bits of value (n = 0..32), least significant first.
    void writeBits(std::int32_t n, std::uint32_t value) {
        fcibits::checkBitCount(n);
        // The pending bits (fewer than 8) and the new ones, first bit highest: at most
        // 7 + 32 bits, so the 64-bit buffer never loses one still to be written.
        m_BitBuffer = (m_BitBuffer << n) | fcibits::reversed(value, n);
        m_BitCount += n;
        while (m_BitCount >= 8) {
            m_BitCount -= 8;
            m_Stream.push_back(static_cast<std::uint8_t>(m_BitBuffer >> m_BitCount));
        }
    }

    // Appends the partial last byte, padded with zero bits; nothing on a byte boundary.
    void flush() {
        if (m_BitCount == 0) return;
        m_Stream.push_back(static_cast<std::uint8_t>(m_BitBuffer << (8 - m_BitCount)));
        m_BitCount = 0;
    }

    std::int32_t m_BitCount = 0;   // bits waiting in m_BitBuffer for their byte, 0..7
    std::uint64_t m_BitBuffer = 0; // the waiting bits in its low m_BitCount bits, first highest

private:
    std::vector<std::uint8_t>& m_Stream;
};

// Takes bits from a byte stream it does not own, from byte `start` on.
class TFciBitReader {
public:
    TFciBitReader(const std::vector<std::uint8_t>& stream, std::size_t start) : m_Stream(stream), m_Pos(start) {}

    // The next n bits (n = 0..32): bit i of the result is the i-th bit taken.
    std::uint32_t readBits(std::int32_t n) {
        fcibits::checkBitCount(n);
        while (m_BitCount < n) {
            m_BitBuffer = (m_BitBuffer << 8) | takeByte();
            m_BitCount += 8;
        }
        m_BitCount -= n;
        const std::uint64_t raw = (m_BitBuffer >> m_BitCount) & ((std::uint64_t{1} << n) - 1u);
        return static_cast<std::uint32_t>(fcibits::reversed(static_cast<std::uint32_t>(raw), n));
    }

    // The stream position of the next byte to take.
    [[nodiscard]] std::size_t position() const { return m_Pos; }

    std::int32_t m_BitCount = 0;   // bits taken from the stream but not yet read, 0..39
    std::uint64_t m_BitBuffer = 0; // those bits in its low m_BitCount bits, next highest

private:
    std::uint64_t takeByte() { return m_Pos < m_Stream.size() ? m_Stream[m_Pos++] : 0u; }

    const std::vector<std::uint8_t>& m_Stream;
    std::size_t m_Pos;
};

} // namespace vortanex
