#include "uZlibStream.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>

#include "../image/uErrors.h"

namespace vortanex {

namespace {

constexpr std::size_t PieceSize = 32768;

[[noreturn]] void fail(const std::string& context, const std::string& what) {
    throw EFileError(context + ": " + what);
}

// Releases a stream's zlib state however the operation ends.
struct TDeflateGuard {
    z_stream* s;
    ~TDeflateGuard() { deflateEnd(s); }
};
struct TInflateGuard {
    z_stream* s;
    ~TInflateGuard() { inflateEnd(s); }
};

} // namespace

std::string zlibMessage(int code) { return zError(code); }

std::vector<std::uint8_t> deflateZlib(const std::vector<std::uint8_t>& data, const std::string& context) {
    z_stream s{};
    int rc = deflateInit2(&s, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) fail(context, zlibMessage(rc));
    TDeflateGuard guard{&s};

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

std::vector<std::uint8_t> inflateZlibFile(const std::string& fileName, const std::string& context,
                                          const TInflateCheck& check) {
    std::ifstream file(fileName, std::ios::binary);
    if (!file) fail(context, "the file cannot be opened");

    z_stream s{};
    int rc = inflateInit2(&s, 15);
    if (rc != Z_OK) fail(context, zlibMessage(rc));
    TInflateGuard guard{&s};

    std::vector<std::uint8_t> in(PieceSize), out(PieceSize), result;
    bool endOfFile = false;
    for (;;) {
        if (s.avail_in == 0 && !endOfFile) {
            file.read(reinterpret_cast<char*>(in.data()), static_cast<std::streamsize>(in.size()));
            if (file.bad()) fail(context, "the file cannot be read");
            s.next_in = in.data();
            s.avail_in = static_cast<uInt>(file.gcount());
            endOfFile = s.avail_in == 0;
        }
        s.next_out = out.data();
        s.avail_out = static_cast<uInt>(out.size());
        rc = inflate(&s, Z_NO_FLUSH);
        if (rc == Z_NEED_DICT)
            fail(context, zlibMessage(rc) + " (the zlib stream asks for a preset dictionary)");
        // Z_BUF_ERROR means no progress was possible: the input ended inside the stream.
        if (rc < 0) fail(context, zlibMessage(rc));
        result.insert(result.end(), out.data(), out.data() + (out.size() - s.avail_out));
        if (!check(result)) return result;
        if (rc == Z_STREAM_END) break;
    }
    if (s.avail_in != 0 || file.peek() != std::char_traits<char>::eof())
        fail(context, "data follows the end of its zlib stream");
    return result;
}

} // namespace vortanex
