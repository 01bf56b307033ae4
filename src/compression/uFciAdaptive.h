// The .fci type 4 code (Adaptive RD): its layout, its syntax and contexts, its checks.
//
// FORMAT. The file is one zlib stream like every .fci file (uFciFormat.h; this writer
// keeps the body in stored blocks, the coder's bytes do not deflate, and any zlib stream
// reads); its body is the common header (magic 0xFC, type 4, width W and height H,
// 1..65535 each) and:
//
//   offset  bytes  field (bytes unsigned, the node count little-endian)
//   6       1      top level T, 0..15: the top-level blocks have the side 2^T
//   7       1      smallest level m, 0..T
//   8       1      aspect exponent a, 1..4
//   9       8      mean steps s[0..7], 1..32, one per size class
//   17      1      contrast steps K, 1..31
//   18      1      contrast shift S, 0..5
//   19      1      domain shift P, 0..15
//   20      1      edge filter strength F, 0..15 (0: no filter)
//   21      4      node count N, 1 .. the nodes of the fullest tree the picture allows
//   25      ...    the range-coded stream of the N nodes (uRangeCoder.h), up to the
//                  body's end; it ends with the coder's last four bytes, nothing after
//
// Tree. The top-level grid covers the whole picture: blocks of 2^T x 2^T from the top
// left, those at the right and bottom border cut to the picture (so every pixel belongs
// to a block, whatever the size). Each is the root of a binary tree. A node of w x h
// pixels may be cut vertically (a left part of ceil(w / 2) columns, a right part of the
// rest) when w >= 2^(m + 1) and 2 h <= 2^a w, horizontally (a top part of ceil(h / 2)
// rows, a bottom part) when h >= 2^(m + 1) and 2 w <= 2^a h. Nodes come in pre-order:
// a node, then its first part's subtree, then its second part's; the roots in rows from
// the top, left to right. A node's size class is c = min(7, floor(log2(w h)) div 2).
//
// Coded values. Every bit goes through the range coder with an adaptive model of its
// own context (TBitModel: each starts at 1/2), or as a bypass bit of 1/2. A signed value
// v is a zero bit (1: v = 0), then a sign bit (1: negative) and the magnitude m = |v| >= 1
// in Exp-Golomb form: b = floor(log2 m) one bits and a zero bit (the i-th modelled by
// prefix[min(i, 15)]; more than 24 ones are refused), then the b bits of m below its
// leading one, most significant first, the first modelled by lead[b], the rest bypassed.
// Each signed field has its own set of those models per context.
//
// Neighbours. Before a node is coded, every leaf above its top row and left of its left
// column has been coded (pre-order over halves). For each column the coder keeps the
// last leaf that covered it (its gray, whether it was flat, its width), for each row
// the same with its height. For a node at (x, y): its "above" cells are those of
// columns x .. x + w - 1 (when y > 0), its "left" cells those of rows y .. y + h - 1
// (when x > 0); the "corner" neighbours are the cells of column x and row y.
//
// Node syntax:
//   cut (only where a cut is allowed): 1 = cut; model split[c][f], f = the corner
//     neighbours narrower (above) or lower (left) than the node, 0..2;
//   direction (only where both cuts are allowed): 1 = vertical; model direction[c];
//   a node that is not cut is a leaf:
//   mean code q, 0 .. ceil(255 / s[c]), standing for the gray min(q s[c], 255): coded as
//     the signed value q - p with the models mean[c][act]. g = the mean of the above and
//     left cells' grays, halves rounded up ((2 sum + count) div (2 count); 128 without
//     any); p = min((g + s[c] div 2) div s[c], ceil(255 / s[c])); act = 0, 1, 2, 3 as
//     the largest minus the smallest of those grays is at most 2, 10, 30, or more.
//   contrast k, -K .. K, only when a domain of 2w x 2h fits the picture (else k = 0): a
//     zero bit (1: k = 0) with scaleZero[c][z], z = the flat corner neighbours 0..2; then
//     a sign bit (1: negative) with scaleSign[c] and |k| in unary cut at K: for
//     i = 1 .. K - 1 a bit (1: |k| > i, and the last one read was 1) with
//     scaleMagnitude[c][i - 1]. The contrast is k / 2^S.
//   for k != 0: the isometry, as three flags of the written pixel (FlagsOfIsometry):
//     transpose (square leaves only; 0 otherwise) with isoTranspose[c], then mirrored
//     left to right with isoFlipX[c][transpose], then top to bottom with
//     isoFlipY[c][2 transpose + flipX]; then the domain's top-left pixel (dx, dy):
//     dx = bx + ox sx, ox the signed value with the models offset[0][c], sx =
//     max(1, w >> P), bx = min(max(x - floor(w / 2), 0), W - 2w) (the domain centred on
//     the leaf, moved inside the picture); dy likewise with h, H, offset[1][c]. The
//     domain must lie inside the picture.
//   A leaf with k = 0 is flat: its mean alone.
//
// Decoder, at a zoom z (1 for the picture itself):
//   1. Every leaf covers columns X0 = round(x z) .. X1 - 1, X1 = round(x z + w z), and
//      rows Y0 .. Y1 - 1 likewise (halves to even); the start picture holds each leaf's
//      gray over its area.
//   2. iterations + 1 passes; each applies the leaves with k != 0 in file order, in
//      place. For such a leaf, nu x nv samples (nu = X1 - X0, nv = Y1 - Y0; swapped when
//      transposed); sample (i, j) reads the 2 x 2 pixels at column round(dx z) + 2i and
//      row round(dy z) + 2j, their sum s4; t is the sum of every sample's s4, n = nu nv;
//      every s4 of the leaf is read before it writes a pixel. The sample's pixel is
//      gray + floor((2 k (n s4 - t) + 4 n 2^S) / (8 n 2^S)) clamped to 0..255: the
//      sample's deviation from the domain's mean scaled by the contrast, rounded half
//      up. It goes to column a, row b of the leaf, (a, b) = (j, i) when transposed,
//      else (i, j), a counted from the right when mirrored left to right, b from the
//      bottom when mirrored top to bottom. A leaf whose samples would read outside the
//      decoded matrix keeps its gray.
//   3. With F > 0, every leaf's left edge (X0 >= 2, X0 + 1 inside the picture), row by
//      row, then every leaf's top edge, column by column, is filtered: taps p1 p0 | q0 q1
//      across it; where |q0 - p0| < 4F, d = clamp((4 (q0 - p0) + (p1 - q1) + 4) >> 3,
//      -F, F), p0 += d, q0 -= d, each clamped to 0..255. Every edge between two leaves
//      is the left or top edge of one of them.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "uRangeCoder.h"

namespace vortanex {

// The fields after the common six-byte header, in file order.
struct TFciAdaptiveHeader {
    static constexpr std::size_t Size = 19;   // bytes after the common header
    static constexpr std::size_t Classes = 8; // size classes (fci4::sizeClass)
    static constexpr int MaxLevel = 15;
    static constexpr int MaxAspectLog = 4;
    static constexpr int MaxMeanStep = 32;
    static constexpr int MaxScaleSteps = 31;
    static constexpr int MaxScaleShift = 5;
    static constexpr int MaxDomainShift = 15;
    static constexpr int MaxFilter = 15;

    std::uint8_t topLevel = 6;  // top-level blocks of side 2^topLevel, cut at the picture's border
    std::uint8_t minLevel = 2;  // a split leaves each part at least 2^minLevel pixels across
    std::uint8_t aspectLog = 1; // a split leaves no part more than 2^aspectLog times longer than wide
    // Per size class: the mean code q of a leaf stands for the gray min(q x step, 255).
    std::array<std::uint8_t, Classes> meanSteps{1, 1, 1, 1, 1, 1, 1, 1};
    std::uint8_t scaleSteps = 5;  // contrast codes -scaleSteps .. scaleSteps
    std::uint8_t scaleShift = 2;  // contrast code k stands for k / 2^scaleShift
    std::uint8_t domainShift = 2; // domain offsets count steps of max(1, side >> domainShift) pixels
    std::uint8_t filter = 0;      // strength of the edge filter, 0 = none
    std::uint32_t nodes = 0;      // nodes of the tree, leaves and split nodes

    // Largest mean code of a size class: the first whose gray reaches 255.
    [[nodiscard]] int maxMeanCode(int cls) const {
        const int step = meanSteps[static_cast<std::size_t>(cls)];
        return (255 + step - 1) / step;
    }
    [[nodiscard]] int meanGray(int cls, int code) const {
        return std::min(code * meanSteps[static_cast<std::size_t>(cls)], 255);
    }
    // The contrast of code k.
    [[nodiscard]] double contrast(int k) const { return k / static_cast<double>(1u << scaleShift); }
};

// What a node of the tree holds. A split node's parts follow it: `vertical` cuts it into
// a left and a right part, otherwise into a top and a bottom part.
struct TFciAdaptiveNode {
    std::uint16_t x = 0, y = 0, w = 0, h = 0;
    bool leaf = true;
    bool vertical = false; // split nodes
    std::uint8_t meanCode = 0;
    std::int8_t scale = 0; // contrast code; 0: a flat leaf, its mean alone
    std::uint8_t isometry = 0;
    std::uint16_t domainX = 0, domainY = 0; // top-left pixel of the domain block, 2w x 2h (or 2h x 2w)
};

// The gray map of a leaf with a domain: for a domain sample whose 2 x 2 pixels sum to
// s4, the gray g + round(k (n s4 - t) / (4 n 2^shift)), halves rounded up, clamped to
// 0..255; n is the number of samples, t the sum of their s4: the sample's deviation from
// the domain's mean, scaled by the contrast k / 2^shift, added to the leaf's mean gray g.
struct TAdaptiveMap {
    std::int64_t a = 0, b = 0; // numerator a s4 + b over `den`
    double den = 1.0;
    int gray = 0;

    static TAdaptiveMap of(int k, int shift, int gray, std::int64_t n, std::int64_t total) {
        TAdaptiveMap m;
        const std::int64_t d = 4 * n << shift;
        m.a = 2 * k * n;
        m.b = d - 2 * k * total;
        m.den = static_cast<double>(2 * d);
        m.gray = gray;
        return m;
    }
    // Every numerator is an integer below 2^53 in magnitude (n below 2^35), so the
    // quotient of the two doubles has the floor of the exact quotient.
    [[nodiscard]] int apply(int s4) const {
        const double q = static_cast<double>(a * s4 + b) / den;
        const int v = gray + static_cast<int>(std::floor(q));
        return v < 0 ? 0 : v > 255 ? 255 : v;
    }
};

// Isometry codes 0..7 (those of the quadtree decoder) and their three flags: the sample's
// column and row swapped, then the written pixel mirrored left to right, then top to bottom.
struct TIsometryFlags {
    bool transpose, flipX, flipY;
};
inline constexpr TIsometryFlags FlagsOfIsometry[8] = {
    {false, false, false}, {true, true, false},  {false, true, true}, {true, false, true},
    {true, false, false},  {false, false, true}, {true, true, true},  {false, true, false},
};
inline constexpr std::uint8_t isometryOfFlags(bool transpose, bool flipX, bool flipY) {
    for (std::uint8_t t = 0; t < 8; ++t)
        if (FlagsOfIsometry[t].transpose == transpose && FlagsOfIsometry[t].flipX == flipX &&
            FlagsOfIsometry[t].flipY == flipY)
            return t;
    return 0;
}

namespace fci4 {

// Where a split may cut: each part at least 2^minLevel across, and no part more than
// 2^aspectLog times longer than wide (a cut across the longer side is always allowed).
inline bool canSplitVertically(std::uint32_t w, std::uint32_t h, const TFciAdaptiveHeader& hd) {
    return w >= (2u << hd.minLevel) && std::uint64_t{h} * 2 <= (std::uint64_t{w} << hd.aspectLog);
}
inline bool canSplitHorizontally(std::uint32_t w, std::uint32_t h, const TFciAdaptiveHeader& hd) {
    return h >= (2u << hd.minLevel) && std::uint64_t{w} * 2 <= (std::uint64_t{h} << hd.aspectLog);
}
// The first part of a cut of `side` pixels; the second has the rest.
inline std::uint32_t firstPart(std::uint32_t side) { return (side + 1) / 2; }

// Whether a leaf of w x h has a domain block (2w x 2h inside the picture).
inline bool hasDomain(std::uint32_t w, std::uint32_t h, std::uint32_t width, std::uint32_t height) {
    return 2 * std::uint64_t{w} <= width && 2 * std::uint64_t{h} <= height;
}
// The step of a domain offset along a side of `side` pixels.
inline std::uint32_t domainStep(std::uint32_t side, const TFciAdaptiveHeader& hd) {
    return std::max(1u, side >> hd.domainShift);
}
// Offset 0: the domain block centred on the range block, moved inside the picture.
inline std::int64_t domainBase(std::uint32_t pos, std::uint32_t side, std::uint32_t pictureSide) {
    const std::int64_t centred = std::int64_t{pos} - side / 2;
    return std::clamp<std::int64_t>(centred, 0, std::int64_t{pictureSide} - 2 * std::int64_t{side});
}

inline constexpr int SizeClasses = 8;
inline constexpr int PrefixContexts = 16;
inline constexpr int MaxPrefix = 24; // longer magnitude prefixes are refused

// Context class of a block of w x h pixels: floor(log2(w h)) div 2, at most 7.
inline int sizeClass(std::uint32_t w, std::uint32_t h) {
    const std::uint64_t area = std::uint64_t{w} * h;
    const int bits = area == 0 ? 0 : static_cast<int>(std::bit_width(area)) - 1;
    return std::min(bits / 2, SizeClasses - 1);
}

// An integer m >= 1 as m - 1 in Exp-Golomb form: b = floor(log2(m)) ones and a zero
// (the i-th of them modelled by prefix[min(i, 15)]), then the b bits of m below its
// leading one, most significant first: the first modelled by lead[b], the rest bypassed.
struct TMagnitudeModel {
    std::array<TBitModel, PrefixContexts> prefix{};
    std::array<TBitModel, MaxPrefix + 1> lead{};
};

// A signed integer: a zero flag (1 = zero), then a sign (1 = negative) and the magnitude.
struct TSignedModel {
    TBitModel zero, sign;
    TMagnitudeModel magnitude;
};

// Every adaptive model of a type 4 stream, all starting at 1/2.
struct TAdaptiveContexts {
    // [class][finer neighbours 0..2]: 1 = split.
    std::array<std::array<TBitModel, 3>, SizeClasses> split{};
    // [class]: 1 = vertical (only where both cuts are allowed).
    std::array<TBitModel, SizeClasses> direction{};
    // [class][activity of the neighbours 0..3]: the mean code minus its prediction.
    std::array<std::array<TSignedModel, 4>, SizeClasses> mean{};
    // [class][flat neighbours 0..2]: 1 = contrast code 0.
    std::array<std::array<TBitModel, 3>, SizeClasses> scaleZero{};
    std::array<TBitModel, SizeClasses> scaleSign{};
    // [class][i]: |k| - 1 in unary, 1 = more, truncated at scaleSteps - 1.
    std::array<std::array<TBitModel, TFciAdaptiveHeader::MaxScaleSteps>, SizeClasses> scaleMagnitude{};
    // Square leaves: transpose [class], then for every leaf flipX [class][transpose],
    // flipY [class][2 transpose + flipX].
    std::array<TBitModel, SizeClasses> isoTranspose{};
    std::array<std::array<TBitModel, 2>, SizeClasses> isoFlipX{};
    std::array<std::array<TBitModel, 4>, SizeClasses> isoFlipY{};
    // [axis: 0 x, 1 y][class]: the domain offset in steps.
    std::array<std::array<TSignedModel, SizeClasses>, 2> offset{};
};

// The fields of a leaf and of a node, as the coder's users tally their bits.
enum class TAdaptiveField : std::uint8_t { Split, Mean, Scale, Isometry, Offset };
inline constexpr std::size_t AdaptiveFields = 5;

// The syntax's three users: each codes a bit with a model and gives the bit back.
// The writer codes the bit it is given, the reader ignores it and returns the bit read,
// and the estimator adds what the bit costs (with the models as they stand, unchanged).
class TSyntaxWriter {
public:
    void field(TAdaptiveField, int) {}
    static constexpr bool Reads = false;
    explicit TSyntaxWriter(TRangeEncoder& coder) : m_Coder(coder) {}
    int bit(TBitModel& model, int bit) {
        m_Coder.encode(bit, model);
        return bit;
    }
    int bypass(int bit) {
        m_Coder.encodeBypass(bit);
        return bit;
    }

private:
    TRangeEncoder& m_Coder;
};

class TSyntaxReader {
public:
    void field(TAdaptiveField, int) {}
    static constexpr bool Reads = true;
    explicit TSyntaxReader(TRangeDecoder& coder) : m_Coder(coder) {}
    int bit(TBitModel& model, int) { return m_Coder.decode(model); }
    int bypass(int) { return m_Coder.decodeBypass(); }

private:
    TRangeDecoder& m_Coder;
};

class TSyntaxCost {
public:
    void field(TAdaptiveField, int) {}
    static constexpr bool Reads = false;
    int bit(TBitModel& model, int bit) {
        m_Cost += bitCost(model, bit);
        return bit;
    }
    int bypass(int bit) {
        m_Cost += 256;
        return bit;
    }
    // In 1/256 bit.
    [[nodiscard]] std::uint64_t cost() const { return m_Cost; }

private:
    std::uint64_t m_Cost = 0;
};

// Like the writer, but instead of coding adds every bit's cost to the field being coded.
class TSyntaxTally {
public:
    static constexpr bool Reads = false;
    void field(TAdaptiveField f, int cls) {
        m_Field = static_cast<std::size_t>(f);
        m_Class = static_cast<std::size_t>(cls);
    }
    int bit(TBitModel& model, int bit) {
        bits[m_Field][m_Class] += bitCost(model, bit);
        model.update(bit);
        return bit;
    }
    int bypass(int bit) {
        bits[m_Field][m_Class] += 256;
        return bit;
    }
    // In 1/256 bit, per field and size class.
    std::array<std::array<std::uint64_t, SizeClasses>, AdaptiveFields> bits{};

private:
    std::size_t m_Field = 0, m_Class = 0;
};

// A refused syntax element: its magnitude prefix is too long.
struct TSyntaxOverflow {};

template <typename Coder>
std::uint32_t codeMagnitude(Coder& c, TMagnitudeModel& m, std::uint32_t value) {
    int bits = 0;
    while ((value >> (bits + 1)) != 0) ++bits;
    int b = 0;
    while (c.bit(m.prefix[static_cast<std::size_t>(std::min(b, PrefixContexts - 1))], b < bits ? 1 : 0) == 1) {
        if (++b > MaxPrefix) throw TSyntaxOverflow{};
    }
    std::uint32_t out = 1;
    for (int i = b - 1; i >= 0; --i) {
        const int wanted = static_cast<int>((value >> i) & 1u);
        const int got = i == b - 1 ? c.bit(m.lead[static_cast<std::size_t>(b)], wanted) : c.bypass(wanted);
        out = (out << 1) | static_cast<std::uint32_t>(got);
    }
    return out;
}

template <typename Coder>
std::int64_t codeSigned(Coder& c, TSignedModel& m, std::int64_t value) {
    if (c.bit(m.zero, value == 0 ? 1 : 0) == 1) return 0;
    const bool negative = c.bit(m.sign, value < 0 ? 1 : 0) == 1;
    const auto magnitude = static_cast<std::uint32_t>(value < 0 ? -value : value);
    const std::uint32_t got = codeMagnitude(c, m.magnitude, magnitude);
    return negative ? -static_cast<std::int64_t>(got) : static_cast<std::int64_t>(got);
}

// Contrast code k of a leaf with a domain, -steps .. steps.
template <typename Coder>
int codeScale(Coder& c, TAdaptiveContexts& m, int cls, int flatNeighbours, int steps, int k) {
    const auto s = static_cast<std::size_t>(cls);
    if (c.bit(m.scaleZero[s][static_cast<std::size_t>(flatNeighbours)], k == 0 ? 1 : 0) == 1) return 0;
    const bool negative = c.bit(m.scaleSign[s], k < 0 ? 1 : 0) == 1;
    const int magnitude = k < 0 ? -k : k;
    int got = 1;
    while (got < steps && c.bit(m.scaleMagnitude[s][static_cast<std::size_t>(got - 1)], got < magnitude ? 1 : 0) == 1)
        ++got;
    return negative ? -got : got;
}

// Isometry of a leaf with a domain: square leaves take all eight, others the four
// that keep columns columns (0, 2, 5, 7).
template <typename Coder>
std::uint8_t codeIsometry(Coder& c, TAdaptiveContexts& m, int cls, bool square, std::uint8_t isometry) {
    const auto s = static_cast<std::size_t>(cls);
    const TIsometryFlags f = FlagsOfIsometry[isometry & 7u];
    const bool transpose = square && c.bit(m.isoTranspose[s], f.transpose ? 1 : 0) == 1;
    const bool flipX = c.bit(m.isoFlipX[s][transpose ? 1 : 0], f.flipX ? 1 : 0) == 1;
    const bool flipY = c.bit(m.isoFlipY[s][(transpose ? 2u : 0u) + (flipX ? 1u : 0u)], f.flipY ? 1 : 0) == 1;
    return isometryOfFlags(transpose, flipX, flipY);
}

// What the coder knows of the leaves already coded around a node: along every column
// the leaf that last covered it (which lies just above any node not yet coded there),
// along every row the one that last covered it (just left of such a node).
class TAdaptiveNeighbours {
public:
    TAdaptiveNeighbours(std::uint32_t width, std::uint32_t height) : m_Columns(width), m_Rows(height) {}

    // What the neighbours say of a node's mean: the mean of the grays above its top row
    // and left of its left column, halves rounded up (128 at the top-left corner), and how
    // much those grays differ (max - min: 0 up to 2, 1 up to 10, 2 up to 30, 3 beyond).
    struct TPrediction {
        int gray = 128;
        int activity = 0;
    };
    [[nodiscard]] TPrediction predict(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) const {
        std::uint64_t sum = 0, count = 0;
        int low = 255, high = 0;
        const auto take = [&](int g) {
            sum += static_cast<std::uint64_t>(g);
            ++count;
            low = std::min(low, g);
            high = std::max(high, g);
        };
        if (y > 0)
            for (std::uint32_t i = x; i < x + w; ++i) take(m_Columns[i].gray);
        if (x > 0)
            for (std::uint32_t j = y; j < y + h; ++j) take(m_Rows[j].gray);
        TPrediction p;
        if (count == 0) return p;
        p.gray = static_cast<int>((2 * sum + count) / (2 * count));
        const int spread = high - low;
        p.activity = spread <= 2 ? 0 : spread <= 10 ? 1 : spread <= 30 ? 2 : 3;
        return p;
    }
    // Of the leaves above and left of the node's top-left pixel, those narrower (above)
    // or lower (left) than the node: 0..2.
    [[nodiscard]] int finer(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) const {
        return (y > 0 && m_Columns[x].extent < w ? 1 : 0) + (x > 0 && m_Rows[y].extent < h ? 1 : 0);
    }
    // Of the leaves above and left of the node's top-left pixel, the flat ones: 0..2.
    [[nodiscard]] int flat(std::uint32_t x, std::uint32_t y) const {
        return (y > 0 && m_Columns[x].flat ? 1 : 0) + (x > 0 && m_Rows[y].flat ? 1 : 0);
    }
    void record(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, int gray, bool flat) {
        for (std::uint32_t i = x; i < x + w; ++i) m_Columns[i] = {static_cast<std::uint8_t>(gray), flat, w};
        for (std::uint32_t j = y; j < y + h; ++j) m_Rows[j] = {static_cast<std::uint8_t>(gray), flat, h};
    }

private:
    struct TCell {
        std::uint8_t gray = 0;
        bool flat = false;
        std::uint32_t extent = 0; // the leaf's width (columns) or height (rows)
    };
    std::vector<TCell> m_Columns, m_Rows;
};

// The mean code a node of size class `cls` is predicted by its neighbours' gray.
inline int predictedMeanCode(int gray, const TFciAdaptiveHeader& hd, int cls) {
    const int step = hd.meanSteps[static_cast<std::size_t>(cls)];
    return std::min((gray + step / 2) / step, hd.maxMeanCode(cls));
}

} // namespace fci4

// The header fields, the header checked against the picture (a description of the first
// field out of range, or empty), and its byte form.
std::string checkAdaptiveHeader(const TFciAdaptiveHeader& header, std::uint16_t width, std::uint16_t height);
void putAdaptiveHeader(std::vector<std::uint8_t>& body, const TFciAdaptiveHeader& header);
TFciAdaptiveHeader readAdaptiveHeader(const std::vector<std::uint8_t>& body, std::size_t pos);

// Nodes of a full tree whose every node is split as far as the levels allow: the most a
// picture of width x height can have.
std::uint64_t adaptiveMaxNodes(const TFciAdaptiveHeader& header, std::uint16_t width, std::uint16_t height);
// The most bytes the range-coded stream of `nodes` nodes can take.
std::uint64_t adaptiveMaxStreamBytes(std::uint64_t nodes);

// Codes `nodes` (in the tree's order, as the reader gives them back) after `body`; each
// node is checked against the tree the picture and header make (ERangeError naming the
// node otherwise). The header's node count must equal nodes.size().
void writeAdaptiveStream(std::vector<std::uint8_t>& body, const TFciAdaptiveHeader& header, std::uint16_t width,
                         std::uint16_t height, const std::vector<TFciAdaptiveNode>& nodes);

// What coding `nodes` costs, field by field and size class by size class (1/256 bit),
// with the leaves of each class, and the models as the last node leaves them.
struct TAdaptiveTally {
    std::array<std::array<std::uint64_t, fci4::SizeClasses>, fci4::AdaptiveFields> bits{};
    std::array<std::uint64_t, fci4::SizeClasses> leaves{};
    fci4::TAdaptiveContexts models;
};
TAdaptiveTally tallyAdaptiveStream(const TFciAdaptiveHeader& header, std::uint16_t width, std::uint16_t height,
                                   const std::vector<TFciAdaptiveNode>& nodes);

// The stream's size for `nodes` without keeping its bytes.
std::size_t adaptiveStreamBytes(const TFciAdaptiveHeader& header, std::uint16_t width, std::uint16_t height,
                                const std::vector<TFciAdaptiveNode>& nodes);

// Reads the stream from `pos` to the body's end, calling `visit` with every node in order.
// A defect throws with a description (`fail` gives the message's end, e.g. "node 12 ...").
void readAdaptiveStream(const std::vector<std::uint8_t>& body, std::size_t pos, const TFciAdaptiveHeader& header,
                        std::uint16_t width, std::uint16_t height,
                        const std::function<void(const TFciAdaptiveNode&)>& visit,
                        const std::function<void(const std::string&)>& fail);

} // namespace vortanex
