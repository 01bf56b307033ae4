// Helpers the quadtree tests share: compressors holding a picture, photo crops,
// textured pictures, and look-ups in the per-level domain class lists.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "compression/uFractalCompression.h"
#include "support/testPictures.h"

namespace vortanex::test {

using TCompressor = std::unique_ptr<TFractalCompression>;

inline TCompressor withPicture(TPixels picture) {
    auto c = std::make_unique<TFractalCompression>();
    c->setPicture(std::move(picture));
    return c;
}

// The top-left width x height part of a test photograph.
inline TPixels photoCrop(const std::string& name, std::size_t width, std::size_t height) {
    TFractalCompression source;
    source.loadBitmap(testData(name));
    return makePicture(width, height, [&](std::size_t x, std::size_t y) { return source.m_Pixels[x][y]; });
}

// A ramp with some texture: no flat areas, no symmetry.
inline TPixels texture(std::size_t w, std::size_t h) {
    return makePicture(w, h, [](std::size_t x, std::size_t y) { return int((x * 7 + y * 3 + (x * y) % 17 * 5) % 256); });
}

inline int levelIndexOf(const TFractalCompression& c, const TBlock& b) {
    int level = 0;
    while ((1 << level) < b.m_Size) ++level;
    return c.m_QuadMax - level;
}

inline std::vector<const TDomainBlock*> domainsOfLevel(const TFractalCompression& c, int levelIndex) {
    std::vector<const TDomainBlock*> out;
    for (const auto& row : c.m_DomainPool.m_ClassLists[static_cast<std::size_t>(levelIndex)])
        for (const auto& list : row)
            for (const auto& d : list) out.push_back(d.get());
    return out;
}

inline const TDomainBlock* domainAt(const TFractalCompression& c, int levelIndex, int x, int y) {
    for (const TDomainBlock* d : domainsOfLevel(c, levelIndex))
        if (d->m_X == x && d->m_Y == y) return d;
    return nullptr;
}

} // namespace vortanex::test
