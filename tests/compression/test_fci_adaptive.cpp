// The .fci type 4 code: its range coder's contract, the node syntax and contexts on a
// tiny code worked out independently (tests/data/fci4_example.py), its reader's
// refusals, and the save/load round trip through the compressor.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "compression/uFciAdaptive.h"
#include "compression/uFciFormat.h"
#include "compression/uFractalCompression.h"
#include "compression/uRangeCoder.h"
#include "image/uErrors.h"
#include "support/fciSupport.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

// The tiny code of fci4_example.py: a 4 x 4 picture in four top-level blocks of 2 x 2,
// with a cut, flat leaves, both signs of contrast, transposed and mirrored isometries
// and a domain offset.
TFciAdaptiveHeader tinyHeader() {
    TFciAdaptiveHeader h;
    // Levels are powers of two: top level 1 makes the top-level blocks 2 x 2, and smallest level 0
    // lets cuts go down to a side of 1 pixel.
    h.topLevel = 1;
    h.minLevel = 0;
    h.aspectLog = 1;
    // The step multiplies a leaf's mean code and is chosen by the leaf's class. The 2 x 2 leaves
    // take the 3, so code 42 decodes to 126, while the 2 x 1 leaves take a 1, so code 90 decodes
    // to 90.
    h.meanSteps = {1, 3, 1, 1, 1, 1, 1, 1};
    // Contrast codes run from -2 to 2 here; the nodes below use both ends, and the writer test
    // offers 3 as the first code too large.
    h.scaleSteps = 2;
    h.scaleShift = 1;
    h.domainShift = 0;
    h.filter = 0;
    // The count covers cut nodes as well as leaves: five leaves and one cut. The reader checks the
    // tree it decodes against this number in both directions.
    h.nodes = 6;
    return h;
}

// Builds a leaf by relying on a new node being a leaf already, so a cut has to clear that flag
// itself. With the default arguments the leaf is flat: contrast 0 and no domain offset. The casts
// narrow without a check, so arguments must fit the node's field types.
TFciAdaptiveNode leaf(int x, int y, int w, int h, int mean, int scale = 0, int isometry = 0, int dx = 0, int dy = 0) {
    TFciAdaptiveNode n;
    n.x = static_cast<std::uint16_t>(x);
    n.y = static_cast<std::uint16_t>(y);
    n.w = static_cast<std::uint16_t>(w);
    n.h = static_cast<std::uint16_t>(h);
    n.meanCode = static_cast<std::uint8_t>(mean);
    n.scale = static_cast<std::int8_t>(scale);
    n.isometry = static_cast<std::uint8_t>(isometry);
    n.domainX = static_cast<std::uint16_t>(dx);
    n.domainY = static_cast<std::uint16_t>(dy);
    return n;
}

// The nodes stand in the order the tree is walked: the top-level blocks row by row, and a cut
// block followed at once by its two halves. The writer takes positions and sizes from that walk
// and refuses a list that disagrees, so the order is part of the code and not just a convenience.
std::vector<TFciAdaptiveNode> tinyNodes() {
    TFciAdaptiveNode cut = leaf(2, 0, 2, 2, 0);
    cut.leaf = false;
    // A cut that is not vertical divides the height, so the 2 x 2 block at (2, 0) becomes two 2 x
    // 1 halves at (2, 0) and (2, 1).
    cut.vertical = false;
    // Isometries 1 and 6 stay on 2 x 2 leaves because a transposing one needs a square; the 2 x 1
    // leaf takes 7. Its domain offset of (0, 2) is one whole step of 2 pixels.
    return {leaf(0, 0, 2, 2, 40, 1, 1, 0, 0),
            cut,
            leaf(2, 0, 2, 1, 90),
            leaf(2, 1, 2, 1, 7, -2, 7, 0, 2),
            leaf(0, 2, 2, 2, 42),
            leaf(2, 2, 2, 2, 0, 2, 6, 0, 0)};
}

// The body fci4_example.py prints for that code.
const TBytes TinyBody = {0xFC, 0x04, 0x04, 0x00, 0x04, 0x00, 0x01, 0x00, 0x01, 0x01, 0x03, 0x01, 0x01,
                         0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x34,
                         0x6E, 0x9F, 0x75, 0x7D, 0xB0, 0xB8, 0x1A, 0x5D, 0x6E, 0x5B, 0xAC, 0x00, 0x00};
// The range coder's bytes begin after both headers, at byte 25 of the 39 in the tiny body, which
// leaves a stream of 14 bytes.
constexpr std::size_t StreamStart = FciHeaderSize + TFciAdaptiveHeader::Size;

// Gathers what must survive a round trip into one comparable tuple. The cut direction means
// nothing on a leaf, so it is compared as false there and a difference in it cannot fail a test.
auto fields(const TFciAdaptiveNode& n) {
    return std::make_tuple(n.x, n.y, n.w, n.h, n.leaf, n.leaf ? false : n.vertical, n.meanCode, n.scale, n.isometry,
                           n.domainX, n.domainY);
}

// Decodes the stream alone: the header is passed in rather than parsed from the body, so it and
// the picture size must be those the stream was written with. Nodes are collected in stream order,
// and the reader's failure callback becomes an EFileError instead of returning.
std::vector<TFciAdaptiveNode> readNodes(const TBytes& body, const TFciAdaptiveHeader& h, std::uint16_t w,
                                        std::uint16_t height) {
    std::vector<TFciAdaptiveNode> nodes;
    readAdaptiveStream(
        body, StreamStart, h, w, height, [&](const TFciAdaptiveNode& n) { nodes.push_back(n); },
        [](const std::string& what) { throw EFileError(what); });
    return nodes;
}

} // namespace

TEST(RangeCoder, ThreeBitsGiveTheWorkedOutBytesAndReadBack) {
    TBytes stream;
    TRangeEncoder encoder(stream);
    for (const int bit : {0, 1, 1}) {
        // A new model for every bit keeps each split at one half. The bits 0, 1, 1 then lead to
        // the interval starting at binary 0.011, or 3/8 of the 32-bit range; the expected bytes,
        // read as 0x5FFF8000, lie just below 0x60000000 because the splits round down.
        TBitModel fresh;
        encoder.encode(bit, fresh);
    }
    EXPECT_EQ(encoder.bytes(), 4u) << "the size finish() will leave";
    encoder.finish();
    EXPECT_EQ(stream, (TBytes{0x5F, 0xFF, 0x80, 0x00}));

    TRangeDecoder decoder(stream, 0);
    for (const int bit : {0, 1, 1}) {
        TBitModel fresh;
        EXPECT_EQ(decoder.decode(fresh), bit);
    }
    EXPECT_EQ(decoder.position(), stream.size()) << "the decoder takes exactly the bytes written";
    EXPECT_EQ(decoder.overrun(), 0u);
}

TEST(RangeCoder, SeededRandomRoundTripTakesEveryByteAndNoMore) {
    // The standard fixes the output of mt19937 for a given seed, and the plain remainders below
    // add nothing that depends on the library, so a failing round can be repeated anywhere.
    std::mt19937 random(20260102);
    for (int round = 0; round < 300; ++round) {
        // The count may be 0, so an empty message, finished without coding a bit, is covered by
        // the same checks.
        const int count = static_cast<int>(random() % 4000);
        std::vector<std::pair<int, int>> bits; // (context, bit); context 3 is a bypass bit
        for (int i = 0; i < count; ++i) {
            const int context = static_cast<int>(random() % 4);
            const int chance = context == 0 ? 1 : context == 1 ? 50 : 99; // percent of ones
            bits.emplace_back(context, static_cast<int>(random() % 100) < chance ? 1 : 0);
        }
        TBytes stream{0xAA}; // the coder appends after what the stream holds
        TRangeEncoder encoder(stream);
        // Contexts 0 to 2 each adapt their own model, and the decoder below starts from an equally
        // fresh set. Both sides must update the same models in the same order, or their
        // probabilities drift apart and the later bits decode wrongly.
        std::vector<TBitModel> models(3);
        for (const auto& [context, bit] : bits)
            context == 3 ? encoder.encodeBypass(bit) : encoder.encode(bit, models[static_cast<std::size_t>(context)]);
        // bytes() counts what this encoder will have written once finished, not the byte already
        // in the stream, hence the + 1 in the check below.
        const std::size_t expected = encoder.bytes();
        encoder.finish();
        ASSERT_EQ(stream.size(), expected + 1);

        TRangeDecoder decoder(stream, 1);
        std::vector<TBitModel> read(3);
        for (const auto& [context, bit] : bits)
            ASSERT_EQ(context == 3 ? decoder.decodeBypass() : decoder.decode(read[static_cast<std::size_t>(context)]),
                      bit);
        EXPECT_EQ(decoder.position(), stream.size());
        EXPECT_EQ(decoder.overrun(), 0u);
        // A stream cut short reads zeros past its end and counts them.
        if (stream.size() > 5) {
            // The full stream is used to its last byte, so dropping just one already forces a read
            // past the end. The bits decoded from here on are ignored, as the zeros read in place
            // of the lost byte may change them.
            TBytes cut(stream.begin(), stream.end() - 1);
            TRangeDecoder short_(cut, 1);
            std::vector<TBitModel> again(3);
            for (const auto& [context, bit] : bits)
                context == 3 ? short_.decodeBypass() : short_.decode(again[static_cast<std::size_t>(context)]);
            EXPECT_GE(short_.overrun(), 1u);
        }
    }
}

TEST(RangeCoder, ModelsStartAsKrichevskyTrofimovAndSettleAtOneThirtySecond) {
    // (bits so far, p0 after them): (zeros + 1/2) / (bits + 1) of 65536 while it counts,
    // truncated towards the bit seen.
    TBitModel m;
    EXPECT_EQ(m.p0, 32768);
    // While it counts, each update moves p0 part of the way to the bit seen, by 1/2, then 1/3,
    // then 1/4. From 54613 a one takes off a quarter, 13653, which leaves 40960.
    m.update(0);
    EXPECT_EQ(m.p0, 49152); // 1.5 / 2
    m.update(0);
    EXPECT_EQ(m.p0, 54613); // 2.5 / 3
    m.update(1);
    EXPECT_EQ(m.p0, 40960); // 2.5 / 4
    // Far more zeros than the model needs to settle, so both limits are reached: p0 stops short of
    // One, which leaves a one still codable, and the count of bits seen stops at Settled.
    for (int i = 0; i < 2000; ++i) m.update(0);
    EXPECT_EQ(m.p0, TBitModel::One - TBitModel::MinProbability) << "never certain";
    EXPECT_EQ(m.seen, TBitModel::Settled);
    const std::uint16_t before = m.p0;
    m.update(1);
    EXPECT_EQ(m.p0, before - (before - 0) / 32) << "a settled model moves 1/32 of the way";
    EXPECT_LE(bitCost(m, 1), 10u * 256u + 256u);
}

TEST(FciAdaptive, TinyCodeGivesTheWorkedOutBytesAndReadsBack) {
    // The writers append, so the body starts with the common file header taken from the expected
    // bytes; the adaptive header and then the stream must follow in that order.
    TBytes body(TinyBody.begin(), TinyBody.begin() + static_cast<std::ptrdiff_t>(FciHeaderSize));
    putAdaptiveHeader(body, tinyHeader());
    writeAdaptiveStream(body, tinyHeader(), 4, 4, tinyNodes());
    EXPECT_EQ(body, TinyBody);

    EXPECT_EQ(readAdaptiveHeader(TinyBody, FciHeaderSize).meanSteps, tinyHeader().meanSteps);
    const std::vector<TFciAdaptiveNode> read = readNodes(TinyBody, tinyHeader(), 4, 4);
    const std::vector<TFciAdaptiveNode> wanted = tinyNodes();
    ASSERT_EQ(read.size(), wanted.size());
    for (std::size_t i = 0; i < read.size(); ++i) EXPECT_EQ(fields(read[i]), fields(wanted[i])) << "node " << i;
    // The size computed without a body to write to must equal the real one, 39 - 25 = 14 bytes.
    EXPECT_EQ(adaptiveStreamBytes(tinyHeader(), 4, 4, tinyNodes()), TinyBody.size() - StreamStart);
}

TEST(FciAdaptive, LoadsIntoTheCompressorAndSavesTheSameBytes) {
    const TBytes file = zlibCompress(TinyBody);
    TFractalCompression c;
    c.loadFCIBytes(file.data(), file.size(), "tiny.fci");
    EXPECT_EQ(c.m_CompressionType, ctAdaptive);
    // The pool keeps every node in stream order, the cut included, so index 3 is the lower 2 x 1
    // half and index 1 is the cut.
    ASSERT_EQ(c.m_RangePool.m_Blocks.size(), 6u);
    const TRangeBlock& half = *c.m_RangePool.m_Blocks[3];
    EXPECT_EQ(std::make_tuple(half.m_X, half.m_Y, half.m_Size, blockHeight(half)), std::make_tuple(2, 1, 2, 1));
    ASSERT_TRUE(half.m_Transformation);
    EXPECT_EQ(adaptiveContrastCode(*half.m_Transformation), -2);
    EXPECT_FALSE(c.m_RangePool.m_Blocks[1]->m_Transformation) << "a cut node has no code";
    // Saved with its body stored (a range coder's bytes do not deflate): level 0 of the
    // file above, and the same bytes again after a load.
    const TBytes saved = c.fciBytes("again.fci");
    EXPECT_EQ(saved, zlibCompress(TinyBody, 0));
    TFractalCompression again;
    again.loadFCIBytes(saved.data(), saved.size(), "again.fci");
    EXPECT_EQ(again.fciBytes("again.fci"), saved) << "save, load, save: the same bytes";

    // The code decodes to the grays its leaves hold where their maps have nothing to
    // scale: the flat leaves are their means.
    TPixels decoded;
    ASSERT_TRUE(c.decode(decoded, 4, 1.0));
    // Pixels are indexed by x first, then y: (2, 0) and (3, 0) are the two pixels of the upper
    // half, whose mean step is 1.
    EXPECT_EQ(decoded[2][0], 90);
    EXPECT_EQ(decoded[3][0], 90);
    EXPECT_EQ(decoded[0][2], 126) << "mean code 42 in steps of 3";
}

TEST(FciAdaptive, DefectsAreRefusedNamingTheFileAndChangeNothing) {
    // Offsets count from the start of the whole body: 6 to 8 hold the levels and the aspect
    // exponent, 9 to 16 the mean steps, 17 to 20 the contrast, domain and filter settings, and 21
    // the low byte of the node count. From 25 on it is the stream.
    const auto withByte = [](std::size_t at, std::uint8_t value) {
        TBytes b = TinyBody;
        b[at] = value;
        return b;
    };
    TBytes longer = TinyBody;
    longer.push_back(0);
    const TBytes shorter(TinyBody.begin(), TinyBody.end() - 1);
    const TBytes header(TinyBody.begin(), TinyBody.begin() + 20);
    const struct {
        const char* name;
        TBytes body;
        const char* message;
    } cases[] = {
        {"a byte after the stream", longer, "bytes after its last node"},
        {"the stream cut short", shorter, "ends inside node"},
        {"the header cut short", header, "ends inside the 25-byte header"},
        {"one node fewer counted", withByte(21, 5), "more nodes than the 5 it counts"},
        {"one node more counted", withByte(21, 7), "6 nodes where it counts 7"},
        {"no node", withByte(21, 0), "node count 0"},
        {"more nodes than the picture holds", withByte(21, 200), "node count 200 is outside the range 1.."},
        {"top level 16", withByte(6, 16), "largest level 16"},
        {"smallest level above the top", withByte(7, 2), "smallest level 2"},
        {"aspect exponent 0", withByte(8, 0), "aspect exponent 0"},
        {"mean step 0", withByte(12, 0), "mean step 0"},
        {"contrast steps 32", withByte(17, 32), "contrast steps 32"},
        {"contrast shift 6", withByte(18, 6), "contrast shift 6"},
        {"domain shift 16", withByte(19, 16), "domain shift 16"},
        {"filter 16", withByte(20, 16), "filter strength 16"},
        {"a stream of other bits", withByte(30, 0x00), "node"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TFractalCompression c;
        const TBytes good = zlibCompress(TinyBody);
        // A good code is loaded first so that the snapshot has something to lose: a refused load
        // must leave the earlier code exactly as it was.
        c.loadFCIBytes(good.data(), good.size(), "tiny.fci");
        const TCodeSnapshot before = snapshot(c);
        const TBytes file = zlibCompress(k.body);
        try {
            c.loadFCIBytes(file.data(), file.size(), "damaged.fci");
            ADD_FAILURE() << "no error";
        } catch (const EFileError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("damaged.fci"), std::string::npos) << message;
            EXPECT_NE(message.find(k.message), std::string::npos) << message;
        }
        EXPECT_EQ(snapshot(c), before);
        EXPECT_THROW(summarizeFCIBytes(file.data(), file.size(), "damaged.fci"), EFileError);
        // The counts from the header alone refuse a damaged header as the load does; a
        // damaged stream is left to the load above.
        const std::string name = fciFileWithBody(k.body);
        try {
            (void)summarizeFCIHeader(name);
        } catch (const EFileError& e) {
            EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << e.what();
        }
        std::filesystem::remove(name);
    }
}

TEST(FciAdaptive, WriterRefusesCodesItsReaderWouldRefuse) {
    const auto refused = [](std::vector<TFciAdaptiveNode> nodes, const char* message) {
        TBytes body;
        TFciAdaptiveHeader h = tinyHeader();
        // The count is set to match the list, so each refusal comes from the nodes themselves.
        // Without this, the shortened list at the end could be refused for its count instead of
        // its unfinished tree.
        h.nodes = static_cast<std::uint32_t>(nodes.size());
        try {
            writeAdaptiveStream(body, h, 4, 4, nodes);
            ADD_FAILURE() << "written: " << message;
        } catch (const ERangeError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    };
    std::vector<TFciAdaptiveNode> nodes = tinyNodes();
    nodes[0].isometry = 8;
    refused(nodes, "isometry 8");
    nodes = tinyNodes();
    nodes[3].isometry = 1; // a transposing isometry on a 2 x 1 leaf
    refused(nodes, "not square");
    nodes = tinyNodes();
    nodes[0].scale = 3;
    refused(nodes, "contrast code 3");
    nodes = tinyNodes();
    nodes[0].domainX = 1; // not a whole number of 2-pixel steps from its base
    refused(nodes, "steps of 2");
    nodes = tinyNodes();
    nodes[0].meanCode = 86; // ceil(255 / 3) is the largest code of its class
    refused(nodes, "mean code 86");
    nodes = tinyNodes();
    // A vertical cut would make the next node 1 x 2, but the list still goes on with the 2 x 1
    // half at the same corner.
    nodes[1].vertical = true;
    refused(nodes, "where the tree has 1 x 2 at (2, 0)");
    nodes = tinyNodes();
    // Without its last leaf the list covers three of the four top-level blocks.
    nodes.pop_back();
    refused(nodes, "end before its tree does");
}

TEST(FciAdaptive, NodeCountsAndStreamBoundsFollowThePicture) {
    TFciAdaptiveHeader h;
    h.topLevel = 1;
    h.minLevel = 0;
    h.aspectLog = 1;
    // A 2 x 2 block cut to single pixels: 1 + 2 + 4 nodes; a 1 x 1 picture has one.
    EXPECT_EQ(adaptiveMaxNodes(h, 2, 2), 7u);
    // The top-level block is clipped to the single pixel, which cannot be cut further.
    EXPECT_EQ(adaptiveMaxNodes(h, 1, 1), 1u);
    // Four top-level blocks of 7 nodes each. The tiny code has the same levels and picture size,
    // so 28 is also the limit that its damaged node count of 200 exceeds.
    EXPECT_EQ(adaptiveMaxNodes(h, 4, 4), 28u);
    // Cut blocks at the border: 3 x 2 = one 2 x 2 block (7) and one 1 x 2 block (3).
    EXPECT_EQ(adaptiveMaxNodes(h, 3, 2), 10u);
    // Loose limits on the bound itself: it must leave a one-node stream ample room, yet stay under
    // 300 bytes a node for a large count.
    EXPECT_GT(adaptiveMaxStreamBytes(1), 100u);
    EXPECT_LT(adaptiveMaxStreamBytes(1000), 1000u * 300u);
}
