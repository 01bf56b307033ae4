// The three encoders on small fuzzed pictures with fuzzed parameters. Whatever they
// accept must give a file that our own reader loads and decodes.
//
// Input: byte 0 method, bytes 1..8 parameters, bytes 9..10 width and height (2..33),
// then the pixels (repeated when short).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "compression/uFractalCompression.h"
#include "fuzzSupport.h"
#include "image/uErrors.h"

using namespace vortanex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (fuzz::useSmallBudget(), true);
    (void)ready;
    if (size < 12) return 0;
    const std::size_t width = 2 + data[9] % 32, height = 2 + data[10] % 32;
    TPixels picture(width, height);
    const std::uint8_t* pixels = data + 11;
    const std::size_t count = size - 11;
    for (std::size_t i = 0; i < width * height; ++i) picture[i / height][i % height] = pixels[i % count];

    TFractalCompression code;
    code.setEncoderThreads(1);
    code.setPicture(std::move(picture));
    const std::uint16_t lattice = data[3] % 20;
    const auto rangeSize = static_cast<std::uint16_t>(1 + data[1] % 20);
    try {
        // As the front ends do: a range size without a fitting domain is refused first.
        if (data[0] % 3 != 2) code.checkSimpleRangeSize(rangeSize);
        switch (data[0] % 3) {
            case 0:
                code.encodeRandomSimple(rangeSize, 1 + data[2] % 16, lattice);
                break;
            case 1:
                code.encodeAllSimple(rangeSize, lattice, data[2] / 4.0);
                break;
            default:
                code.encodeQuadTree(data[1] % 6, data[2] % 6, data[4] / 2.0, data[5] * 2.0, lattice % 16);
                break;
        }
    } catch (const VortanexError&) {
        return 0; // refused parameters
    }
    if (!code.hasRangeBlocks()) return 0;
    std::vector<std::uint8_t> file;
    try {
        file = code.fciBytes("fuzz.fci");
    } catch (const ERangeError&) {
        return 0;  // a code the file cannot hold is refused by the writer, never written
    }
    try {
        TFractalCompression loaded;
        loaded.loadFCIBytes(file.data(), file.size(), "fuzz.fci");
        TPixels decoded;
        loaded.decode(decoded, 2, 1.0);
    } catch (const VortanexError&) {
        std::abort(); // an accepted encoding wrote a file its own reader refuses
    }
    return 0;
}
