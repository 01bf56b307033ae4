// The system zlib's stream for the .fci coder's settings (level 9, window bits 15,
// memory level 8, default strategy, fed in 32768-byte pieces): the reference that our
// own deflate must equal byte for byte. Written out here rather than shared with the
// coder, so that the reference does not depend on the code it checks.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vortanex::test {

inline std::vector<std::uint8_t> systemDeflate(const std::vector<std::uint8_t>& data) {
    z_stream s{};
    if (deflateInit2(&s, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::vector<std::uint8_t> result, out(32768);
    std::size_t offset = 0;
    int rc = Z_OK;
    for (;;) {
        const std::size_t piece = std::min<std::size_t>(32768, data.size() - offset);
        const bool last = offset + piece == data.size();
        s.next_in = const_cast<Bytef*>(data.data() + offset);
        s.avail_in = static_cast<uInt>(piece);
        offset += piece;
        do {
            s.next_out = out.data();
            s.avail_out = static_cast<uInt>(out.size());
            rc = deflate(&s, last ? Z_FINISH : Z_NO_FLUSH);
            result.insert(result.end(), out.data(), out.data() + (out.size() - s.avail_out));
        } while (s.avail_out == 0);
        if (last) break;
    }
    deflateEnd(&s);
    if (rc != Z_STREAM_END) return {};
    return result;
}

} // namespace vortanex::test
