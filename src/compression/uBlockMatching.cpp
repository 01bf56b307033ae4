#include <cstddef>

#include "uFractalCompression.h"
#include "uQuantisation.h"

namespace vortanex {

void TFractalCompression::matchBlocks(TRangeBlock& range, TDomainBlock& domain, std::uint8_t& scaleCode,
                                      std::uint8_t& offsetCode, double& error) const {
    const std::size_t n = range.m_Size;
    const TExtPixels& sub = m_SubPixels[static_cast<std::size_t>(2 * (domain.m_X % 2) + (domain.m_Y % 2))];
    const std::size_t dx = domain.m_X / 2u;
    const std::size_t dy = domain.m_Y / 2u;

    // Every sum is exact in a double (bytes times multiples of 0.25), so the
    // column-by-column order over the contiguous columns changes no bit.
    double sd = 0.0, sdd = 0.0, sr = 0.0, srr = 0.0, srd = 0.0;
    const bool needDomain = !domain.m_SumsValid;
    const bool needRange = !range.m_SumsValid;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* r = m_Pixels[range.m_X + i] + range.m_Y;
        const double* d = sub[dx + i] + dy;
        for (std::size_t j = 0; j < n; ++j) srd += r[j] * d[j];
        if (needDomain)
            for (std::size_t j = 0; j < n; ++j) {
                sd += d[j];
                sdd += d[j] * d[j];
            }
        if (needRange)
            for (std::size_t j = 0; j < n; ++j) {
                const double v = r[j];
                sr += v;
                srr += v * v;
            }
    }
    if (needDomain) {
        domain.m_Sum = sd;
        domain.m_SumSq = sdd;
        domain.m_SumsValid = true;
    } else {
        sd = domain.m_Sum;
        sdd = domain.m_SumSq;
    }
    if (needRange) {
        range.m_Sum = sr;
        range.m_SumSq = srr;
        range.m_SumsValid = true;
    } else {
        sr = range.m_Sum;
        srr = range.m_SumSq;
    }
    quantiseMatch(static_cast<double>(n * n), sr, srr, sd, sdd, srd, scaleCode, offsetCode, error);
}

} // namespace vortanex
