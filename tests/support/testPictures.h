// Small helpers the engine tests share: pictures made from functions, test data paths.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "image/uConsts.h"

namespace vortanex::test {

inline TPixels makePicture(std::size_t width, std::size_t height,
                           const std::function<int(std::size_t x, std::size_t y)>& gray) {
    TPixels p(width, height);
    for (std::size_t x = 0; x < width; ++x)
        for (std::size_t y = 0; y < height; ++y) p[x][y] = static_cast<std::uint8_t>(gray(x, y));
    return p;
}

inline std::string testData(const std::string& name) { return std::string(VORTANEX_TEST_DATA) + "/" + name; }

} // namespace vortanex::test
