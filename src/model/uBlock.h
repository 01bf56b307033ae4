// Square blocks of the picture: the common base, range blocks and domain blocks.
#pragma once

#include <cstdint>
#include <memory>

#include "uTransformation.h"

namespace vortanex {

class TBlock {
public:
    virtual ~TBlock() = default;

    std::uint16_t m_X = 0;          // column of the top-left pixel
    std::uint16_t m_Y = 0;          // row of the top-left pixel
    std::uint16_t m_Size = 0;       // side in full-resolution pixels
    double m_Sum = 0.0;             // cached sum of the block's samples
    double m_SumSq = 0.0;           // cached sum of their squares
    bool m_SumsValid = false;       // true once the two sums hold the block's values
    std::uint8_t m_Orientation = 0; // 0..7 from classification (quadtree only)
};

class TRangeBlock : public TBlock {
public:
    TRangeBlock() = default;
    TRangeBlock(std::uint16_t x, std::uint16_t y, std::uint16_t size) {
        m_X = x;
        m_Y = y;
        m_Size = size;
    }

    // Quadtree only: true = leaf coded by m_Transformation, false = split into four.
    bool m_HasTransformation = false;
    TPoolMark m_Pooled; // in its range pool's storage (in the padding)
    // Height of a rectangular block (the Adaptive RD code): m_Size is then its width.
    // 0 in the other codes, whose blocks are square.
    std::uint16_t m_SizeY = 0;
    // Owned; empty until an encoder or the file reader assigns one.
    TTransformationPtr m_Transformation;
};

using TRangeBlockPtr = std::unique_ptr<TRangeBlock, TPooledDelete<TRangeBlock>>;

// Rows of a range block: m_SizeY where it is set, else the side of a square block.
inline std::uint16_t blockHeight(const TRangeBlock& block) { return block.m_SizeY != 0 ? block.m_SizeY : block.m_Size; }

class TDomainBlock : public TBlock {
public:
    std::int32_t m_Col = 0; // grid column of the block in its level (quadtree)
    std::int32_t m_Row = 0; // grid row of the block in its level (quadtree)
};

// The domain block's position in a transformation: pixel and grid coordinates.
inline void placeDomain(TTransformation& t, const TDomainBlock& domain) {
    t.m_DomainX = domain.m_X;
    t.m_DomainY = domain.m_Y;
    t.m_DomainCol = domain.m_Col;
    t.m_DomainRow = domain.m_Row;
}

// Keep a trial pairing when its error is strictly below the best so far, so that among
// equal errors the earlier trial stays.
inline void keepIfBetter(TTransformation& best, const TDomainBlock& domain, std::uint8_t scaleCode,
                         std::uint8_t offsetCode, double error, std::uint8_t isometry = 0) {
    if (!(error < best.m_Error)) return;
    best.m_Error = error;
    best.m_ScaleCode = scaleCode;
    best.m_OffsetCode = offsetCode;
    placeDomain(best, domain);
    best.m_Isometry = isometry;
}

} // namespace vortanex
