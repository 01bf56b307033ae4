// The .fci type 4 layout: the header, the node syntax shared by the writer, the reader
// and the encoder's tally, and its checks (the format: uFciAdaptive.h).
#include "uFciAdaptive.h"

#include <map>
#include <utility>

#include "image/uErrors.h"
#include "uFciFormat.h"

namespace vortanex {

namespace {

using namespace fci4;

// The stream's syntax, shared by the writer (nodes given, checked against the tree) and
// the reader (nodes filled in as read). `fail` ends the walk with a message.
template <typename Coder, typename Next, typename Fail>
class TTreeCoder {
public:
    // The coder and the header are held by reference and must outlive this object. Next hands out
    // the node to work on, and Fail must throw, because the walk carries on with the refused value
    // if it returns.
    TTreeCoder(Coder& coder, const TFciAdaptiveHeader& header, std::uint16_t width, std::uint16_t height, Next next,
               Fail fail)
        : m_Coder(coder),
          m_Header(header),
          m_Width(width),
          m_Height(height),
          m_Neighbours(width, height),
          m_Next(std::move(next)),
          m_Fail(std::move(fail)) {}

    // Walks the top-level blocks row by row and codes each one's whole tree before moving right.
    // With a width of 100 and topLevel 6 the blocks in a row are 64 and 36 columns wide.
    void run() {
        const std::uint32_t top = 1u << m_Header.topLevel;
        for (std::uint32_t y = 0; y < m_Height; y += top)
            for (std::uint32_t x = 0; x < m_Width; x += top)
                node(x, y, std::min(top, m_Width - x), std::min(top, m_Height - y));
    }
    [[nodiscard]] std::uint64_t count() const { return m_Count; }

private:
    // Codes one node and then its parts, in pre-order. The callers' Next returns the same object
    // on each call, so n holds a descendant's data once the first recursive call is made; after
    // that only the local x, y, w, h and first may be used.
    void node(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
        TFciAdaptiveNode& n = m_Next(m_Count, x, y, w, h);
        const std::uint64_t index = m_Count++;
        const bool canV = canSplitVertically(w, h, m_Header);
        const bool canH = canSplitHorizontally(w, h, m_Header);
        const int cls = sizeClass(w, h);
        const auto s = static_cast<std::size_t>(cls);
        auto& m = m_Contexts;
        // Where neither cut fits, nothing is coded and the node has to be a leaf. The reader's
        // fresh node already says so, which leaves the else branch to catch a wrong node from the
        // writer or the tally.
        if (canV || canH) {
            // Names the field and class that the next bits are charged to in the tally, so it has
            // to come before them; the writer and the reader ignore it.
            m_Coder.field(TAdaptiveField::Split, cls);
            // Checked before any bit is coded, because a direction that is not allowed has no
            // code: the line that sets n.vertical would quietly replace it with the allowed one.
            if (!Coder::Reads && !n.leaf && (n.vertical ? !canV : !canH))
                m_Fail(name(index) + " of " + std::to_string(w) + " x " + std::to_string(h) + " is cut " +
                       (n.vertical ? "vertically" : "horizontally") + " where that cut is not allowed");
            const auto finer = static_cast<std::size_t>(m_Neighbours.finer(x, y, w, h));
            // The value coded is assigned back, so one line serves both ways: the writer gets its
            // own bit again, the reader the bit it decoded.
            n.leaf = m_Coder.bit(m.split[s][finer], n.leaf ? 0 : 1) == 0;
            // With a single cut allowed the direction follows from the sizes and costs no bit. For
            // 8 x 16 with minLevel 2 and aspectLog 1, canV fails (32 > 16) and canH holds, so the
            // cut is horizontal.
            if (!n.leaf) n.vertical = canV && canH ? m_Coder.bit(m.direction[s], n.vertical ? 1 : 0) == 1 : canV;
        } else if (!n.leaf) {
            m_Fail(name(index) + " of " + std::to_string(w) + " x " + std::to_string(h) +
                   " is split where no cut is allowed");
        }
        if (!n.leaf) {
            if (n.vertical) {
                // An odd side gives its extra pixel to the first part: 5 columns become 3 and 2.
                const std::uint32_t first = firstPart(w);
                node(x, y, first, h);
                node(x + first, y, w - first, h);
            } else {
                const std::uint32_t first = firstPart(h);
                node(x, y, w, first);
                node(x, y + first, w, h - first);
            }
            return;
        }
        leaf(n, index, cls);
    }

    // Codes a leaf's mean, contrast, isometry and domain in that order, as each decides whether or
    // how the later ones are coded: no domain means no contrast, and no contrast means no isometry
    // or offsets.
    void leaf(TFciAdaptiveNode& n, std::uint64_t index, int cls) {
        const std::uint32_t x = n.x, y = n.y, w = n.w, h = n.h;
        const auto s = static_cast<std::size_t>(cls);
        auto& m = m_Contexts;
        m_Coder.field(TAdaptiveField::Mean, cls);
        const TAdaptiveNeighbours::TPrediction prediction = m_Neighbours.predict(x, y, w, h);
        // The mean is coded as its distance from the prediction. With a step of 8 and a neighbour
        // gray of 128 the prediction is (128 + 4) / 8 = 16, so code 18 goes out as +2.
        const int predicted = predictedMeanCode(prediction.gray, m_Header, cls);
        TSignedModel& meanModel = m.mean[s][static_cast<std::size_t>(prediction.activity)];
        const std::int64_t mean = predicted + codeSigned(m_Coder, meanModel, std::int64_t{n.meanCode} - predicted);
        // A decoded difference can be far larger than a byte, so the range is tested on the 64-bit
        // value before it is narrowed. The largest code allowed is 255, at a step of 1.
        if (mean < 0 || mean > m_Header.maxMeanCode(cls))
            m_Fail(name(index) + " has the mean code " + std::to_string(mean) + " outside the range 0.." +
                   std::to_string(m_Header.maxMeanCode(cls)));
        n.meanCode = static_cast<std::uint8_t>(mean);
        const bool domain = hasDomain(w, h, m_Width, m_Height);
        // Without a domain no contrast bit is coded and a reader would end up with 0, so any other
        // value is refused here rather than lost.
        if (!Coder::Reads && !domain && n.scale != 0)
            m_Fail(name(index) + " of " + std::to_string(w) + " x " + std::to_string(h) +
                   " has a contrast but no domain block fits the picture");
        if (domain) {
            const int steps = m_Header.scaleSteps;
            // The unary code stops at steps, so a larger contrast would be written as steps itself
            // without notice. A decoded value cannot exceed the limit, which is why only given
            // nodes are checked.
            if (!Coder::Reads && (n.scale < -steps || n.scale > steps))
                m_Fail(name(index) + " has the contrast code " + std::to_string(n.scale) + " outside the range -" +
                       std::to_string(steps) + ".." + std::to_string(steps));
            m_Coder.field(TAdaptiveField::Scale, cls);
            n.scale = static_cast<std::int8_t>(codeScale(m_Coder, m, cls, m_Neighbours.flat(x, y), steps, n.scale));
        }
        if (n.scale != 0) {
            const bool square = w == h;
            // The test against 7 comes first because it guards the table lookup after it. A
            // transposing isometry needs a square leaf, since no transpose bit is coded for the
            // others.
            if (!Coder::Reads && (n.isometry > 7 || (!square && FlagsOfIsometry[n.isometry].transpose)))
                m_Fail(name(index) + " of " + std::to_string(w) + " x " + std::to_string(h) + " has the isometry " +
                       std::to_string(n.isometry) + ", which turns a block that is not square");
            m_Coder.field(TAdaptiveField::Isometry, cls);
            n.isometry = codeIsometry(m_Coder, m, cls, square, n.isometry);
            m_Coder.field(TAdaptiveField::Offset, cls);
            n.domainX = offset(0, cls, x, w, m_Width, n.domainX, index);
            n.domainY = offset(1, cls, y, h, m_Height, n.domainY, index);
        } else {
            // A flat leaf uses neither field, so both are cleared and leftovers in a given node
            // have no effect.
            n.isometry = 0;
            n.domainX = n.domainY = 0;
        }
        // Recorded last, so that the predictions above saw only earlier leaves. The gray comes
        // from the code just settled, which keeps the neighbour state of writer and reader
        // identical. Split nodes record nothing.
        m_Neighbours.record(x, y, w, h, m_Header.meanGray(cls, n.meanCode), n.scale == 0);
    }

    // One coordinate of the domain block, coded as steps from its base.
    std::uint16_t offset(int axis, int cls, std::uint32_t pos, std::uint32_t side, std::uint32_t pictureSide,
                         std::uint16_t domain, std::uint64_t index) {
        // Needs 2 * side <= pictureSide, or the clamp inside domainBase would have its limits
        // reversed; leaf calls this only for a contrast other than 0, which implies that a domain
        // fits. With pos 16, side 8, pictureSide 64 and domainShift 2, the base is 12 and the step
        // 2, so domain 20 is coded as 4 steps.
        const std::int64_t base = domainBase(pos, side, pictureSide);
        const std::int64_t step = domainStep(side, m_Header);
        const std::int64_t last = std::int64_t{pictureSide} - 2 * std::int64_t{side};
        const std::int64_t wanted = std::int64_t{domain} - base;
        // The division below would drop a remainder and move the domain to another place, so such
        // a position is refused. When reading, the given domain means nothing and only the decoded
        // steps count.
        if (!Coder::Reads && wanted % step != 0)
            m_Fail(name(index) + "'s domain " + (axis == 0 ? "column " : "row ") + std::to_string(domain) +
                   " is not a whole number of steps of " + std::to_string(step) + " from " + std::to_string(base));
        const std::int64_t steps = codeSigned(
            m_Coder, m_Contexts.offset[static_cast<std::size_t>(axis)][static_cast<std::size_t>(cls)], wanted / step);
        const std::int64_t at = base + steps * step;
        // Decoded steps may point anywhere, so the position is checked in 64 bits before the cast
        // to 16.
        if (at < 0 || at > last)
            m_Fail(name(index) + "'s domain block of side " + std::to_string(2 * side) + " at " +
                   (axis == 0 ? "column " : "row ") + std::to_string(at) + " lies outside the picture");
        return static_cast<std::uint16_t>(at);
    }

    static std::string name(std::uint64_t index) { return "node " + std::to_string(index); }

public:
    // Public so that the tally can copy the models in the state the last node left them.
    TAdaptiveContexts m_Contexts;

private:
    Coder& m_Coder;
    const TFciAdaptiveHeader& m_Header;
    std::uint32_t m_Width, m_Height;
    TAdaptiveNeighbours m_Neighbours;
    Next m_Next;
    Fail m_Fail;
    std::uint64_t m_Count = 0;
};

// Largest node count of a w x h block split as far as the header allows.
std::uint64_t maxNodes(std::uint32_t w, std::uint32_t h, const TFciAdaptiveHeader& hd,
                       std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t>& memo) {
    // The result depends on the size and the header alone, so equal blocks share one entry; a memo
    // must not be reused with another header. With minLevel 2 and aspectLog 1, 4 x 4 gives 1, 4 x
    // 8 gives 3, 8 x 8 gives 7 and 16 x 16 gives 31.
    const auto key = std::make_pair(w, h);
    if (const auto found = memo.find(key); found != memo.end()) return found->second;
    std::uint64_t best = 1;
    // Both directions are tried, since with odd sides or a tight aspect limit they can lead to
    // different counts. Each cut leaves two smaller, non-empty parts, so the recursion ends.
    if (canSplitVertically(w, h, hd))
        best = std::max(best, 1 + maxNodes(firstPart(w), h, hd, memo) + maxNodes(w - firstPart(w), h, hd, memo));
    if (canSplitHorizontally(w, h, hd))
        best = std::max(best, 1 + maxNodes(w, firstPart(h), hd, memo) + maxNodes(w, h - firstPart(h), hd, memo));
    memo[key] = best;
    return best;
}

// Binary decisions a node can take at most: split and direction; the mean's zero flag,
// sign, 25 prefix and 24 lead and suffix bits; contrast 2 + 30; isometry 3; two offsets.
constexpr std::uint64_t MaxDecisionsPerNode = 2 + 51 + 32 + 3 + 2 * 51;
// A modelled decision costs at most 10 bits, and the interval loses a little more to the
// range's truncation: 11 bits each is an upper bound.
constexpr std::uint64_t MaxBitsPerDecision = 11;

} // namespace

// Reports the first field out of range, or returns an empty string. The order matters: the node
// limit at the end is computed from the levels and the aspect exponent, which must be valid by
// then.
std::string checkAdaptiveHeader(const TFciAdaptiveHeader& h, std::uint16_t width, std::uint16_t height) {
    const auto outside = [](const char* name, int value, int low, int high) {
        return std::string("its ") + name + " " + std::to_string(value) + " is outside the range " +
               std::to_string(low) + ".." + std::to_string(high);
    };
    using H = TFciAdaptiveHeader;
    if (h.topLevel > H::MaxLevel) return outside("largest level", h.topLevel, 0, H::MaxLevel);
    if (h.minLevel > h.topLevel) return outside("smallest level", h.minLevel, 0, h.topLevel);
    // An exponent of 0 would forbid cutting a square block at all, since 2 h <= w fails when w
    // equals h.
    if (h.aspectLog < 1 || h.aspectLog > H::MaxAspectLog)
        return outside("aspect exponent", h.aspectLog, 1, H::MaxAspectLog);
    // Mean codes are divided by these steps, so a 0 must not get through.
    for (const std::uint8_t step : h.meanSteps)
        if (step < 1 || step > H::MaxMeanStep) return outside("mean step", step, 1, H::MaxMeanStep);
    if (h.scaleSteps < 1 || h.scaleSteps > H::MaxScaleSteps)
        return outside("contrast steps", h.scaleSteps, 1, H::MaxScaleSteps);
    if (h.scaleShift > H::MaxScaleShift) return outside("contrast shift", h.scaleShift, 0, H::MaxScaleShift);
    if (h.domainShift > H::MaxDomainShift) return outside("domain shift", h.domainShift, 0, H::MaxDomainShift);
    if (h.filter > H::MaxFilter) return outside("filter strength", h.filter, 0, H::MaxFilter);
    const std::uint64_t most = adaptiveMaxNodes(h, width, height);
    if (h.nodes < 1 || h.nodes > most)
        return "its node count " + std::to_string(h.nodes) + " is outside the range 1.." + std::to_string(most) +
               " (the nodes of a full tree of its picture and levels)";
    return {};
}

void putAdaptiveHeader(std::vector<std::uint8_t>& body, const TFciAdaptiveHeader& h) {
    const std::size_t start = body.size();
    for (const std::uint8_t b : {h.topLevel, h.minLevel, h.aspectLog}) body.push_back(b);
    for (const std::uint8_t b : h.meanSteps) body.push_back(b);
    for (const std::uint8_t b : {h.scaleSteps, h.scaleShift, h.domainShift, h.filter}) body.push_back(b);
    // Lowest byte first, to match the read: a count of 300 is stored as 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::uint8_t>(h.nodes >> (8 * i)));
    // Catches a field added or dropped above without a change to Size: 3 + 8 + 4 + 4 bytes make
    // 19.
    if (body.size() - start != TFciAdaptiveHeader::Size)
        throw ERangeError("the type 4 header is not " + std::to_string(TFciAdaptiveHeader::Size) + " bytes long");
}

// Needs all Size bytes present from pos on. The values are taken as they are; checkAdaptiveHeader
// judges their ranges.
TFciAdaptiveHeader readAdaptiveHeader(const std::vector<std::uint8_t>& body, std::size_t pos) {
    using H = TFciAdaptiveHeader;
    H h;
    h.topLevel = body[pos];
    h.minLevel = body[pos + 1];
    h.aspectLog = body[pos + 2];
    for (std::size_t c = 0; c < H::Classes; ++c) h.meanSteps[c] = body[pos + 3 + c];
    h.scaleSteps = body[pos + 11];
    h.scaleShift = body[pos + 12];
    h.domainShift = body[pos + 13];
    h.filter = body[pos + 14];
    h.nodes = getLE(body, pos + 15, 4);
    return h;
}

std::uint64_t adaptiveMaxNodes(const TFciAdaptiveHeader& header, std::uint16_t width, std::uint16_t height) {
    // Levels out of range give 0, which also keeps the shift below within the type's width.
    if (header.topLevel > TFciAdaptiveHeader::MaxLevel || header.minLevel > header.topLevel) return 0;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> memo;
    const std::uint32_t top = 1u << header.topLevel;
    // Blocks come in at most four sizes: whole ones, those cut at the right, those cut at the
    // bottom and the corner. A 100 x 70 picture with topLevel 6 has one each of 64 x 64, 36 x 64,
    // 64 x 6 and 36 x 6.
    const std::uint64_t cols = width / top, rows = height / top;
    const std::uint32_t restW = width % top, restH = height % top;
    std::uint64_t total = cols * rows * maxNodes(top, top, header, memo);
    if (restW > 0) total += rows * maxNodes(restW, top, header, memo);
    if (restH > 0) total += cols * maxNodes(top, restH, header, memo);
    if (restW > 0 && restH > 0) total += maxNodes(restW, restH, header, memo);
    return total;
}

std::uint64_t adaptiveMaxStreamBytes(std::uint64_t nodes) {
    // That is 190 decisions of 11 bits, or 2090 bits a node: 4 nodes give 1045 + 8 = 1053 bytes.
    // The 8 covers the rounding down and the coder's closing bytes.
    return nodes * MaxDecisionsPerNode * MaxBitsPerDecision / 8 + 8;
}

void writeAdaptiveStream(std::vector<std::uint8_t>& body, const TFciAdaptiveHeader& header, std::uint16_t width,
                         std::uint16_t height, const std::vector<TFciAdaptiveNode>& nodes) {
    if (header.nodes != nodes.size())
        throw ERangeError("the header counts " + std::to_string(header.nodes) + " nodes where the code has " +
                          std::to_string(nodes.size()));
    TRangeEncoder encoder(body);
    TSyntaxWriter writer(encoder);
    // The walk assigns to the node it is given, so each one is copied here and the caller's vector
    // stays untouched.
    TFciAdaptiveNode copy;
    const auto next = [&](std::uint64_t i, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                          std::uint32_t h) -> TFciAdaptiveNode& {
        if (i >= nodes.size())
            throw ERangeError("the code's " + std::to_string(nodes.size()) + " nodes end before its tree does");
        copy = nodes[i];
        const TFciAdaptiveNode& n = copy;
        // The tree's shape comes from the cuts of earlier nodes, so a wrong leaf or vertical flag
        // can show up here as a mismatch at a later node.
        if (n.x != x || n.y != y || n.w != w || n.h != h)
            throw ERangeError("node " + std::to_string(i) + " is " + std::to_string(n.w) + " x " + std::to_string(n.h) +
                              " at (" + std::to_string(n.x) + ", " + std::to_string(n.y) + ") where the tree has " +
                              std::to_string(w) + " x " + std::to_string(h) + " at (" + std::to_string(x) + ", " +
                              std::to_string(y) + ")");
        return copy;
    };
    const auto fail = [](const std::string& what) { throw ERangeError(what); };
    TTreeCoder coder(writer, header, width, height, next, fail);
    try {
        coder.run();
    } catch (const TSyntaxOverflow&) {
        throw ERangeError("a value of node " + std::to_string(coder.count()) + " is too large to code");
    }
    // Too few nodes are caught in next; this catches nodes left over after the tree is complete.
    if (coder.count() != nodes.size())
        throw ERangeError("the code has " + std::to_string(nodes.size()) + " nodes where its tree has " +
                          std::to_string(coder.count()));
    encoder.finish();
}

// Runs the writer's walk with a coder that adds up costs and updates the models after each bit, so
// every cost reflects the adaptation so far. Rectangles are not compared with the tree here, so
// the nodes must already match it in order, position and size.
TAdaptiveTally tallyAdaptiveStream(const TFciAdaptiveHeader& header, std::uint16_t width, std::uint16_t height,
                                   const std::vector<TFciAdaptiveNode>& nodes) {
    TSyntaxTally tally;
    TFciAdaptiveNode copy;
    const auto next = [&](std::uint64_t i, std::uint32_t, std::uint32_t, std::uint32_t,
                          std::uint32_t) -> TFciAdaptiveNode& {
        if (i >= nodes.size()) throw ERangeError("the code's nodes end before its tree does");
        copy = nodes[i];
        return copy;
    };
    TAdaptiveTally out;
    std::uint64_t leaves = 0;
    const auto fail = [](const std::string& what) { throw ERangeError(what); };
    TTreeCoder coder(tally, header, width, height, next, fail);
    coder.run();
    for (const TFciAdaptiveNode& n : nodes)
        if (n.leaf) ++out.leaves[static_cast<std::size_t>(sizeClass(n.w, n.h))], ++leaves;
    out.bits = tally.bits;
    out.models = coder.m_Contexts;
    return out;
}

// Codes everything into a temporary buffer, so the size is exact, closing bytes included, and the
// same errors are thrown as when writing.
std::size_t adaptiveStreamBytes(const TFciAdaptiveHeader& header, std::uint16_t width, std::uint16_t height,
                                const std::vector<TFciAdaptiveNode>& nodes) {
    std::vector<std::uint8_t> stream;
    writeAdaptiveStream(stream, header, width, height, nodes);
    return stream.size();
}

// Nodes are visited while the stream is still being read, so visit may have received many of them
// before a later defect throws; the caller must then discard what it built.
void readAdaptiveStream(const std::vector<std::uint8_t>& body, std::size_t pos, const TFciAdaptiveHeader& header,
                        std::uint16_t width, std::uint16_t height,
                        const std::function<void(const TFciAdaptiveNode&)>& visit,
                        const std::function<void(const std::string&)>& fail) {
    // `fail` throws; should it return, the walk still ends here.
    const auto failNow = [&](const std::string& what) {
        fail(what);
        throw ERangeError(what);
    };
    TRangeDecoder decoder(body, pos);
    TSyntaxReader reader(decoder);
    TFciAdaptiveNode current;
    bool pending = false;
    // One past the node held in current, hence the index - 1 in the message.
    std::uint64_t index = 0;
    // The node being read is handed over once the next one starts (or the tree ends), so
    // every node visited was read whole.
    const auto flush = [&] {
        if (!pending) return;
        // Asked before the node is handed over, so one decoded from beyond the body's end never
        // reaches visit.
        if (decoder.overrun() > 0) failNow("its body ends inside node " + std::to_string(index - 1));
        visit(current);
        pending = false;
    };
    const auto next = [&](std::uint64_t i, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                          std::uint32_t h) -> TFciAdaptiveNode& {
        // Must come first, as the held node is overwritten below.
        flush();
        // Stops the walk as soon as the tree outgrows its count, so a damaged stream cannot make
        // it run on.
        if (i >= header.nodes)
            failNow("its tree has more nodes than the " + std::to_string(header.nodes) + " it counts");
        // A fresh node is required: fields for which no bits are read keep their defaults, a leaf
        // with contrast 0.
        current = TFciAdaptiveNode{};
        current.x = static_cast<std::uint16_t>(x);
        current.y = static_cast<std::uint16_t>(y);
        current.w = static_cast<std::uint16_t>(w);
        current.h = static_cast<std::uint16_t>(h);
        pending = true;
        index = i + 1;
        return current;
    };
    TTreeCoder coder(reader, header, width, height, next, failNow);
    try {
        coder.run();
    } catch (const TSyntaxOverflow&) {
        // The count has already moved past the node being read, so its index is one lower.
        failNow("node " + std::to_string(coder.count() - 1) + " has a value too large for its field");
    }
    // The last node has no successor to trigger its hand-over.
    flush();
    if (coder.count() != header.nodes)
        failNow("its tree has " + std::to_string(coder.count()) + " nodes where it counts " +
                std::to_string(header.nodes));
    if (decoder.position() < body.size())
        failNow("its body has " + std::to_string(body.size() - decoder.position()) + " bytes after its last node");
}

} // namespace vortanex
