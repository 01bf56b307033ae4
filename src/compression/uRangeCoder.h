// The adaptive binary range coder of the .fci type 4 stream: an encoder and a decoder
// that are a matched pair, and the adaptive bit model both sides update alike.
//
// Contract, the same on both sides:
// - A bit is coded with a probability p0 (the chance of a 0) in 16-bit units, 1..65535
//   of 65536; a TBitModel gives it and adapts after every bit, and a bypass bit uses
//   exactly 32768. The coder keeps a 32-bit range and a 64-bit low end (the encoder) or
//   the 32-bit code value (the decoder); the 0 takes the lower part of the range,
//   bound = (range >> 16) x p0, the 1 the upper part.
// - After every bit the range is renormalised: while it is below 2^24 it is shifted left
//   by 8 bits and one byte leaves the encoder's low end (a byte the decoder reads).
//   Carries are propagated into the bytes already written, so the bytes are the binary
//   fraction of the final low end, most significant first.
// - finish() writes the four bytes that pin the last interval; the encoder's stream is
//   then exactly the bytes the decoder takes: 4 at the start, one per renormalisation.
//   No byte is written before the first bit is coded; a stream of no bits is 4 bytes.
// - Reading: a byte past the end of the stream reads as 0 and is counted in overrun(),
//   so a decoder never leaves its stream; the caller refuses a stream whose decoding
//   overran or did not take every byte.
// - Adaptation (TBitModel): p0 starts at 32768 and, after the model's n-th bit (n from
//   0), moves towards the bit seen (0 or 65536) by (target - p0) x S[n] / 65536, rounded
//   towards zero, with S[n] = 65536 div (n + 2): its first values are the
//   Krichevsky-Trofimov estimate (zeros + 1/2) / (bits + 1) of the bits seen, and from the
//   30th bit on the step stays 1/32 of the distance. p0 is then kept within 64 of either
//   end (1/1024), so no bit costs more than 10 bits.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vortanex {

// One adaptive probability: the chance of a 0 in 16-bit units and the bits it has seen.
struct TBitModel {
    static constexpr std::uint32_t One = 65536;
    static constexpr std::uint32_t MinProbability = One / 1024;
    static constexpr int Settled = 30; // bits after which the step stays 1/32

    std::uint16_t p0 = One / 2;
    std::uint8_t seen = 0;

    void update(int bit) {
        // The step 1 / (n + 2) in 16-bit units, n = bits seen before this one.
        static constexpr std::array<std::uint32_t, Settled + 1> Step = [] {
            std::array<std::uint32_t, Settled + 1> s{};
            for (int n = 0; n <= Settled; ++n)
                s[static_cast<std::size_t>(n)] = 65536 / static_cast<std::uint32_t>(n + 2);
            return s;
        }();
        // (target - p0) x step / 65536 rounded towards zero, as a shift of a product that
        // is never negative and stays below 2^31 (p0 <= 65472, step <= 32768).
        const std::uint32_t p = p0, step = Step[seen];
        const std::uint32_t next = bit ? p - ((p * step) >> 16) : p + (((One - p) * step) >> 16);
        p0 = static_cast<std::uint16_t>(std::clamp(next, MinProbability, One - MinProbability));
        if (seen < Settled) ++seen;
    }
};

namespace rangecoder {

constexpr std::uint32_t Top = 1u << 24;
constexpr std::uint32_t Half = 32768;

// Bits a coded bit costs, in 1/256 bit, by p >> 6 of the probability it is coded with.
inline const std::array<std::uint16_t, 1024>& costTable() {
    static const std::array<std::uint16_t, 1024> table = [] {
        std::array<std::uint16_t, 1024> t{};
        for (std::size_t i = 0; i < t.size(); ++i) {
            const double p = (static_cast<double>(i) + 0.5) / 1024.0;
            t[i] = static_cast<std::uint16_t>(std::lround(-std::log2(p) * 256.0));
        }
        return t;
    }();
    return table;
}

} // namespace rangecoder

// What coding `bit` with `model` costs, in 1/256 bit (the encoder's rate estimates).
inline std::uint32_t bitCost(const TBitModel& model, int bit) {
    const std::uint32_t p = bit ? TBitModel::One - model.p0 : model.p0;
    return rangecoder::costTable()[p >> 6];
}

// Appends to a byte stream it does not own; the stream must outlive the encoder.
class TRangeEncoder {
public:
    explicit TRangeEncoder(std::vector<std::uint8_t>& stream) : m_Stream(stream) {}

    void encode(int bit, std::uint32_t p0) {
        const std::uint32_t bound = (m_Range >> 16) * p0;
        if (bit == 0) {
            m_Range = bound;
        } else {
            m_Low += bound;
            m_Range -= bound;
        }
        while (m_Range < rangecoder::Top) {
            m_Range <<= 8;
            shiftLow();
        }
    }
    void encode(int bit, TBitModel& model) {
        encode(bit, model.p0);
        model.update(bit);
    }
    void encodeBypass(int bit) { encode(bit, rangecoder::Half); }

    // Pins the last interval in four bytes; the encoder must not be used afterwards.
    void finish() {
        for (int i = 0; i < 5; ++i) shiftLow();
    }

    // The size the stream will have after finish(), if no further bit is coded.
    [[nodiscard]] std::size_t bytes() const { return m_Written + m_Pending + (m_HasCache ? 1 : 0) + 4; }

private:
    // Moves the top byte of the 32-bit low end out: held back while it is 0xFF (a carry
    // may still turn it into 0x00 and add one to the byte before it).
    void shiftLow() {
        if (m_Low < 0xFF000000u || m_Low >= (std::uint64_t{1} << 32)) {
            const auto carry = static_cast<std::uint8_t>(m_Low >> 32);
            if (m_HasCache) put(static_cast<std::uint8_t>(m_Cache + carry));
            for (; m_Pending > 0; --m_Pending) put(static_cast<std::uint8_t>(0xFF + carry));
            m_Cache = static_cast<std::uint8_t>(m_Low >> 24);
            m_HasCache = true;
        } else {
            ++m_Pending;
        }
        m_Low = (m_Low & 0x00FFFFFFu) << 8;
    }
    void put(std::uint8_t byte) {
        m_Stream.push_back(byte);
        ++m_Written;
    }

    std::vector<std::uint8_t>& m_Stream;
    std::uint64_t m_Low = 0;
    std::uint32_t m_Range = 0xFFFFFFFFu;
    std::uint8_t m_Cache = 0;
    bool m_HasCache = false;
    std::size_t m_Pending = 0; // 0xFF bytes held back behind the cache
    std::size_t m_Written = 0;
};

// Takes bytes from a stream it does not own, from byte `start` on.
class TRangeDecoder {
public:
    TRangeDecoder(const std::vector<std::uint8_t>& stream, std::size_t start) : m_Stream(stream), m_Pos(start) {
        for (int i = 0; i < 4; ++i) m_Code = (m_Code << 8) | take();
    }

    int decode(std::uint32_t p0) {
        const std::uint32_t bound = (m_Range >> 16) * p0;
        int bit = 0;
        if (m_Code < bound) {
            m_Range = bound;
        } else {
            m_Code -= bound;
            m_Range -= bound;
            bit = 1;
        }
        while (m_Range < rangecoder::Top) {
            m_Range <<= 8;
            m_Code = (m_Code << 8) | take();
        }
        return bit;
    }
    int decode(TBitModel& model) {
        const int bit = decode(model.p0);
        model.update(bit);
        return bit;
    }
    int decodeBypass() { return decode(rangecoder::Half); }

    // The stream position of the next byte to take, and the bytes taken past the end.
    [[nodiscard]] std::size_t position() const { return m_Pos; }
    [[nodiscard]] std::size_t overrun() const { return m_Overrun; }

private:
    std::uint32_t take() {
        if (m_Pos < m_Stream.size()) return m_Stream[m_Pos++];
        ++m_Overrun;
        return 0;
    }

    const std::vector<std::uint8_t>& m_Stream;
    std::size_t m_Pos;
    std::uint32_t m_Code = 0;
    std::uint32_t m_Range = 0xFFFFFFFFu;
    std::size_t m_Overrun = 0;
};

} // namespace vortanex
