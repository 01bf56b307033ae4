// Colour pictures drawn by the study layer (the partition, the error map).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vortanex {

// One pixel as 0xAARRGGBB, the layout of Qt's QRgb, so the window and the PNG writer
// take a picture's rows as they are.
using TRgb = std::uint32_t;

constexpr TRgb rgbColor(int r, int g, int b) {
    return 0xFF000000u | (static_cast<TRgb>(r & 0xFF) << 16) | (static_cast<TRgb>(g & 0xFF) << 8) |
           static_cast<TRgb>(b & 0xFF);
}
constexpr int redOf(TRgb c) { return static_cast<int>((c >> 16) & 0xFF); }
constexpr int greenOf(TRgb c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int blueOf(TRgb c) { return static_cast<int>(c & 0xFF); }

// An opaque width x height picture, rows top to bottom, no padding.
class TRgbPicture {
public:
    TRgbPicture() = default;
    TRgbPicture(int width, int height)
        : m_Width(width),
          m_Height(height),
          m_Pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {}

    [[nodiscard]] int width() const { return m_Width; }
    [[nodiscard]] int height() const { return m_Height; }
    [[nodiscard]] TRgb pixel(int x, int y) const { return scanLine(y)[x]; }
    TRgb* scanLine(int y) { return m_Pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_Width); }
    [[nodiscard]] const TRgb* scanLine(int y) const {
        return m_Pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_Width);
    }

private:
    int m_Width = 0;
    int m_Height = 0;
    std::vector<TRgb> m_Pixels;
};

} // namespace vortanex
