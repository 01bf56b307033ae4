/*
 * Checks that saving, loading and summarizing .fci files agree with one another and with bytes
 * computed by hand. A test builds a fractal code by hand or encodes a picture, sends it through
 * saveFCI to a scratch file, then either inspects the inflated body or loads the file into a
 * second object and compares the two. Malformed bodies take the opposite route: they are put
 * together field by field, compressed and given to the loader, which must report the defect.
 * Snapshots taken before and after a call show that a refused operation leaves the code as it was.
 * The last test damages real files at random and uses one object for all its loads, so each load
 * starts from what the previous ones left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "compression/uFciFormat.h"
#include "compression/uFractalCompression.h"
#include "image/uErrors.h"
#include "support/fciSupport.h"
#include "support/quadTreeSupport.h"
#include "support/testPictures.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

// A small quadtree code: 16 x 16, levels 2..3, lattice 1; node 0 split into four leaves.
void buildSmallQuadCode(TFractalCompression& c) {
    // Level n means blocks of side 2^n, so the 16 x 16 picture starts as a 2 x 2 grid of side-8
    // blocks, nodes 0..3.
    makeQuadCode(c, 16, 16, 2, 3, 1);
    // The split appends nodes 4..7, of side 4, after the top-level nodes, so the indices used
    // below depend on this call coming first.
    split(c, 0);
    // A level-3 domain is 16 pixels wide and fits this picture only at (0, 0). Nodes 1..3
    // therefore share that position, and their domain index takes no bits in the file.
    leaf(c, 1, transformation(0, 0, 16, 100, 0));
    // 31, 255 and 7 are the largest values that the 5-bit scale code, the 8-bit offset and the
    // 3-bit last field can hold, so this leaf is written as an unbroken run of ones.
    leaf(c, 2, transformation(0, 0, 31, 255, 7));
    leaf(c, 3, transformation(0, 0, 0, 1, 2));
    // Level-2 domains are 8 pixels wide and form a 2 x 2 grid. The last two arguments are the
    // column and row, which must match the pixel position: (8, 8) is column 1, row 1, stored as
    // index 1 * 2 + 1 = 3 in two bits.
    leaf(c, 4, transformation(8, 8, 5, 0xA5, 6, 1, 1));
    leaf(c, 5, transformation(0, 0, 16, 9, 1, 0, 0));
    leaf(c, 6, transformation(8, 0, 24, 128, 3, 1, 0));
    leaf(c, 7, transformation(0, 8, 2, 77, 5, 0, 1));
}

// Returns the complete compressed file. The code must hold range blocks, because saving an empty
// code creates no file to read back.
TBytes fileOf(TFractalCompression& c) {
    const std::string name = scratchFile(".fci");
    c.saveFCI(name);
    TBytes bytes = readFile(name);
    std::filesystem::remove(name);
    return bytes;
}

} // namespace

// Each table has one entry per level, from the largest level down. A level's domain side is twice
// its block side, so level 4 has 300 / 32 = 9 columns and 200 / 32 = 6 rows, and its 54 positions
// need 6 index bits.
TEST(FciLevelTables, ComputeLevelTablesFillsTheThreeTables) {
    TFractalCompression c;
    // The picture size has to be set first, since the tables are derived from it.
    c.m_Width = 300;
    c.m_Height = 200;
    c.computeLevelTables(2, 6, 1);
    // Level 6 (spacing 128) down to level 2 (spacing 8).
    EXPECT_EQ(c.m_DomainCols, (std::vector<std::int32_t>{2, 4, 9, 18, 37}));
    EXPECT_EQ(c.m_DomainRows, (std::vector<std::int32_t>{1, 3, 6, 12, 25}));
    EXPECT_EQ(c.m_DomainIndexBits, (std::vector<std::uint8_t>{1, 4, 6, 8, 10}));
    // The failing call below must not leave half-filled tables behind, so the state is captured
    // while the tables are still good.
    const auto before = snapshot(c);
    EXPECT_THROW(c.computeLevelTables(2, 7, 1), EFloatError);  // no 256-pixel domain fits 200 rows
    EXPECT_EQ(snapshot(c), before);
}

TEST(FciSave, EmptyCodeWritesNoFile) {
    TFractalCompression c;
    // scratchFile only hands out a name and creates nothing, otherwise the check for a missing
    // file could not hold.
    const std::string name = scratchFile(".fci");
    c.saveFCI(name);
    EXPECT_FALSE(std::filesystem::exists(name));
}

TEST(FciSave, BodiesHoldTheDocumentedBytes) {
    TFractalCompression shortForm;
    // A 16 x 16 picture with range side 4 has 16 range blocks. Only the first two receive a
    // transformation, so the file's record count is 2.
    makeSimpleCode(shortForm, ctRandomSimple, 16, 16, 4, 1);
    shortForm.m_RangePool.m_Blocks[0]->m_Transformation = transformation(8, 0, 20, 200);
    shortForm.m_RangePool.m_Blocks[1]->m_Transformation = transformation(0, 8, 31, 7);
    const TBytes file = fileOf(shortForm);
    ASSERT_GE(file.size(), 2u);
    EXPECT_EQ(file[0], 0x78);  // zlib header of a level-9 stream
    EXPECT_EQ(file[1], 0xDA);
    // The 14-byte header holds the magic byte, type, width, height, lattice, record count and
    // range side, with the low byte of each number first. Each short record then takes four bytes:
    // x, y, scale code and offset.
    EXPECT_EQ(zlibInflate(file), (TBytes{0xFC, 1, 16, 0, 16, 0, 1, 0, 2, 0, 0, 0, 4, 0,  //
                                         8, 0, 20, 200, 0, 8, 31, 7}));

    TFractalCompression longForm;  // lattice 0 always takes the long form
    makeSimpleCode(longForm, ctAllSimple, 16, 16, 4, 0);
    // With lattice 0 the domain spacing is 8 + 0 - 1 = 7, so x = 7 is a grid position. The long
    // record stores x and y in two bytes each and comes to 6 bytes.
    longForm.m_RangePool.m_Blocks[0]->m_Transformation = transformation(7, 0, 20, 200);
    EXPECT_EQ(savedBody(longForm), (TBytes{0xFC, 2, 16, 0, 16, 0, 0, 0, 1, 0, 0, 0, 4, 0, 7, 0, 0, 0, 20, 200}));

    TFractalCompression quad;
    buildSmallQuadCode(quad);
    // After the first six bytes the fields are packed as bits, lowest bit of each value first,
    // filling bytes from the top. Lattice 1 and level 2 give 1000 0100 = 0x84; level 3 and the low
    // four bits of the node count 8 give 1100 0001 = 0xC1. A node begins with a flag, 0 for a
    // split and 1 for a leaf. Here 44 header bits, one split, three 17-bit leaves and four 19-bit
    // leaves make 172 bits, padded to 22 bytes.
    EXPECT_EQ(savedBody(quad), (TBytes{0xFC, 3, 16, 0, 16, 0, 0x84, 0xC1, 0x00, 0x00, 0x00, 0x04, 0x24,
                                       0xC3, 0xFF, 0xFF, 0x04, 0x02, 0xF4, 0xA5, 0x70, 0x32, 0x13, 0x0C,
                                       0x07, 0x54, 0x59, 0x50}));
}

// The short form applies when width and height divided by the lattice are both at most 256. The
// cases sit on either side of that limit: 513 div 2 = 256 still gives 4-byte records, while 514
// div 2 = 257 needs 6.
TEST(FciRecordForm, ChosenFromPictureSizeAndLattice) {
    struct Case {
        std::uint16_t width, height, lattice;
        std::size_t recordSize;
    };
    const Case cases[] = {
        {256, 256, 1, 4}, {257, 256, 1, 6}, {256, 257, 1, 6}, {512, 512, 2, 4},
        {514, 512, 2, 6}, {513, 513, 2, 4}, {16, 16, 0, 6},   {1000, 600, 4, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.width) + " x " + std::to_string(k.height) + ", lattice " +
                     std::to_string(k.lattice));
        TFractalCompression c;
        makeSimpleCode(c, ctRandomSimple, k.width, k.height, 4, k.lattice);
        // The last domain position of the encoder's grid in each direction.
        const std::uint32_t step = 8u + k.lattice - 1u;
        // The width is first cut to whole range blocks and the domain side taken off, then the
        // result is rounded down to the grid. For width 1000 and lattice 4 that is 992 / 11 * 11 =
        // 990, the largest x a record has to carry.
        const auto lastX = static_cast<int>((k.width / 4 * 4 - 8) / step * step);
        const auto lastY = static_cast<int>((k.height / 4 * 4 - 8) / step * step);
        c.m_RangePool.m_Blocks[0]->m_Transformation = transformation(lastX, lastY, 3, 4);
        // The first two blocks are both coded, so exactly two records follow the header.
        c.m_RangePool.m_Blocks[1]->m_Transformation = transformation(static_cast<int>(step), 0, 5, 6);
        EXPECT_EQ(savedBody(c).size(), 14 + 2 * k.recordSize);

        const std::string name = scratchFile(".fci");
        c.saveFCI(name);
        TFractalCompression loaded;
        loaded.loadFCI(name);
        const TTransformation& t = *loaded.m_RangePool.m_Blocks[0]->m_Transformation;
        // Short records restore a position x as lattice * (x div lattice).
        const int l = k.recordSize == 4 ? k.lattice : 1;
        // A short record can lose the remainder of the division: 990 with lattice 4 is stored as
        // 247 and comes back as 988. Long records are exact, which the divisor 1 expresses.
        EXPECT_EQ(t.m_DomainX, lastX / l * l);
        EXPECT_EQ(t.m_DomainY, lastY / l * l);
        EXPECT_EQ(loaded.m_RangePool.m_Blocks[1]->m_Transformation->m_DomainX, static_cast<int>(step) / l * l);
    }
}

TEST(FciRoundTrip, SavingALoadedFileReproducesTheFile) {
    TFractalCompression source;
    source.loadBitmap(testData("ascent256.bmp"));
    // The list reaches both record forms and both kinds of quadtree spacing. The lambdas capture
    // nothing, so they convert to plain function pointers.
    const std::vector<std::pair<const char*, void (*)(TFractalCompression&)>> encodings = {
        {"Random Simple", [](TFractalCompression& c) { c.encodeRandomSimple(4, 64, 1); }},
        {"All Simple, lattice 2", [](TFractalCompression& c) { c.encodeAllSimple(4, 2, 8.0); }},
        {"All Simple, lattice 0", [](TFractalCompression& c) { c.encodeAllSimple(8, 0, 8.0); }},
        {"Quadtree", [](TFractalCompression& c) { c.encodeQuadTree(2, 7, 8.0, 256.0, 1); }},
        {"Quadtree, lattice 0", [](TFractalCompression& c) { c.encodeQuadTree(2, 6, 8.0, 256.0, 0); }},
    };
    for (const auto& [name, encode] : encodings) {
        SCOPED_TRACE(name);
        // Each encoding replaces the code left by the one before, while the picture loaded at the
        // top serves them all.
        encode(source);
        const std::string first = scratchFile(".fci"), second = scratchFile(".fci");
        source.saveFCI(first);
        TFractalCompression loaded;
        loaded.loadFCI(first);
        EXPECT_EQ(loaded.m_CompressionType, source.m_CompressionType);
        EXPECT_EQ(loaded.m_RangePool.m_Blocks.size(), source.m_RangePool.m_Blocks.size());
        loaded.saveFCI(second);
        // The files match even where short records moved a domain. With lattice 2 a position of 9
        // is stored as 4 and loads as 8, and 8 is stored as 4 again.
        EXPECT_EQ(readFile(second), readFile(first));
        EXPECT_FALSE(loaded.isImageLoaded()) << "a load brings no pixels";
    }
}

TEST(FciRoundTrip, HandBuiltQuadtreeCodeLoadsBackUnchanged) {
    TFractalCompression c;
    buildSmallQuadCode(c);
    const std::string name = scratchFile(".fci");
    c.saveFCI(name);
    TFractalCompression loaded;
    loaded.loadFCI(name);
    // The snapshots may be compared whole here, level tables included, because loading a quadtree
    // code rebuilds those tables from the header.
    EXPECT_EQ(snapshot(loaded), snapshot(c));
}

TEST(FciRoundTrip, StoppedEncodingsSaveTheirFirstCodedBlocksAndLoadBackTheSame) {
    // Types 1 and 2: only the first coded blocks are written; the rest load uncoded.
    auto c = withPicture(photoCrop("ascent256.bmp", 64, 64));
    // 64 x 64 pixels with range side 4 give 256 blocks, of which the loop below leaves the first
    // 100 coded.
    c->encodeAllSimple(4, 1, 8.0);
    auto& blocks = c->m_RangePool.m_Blocks;
    for (std::size_t i = 100; i < blocks.size(); ++i) blocks[i]->m_Transformation.reset();  // as a stop leaves it
    const TBytes body = savedBody(*c);
    // With lattice 1 the records are short, so 100 of them take 400 bytes after the 14-byte
    // header.
    EXPECT_EQ(body.size(), 14u + 100u * 4u);
    const std::string name = scratchFile(".fci");
    c->saveFCI(name);
    TFractalCompression loaded;
    loaded.loadFCI(name);
    TCodeSnapshot expected = snapshot(*c);
    // A simple code loaded from a file has empty level tables, so the tables are dropped from the
    // expected state before the comparison.
    expected.indexBits.clear();
    expected.cols.clear();
    expected.rows.clear();
    EXPECT_EQ(snapshot(loaded), expected);
    EXPECT_EQ(loaded.m_RangePool.codedCount(), 100);

    // Type 3: unhandled nodes are written as splits; their children, appended beyond
    // the node count, are never read and stay uncoded.
    TFractalCompression quad;
    makeQuadCode(quad, 16, 16, 1, 3, 1);
    // Nodes 1..3 and 5..7 stay neither split nor coded, as in an encoding stopped early.
    split(quad, 0);  // nodes 4..7
    leaf(quad, 4, transformation(0, 0, 16, 50));
    const std::string quadName = scratchFile(".fci");
    quad.saveFCI(quadName);
    TFractalCompression quadLoaded;
    quadLoaded.loadFCI(quadName);
    // 8 nodes read: node 0 and the unhandled nodes 1..3 and 5..7 each gain four children.
    EXPECT_EQ(quadLoaded.m_RangePool.m_Blocks.size(), 8u + 6u * 4u);
    EXPECT_EQ(quadLoaded.m_RangePool.codedCount(), 1);
    EXPECT_TRUE(quadLoaded.m_RangePool.m_Blocks[4]->m_HasTransformation);
    TPixels pixels;
    EXPECT_TRUE(quadLoaded.decode(pixels, 2, 1.0));
    // Node 4 covers the 4 x 4 pixels at the origin, where its offset of 50 shows. The pixel
    // checked next lies in a neighbouring uncoded node, and such nodes stay 0.
    EXPECT_EQ(pixels[0][0], 50);
    EXPECT_EQ(pixels[4][0], 0);
}

// Each code breaks one limit of the file layout. The save must notice this before it creates the
// file, so that nothing half-written remains.
TEST(FciSave, RefusesCodesTheFormatCannotHoldAndWritesNothing) {
    struct Case {
        const char* name;
        void (*build)(TFractalCompression&);
    };
    const Case cases[] = {
        {"quadtree lattice 16",
         [](TFractalCompression& c) {
             // The file gives the quadtree lattice four bits, so 15 is the largest value it can
             // hold. The level below has the same limit.
             makeQuadCode(c, 64, 64, 2, 3, 16);
             leaf(c, 0, transformation(0, 0, 1, 2));
         }},
        {"quadtree level 16",
         [](TFractalCompression& c) {
             buildSmallQuadCode(c);
             c.m_QuadMax = 16;
         }},
        {"quadtree domain beyond the level's grid",
         [](TFractalCompression& c) {
             buildSmallQuadCode(c);
             // Level 2 has columns 0 and 1 only. Column 2 in row 1 would give index 1 * 2 + 2 = 4,
             // which does not fit the two index bits.
             c.m_RangePool.m_Blocks[4]->m_Transformation->m_DomainCol = 2;
         }},
        {"short record field above 255",
         [](TFractalCompression& c) {
             // 770 div 3 = 256 selects short records, but a range side of 1 lets domain
             // blocks start at x = 768, stored as 256.
             makeSimpleCode(c, ctRandomSimple, 770, 4, 1, 3);
             c.m_RangePool.m_Blocks[0]->m_Transformation = transformation(768, 0, 1, 2);
         }},
        {"coded block after an uncoded one",
         [](TFractalCompression& c) {
             makeSimpleCode(c, ctRandomSimple, 16, 16, 4, 1);
             // Block 0 stays uncoded. The file stores a count and that many leading records, so it
             // has no way to express a gap.
             c.m_RangePool.m_Blocks[1]->m_Transformation = transformation(0, 0, 1, 2);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TFractalCompression c;
        k.build(c);
        const std::string name = scratchFile(".fci");
        EXPECT_THROW(c.saveFCI(name), ERangeError);
        EXPECT_FALSE(std::filesystem::exists(name));
    }
}

TEST(FciLoad, AWrongMagicByteIsIgnored) {
    TFractalCompression c;
    buildSmallQuadCode(c);
    const TCodeSnapshot before = snapshot(c);
    // Apart from its first byte this is a complete type 1 body with no records, so only the magic
    // byte can stop it from replacing the code. The load returns without an error.
    c.loadFCI(fciFileWithBody({0xFB, 1, 16, 0, 16, 0, 1, 0, 0, 0, 0, 0, 4, 0}));
    EXPECT_EQ(snapshot(c), before);
}

TEST(FciLoad, DefectsGiveErrorsNamingTheFileAndChangeNothing) {
    // Builds the 14-byte header of types 1 and 2 for a 16 x 16 picture. A test case appends its
    // records byte by byte.
    const auto simple = [](unsigned type, std::uint32_t count, unsigned side, unsigned lattice = 1) {
        return TBodyBuilder().header(type, 16, 16).u16(lattice).u32(count).u16(side);
    };
    // 16 x 16, levels qmin..qmax, lattice 1, with the given node count.
    const auto quad = [](unsigned qmin, unsigned qmax, std::uint32_t count, unsigned width = 16,
                         unsigned height = 16, unsigned lattice = 1) {
        TBodyBuilder b;
        b.header(3, width, height).put(4, lattice).put(4, qmin).put(4, qmax).put(32, count);
        return b;
    };
    // One good record, the starting point for the damaged streams: each copy is spoiled in a
    // single way, so the expected zlib error has one cause.
    const TBytes valid = zlibCompress(simple(1, 1, 4).u8(1).u8(1).u8(3).u8(4).done());
    TBytes damaged = valid, badChecksum = valid, cutOff = valid, trailing = valid;
    // Byte 4 lies behind the two-byte zlib header, inside the compressed data.
    damaged[4] ^= 0x55;
    // The last byte belongs to the Adler-32 checksum that closes a zlib stream, so the data itself
    // still inflates.
    badChecksum.back() ^= 1;
    // Five bytes remove the four-byte checksum and the last byte of compressed data.
    cutOff.resize(cutOff.size() - 5);
    trailing.push_back(0);
    TBytes withDictionary;
    {
        // zlib reads the allocator fields during deflateInit, so the structure must be zeroed
        // first; null there selects its default allocator.
        z_stream s{};
        deflateInit(&s, 9);
        const Bytef dictionary[] = "fractal";
        // The dictionary has to be set before the first deflate call. It is then announced in the
        // stream header, and inflating stops until the same dictionary is supplied. The length 7
        // leaves out the terminating zero.
        deflateSetDictionary(&s, dictionary, 7);
        TBytes body = simple(1, 0, 4).done();
        withDictionary.resize(256);
        s.next_in = body.data();
        s.avail_in = static_cast<uInt>(body.size());
        s.next_out = withDictionary.data();
        s.avail_out = static_cast<uInt>(withDictionary.size());
        // The 14-byte body fits the 256-byte buffer easily, so a single call finishes the stream.
        // The unused tail is cut off afterwards.
        deflate(&s, Z_FINISH);
        withDictionary.resize(withDictionary.size() - s.avail_out);
        deflateEnd(&s);
    }
    TBytes huge = simple(1, 1, 4).u8(1).u8(1).u8(3).u8(4).done();
    // The header still asks for one record, 14 + 4 = 18 bytes, while the body inflates to ten
    // million.
    huge.resize(10'000'000, 0);

    struct Case {
        const char* name;
        TBytes file;  // the file's bytes
        // A part of the expected error text, so the test also fails when a file is refused for a
        // different reason.
        const char* message;
    };
    // The numbers follow from the 16 x 16 picture. Two short records need 14 + 2 * 4 = 22 bytes.
    // Levels 2..3 allow at most 4 + 16 = 20 nodes. A domain 8 pixels wide at x = 10 would end at
    // 18, outside the picture.
    const std::vector<Case> cases = {
        {"compression type 0", zlibCompress(TBodyBuilder().header(0, 16, 16).done()), "compression type 0"},
        {"compression type 5", zlibCompress(simple(5, 0, 4).done()), "compression type 5"},
        {"empty body", zlibCompress({}), "empty"},
        {"body inside the header", zlibCompress({0xFC, 1, 16}), "6-byte header"},
        {"no pixels", zlibCompress(TBodyBuilder().header(1, 0, 16).u16(1).u32(0).u16(4).done()), "no pixels"},
        {"body inside the simple header", zlibCompress(TBodyBuilder().header(1, 16, 16).u16(1).done()),
         "14-byte header"},
        {"records cut off", zlibCompress(simple(2, 2, 4).u8(1).u8(1).u8(3).u8(4).done()), "records need 22"},
        {"record count above the range blocks", zlibCompress(simple(1, 17, 4).done()),
         "record count 17 is outside the range 0..16"},
        {"negative record count", zlibCompress(simple(1, 0xFFFFFFFF, 4).done()), "record count -1"},
        {"range side 0", zlibCompress(simple(1, 0, 0).done()), "range side is 0"},
        {"bytes after the records", zlibCompress(simple(1, 1, 4).u8(1).u8(1).u8(3).u8(4).u8(0).done()),
         "longer than the 18 bytes"},
        {"domain outside the picture, long record",
         zlibCompress(simple(1, 1, 4, 0).u16(10).u16(0).u8(3).u8(4).done()), "outside the picture"},
        {"domain outside the picture, short record",
         zlibCompress(simple(1, 1, 4).u8(0).u8(9).u8(3).u8(4).done()), "outside the picture"},
        {"scale code 32", zlibCompress(simple(2, 1, 4).u8(0).u8(0).u8(32).u8(4).done()), "scale code 32"},
        {"largest level 15", zlibCompress(quad(2, 15, 0).done()), "levels do not fit"},
        {"levels in the wrong order", zlibCompress(quad(3, 2, 0).done()), "levels do not fit"},
        {"largest domain wider than the picture", zlibCompress(quad(2, 7, 0).done()), "levels do not fit"},
        {"node count above a full tree", zlibCompress(quad(2, 3, 21).done()), "node count 21 is outside the range 0..20"},
        {"negative node count", zlibCompress(quad(2, 3, 0x80000000u).done()), "node count -2147483648"},
        {"node count above the nodes of the tree",
         zlibCompress(quad(2, 3, 5).leaf(0, 0, 1, 2, 3).leaf(0, 0, 1, 2, 3).leaf(0, 0, 1, 2, 3)
                          .leaf(0, 0, 1, 2, 3).put(1, 1).done()),
         "exceeds the 4 nodes"},
        {"node below the smallest level",  // node 4 of level 2 is split; its child 8 is read
         zlibCompress(quad(2, 3, 9).put(1, 0).leaf(0, 0, 1, 2, 3).leaf(0, 0, 1, 2, 3).leaf(0, 0, 1, 2, 3)
                          .put(1, 0).leaf(2, 0, 1, 2, 3).leaf(2, 0, 1, 2, 3).leaf(2, 0, 1, 2, 3)
                          .leaf(2, 0, 1, 2, 3).done()),
         "lies outside its levels 2..3"},
        {"domain index beyond the grid",  // 24 x 16: level 2 has a 3 x 2 grid, index 7 is row 2
         zlibCompress(quad(2, 3, 7, 24, 16).put(1, 0).leaf(0, 0, 1, 2, 3).leaf(0, 0, 1, 2, 3)
                          .leaf(0, 0, 1, 2, 3).leaf(0, 0, 1, 2, 3).leaf(0, 0, 1, 2, 3).leaf(3, 7, 1, 2, 3).done()),
         "outside its level's grid"},
        {"domain beyond the picture, lattice 0",  // 14 x 14, level 2: spacing 7, column 1 reaches pixel 14
         zlibCompress(quad(2, 2, 1, 14, 14, 0).leaf(2, 1, 1, 2, 3).done()), "outside the picture"},
        {"nodes cut off", zlibCompress(quad(3, 3, 4).leaf(0, 0, 1, 2, 3).leaf(0, 0, 1, 2, 3).put(1, 1).done()),
         "ends inside node"},
        {"node count above the body's bits", zlibCompress(quad(2, 3, 20).done()), "ends before its 20 nodes"},
        {"bytes after the last node",
         zlibCompress(quad(2, 3, 4).leaf(0, 0, 1, 2, 3).leaf(0, 0, 1, 2, 3).leaf(0, 0, 1, 2, 3)
                          .leaf(0, 0, 1, 2, 3).done({0})),
         "1 bytes after its last node"},
        {"damaged stream", damaged, "data error"},
        {"wrong checksum", badChecksum, "data error"},
        {"not a zlib stream", TBytes{'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8}, "data error"},
        {"cut-off stream", cutOff, "buffer error"},
        {"empty file", TBytes{}, "buffer error"},
        {"bytes after the stream", trailing, "follows the end of its zlib stream"},
        {"preset dictionary", withDictionary, "need dictionary"},
        {"body far longer than its header needs", zlibCompress(huge, 1), "longer than the 18 bytes"},
    };

    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TFractalCompression c;
        buildSmallQuadCode(c);
        // The code gets a picture as well, because a load that succeeds leaves no pixels. An image
        // still present afterwards shows that the failed load did not get as far as dropping it.
        c.setPicture(makePicture(16, 16, [](auto x, auto y) { return x * y; }));
        const TCodeSnapshot before = snapshot(c);
        const std::string name = scratchFile(".fci");
        writeFile(name, k.file);
        try {
            c.loadFCI(name);
            // Reached only when the load returns normally. An exception of another type is not
            // caught here and fails the test too.
            ADD_FAILURE() << "no error";
        } catch (const EFileError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(name), std::string::npos) << message;
            EXPECT_NE(message.find(k.message), std::string::npos) << message;
        }
        EXPECT_EQ(snapshot(c), before);
        EXPECT_TRUE(c.isImageLoaded());
        std::filesystem::remove(name);
    }

    TFractalCompression c;
    EXPECT_THROW(c.loadFCI(scratchFile(".missing")), EFileError);
}

// Trees whose flags and node count disagree: the count must end the list of nodes the
// flags describe (the whole top-level grid, then four children per split node), and a
// split at the smallest level must not have its children read. Loading and counting
// refuse each alike and change nothing.
TEST(FciLoad, WrongTreesAreRefusedByTheLoaderAndTheSummary) {
    // 16 x 16, lattice 1, levels qmin..qmax, with the given node count.
    const auto quad = [](unsigned qmin, unsigned qmax, std::uint32_t count) {
        TBodyBuilder b;
        b.header(3, 16, 16).put(4, 1).put(4, qmin).put(4, qmax).put(32, count);
        return b;
    };
    // The builder is passed and returned by value, so calls can be nested: the inner call writes
    // the leaves of one level, the outer call those of the next level with its own index width.
    const auto leaves = [](TBodyBuilder b, int count, int indexBits) {
        for (int i = 0; i < count; ++i) b.leaf(indexBits, 0, 1, 2, 3);
        return b;
    };
    struct Case {
        const char* name;
        TBytes body;
        const char* message;
    };
    // A count is complete when it equals the top-level nodes plus four per split. With levels 2..3
    // and node 0 split, 4 + 4 = 8 nodes are needed, so a count of 6 ends inside the group of
    // children.
    const std::vector<Case> cases = {
        // Level 2 alone: 16 top-level blocks; the one flag read is the padding after the header.
        {"one split flag at the smallest level for a grid of 16", quad(2, 2, 1).put(1, 0).done(),
         "node count 1 does not end a tree"},
        {"sixteen leaves cut to fifteen", leaves(quad(2, 2, 15), 15, 2).done(), "node count 15 does not end a tree"},
        {"no nodes for a grid of 4", quad(2, 3, 0).done(), "node count 0 does not end a tree"},
        // Levels 2..3: node 0 splits into nodes 4..7, of which only two are stored.
        {"children cut in two", leaves(leaves(quad(2, 3, 6).put(1, 0), 3, 0), 2, 2).done(),
         "node count 6 does not end a tree"},
        // Level 2 is the smallest: node 4 may not split into children that are read.
        {"split at the smallest level with its children read",
         leaves(leaves(quad(2, 3, 12).put(1, 0), 3, 0).put(1, 0), 7, 0).done(),
         "node 4 of side 4 is split at its smallest level, so its child 8 lies outside its levels 2..3"},
        {"more nodes than the tree holds", leaves(quad(2, 3, 8), 8, 0).done(), "exceeds the 4 nodes"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string name = fciFileWithBody(k.body);
        TFractalCompression c;
        buildSmallQuadCode(c);
        const TCodeSnapshot before = snapshot(c);
        // The first pass goes through the loader, the second through the summary, and both must
        // report the same message for the same file.
        for (int summary = 0; summary < 2; ++summary) {
            try {
                if (summary)
                    (void)summarizeFCI(name);
                else
                    c.loadFCI(name);
                ADD_FAILURE() << "no error";
            } catch (const EFileError& e) {
                EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << e.what();
            }
        }
        // One check after both passes is enough, since neither may alter the code.
        EXPECT_EQ(snapshot(c), before);
        std::filesystem::remove(name);
    }
}

// The counts of a file without its blocks equal those of the loaded code, for every
// type, a stopped quadtree encoding included (its unreached children count as blocks).
TEST(FciSummary, CountsEqualTheLoadedCode) {
    std::vector<std::unique_ptr<TFractalCompression>> codes;
    codes.push_back(std::make_unique<TFractalCompression>());
    buildSmallQuadCode(*codes.back());
    codes.push_back(std::make_unique<TFractalCompression>());
    makeQuadCode(*codes.back(), 16, 16, 1, 3, 1);
    split(*codes.back(), 0);
    // This code has 8 nodes in memory but 32 once loaded, because its six unhandled nodes are
    // stored as splits and gain four children each.
    leaf(*codes.back(), 4, transformation(0, 0, 16, 50));
    for (const std::uint8_t type : {ctRandomSimple, ctAllSimple}) {
        // With range side 8 a 64 x 48 picture has 48 blocks, of which 20 keep their
        // transformation.
        codes.push_back(withPicture(photoCrop("ascent256.bmp", 64, 48)));
        if (type == ctRandomSimple)
            codes.back()->encodeRandomSimple(8, 5, 2);
        else
            codes.back()->encodeAllSimple(8, 2, 8.0);
        auto& blocks = codes.back()->m_RangePool.m_Blocks;
        for (std::size_t i = 20; i < blocks.size(); ++i) blocks[i]->m_Transformation.reset();  // as a stop leaves it
    }
    for (const auto& code : codes) {
        const std::string name = scratchFile(".fci");
        code->saveFCI(name);
        TFractalCompression loaded;
        loaded.loadFCI(name);
        // The summary is compared with the loaded object and not with the source, because loading
        // can add uncoded blocks that the source never had.
        const TFciSummary s = summarizeFCI(name);
        EXPECT_EQ(s.type, loaded.m_CompressionType);
        EXPECT_EQ(s.width, loaded.m_Width);
        EXPECT_EQ(s.height, loaded.m_Height);
        EXPECT_EQ(s.lattice, loaded.m_Lattice);
        EXPECT_EQ(s.blocks, static_cast<std::int64_t>(loaded.m_RangePool.m_Blocks.size()));
        EXPECT_EQ(s.coded, loaded.m_RangePool.codedCount());
        std::vector<std::int64_t> perSide;
        for (const auto& level : s.levels) {
            std::int64_t blocks = 0, coded = 0;
            // Blocks are counted again by their side, with the coded ones among them. The comma
            // keeps both updates under the one condition.
            for (const auto& b : loaded.m_RangePool.m_Blocks)
                if (b->m_Size == level.side) ++blocks, coded += b->m_Transformation ? 1 : 0;
            EXPECT_EQ(level.blocks, blocks) << "side " << level.side;
            EXPECT_EQ(level.coded, coded) << "side " << level.side;
        }
        std::filesystem::remove(name);
    }
}

// Damaged files: truncated, bit-flipped (in the file and in the body) and oversized.
// Every load either succeeds with a code that decodes and saves again, or fails with
// a VortanexError and leaves the code as it was; nothing aborts or hangs.
TEST(FciFuzz, DamagedFilesNeverAbortAndFailedLoadsChangeNothing) {
    // The seeds cover short records, long records, an encoded quadtree and the small tree built by
    // hand, so the damage reaches each body layout.
    std::vector<TBytes> seeds;
    {
        auto c = withPicture(photoCrop("ascent256.bmp", 64, 64));
        c->encodeRandomSimple(4, 8, 1);
        seeds.push_back(fileOf(*c));
        c->encodeAllSimple(8, 0, 8.0);
        seeds.push_back(fileOf(*c));
        c->encodeQuadTree(2, 4, 8.0, 256.0, 1);
        seeds.push_back(fileOf(*c));
        TFractalCompression quad;
        buildSmallQuadCode(quad);
        seeds.push_back(fileOf(quad));
    }

    TFractalCompression c;
    buildSmallQuadCode(c);
    const std::string scratch = scratchFile(".fci");
    const std::string resaved = scratchFile(".fci");
    int loaded = 0, refused = 0;
    // Loads one file into the shared code and checks the outcome. The ASSERT macros return only
    // from this lambda, so a failed check does not end the loops that call it.
    const auto tryLoad = [&](const TBytes& file) {
        // Taken anew for each file, since an earlier load that succeeded may have replaced the
        // code.
        const TCodeSnapshot before = snapshot(c);
        writeFile(scratch, file);
        try {
            c.loadFCI(scratch);
        } catch (const VortanexError&) {
            ++refused;
            ASSERT_EQ(snapshot(c), before);
            return;
        }
        // A file with a wrong magic byte also arrives here, because it is ignored without an
        // error. The code then still holds its earlier content.
        ++loaded;
        TPixels pixels;
        // A file may validly contain a code with nothing to decode, so decoding is asked for only
        // when there are range blocks.
        if (c.hasRangeBlocks()) {
            ASSERT_TRUE(c.decode(pixels, 1, 1.0));
        }
        std::filesystem::remove(resaved);
        // Whatever the loader accepts must also be within the limits that saving enforces.
        ASSERT_NO_THROW(c.saveFCI(resaved));
    };

    // The fixed seed repeats the same choices in each run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (const TBytes& seed : seeds) {
        const TBytes body = zlibInflate(seed);
        // Long files are cut at evenly spaced lengths, short ones at each length. A file of 3000
        // bytes gets step 20 and 150 cuts; one under 150 bytes gets step 1. Length 0, the empty
        // file, is included.
        const std::size_t step = std::max<std::size_t>(1, seed.size() / 150);
        for (std::size_t length = 0; length < seed.size(); length += step) tryLoad(TBytes(seed.begin(), seed.begin() + length));
        // The shortened body is compressed again into a sound stream, so it passes zlib and tests
        // the checks on the body itself.
        for (std::size_t length = 0; length < body.size(); length += std::max<std::size_t>(1, body.size() / 150))
            tryLoad(zlibCompress(TBytes(body.begin(), body.begin() + length)));
        // One flipped bit in the compressed file, which mainly exercises the handling of zlib
        // errors.
        for (int i = 0; i < 150; ++i) {
            TBytes file = seed;
            file[random() % file.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            tryLoad(file);
        }
        // Here the body is changed before compression, so the checksum matches and the loader has
        // to judge the altered fields.
        for (int i = 0; i < 400; ++i) {
            TBytes mutated = body;
            // Mostly the header and the first fields, where a flip changes the most.
            const std::size_t at = random() % 2 ? random() % std::min<std::size_t>(mutated.size(), 24)
                                                : random() % mutated.size();
            if (random() % 2)
                mutated[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            else
                mutated[at] = static_cast<std::uint8_t>(random());
            tryLoad(zlibCompress(mutated));
        }
        // Adds 1 to 100 random bytes, once inside the body and once behind the finished stream.
        // Separate checks guard these two places.
        for (int i = 0; i < 20; ++i) {
            TBytes longer = body, longerFile = seed;
            for (std::uint32_t n = random() % 100 + 1; n > 0; --n) {
                longer.push_back(static_cast<std::uint8_t>(random()));
                longerFile.push_back(static_cast<std::uint8_t>(random()));
            }
            tryLoad(zlibCompress(longer));
            tryLoad(longerFile);
        }
    }
    // Both outcomes must occur, otherwise one branch of tryLoad would have gone untested without
    // notice.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
    std::filesystem::remove(scratch);
    std::filesystem::remove(resaved);
}
