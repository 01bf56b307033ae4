// The cached block sums that matchBlocks uses: exact in a double (bytes and multiples
// of 0.25), so they are the same bits whether filled on first use or ahead of a search.
#pragma once

#include <cstddef>

#include "image/uMatrix.h"
#include "model/uBlock.h"

namespace vortanex {

// Sum and sum of squares of the n x n sub-sampled samples a domain block is read as.
void fillSampleSums(const TExtPixelsArray& subPixels, TDomainBlock& domain, std::size_t n);
// Sum and sum of squares of a range block's pixels.
void fillPixelSums(const TPixels& pixels, TRangeBlock& range);

} // namespace vortanex
