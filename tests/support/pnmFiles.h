// Binary PGM/PPM files (P5/P6, maxval 255), the plain exchange format of djpeg and
// cjpeg, which the tests use as an independent JPEG decoder and encoder.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace vortanex::test {

struct PnmPicture {
    int channels = 0;  // 1 for P5 (gray), 3 for P6 (RGB)
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> samples;  // rows top to bottom, channels interleaved

    [[nodiscard]] std::uint8_t at(int x, int y, int channel) const {
        return samples[(static_cast<std::size_t>(y) * width + x) * channels + channel];
    }
};

inline PnmPicture readPnm(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    std::size_t pos = 0;
    // Header: magic, width, height, maxval, separated by whitespace and # comments,
    // then exactly one whitespace byte before the samples.
    auto token = [&]() {
        for (;;) {
            while (pos < bytes.size() && std::isspace(bytes[pos])) ++pos;
            if (pos < bytes.size() && bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
                continue;
            }
            break;
        }
        std::string t;
        while (pos < bytes.size() && !std::isspace(bytes[pos])) t += static_cast<char>(bytes[pos++]);
        return t;
    };
    PnmPicture p;
    const std::string magic = token();
    if (magic == "P5") p.channels = 1;
    else if (magic == "P6") p.channels = 3;
    else throw std::runtime_error("'" + fileName + "' is no binary PGM or PPM file");
    p.width = std::stoi(token());
    p.height = std::stoi(token());
    if (std::stoi(token()) != 255) throw std::runtime_error("'" + fileName + "' does not use 8-bit samples");
    ++pos;
    const std::size_t count = static_cast<std::size_t>(p.width) * p.height * p.channels;
    if (bytes.size() < pos + count) throw std::runtime_error("'" + fileName + "' is truncated");
    p.samples.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                     bytes.begin() + static_cast<std::ptrdiff_t>(pos + count));
    return p;
}

inline void writePpm(const std::string& fileName, const PnmPicture& p) {
    std::ofstream file(fileName, std::ios::binary);
    file << (p.channels == 1 ? "P5" : "P6") << '\n' << p.width << ' ' << p.height << "\n255\n";
    file.write(reinterpret_cast<const char*>(p.samples.data()), static_cast<std::streamsize>(p.samples.size()));
}

// True when a command of that name can be run from the PATH.
inline bool haveTool(const std::string& name) {
    return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

} // namespace vortanex::test
