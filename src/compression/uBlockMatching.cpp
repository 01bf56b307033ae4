/*
 * Fits one domain block to one range block and reports the quantised contrast and offset codes
 * with their error. The plain and squared sums are computed on first use and cached in the blocks,
 * so repeated matches add up only the cross sum before quantiseMatch does the fitting. Sums and
 * cross sum must read the same samples, so both pick their picture through samplePicture.
 */
#include <cstddef>

#include "uBlockSums.h"
#include "uFractalCompression.h"
#include "uQuantisation.h"

namespace vortanex {

namespace {

// The parities of the position choose one of four pictures, and the halved position indexes into
// it: a domain at (5, 8) uses picture 2 from column 2, row 4.
const TExtPixels& samplePicture(const TExtPixelsArray& subPixels, const TDomainBlock& domain) {
    return subPixels[static_cast<std::size_t>(2 * (domain.m_X % 2) + (domain.m_Y % 2))];
}

} // namespace

// The sums don't record n, so a domain filled for one size must have m_SumsValid cleared before it
// is matched at another.
void fillSampleSums(const TExtPixelsArray& subPixels, TDomainBlock& domain, std::size_t n) {
    const TExtPixels& sub = samplePicture(subPixels, domain);
    double sd = 0.0, sdd = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double* d = sub[domain.m_X / 2u + i] + domain.m_Y / 2u;
        for (std::size_t j = 0; j < n; ++j) {
            sd += d[j];
            sdd += d[j] * d[j];
        }
    }
    domain.m_Sum = sd;
    domain.m_SumSq = sdd;
    domain.m_SumsValid = true;
}

void fillPixelSums(const TPixels& pixels, TRangeBlock& range) {
    // Integer sums of bytes: exactly the doubles that summing them one by one gives.
    const std::size_t n = range.m_Size;
    std::uint64_t sr = 0, srr = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* r = pixels[range.m_X + i] + range.m_Y;
        for (std::size_t j = 0; j < n; ++j) {
            const std::uint32_t v = r[j];
            sr += v;
            srr += v * v;
        }
    }
    range.m_Sum = static_cast<double>(sr);
    range.m_SumSq = static_cast<double>(srr);
    range.m_SumsValid = true;
}

void TFractalCompression::matchBlocks(TRangeBlock& range, TDomainBlock& domain, std::uint8_t& scaleCode,
                                      std::uint8_t& offsetCode, double& error) const {
    const std::size_t n = range.m_Size;
    // Despite the const method, this writes to the caller's blocks, so threads must not share a
    // block whose sums are still unfilled.
    if (!domain.m_SumsValid) fillSampleSums(m_SubPixels, domain, n);
    if (!range.m_SumsValid) fillPixelSums(m_Pixels, range);

    // Every product is exact in a double (bytes times multiples of 0.25), so the
    // column-by-column order over the contiguous columns changes no bit.
    const TExtPixels& sub = samplePicture(m_SubPixels, domain);
    const std::size_t dx = domain.m_X / 2u;
    const std::size_t dy = domain.m_Y / 2u;
    double srd = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* r = m_Pixels[range.m_X + i] + range.m_Y;
        const double* d = sub[dx + i] + dy;
        for (std::size_t j = 0; j < n; ++j) srd += r[j] * d[j];
    }
    quantiseMatch(static_cast<double>(n * n), range.m_Sum, range.m_SumSq, domain.m_Sum, domain.m_SumSq, srd,
                  scaleCode, offsetCode, error);
}

} // namespace vortanex
