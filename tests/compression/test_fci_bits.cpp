// The .fci bit writer and reader: their contract (bit order, bits per call, the flush,
// reading past the end) on a hand-computed stream and on seeded random sequences.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "compression/uFciBits.h"
#include "image/uErrors.h"
#include "support/fciSupport.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

using TSequence = std::vector<std::pair<int, std::uint32_t>>;

// Random (bit count, value) pairs, counts 0..32, values with bits above the count too.
TSequence randomSequence(std::mt19937& random, int length) {
    TSequence values;
    for (int i = 0; i < length; ++i) values.emplace_back(static_cast<int>(random() % 33), random());
    return values;
}

std::uint32_t lowBits(std::uint32_t value, int n) { return n == 32 ? value : value & ((1u << n) - 1u); }

} // namespace

TEST(FciBits, ExampleStreamGivesTheDocumentedBytes) {
    TBytes stream;
    TFciBitWriter writer(stream);
    writer.writeBits(4, 1);
    writer.writeBits(4, 2);
    writer.writeBits(4, 7);
    writer.writeBits(32, 1);
    writer.writeBits(1, 1);
    writer.writeBits(3, 5);
    writer.flush();
    EXPECT_EQ(stream, (TBytes{0x84, 0xE8, 0x00, 0x00, 0x00, 0x0D}));

    TFciBitReader reader(stream, 0);
    EXPECT_EQ(reader.readBits(4), 1u);
    EXPECT_EQ(reader.readBits(4), 2u);
    EXPECT_EQ(reader.readBits(4), 7u);
    EXPECT_EQ(reader.readBits(32), 1u);
    EXPECT_EQ(reader.readBits(1), 1u);
    EXPECT_EQ(reader.readBits(3), 5u);
    EXPECT_EQ(reader.readBits(4), 0u); // the padding
    // Past the end the reader yields zero bits and stays within the stream.
    EXPECT_EQ(reader.readBits(16), 0u);
    EXPECT_EQ(reader.readBits(32), 0u);
    EXPECT_EQ(reader.position(), stream.size());
}

TEST(FciBits, WriterAppendsAfterWhatTheStreamHoldsAndReaderStartsWhereItIsTold) {
    TBytes stream{0xFC, 0x03};
    TFciBitWriter writer(stream);
    writer.writeBits(3, 0b011); // 1, 1, 0
    EXPECT_EQ(stream.size(), 2u) << "a partial byte waits for the flush";
    writer.writeBits(5, 0b10000); // 0, 0, 0, 0, 1: the byte is whole
    EXPECT_EQ(stream, (TBytes{0xFC, 0x03, 0xC1}));
    writer.flush();
    EXPECT_EQ(stream.size(), 3u) << "no padding byte on a byte boundary";
    writer.writeBits(1, 1);
    writer.flush();
    writer.flush();
    EXPECT_EQ(stream, (TBytes{0xFC, 0x03, 0xC1, 0x80}));

    TFciBitReader reader(stream, 2);
    EXPECT_EQ(reader.readBits(8), 0x83u);
    EXPECT_EQ(reader.readBits(0), 0u);
    EXPECT_EQ(reader.readBits(1), 1u);
}

TEST(FciBits, SeededRandomRoundTrip) {
    std::mt19937 random(20240611);
    for (int round = 0; round < 200; ++round) {
        const TSequence values = randomSequence(random, static_cast<int>(random() % 60));
        TBytes stream;
        TFciBitWriter writer(stream);
        TBodyBuilder reference; // a bit at a time, written apart from the coder
        int total = 0;
        for (const auto& [n, v] : values) {
            writer.writeBits(n, v);
            reference.put(n, v);
            total += n;
        }
        writer.flush();
        ASSERT_EQ(stream.size(), static_cast<std::size_t>((total + 7) / 8)) << "a whole last byte gets no extra byte";
        ASSERT_EQ(stream, reference.done());

        TFciBitReader reader(stream, 0);
        for (const auto& [n, v] : values) ASSERT_EQ(reader.readBits(n), lowBits(v, n)) << n << " bits";
        EXPECT_EQ(reader.readBits(static_cast<int>((8 - total % 8) % 8)), 0u) << "zero padding";
        EXPECT_EQ(reader.position(), stream.size());
    }
}

TEST(FciBits, BitCountsOutsideTheContractAreRefused) {
    TBytes stream;
    TFciBitWriter writer(stream);
    TFciBitReader reader(stream, 0);
    for (const int n : {-2, -1, 33, 64}) {
        EXPECT_THROW(writer.writeBits(n, 0), ERangeError) << n;
        EXPECT_THROW(reader.readBits(n), ERangeError) << n;
    }
    EXPECT_TRUE(stream.empty());
}
