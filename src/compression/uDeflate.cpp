// The .fci coder's zlib streams are written with the copy of zlib's deflate in
// third_party/zlib: the same streams as the system's zlib 1.2.13 at these settings,
// byte for byte, found faster. Its names carry zlib's z_ prefix, so this file must
// not see the system's zlib.h.
#define Z_PREFIX
#include "../../third_party/zlib/vtx_deflate.h"

#include <algorithm>
#include <new>
#include <vector>

#include "image/uErrors.h"
#include "uZlibStream.h"

namespace vortanex {

namespace {

constexpr std::size_t PieceSize = 32768;
constexpr int HashSize = 1 << 15; // memory level 8

[[noreturn]] void fail(const std::string& context, const std::string& what) { throw EFileError(context + ": " + what); }

struct TDeflateGuard {
    z_stream* s;
    ~TDeflateGuard() { deflateEnd(s); }
};

// The input's positions by hash for the indexed chain walk; left empty (and the
// chains walked as zlib walks them) when there is no memory for it.
struct TDeflateIndex {
    std::vector<unsigned> sorted, start, seen;
    std::vector<unsigned short> prev4, prev6;

    bool build(z_stream& s, const std::vector<std::uint8_t>& data) {
        try {
            sorted.resize(data.size() >= 3 ? data.size() - 2 : 0);
            start.resize(HashSize + 1);
            seen.resize(HashSize);
            prev4.resize(data.size());
            prev6.resize(data.size());
        } catch (const std::bad_alloc&) {
            return false;
        }
        return vtx_deflate_index(&s, data.data(), static_cast<uLong>(data.size()), sorted.data(), start.data(),
                                 seen.data(), prev4.data(), prev6.data()) == Z_OK;
    }
};

} // namespace

std::vector<std::uint8_t> deflateZlib(const std::vector<std::uint8_t>& data, const std::string& context, bool indexed,
                                      bool stored) {
    z_stream s{};
    int rc = deflateInit2(&s, stored ? 0 : 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) fail(context, zlibMessage(rc));
    TDeflateGuard guard{&s};
    TDeflateIndex index;
    if (indexed && !stored && data.size() < 0xffffffffULL) index.build(s, data);

    std::vector<std::uint8_t> result;
    std::vector<std::uint8_t> out(PieceSize);
    std::size_t offset = 0;
    for (;;) {
        const std::size_t piece = std::min(PieceSize, data.size() - offset);
        const bool last = offset + piece == data.size();
        s.next_in = const_cast<Bytef*>(data.data() + offset);
        s.avail_in = static_cast<uInt>(piece);
        offset += piece;
        do {
            s.next_out = out.data();
            s.avail_out = static_cast<uInt>(out.size());
            rc = deflate(&s, last ? Z_FINISH : Z_NO_FLUSH);
            if (rc < 0 && rc != Z_BUF_ERROR) fail(context, zlibMessage(rc));
            result.insert(result.end(), out.data(), out.data() + (out.size() - s.avail_out));
        } while (s.avail_out == 0);
        if (last) break;
    }
    if (rc != Z_STREAM_END) fail(context, zlibMessage(Z_STREAM_ERROR));
    return result;
}

} // namespace vortanex
