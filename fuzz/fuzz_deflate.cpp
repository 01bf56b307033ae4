// The .fci coder's deflate against the system zlib's on any bytes: the streams must be
// equal. The first byte may stretch the input by repeating it, so that inputs reach past
// zlib's 32 KB pieces and window and build the long hash chains of real code files.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "compression/uZlibStream.h"

namespace {

std::vector<std::uint8_t> systemDeflate(const std::vector<std::uint8_t>& data) {
    z_stream s{};
    if (deflateInit2(&s, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) __builtin_trap();
    std::vector<std::uint8_t> result, out(32768);
    std::size_t offset = 0;
    for (;;) {
        const std::size_t piece = std::min<std::size_t>(32768, data.size() - offset);
        const bool last = offset + piece == data.size();
        s.next_in = const_cast<Bytef*>(data.data() + offset);
        s.avail_in = static_cast<uInt>(piece);
        offset += piece;
        do {
            s.next_out = out.data();
            s.avail_out = static_cast<uInt>(out.size());
            deflate(&s, last ? Z_FINISH : Z_NO_FLUSH);
            result.insert(result.end(), out.data(), out.data() + (out.size() - s.avail_out));
        } while (s.avail_out == 0);
        if (last) break;
    }
    deflateEnd(&s);
    return result;
}

} // namespace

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
    if (vortanex::deflateZlib(input, "fuzz") != systemDeflate(input)) __builtin_trap();
    return 0;
}
