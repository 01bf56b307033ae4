// The .fci body writer and the layouts' readers (the format: uFciFormat.h).
#include "uFciFormat.h"

#include "uFractalCompression.h"
#include "uZlibStream.h"

namespace vortanex {

std::uint32_t getLE(const std::vector<std::uint8_t>& body, std::size_t pos, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<std::uint32_t>(body[pos + static_cast<std::size_t>(i)]) << (8 * i);
    return value;
}

TFciWriter::TFciWriter(std::uint8_t type, std::uint16_t width, std::uint16_t height) : m_Type(type) {
    m_Body.push_back(FciMagic);
    m_Body.push_back(type);
    putBytes(width, 2);
    putBytes(height, 2);
}

std::vector<std::uint8_t> TFciWriter::finish(const std::string& context) {
    m_Bits.flush();
    // The simple methods' byte records repeat, so zlib's hash chains run long and the
    // indexed walk pays; the quadtree's bit-packed records seldom repeat a byte string,
    // and there building the index costs several times zlib's own walk. Same bytes.
    // The range-coded type 4 stream does not shrink at all: stored, the file is the body
    // and 11 bytes, made at once.
    return deflateZlib(m_Body, context, m_Type != ctQuadTree && m_Type != ctAdaptive, m_Type == ctAdaptive);
}

TFciSimpleLayout::THeader TFciSimpleLayout::readHeader(const std::vector<std::uint8_t>& body) {
    THeader h;
    h.lattice = static_cast<std::uint16_t>(getLE(body, 6, 2));
    h.count = static_cast<std::int32_t>(getLE(body, 8, 4));
    h.side = static_cast<std::uint16_t>(getLE(body, 12, 2));
    return h;
}

TFciSimpleLayout::TRecord TFciSimpleLayout::readRecord(const std::vector<std::uint8_t>& body, std::size_t pos,
                                                       bool shortForm) {
    TRecord r;
    const int field = shortForm ? 1 : 2;
    r.domainX = static_cast<std::uint16_t>(getLE(body, pos, field));
    r.domainY = static_cast<std::uint16_t>(getLE(body, pos + static_cast<std::size_t>(field), field));
    r.scaleCode = body[pos + 2 * static_cast<std::size_t>(field)];
    r.offsetCode = body[pos + 2 * static_cast<std::size_t>(field) + 1];
    return r;
}

TFciQuadTreeLayout::THeader TFciQuadTreeLayout::readHeader(TFciBitReader& bits) {
    THeader h;
    h.lattice = static_cast<std::uint16_t>(bits.readBits(LatticeBits));
    h.quadMin = static_cast<std::uint8_t>(bits.readBits(LevelBits));
    h.quadMax = static_cast<std::uint8_t>(bits.readBits(LevelBits));
    h.count = static_cast<std::int32_t>(bits.readBits(CountBits));
    return h;
}

} // namespace vortanex
