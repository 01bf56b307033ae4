// The .fci file coder of TFractalCompression: saveFCI, loadFCI, the level tables.
// The format, its layouts and the body writer are in uFciFormat.h; the bit writer and
// reader in uFciBits.h. Here a code is turned into records and records into a code,
// with every check that keeps a written file loadable and a loaded code consistent.
//
// Loading is all or nothing: the body is parsed into a new code, which replaces the
// compressor's code only when the whole body has been read and found consistent.
// While inflating, the body may not grow beyond the largest body its header can need,
// and the code its header announces is sized against the memory budget before the
// body is inflated further or anything is built.
#include <algorithm>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include "image/uErrors.h"
#include "image/uMemoryBudget.h"
#include "image/uNumeric.h"
#include "io/uFileAccess.h"
#include "uFciAdaptive.h"
#include "uFciBits.h"
#include "uFciFormat.h"
#include "uFractalCompression.h"
#include "uLevelTables.h"
#include "uZlibStream.h"

namespace vortanex {

namespace {

// A node's height and, for a leaf, its transformation from `make` (the heap or the pool).
template <class TMake>
void fillAdaptiveBlock(TRangeBlock& block, const TFciAdaptiveNode& n, const TMake& make) {
    block.m_SizeY = n.h;
    if (!n.leaf) return;
    TTransformationPtr t = make();
    t->m_DomainX = n.domainX;
    t->m_DomainY = n.domainY;
    t->m_ScaleCode = static_cast<std::uint8_t>(n.scale + AdaptiveScaleBias);
    t->m_OffsetCode = n.meanCode;
    t->m_Isometry = n.isometry;
    block.m_Transformation = std::move(t);
    block.m_HasTransformation = true;
}

using TSimple = TFciSimpleLayout;
using TQuad = TFciQuadTreeLayout;

constexpr std::uint8_t Magic = FciMagic;
constexpr std::size_t HeaderSize = FciHeaderSize;
constexpr std::size_t SimpleHeaderSize = TSimple::HeaderSize;
constexpr std::size_t QuadHeaderBytes = TQuad::HeaderBytes;
constexpr std::uint64_t QuadHeaderBits = TQuad::HeaderBits;
constexpr std::uint64_t LeafFixedBits = TQuad::LeafFixedBits;
constexpr std::size_t AdaptiveHeaderBytes = HeaderSize + TFciAdaptiveHeader::Size;

// log2 of a power-of-two side; -1 for any other side.
int exactLog2(std::uint32_t side) {
    if (side == 0 || (side & (side - 1)) != 0) return -1;
    int e = 0;
    while ((1u << e) != side) ++e;
    return e;
}

std::string quoted(const std::string& fileName) { return "'" + fileName + "'"; }

// What a loaded code holds per block: the block with its heap overhead and its pointer
// in the pool's list (which may have doubled), and a transformation on the heap.
constexpr std::uint64_t RangeBlockCost = sizeof(TRangeBlock) + HeapOverhead + 2 * sizeof(std::unique_ptr<TRangeBlock>);
constexpr std::uint64_t TransformationCost = sizeof(TTransformation) + HeapOverhead;

// The fields that follow the common header of a type 1 or 2 body, with what they imply.
struct TSimpleHeader : TSimple::THeader {
    std::size_t recordSize = 0;
    std::uint64_t bodySize = 0; // exact size of the body these fields describe
};

// The 44 bits that open a type 3 bit stream, with the tables they imply.
struct TQuadHeader : TQuad::THeader {
    TLevelTables tables;
    std::uint64_t top = 0;         // blocks of the top-level grid
    std::uint64_t largestBody = 0; // the body's size if every node were a leaf
};

// How much of a body the reader takes in: the whole code, its counts only, or (type 4)
// the counts its header gives, its stream left to the load that follows.
enum class TFciReading { Build, Count, Header };

// Parses one body into a new code; every defect is an EFileError naming the file.
class TFciReader {
public:
    // Without building, the body is only counted (TFciSummary): nothing is built, so the
    // code is not priced either; the caller prices what it goes on to build.
    explicit TFciReader(std::string fileName, TFciReading reading = TFciReading::Build)
        : m_FileName(std::move(fileName)), m_Build(reading == TFciReading::Build), m_Reading(reading) {}

    // Runs after every inflated piece: false stops inflating (not an .fci body);
    // throws once the body is longer than the largest body its header can need.
    bool checkPiece(const std::vector<std::uint8_t>& body) {
        if (body.empty()) return true;
        if (body[0] != Magic) return false;
        if (body.size() < HeaderSize) return true;
        const std::uint8_t type = checkCommonHeader(body);
        std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
        if (type == ctQuadTree) {
            if (body.size() >= QuadHeaderBytes) {
                TFciBitReader bits(body, HeaderSize);
                largest = readQuadHeader(body, bits).largestBody;
            }
        } else if (type == ctAdaptive) {
            if (body.size() >= AdaptiveHeaderBytes)
                largest = AdaptiveHeaderBytes + adaptiveMaxStreamBytes(readAdaptive(body).nodes);
        } else if (body.size() >= SimpleHeaderSize) {
            largest = readSimpleHeader(body).bodySize;
        }
        if (body.size() > largest)
            fail("its body is longer than the " + std::to_string(largest) + " bytes its header can need");
        return true;
    }

    // Fills the new code from a complete body (with `build`; without, only its summary);
    // false when the body is not an .fci body.
    bool parse(const std::vector<std::uint8_t>& body) {
        const bool build = m_Build;
        if (body.empty()) fail("its body is empty");
        if (body[0] != Magic) return false;
        if (body.size() < HeaderSize)
            fail("its body of " + std::to_string(body.size()) + " bytes ends inside the 6-byte header");
        const std::uint8_t type = checkCommonHeader(body);
        m_Code.m_CompressionType = type;
        m_Code.m_Width = static_cast<std::uint16_t>(getLE(body, 2, 2));
        m_Code.m_Height = static_cast<std::uint16_t>(getLE(body, 4, 2));
        m_Code.m_RangePool.m_Width = m_Code.m_Width;
        m_Code.m_RangePool.m_Height = m_Code.m_Height;
        if (type == ctQuadTree)
            parseQuadTree(body, build);
        else if (type == ctAdaptive)
            parseAdaptive(body, build);
        else
            parseSimple(body, build);
        m_Summary.type = type;
        m_Summary.codeMemory =
            memorySum(memoryProduct(static_cast<std::uint64_t>(m_Summary.blocks), RangeBlockCost),
                      memoryProduct(static_cast<std::uint64_t>(m_Summary.coded), TransformationCost));
        m_Summary.width = m_Code.m_Width;
        m_Summary.height = m_Code.m_Height;
        m_Summary.lattice = m_Code.m_Lattice;
        m_Summary.quadMin = m_Code.m_QuadMin;
        m_Summary.quadMax = m_Code.m_QuadMax;
        return true;
    }

    TFractalCompression& code() { return m_Code; }
    const TFciSummary& summary() const { return m_Summary; }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw EFileError("cannot load " + quoted(m_FileName) + ": " + what);
    }

    // Refuses a code whose blocks and transformations would exceed the memory budget.
    void checkCodeMemory(std::uint64_t blocks, std::uint64_t transformations, const std::string& what) const {
        if (!m_Build) return;
        checkMemory(
            memorySum(memoryProduct(blocks, RangeBlockCost), memoryProduct(transformations, TransformationCost)),
            "cannot load " + quoted(m_FileName) + ": " + what);
    }

    // Type and picture size; returns the type.
    std::uint8_t checkCommonHeader(const std::vector<std::uint8_t>& body) const {
        const std::uint8_t type = body[1];
        if (type != ctRandomSimple && type != ctAllSimple && type != ctQuadTree && type != ctAdaptive)
            fail("its compression type " + std::to_string(type) + " is not 1, 2, 3 or 4");
        const std::uint32_t width = getLE(body, 2, 2), height = getLE(body, 4, 2);
        if (width == 0 || height == 0)
            fail("its picture size " + std::to_string(width) + " x " + std::to_string(height) + " has no pixels");
        return type;
    }

    TSimpleHeader readSimpleHeader(const std::vector<std::uint8_t>& body) const {
        const auto width = static_cast<std::uint16_t>(getLE(body, 2, 2));
        const auto height = static_cast<std::uint16_t>(getLE(body, 4, 2));
        TSimpleHeader h;
        static_cast<TSimple::THeader&>(h) = TSimple::readHeader(body);
        if (h.side == 0) fail("its range side is 0");
        const std::uint64_t blocks = static_cast<std::uint64_t>(width / h.side) * (height / h.side);
        if (h.count < 0 || static_cast<std::uint64_t>(h.count) > blocks)
            fail("its record count " + std::to_string(h.count) + " is outside the range 0.." + std::to_string(blocks) +
                 " (the range blocks of side " + std::to_string(h.side) + ")");
        h.recordSize = TSimple::recordSize(TSimple::usesShortRecords(width, height, h.lattice));
        h.bodySize = SimpleHeaderSize + static_cast<std::uint64_t>(h.count) * h.recordSize;
        checkCodeMemory(blocks, static_cast<std::uint64_t>(h.count),
                        "its grid of " + std::to_string(blocks) + " range blocks of side " + std::to_string(h.side));
        return h;
    }

    // Reads the 44 header bits at the start of `bits` and checks them.
    TQuadHeader readQuadHeader(const std::vector<std::uint8_t>& body, TFciBitReader& bits) const {
        TQuadHeader h;
        static_cast<TQuad::THeader&>(h) = TQuad::readHeader(bits);
        const auto width = static_cast<std::uint16_t>(getLE(body, 2, 2));
        const auto height = static_cast<std::uint16_t>(getLE(body, 4, 2));
        try {
            h.tables = makeLevelTables(width, height, h.quadMin, h.quadMax, h.lattice);
        } catch (const VortanexError& e) {
            fail(std::string("its quadtree levels do not fit its picture: ") + e.what());
        }
        // A full tree has T * 4^k nodes at level index k, T the top-level blocks.
        const std::uint64_t top = static_cast<std::uint64_t>(width >> h.quadMax) * (height >> h.quadMax);
        std::uint64_t nodes = 0;
        for (std::size_t k = 0; k < h.tables.cols.size(); ++k) nodes += top << (2 * k);
        h.top = top;
        if (h.count < 0 || static_cast<std::uint64_t>(h.count) > nodes)
            fail("its node count " + std::to_string(h.count) + " is outside the range 0.." + std::to_string(nodes) +
                 " (the nodes of a full tree of its levels)");
        // Every split node read appends four children: the list holds at most the top
        // grid and four blocks per node read, and never more than the full tree.
        const std::uint64_t built = std::min(nodes, top + 4 * static_cast<std::uint64_t>(h.count));
        checkCodeMemory(built, static_cast<std::uint64_t>(h.count),
                        "its " + std::to_string(h.count) + " quadtree nodes");
        const std::uint64_t indexBits = *std::max_element(h.tables.indexBits.begin(), h.tables.indexBits.end());
        const std::uint64_t largestBits =
            QuadHeaderBits + static_cast<std::uint64_t>(h.count) * (LeafFixedBits + indexBits);
        h.largestBody = HeaderSize + (largestBits + 7) / 8;
        return h;
    }

    void parseSimple(const std::vector<std::uint8_t>& body, bool build) {
        if (body.size() < SimpleHeaderSize)
            fail("its body of " + std::to_string(body.size()) + " bytes ends inside the 14-byte header");
        const TSimpleHeader h = readSimpleHeader(body);
        if (body.size() != h.bodySize)
            fail("its body has " + std::to_string(body.size()) + " bytes where its " + std::to_string(h.count) +
                 " records need " + std::to_string(h.bodySize));
        m_Code.m_Lattice = h.lattice;
        m_Summary.rangeSide = h.side;
        m_Summary.blocks = static_cast<std::int64_t>(m_Code.m_Width / h.side) * (m_Code.m_Height / h.side);
        m_Summary.coded = h.count;
        if (m_Summary.blocks > 0) m_Summary.levels = {{h.side, m_Summary.blocks, m_Summary.coded}};
        if (build) m_Code.createRangeBlocks(h.side);
        const std::uint32_t domainSide = 2u * h.side;
        std::size_t pos = SimpleHeaderSize;
        const bool shortForm = h.recordSize == TSimple::recordSize(true);
        for (std::int32_t i = 0; i < h.count; ++i) {
            const TSimple::TRecord r = TSimple::readRecord(body, pos, shortForm);
            const std::uint32_t step = shortForm ? h.lattice : 1u; // short records count lattice steps
            checkTransformation(static_cast<std::size_t>(i), r.domainX * step, r.domainY * step, domainSide,
                                r.scaleCode);
            pos += h.recordSize;
            if (!build) continue;
            auto t = makeTransformation(r.domainX * step, r.domainY * step, r.scaleCode);
            t->m_OffsetCode = r.offsetCode;
            m_Code.m_RangePool.m_Blocks[static_cast<std::size_t>(i)]->m_Transformation = std::move(t);
        }
    }

    // Reads the tree node by node. With `build` the nodes become the new code's blocks;
    // without, they are only counted into m_Summary (no block is made, so a file's counts
    // cost a few bytes per level whatever its size). Both walks refuse the same files.
    void parseQuadTree(const std::vector<std::uint8_t>& body, bool build) {
        if (body.size() < QuadHeaderBytes)
            fail("its body of " + std::to_string(body.size()) + " bytes ends inside the quadtree header");
        TFciBitReader bits(body, HeaderSize);
        const TQuadHeader h = readQuadHeader(body, bits);
        // Every node takes at least its flag bit: check the count before building anything.
        const std::uint64_t available = 8 * static_cast<std::uint64_t>(body.size() - HeaderSize);
        std::uint64_t taken = QuadHeaderBits;
        if (static_cast<std::uint64_t>(h.count) > available - taken)
            fail("its body ends before its " + std::to_string(h.count) + " nodes");
        const auto readBits = [&](std::int32_t n) {
            if (taken + static_cast<std::uint64_t>(n) > available)
                fail("its body ends inside node " + std::to_string(m_Node) + " of " + std::to_string(h.count));
            taken += static_cast<std::uint64_t>(n);
            return bits.readBits(n);
        };

        m_Code.m_Lattice = h.lattice;
        m_Code.m_QuadMin = h.quadMin;
        m_Code.m_QuadMax = h.quadMax;
        m_Code.computeLevelTables(h.quadMin, h.quadMax, h.lattice);
        if (build) m_Code.createQuadRangeBlocks(h.quadMax);
        auto& blocks = m_Code.m_RangePool.m_Blocks;
        const std::size_t levels = h.tables.cols.size();
        m_Summary.levels.assign(levels, {});
        for (std::size_t k = 0; k < levels; ++k)
            m_Summary.levels[k].side = static_cast<std::uint16_t>(1u << (h.quadMax - k));
        // The list is breadth first: the nodes of level index k follow those of k - 1, and
        // level k + 1 holds four children per split node of level k.
        std::uint64_t listed = h.top, levelEnd = h.top, splitsAtLevel = 0;
        std::vector<std::int64_t> splitsPerLevel(levels, 0);
        std::size_t k = 0;
        for (m_Node = 0; m_Node < static_cast<std::size_t>(h.count); ++m_Node) {
            if (m_Node >= listed)
                fail("its node count " + std::to_string(h.count) + " exceeds the " + std::to_string(listed) +
                     " nodes its tree holds");
            if (m_Node == levelEnd) {
                ++k;
                levelEnd += 4 * splitsAtLevel;
                splitsAtLevel = 0;
            }
            const std::uint32_t side = 1u << std::max(0, static_cast<int>(h.quadMax) - static_cast<int>(k));
            if (k >= levels)
                fail("node " + std::to_string(m_Node) + " of side " + std::to_string(side) +
                     " lies outside its levels " + std::to_string(h.quadMin) + ".." + std::to_string(h.quadMax));
            // The fields of a leaf in TFciQuadTreeLayout's order, each checked as read.
            if (readBits(TQuad::FlagBits) == 1) {
                const std::uint32_t index = readBits(m_Code.m_DomainIndexBits[k]);
                const auto cols = static_cast<std::uint32_t>(m_Code.m_DomainCols[k]);
                const auto rows = static_cast<std::uint32_t>(m_Code.m_DomainRows[k]);
                const std::uint32_t col = index % cols, row = index / cols;
                if (row >= rows)
                    fail("node " + std::to_string(m_Node) + " has the domain index " + std::to_string(index) +
                         " outside its level's grid of " + std::to_string(cols) + " x " + std::to_string(rows));
                const std::uint32_t spacing = 2u * side + h.lattice - 1u;
                const std::uint32_t scaleCode = readBits(TQuad::ScaleBits);
                checkTransformation(m_Node, spacing * col, spacing * row, 2u * side, scaleCode);
                const auto offsetCode = static_cast<std::uint8_t>(readBits(TQuad::OffsetBits));
                const auto isometry = static_cast<std::uint8_t>(readBits(TQuad::IsometryBits));
                ++m_Summary.levels[k].coded;
                if (!build) continue;
                TRangeBlock& node = *blocks[m_Node];
                auto t = makeTransformation(spacing * col, spacing * row, scaleCode);
                t->m_DomainCol = static_cast<std::int32_t>(col);
                t->m_DomainRow = static_cast<std::int32_t>(row);
                t->m_OffsetCode = offsetCode;
                t->m_Isometry = isometry;
                node.m_Transformation = std::move(t);
                node.m_HasTransformation = true;
            } else {
                // A split at the smallest level is read only from an interrupted
                // encoding, whose unreached nodes are stored as splits and whose
                // children lie beyond the node count; children that would be read
                // would lie below the file's levels.
                if (k + 1 == levels && listed < static_cast<std::uint64_t>(h.count))
                    fail("node " + std::to_string(m_Node) + " of side " + std::to_string(side) +
                         " is split at its smallest level, so its child " + std::to_string(listed) +
                         " lies outside its levels " + std::to_string(h.quadMin) + ".." + std::to_string(h.quadMax));
                listed += 4;
                ++splitsAtLevel;
                ++splitsPerLevel[k];
                if (build) m_Code.m_RangePool.appendChildren(*blocks[m_Node]);
            }
        }
        // The writer stores every node of its list once: the whole top-level grid, then
        // four children per split node. Only an interrupted encoding leaves split nodes
        // whose four children all lie beyond the count (its unreached nodes).
        const auto count = static_cast<std::uint64_t>(h.count);
        if (count < h.top || (count - h.top) % 4 != 0)
            fail("its node count " + std::to_string(h.count) + " does not end a tree: a tree lists its " +
                 std::to_string(h.top) + " top-level blocks and then four children per split node");
        const std::uint64_t used = HeaderSize + (taken + 7) / 8;
        if (body.size() > used)
            fail("its body has " + std::to_string(body.size() - used) + " bytes after its last node");
        // Every block of the list: the nodes read, and the children of the last splits,
        // which lie beyond the count; those of the next level index are counted there.
        m_Summary.blocks = static_cast<std::int64_t>(listed);
        for (std::size_t level = 0; level < levels; ++level)
            m_Summary.levels[level].blocks =
                level == 0 ? static_cast<std::int64_t>(h.top) : 4 * splitsPerLevel[level - 1];
        m_Summary.coded = 0;
        for (const auto& level : m_Summary.levels) m_Summary.coded += level.coded;
    }

    // The type 4 header at offset 6, checked against the picture, with its code priced.
    TFciAdaptiveHeader readAdaptive(const std::vector<std::uint8_t>& body) const {
        const TFciAdaptiveHeader h = readAdaptiveHeader(body, HeaderSize);
        const auto width = static_cast<std::uint16_t>(getLE(body, 2, 2));
        const auto height = static_cast<std::uint16_t>(getLE(body, 4, 2));
        const std::string defect = checkAdaptiveHeader(h, width, height);
        if (!defect.empty()) fail(defect);
        // Every node may be a leaf. A range-coded tree can only be counted by reading it
        // whole, so even the counts are refused where the code could not be loaded:
        // this bounds what reading a hostile file's stream can take.
        checkMemory(memorySum(memoryProduct(h.nodes, RangeBlockCost), memoryProduct(h.nodes, TransformationCost)),
                    "cannot load " + quoted(m_FileName) + ": its " + std::to_string(h.nodes) + " nodes");
        return h;
    }

    // Reads the tree node by node; with `build` the nodes become the new code's blocks
    // (nothing is counted: only a summary reads the counts), without they are only
    // counted per block shape.
    void parseAdaptive(const std::vector<std::uint8_t>& body, bool build) {
        if (body.size() < AdaptiveHeaderBytes)
            fail("its body of " + std::to_string(body.size()) + " bytes ends inside the " +
                 std::to_string(AdaptiveHeaderBytes) + "-byte header");
        const TFciAdaptiveHeader h = readAdaptive(body);
        m_Code.m_Adaptive = h;
        m_Code.m_QuadMin = h.minLevel;
        m_Code.m_QuadMax = h.topLevel;
        if (m_Reading == TFciReading::Header) {
            // A binary tree per top-level block: leaves = (nodes + roots) / 2. A stream that
            // disagrees with its count is refused when it is loaded.
            const std::uint64_t top = std::uint64_t{1} << h.topLevel;
            const std::uint64_t roots = ((m_Code.m_Width + top - 1) / top) * ((m_Code.m_Height + top - 1) / top);
            m_Summary.blocks = h.nodes;
            m_Summary.coded = static_cast<std::int64_t>(h.nodes >= roots ? (h.nodes + roots) / 2 : h.nodes);
            return;
        }
        TRangePool& pool = m_Code.m_RangePool;
        auto& blocks = pool.m_Blocks;
        if (build) {
            blocks.reserve(h.nodes);
            pool.reserveStorage(h.nodes, h.nodes);
        }
        // Shapes by (area, width), largest first.
        std::map<std::pair<std::uint64_t, std::uint32_t>, TFciSummary::TLevel, std::greater<>> shapes;
        TFciSummary::TLevel* last = nullptr;
        readAdaptiveStream(
            body, AdaptiveHeaderBytes, h, m_Code.m_Width, m_Code.m_Height,
            [&](const TFciAdaptiveNode& n) {
                if (build) {
                    TRangeBlockPtr block = pool.placeBlock(n.x, n.y, n.w);
                    fillAdaptiveBlock(*block, n, [&] { return pool.placeTransformation(); });
                    blocks.push_back(std::move(block));
                    return;
                }
                // Siblings share their shape: the last one found is tried first.
                if (last == nullptr || last->side != n.w || last->height != n.h) {
                    last = &shapes[{std::uint64_t{n.w} * n.h, n.w}];
                    last->side = n.w;
                    last->height = n.h;
                }
                TFciSummary::TLevel& shape = *last;
                ++shape.blocks;
                if (n.leaf) ++shape.coded;
            },
            [&](const std::string& what) { fail(what); });
        for (const auto& [key, shape] : shapes) {
            m_Summary.levels.push_back(shape);
            m_Summary.blocks += shape.blocks;
            m_Summary.coded += shape.coded;
        }
    }

    // A read transformation needs a scale code 0..31 and its domain block inside the picture.
    void checkTransformation(std::size_t block, std::uint32_t x, std::uint32_t y, std::uint32_t domainSide,
                             std::uint32_t scaleCode) const {
        if (scaleCode > 31)
            fail("block " + std::to_string(block) + " has the scale code " + std::to_string(scaleCode) +
                 " outside the range 0..31");
        if (std::uint64_t{x} + domainSide > m_Code.m_Width || std::uint64_t{y} + domainSide > m_Code.m_Height)
            fail("block " + std::to_string(block) + " has its domain block of side " + std::to_string(domainSide) +
                 " at (" + std::to_string(x) + ", " + std::to_string(y) + "), outside the picture of " +
                 std::to_string(m_Code.m_Width) + " x " + std::to_string(m_Code.m_Height));
    }

    // A checked transformation.
    static std::unique_ptr<TTransformation> makeTransformation(std::uint32_t x, std::uint32_t y,
                                                               std::uint32_t scaleCode) {
        auto t = std::make_unique<TTransformation>();
        t->m_DomainX = static_cast<std::uint16_t>(x);
        t->m_DomainY = static_cast<std::uint16_t>(y);
        t->m_ScaleCode = static_cast<std::uint8_t>(scaleCode);
        return t;
    }

    std::string m_FileName;
    TFractalCompression m_Code; // the new code, adopted only when complete
    TFciSummary m_Summary;      // what the body holds, counted as it is read
    bool m_Build = true;        // false: count only
    TFciReading m_Reading = TFciReading::Build;
    std::size_t m_Node = 0; // the node being read, for messages
};

} // namespace

std::unique_ptr<TRangeBlock> adaptiveRangeBlock(const TFciAdaptiveNode& n) {
    auto block = std::make_unique<TRangeBlock>(n.x, n.y, n.w);
    fillAdaptiveBlock(*block, n, [] { return std::make_unique<TTransformation>(); });
    return block;
}

void TFractalCompression::saveFCI(const std::string& fileName) const {
    if (!hasRangeBlocks()) return;
    writeFileAtomically(fileName, fciBytes(fileName));
}

std::vector<std::uint8_t> TFractalCompression::fciBytes(const std::string& fileName) const {
    if (!hasRangeBlocks()) return {};
    const std::string context = "cannot save " + quoted(fileName);
    const auto refuse = [&](const std::string& what) { throw ERangeError(context + ": " + what); };

    TFciWriter out(m_CompressionType, m_Width, m_Height);
    const auto& blocks = m_RangePool.m_Blocks;
    if (m_CompressionType == ctRandomSimple || m_CompressionType == ctAllSimple) {
        // The reader gives record i to block i, so the coded blocks must lead the list.
        const std::int32_t count = m_RangePool.codedCount();
        for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i)
            if (!blocks[i]->m_Transformation)
                refuse("range block " + std::to_string(i) + " has no transformation but a later block has one");
        const bool shortForm = TSimple::usesShortRecords(m_Width, m_Height, m_Lattice);
        TSimple::writeHeader(out, {m_Lattice, count, blocks.front()->m_Size});
        const std::uint32_t domainSide = 2u * blocks.front()->m_Size;
        for (const auto& block : blocks) {
            const TTransformation* t = block->m_Transformation.get();
            if (t == nullptr) continue;
            // The reader refuses such a record: never write a file it cannot load.
            if (std::uint64_t{t->m_DomainX} + domainSide > m_Width ||
                std::uint64_t{t->m_DomainY} + domainSide > m_Height)
                refuse("the domain block of side " + std::to_string(domainSide) + " at (" +
                       std::to_string(t->m_DomainX) + ", " + std::to_string(t->m_DomainY) +
                       ") lies outside the picture of " + std::to_string(m_Width) + " x " + std::to_string(m_Height) +
                       " (the range size is too large for the picture)");
            TSimple::TRecord record{t->m_DomainX, t->m_DomainY, t->m_ScaleCode, t->m_OffsetCode};
            if (shortForm) {
                const unsigned col = t->m_DomainX / m_Lattice, row = t->m_DomainY / m_Lattice;
                if (col > 255 || row > 255)
                    refuse("the domain position (" + std::to_string(t->m_DomainX) + ", " +
                           std::to_string(t->m_DomainY) + ") divided by the lattice " + std::to_string(m_Lattice) +
                           " does not fit the one-byte fields of its record");
                record.domainX = static_cast<std::uint16_t>(col);
                record.domainY = static_cast<std::uint16_t>(row);
            }
            TSimple::writeRecord(out, shortForm, record);
        }
    } else if (m_CompressionType == ctQuadTree) {
        // Four bits each: larger values would read back as other values.
        if (m_Lattice > 15) refuse("the lattice " + std::to_string(m_Lattice) + " is outside the range 0..15");
        if (m_QuadMin > 15 || m_QuadMax > 15)
            refuse("the levels " + std::to_string(m_QuadMin) + ".." + std::to_string(m_QuadMax) +
                   " are outside the range 0..15");
        const std::size_t levels = m_QuadMax >= m_QuadMin ? static_cast<std::size_t>(m_QuadMax - m_QuadMin + 1) : 0;
        if (m_DomainCols.size() != levels || m_DomainRows.size() != levels || m_DomainIndexBits.size() != levels)
            refuse("the level tables do not match the levels " + std::to_string(m_QuadMin) + ".." +
                   std::to_string(m_QuadMax));
        TQuad::writeHeader(
            out, {m_Lattice, m_QuadMin, m_QuadMax, checkedNarrow<std::int32_t>(blocks.size(), "quadtree node count")});
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const TRangeBlock& node = *blocks[i];
            if (!node.m_HasTransformation) {
                TQuad::writeSplit(out);
                continue;
            }
            const int level = exactLog2(node.m_Size);
            const TTransformation* t = node.m_Transformation.get();
            if (t == nullptr || level < m_QuadMin || level > m_QuadMax)
                refuse("leaf " + std::to_string(i) + " of side " + std::to_string(node.m_Size) +
                       (t == nullptr ? " has no transformation" : " lies outside the levels"));
            const auto k = static_cast<std::size_t>(m_QuadMax - level);
            if (t->m_DomainCol < 0 || t->m_DomainCol >= m_DomainCols[k] || t->m_DomainRow < 0 ||
                t->m_DomainRow >= m_DomainRows[k])
                refuse("leaf " + std::to_string(i) + " has its domain at grid position (" +
                       std::to_string(t->m_DomainCol) + ", " + std::to_string(t->m_DomainRow) +
                       ") outside its level's grid of " + std::to_string(m_DomainCols[k]) + " x " +
                       std::to_string(m_DomainRows[k]));
            // With lattice 0 the grid spacing 2s - 1 counts a row or column whose domain
            // block of side 2s does not fit; the reader refuses such a leaf, so it is never written.
            const std::uint64_t domainSide = 2u * std::uint64_t{node.m_Size};
            if (t->m_DomainX + domainSide > m_Width || t->m_DomainY + domainSide > m_Height)
                refuse("leaf " + std::to_string(i) + " has its domain block of side " + std::to_string(domainSide) +
                       " at (" + std::to_string(t->m_DomainX) + ", " + std::to_string(t->m_DomainY) +
                       "), outside the picture of " + std::to_string(m_Width) + " x " + std::to_string(m_Height));
            TQuad::writeLeaf(out, m_DomainIndexBits[k],
                             {static_cast<std::uint32_t>(m_DomainCols[k] * t->m_DomainRow + t->m_DomainCol),
                              t->m_ScaleCode, t->m_OffsetCode, t->m_Isometry});
        }
    } else if (m_CompressionType == ctAdaptive) {
        TFciAdaptiveHeader header = m_Adaptive;
        header.nodes = checkedNarrow<std::uint32_t>(blocks.size(), "type 4 node count");
        const std::string defect = checkAdaptiveHeader(header, m_Width, m_Height);
        if (!defect.empty()) refuse("the code's " + defect.substr(4)); // the defect reads "its ..."
        std::vector<TFciAdaptiveNode> nodes(blocks.size());
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const TRangeBlock& block = *blocks[i];
            TFciAdaptiveNode& n = nodes[i];
            n.x = block.m_X;
            n.y = block.m_Y;
            n.w = block.m_Size;
            n.h = blockHeight(block);
            const TTransformation* t = block.m_HasTransformation ? block.m_Transformation.get() : nullptr;
            n.leaf = t != nullptr;
            if (t == nullptr) {
                // A split node's first part follows it: narrower after a vertical cut.
                n.vertical = i + 1 < blocks.size() && blocks[i + 1]->m_Size != block.m_Size;
                continue;
            }
            const int k = adaptiveContrastCode(*t);
            if (t->m_OffsetCode > header.maxMeanCode(fci4::sizeClass(n.w, n.h)) ||
                k < -TFciAdaptiveHeader::MaxScaleSteps || k > TFciAdaptiveHeader::MaxScaleSteps)
                refuse("leaf " + std::to_string(i) + " has the mean code " + std::to_string(t->m_OffsetCode) +
                       " and the contrast code " + std::to_string(k) + ", outside what the file can hold");
            n.meanCode = t->m_OffsetCode;
            n.scale = static_cast<std::int8_t>(k);
            n.isometry = k != 0 ? t->m_Isometry : 0;
            n.domainX = k != 0 ? t->m_DomainX : 0;
            n.domainY = k != 0 ? t->m_DomainY : 0;
        }
        putAdaptiveHeader(out.body(), header);
        try {
            writeAdaptiveStream(out.body(), header, m_Width, m_Height, nodes);
        } catch (const ERangeError& e) {
            refuse(e.what());
        }
    }
    return out.finish(context);
}

std::int64_t TFractalCompression::fciRoundedDomains() const {
    if (m_CompressionType != ctRandomSimple && m_CompressionType != ctAllSimple) return 0;
    if (m_Lattice <= 1 || !TSimple::usesShortRecords(m_Width, m_Height, m_Lattice)) return 0;
    std::int64_t moved = 0;
    for (const auto& block : m_RangePool.m_Blocks) {
        const TTransformation* t = block->m_Transformation.get();
        if (t != nullptr && (t->m_DomainX % m_Lattice != 0 || t->m_DomainY % m_Lattice != 0)) ++moved;
    }
    return moved;
}

void TFractalCompression::loadFCI(const std::string& fileName) {
    TFciReader reader(fileName);
    const std::vector<std::uint8_t> body =
        inflateZlibFile(fileName, "cannot load " + quoted(fileName),
                        [&](const std::vector<std::uint8_t>& piece) { return reader.checkPiece(piece); });
    if (reader.parse(body)) adoptCode(reader.code());
}

void TFractalCompression::loadFCIBytes(const std::uint8_t* data, std::size_t size, const std::string& name) {
    TFciReader reader(name);
    const std::vector<std::uint8_t> body =
        inflateZlibBytes(data, size, "cannot load " + quoted(name),
                         [&](const std::vector<std::uint8_t>& piece) { return reader.checkPiece(piece); });
    if (reader.parse(body)) adoptCode(reader.code());
}

namespace {

TFciSummary summarizeFile(const std::string& fileName, TFciReading reading) {
    TFciReader reader(fileName, reading);
    const std::vector<std::uint8_t> body =
        inflateZlibFile(fileName, "cannot load " + quoted(fileName),
                        [&](const std::vector<std::uint8_t>& piece) { return reader.checkPiece(piece); });
    return reader.parse(body) ? reader.summary() : TFciSummary{};
}

} // namespace

TFciSummary summarizeFCI(const std::string& fileName) { return summarizeFile(fileName, TFciReading::Count); }

TFciSummary summarizeFCIHeader(const std::string& fileName) { return summarizeFile(fileName, TFciReading::Header); }

TFciSummary summarizeFCIBytes(const std::uint8_t* data, std::size_t size, const std::string& name) {
    TFciReader reader(name, TFciReading::Count);
    const std::vector<std::uint8_t> body =
        inflateZlibBytes(data, size, "cannot load " + quoted(name),
                         [&](const std::vector<std::uint8_t>& piece) { return reader.checkPiece(piece); });
    return reader.parse(body) ? reader.summary() : TFciSummary{};
}

void TFractalCompression::adoptCode(TFractalCompression& code) {
    m_CompressionType = code.m_CompressionType;
    m_Width = code.m_Width;
    m_Height = code.m_Height;
    m_Lattice = code.m_Lattice;
    std::swap(m_RangePool, code.m_RangePool);
    if (m_CompressionType == ctAdaptive) {
        m_QuadMin = code.m_QuadMin;
        m_QuadMax = code.m_QuadMax;
        m_Adaptive = code.m_Adaptive;
    }
    if (m_CompressionType == ctQuadTree) {
        m_QuadMin = code.m_QuadMin;
        m_QuadMax = code.m_QuadMax;
        std::swap(m_DomainIndexBits, code.m_DomainIndexBits);
        std::swap(m_DomainCols, code.m_DomainCols);
        std::swap(m_DomainRows, code.m_DomainRows);
    }
}

void TFractalCompression::computeLevelTables(std::uint8_t quadMin, std::uint8_t quadMax, std::uint16_t lattice) {
    TLevelTables t = makeLevelTables(m_Width, m_Height, quadMin, quadMax, lattice);
    m_DomainIndexBits = std::move(t.indexBits);
    m_DomainCols = std::move(t.cols);
    m_DomainRows = std::move(t.rows);
}

} // namespace vortanex
