/*
 * Holds the picture and lays out the blocks that the encoders match over it. A picture enters
 * through setPicture, is averaged into four half-size planes, and is then covered by a grid of
 * range blocks and a sparser grid of domain blocks twice their side. The planes and both pools are
 * not rebuilt when the picture changes, so they must be built again after it. The check functions
 * repeat the layout arithmetic without allocating, so an encoding can be refused before it changes
 * anything. Status text is guarded by a mutex, while progress and the stop flag are atomics.
 */
#include "uFractalCompression.h"

#include <algorithm>
#include <string>

#include "image/uErrors.h"
#include "image/uMemoryBudget.h"
#include "image/uNumeric.h"
#include "image/uUtils.h"
#include "io/uBitmapIO.h"

namespace vortanex {

bool TFractalCompression::isImageLoaded() const {
    return m_Width != 0 && m_Height != 0 && m_Pixels.outer() == m_Width && m_Pixels.inner() == m_Height;
}

void TFractalCompression::loadBitmap(const std::string& fileName) {
    // Read completely before touching any field, so a failed load keeps the old picture.
    setPicture(readBitmapGray(fileName));
}

// Both sides are narrowed and tested before the first field is written, so a refused matrix leaves
// the old picture, its size and its pixels consistent.
void TFractalCompression::setPicture(TPixels pixels) {
    const auto w = checkedNarrow<std::uint16_t>(pixels.outer(), "picture width");
    const auto h = checkedNarrow<std::uint16_t>(pixels.inner(), "picture height");
    if (w == 0 || h == 0) throw ERangeError("a picture needs a width and a height of at least 1 pixel");
    m_Pixels = std::move(pixels);
    m_Width = w;
    m_Height = h;
}

void TFractalCompression::buildSubSampledImages() {
    const long long w = m_Width;
    const long long h = m_Height;
    for (auto& sub : m_SubPixels) {
        // Clearing before sizing keeps means of an earlier picture out of the cells that the loops
        // below skip. With width 4 and px = 1 only x = 1 qualifies, so column 1 of that plane is
        // never written.
        sub.clear();
        setExtPixelsSize(sub, w / 2, h / 2);
    }
    // Picture 2*px + py holds the means of the 2 x 2 groups starting at (2i+px, 2j+py);
    // only groups lying wholly inside the picture are computed, the rest stay 0.0.
    for (int px = 0; px < 2; ++px) {
        for (int py = 0; py < 2; ++py) {
            TExtPixels& sub = m_SubPixels[static_cast<std::size_t>(2 * px + py)];
            // Column by column, as the pixels are stored.
            for (long long x = px; x + 1 < w; x += 2) {
                const std::uint8_t* left = m_Pixels[x];
                const std::uint8_t* right = m_Pixels[x + 1];
                double* out = sub[x / 2];
                for (long long y = py; y + 1 < h; y += 2) {
                    const int sum = left[y] + right[y] + left[y + 1] + right[y + 1];
                    out[y / 2] = sum / 4.0;
                }
            }
        }
    }
}

// Replaces the pool, and with it any code held there. The counters are 32 bits wide so that adding
// `size` near 65535 cannot wrap. A width of 10 with size 4 gives blocks at x = 0 and 4; the last 2
// columns stay uncovered.
void TFractalCompression::createRangeBlocks(std::uint16_t size) {
    if (size == 0) throw ERangeError("range block size 0 is outside the range 1..65535");
    m_RangePool.clear();
    for (std::uint32_t y = 0; y + size - 1 < m_Height; y += size)
        for (std::uint32_t x = 0; x + size - 1 < m_Width; x += size)
            m_RangePool.m_Blocks.push_back(std::make_unique<TRangeBlock>(
                static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), size));
}

void TFractalCompression::createQuadRangeBlocks(std::uint8_t level) {
    if (level > 14)
        throw ERangeError("quadtree level " + std::to_string(level) + " is outside the range 0..14");
    // Level 14 gives side 16384 and domain side 32768, both of which fit 16 bits; level 15 would
    // double the domain side to 65536, which does not.
    createRangeBlocks(static_cast<std::uint16_t>(1u << level));
}

void TFractalCompression::createDomainBlocks(std::uint16_t size, std::uint16_t lattice) {
    if (size == 0) throw ERangeError("range block size 0 is outside the range 1..65535");
    m_DomainPool.clear();
    // Domains are confined to the area that whole range blocks cover, not the full picture: width
    // 100 with size 8 gives 96. With lattice 4 the step is 19, so columns start at 0, 19, 38, 57
    // and 76.
    const std::uint32_t areaW = (m_Width / size) * size;
    const std::uint32_t areaH = (m_Height / size) * size;
    const std::uint32_t d = 2u * size;
    const std::uint32_t step = d + lattice - 1;  // >= 1 since d >= 2
    for (std::uint32_t y = 0; y + d - 1 < areaH; y += step) {
        for (std::uint32_t x = 0; x + d - 1 < areaW; x += step) {
            auto block = std::make_unique<TDomainBlock>();
            block->m_X = static_cast<std::uint16_t>(x);
            block->m_Y = static_cast<std::uint16_t>(y);
            // Cannot truncate: the loop body runs only when d fits inside an area side, which is
            // at most 65535.
            block->m_Size = static_cast<std::uint16_t>(d);
            m_DomainPool.m_Blocks.push_back(std::move(block));
        }
    }
}

std::string TFractalCompression::status() const {
    std::lock_guard lock(m_StatusMutex);
    return m_Status;
}

void TFractalCompression::setStatus(const std::string& text) {
    std::lock_guard lock(m_StatusMutex);
    m_Status = text;
}

void TFractalCompression::beginEncoding(const char* methodName) {
    m_Progress.store(0.0);
    setStatus(methodName);
}

void TFractalCompression::finishEncoding() {
    // A stopped encoding keeps the progress value it had reached; only a completed one returns it
    // to 0.
    if (m_StopRequested.load()) {
        setStatus(StatusStopped);
    } else {
        m_Progress.store(0.0);
        setStatus(StatusDone);
    }
}

// A side of 1 pixel halves to 0 and would leave the sub-sampled planes empty.
void TFractalCompression::checkEncodablePicture() const {
    if (m_Width < 2 || m_Height < 2)
        throw ERangeError("the picture of " + std::to_string(m_Width) + " x " + std::to_string(m_Height) +
                          " pixels is too small to encode: it needs at least 2 x 2 pixels");
}

} // namespace vortanex

namespace vortanex {

namespace {

// Heap costs of what an encoding builds, for the memory budget.
constexpr std::uint64_t RangeCost = sizeof(TRangeBlock) + sizeof(TTransformation) + 2 * HeapOverhead + 16;
constexpr std::uint64_t DomainCost = sizeof(TDomainBlock) + HeapOverhead + 16;

// The picture's four sub-sampled planes of doubles: 8 bytes per picture pixel.
std::uint64_t planesMemory(std::uint64_t width, std::uint64_t height) {
    // 32 is four planes of 8-byte doubles per cell. Each side is halved separately, as in
    // buildSubSampledImages, so an odd last row or column costs nothing.
    return memoryProduct(width / 2 * (height / 2), 32);
}

} // namespace

void TFractalCompression::checkSimpleRangeFits(std::uint16_t rSize, std::uint16_t width, std::uint16_t height) {
    // The domain blocks, of side 2 * rSize, lie inside the range grid's area.
    const std::uint32_t areaW = rSize == 0 ? 0 : (width / rSize) * rSize;
    const std::uint32_t areaH = rSize == 0 ? 0 : (height / rSize) * rSize;
    // The zero test comes first, matching the guarded divisions above. A domain fits exactly when
    // two whole range blocks fit each way: for 100 x 60, size 30 passes with areas 90 and 60,
    // while 31 leaves a height of 31 against a domain side of 62.
    if (rSize == 0 || 2u * rSize > areaW || 2u * rSize > areaH)
        throw EParameterError("range block size " + std::to_string(rSize) + " is too large for the picture of " +
                              std::to_string(width) + " x " + std::to_string(height) +
                              " pixels: no domain block of side " + std::to_string(2u * rSize) +
                              " fits its range grid; the largest range size that fits is " +
                              std::to_string(std::min(width, height) / 2u));
}

// `rSize` must not be 0, since it divides here before any test.
void TFractalCompression::checkSimpleEncoding(std::uint16_t rSize, std::uint16_t lattice) const {
    const std::uint32_t areaW = (m_Width / rSize) * rSize, areaH = (m_Height / rSize) * rSize;
    const std::uint64_t ranges = static_cast<std::uint64_t>(m_Width / rSize) * (m_Height / rSize);
    std::uint64_t domains = 0;
    // Without this guard the unsigned subtractions below would wrap and report a huge domain count
    // when no domain fits.
    if (2u * rSize <= areaW && 2u * rSize <= areaH) {
        const std::uint64_t step = 2u * rSize + lattice - 1u;
        // Must agree with the loops of createDomainBlocks: area 96, side 16 and step 19 give 80 /
        // 19 + 1 = 5 columns.
        domains = ((areaW - 2u * rSize) / step + 1) * ((areaH - 2u * rSize) / step + 1);
    }
    checkMemory(memorySum(planesMemory(m_Width, m_Height),
                          memorySum(memoryProduct(ranges, RangeCost), memoryProduct(domains, DomainCost))),
                "encoding the picture of " + std::to_string(m_Width) + " x " + std::to_string(m_Height) +
                    " pixels with range blocks of side " + std::to_string(rSize));
}

void TFractalCompression::checkQuadTreeEncoding(const std::vector<std::int32_t>& cols,
                                                const std::vector<std::int32_t>& rows) const {
    // Each level's domain grid, in the pool and in the class lists, plus the planes.
    std::uint64_t domains = 0;
    // `rows` is indexed by the length of `cols`, so both tables need one entry per level. Counts
    // are widened before multiplying, so the product is not formed in 32 bits.
    for (std::size_t k = 0; k < cols.size(); ++k)
        domains =
            memorySum(domains, memoryProduct(static_cast<std::uint64_t>(cols[k]), static_cast<std::uint64_t>(rows[k])));
    // Domains are charged twice because each is counted once for the pool and once for the class
    // lists. Range blocks are not part of this estimate.
    checkMemory(memorySum(planesMemory(m_Width, m_Height), memoryProduct(domains, 2 * DomainCost)),
                "encoding the picture of " + std::to_string(m_Width) + " x " + std::to_string(m_Height) +
                    " pixels with the quadtree");
}

} // namespace vortanex
