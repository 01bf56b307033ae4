// The .fci coder's deflate against the system zlib's on any bytes: the streams must be
// equal. The first byte may stretch the input by repeating it, so that inputs reach past
// zlib's 32 KB pieces and window and build the long hash chains of real code files.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "../tests/support/zlibReference.h"
#include "compression/uZlibStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> input(data, data + size);
    if (size > 1) {
        // Up to 127 kB (past the 64 kB window): copies of the rest, each with one byte changed.
        const std::size_t target = std::size_t{data[0]} * 512;
        input.assign(data + 1, data + size);
        for (std::size_t copy = 1; input.size() < target; ++copy) {
            const std::size_t from = input.size();
            input.insert(input.end(), data + 1, data + size);
            input[from + copy % (size - 1)] ^= static_cast<std::uint8_t>(copy);
        }
    }
    if (vortanex::deflateZlib(input, "fuzz") != vortanex::test::systemDeflate(input)) __builtin_trap();
    return 0;
}
