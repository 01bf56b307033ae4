// Small helpers the engine tests share: pictures made from functions, test data paths.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "image/uMatrix.h"

namespace vortanex::test {

inline TPixels makePicture(std::size_t width, std::size_t height,
                           const std::function<int(std::size_t x, std::size_t y)>& gray) {
    TPixels p(width, height);
    for (std::size_t x = 0; x < width; ++x)
        for (std::size_t y = 0; y < height; ++y) p[x][y] = static_cast<std::uint8_t>(gray(x, y));
    return p;
}

inline std::string testData(const std::string& name) { return std::string(VORTANEX_TEST_DATA) + "/" + name; }

// A folder of its own for the running test (parallel test processes never share one).
inline std::filesystem::path uniqueTestDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "vortanex-" + std::to_string(::getpid());
    if (info) name += std::string("-") + info->test_suite_name() + "-" + info->name();
    return std::filesystem::temp_directory_path() / name;
}

} // namespace vortanex::test
