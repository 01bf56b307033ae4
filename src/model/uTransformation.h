// One range block's gray-level map: which domain block, contrast, brightness, isometry.
#pragma once

#include <cstdint>

namespace vortanex {

class TTransformation {
public:
    std::uint16_t m_DomainX = 0;     // m_X of the chosen domain block
    std::uint16_t m_DomainY = 0;     // m_Y of the chosen domain block
    std::int32_t m_DomainCol = 0;    // grid column of the domain block (quadtree)
    std::int32_t m_DomainRow = 0;    // grid row of the domain block (quadtree)
    std::uint8_t m_ScaleCode = 0;    // contrast code 0..31
    std::uint8_t m_OffsetCode = 0;   // brightness code 0..255
    double m_Error = 0.0;            // mean squared error of the pairing (not stored in files)
    std::uint8_t m_Isometry = 0;     // 0..7, 0 = identity
};

} // namespace vortanex
