/*
 * Inflates one complete zlib stream into a byte vector and turns zlib's error codes into
 * EFileError. A file and a memory block differ only in the lambda that hands over the next piece
 * of input; both go through the same loop, which refills the input, inflates one piece of output
 * and asks the caller's check whether to go on. A reader must keep returning 0 once its source is
 * used up, because it can be called again after the stream has ended.
 */
#include "uZlibStream.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>

#include "image/uErrors.h"
#include "io/uFileAccess.h"

namespace vortanex {

namespace {

constexpr std::size_t PieceSize = 32768;

[[noreturn]] void fail(const std::string& context, const std::string& what) {
    throw EFileError(context + ": " + what);
}

// Releases a stream's zlib state however the operation ends.
struct TInflateGuard {
    z_stream* s;
    ~TInflateGuard() { inflateEnd(s); }
};

} // namespace

std::string zlibMessage(int code) { return zError(code); }


namespace {

// The inflate loop over any source of input pieces: `read(buffer, size)` returns the
// number of bytes it put in the buffer, 0 at the end of the input.
template <typename Read>
std::vector<std::uint8_t> inflatePieces(Read read, const std::string& context, const TInflateCheck& check) {
    z_stream s{};
    int rc = inflateInit2(&s, 15);
    if (rc != Z_OK) fail(context, zlibMessage(rc));
    // Set up only after inflateInit2 succeeded, so inflateEnd runs on an initialised state,
    // including when `fail` or `check` throws.
    TInflateGuard guard{&s};

    std::vector<std::uint8_t> in(PieceSize), out(PieceSize), result;
    bool endOfInput = false;
    std::uint64_t inputBytes = 0;
    for (;;) {
        // Refill only once zlib has used up the previous piece. After the end of the input the
        // loop still calls inflate, since zlib may hold output from bytes it has already taken.
        if (s.avail_in == 0 && !endOfInput) {
            s.next_in = in.data();
            s.avail_in = static_cast<uInt>(read(in.data(), in.size()));
            inputBytes += s.avail_in;
            endOfInput = s.avail_in == 0;
        }
        s.next_out = out.data();
        s.avail_out = static_cast<uInt>(out.size());
        rc = inflate(&s, Z_NO_FLUSH);
        // The output buffer is fresh on each round, so a lack of progress can only come from
        // missing input.
        if (rc == Z_NEED_DICT)
            fail(context, zlibMessage(rc) + " (the zlib stream asks for a preset dictionary)");
        // Z_BUF_ERROR means no progress was possible: the input ended inside the stream.
        if (rc == Z_BUF_ERROR)
            fail(context, zlibMessage(rc) + (inputBytes == 0 ? " (the file is empty)"
                                                             : " (the file is truncated: its zlib stream ends early)"));
        if (rc == Z_DATA_ERROR) fail(context, zlibMessage(rc) + " (the file is damaged or is not an .fci file)");
        if (rc < 0) fail(context, zlibMessage(rc));
        // Only the filled part is appended: with 32000 bytes still available, 768 are taken.
        result.insert(result.end(), out.data(), out.data() + (out.size() - s.avail_out));
        // Runs before the end-of-stream test so that the last piece is checked too. A false
        // returns what has been inflated so far and skips the test for trailing data.
        if (!check(result)) return result;
        if (rc == Z_STREAM_END) break;
    }
    // Extra bytes may sit unread in the buffer or still be in the source, so both are tested; one
    // byte is enough to tell.
    if (s.avail_in != 0 || read(in.data(), 1) != 0) fail(context, "data follows the end of its zlib stream");
    return result;
}

} // namespace

std::vector<std::uint8_t> inflateZlibFile(const std::string& fileName, const std::string& context,
                                          const TInflateCheck& check) {
    checkInputFile(fileName, context, /*allowEmpty=*/true);
    std::ifstream file(fileName, std::ios::binary);
    if (!file) fail(context, "the file cannot be opened");
    return inflatePieces(
        [&](std::uint8_t* buffer, std::size_t size) -> std::size_t {
            file.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(size));
            // A short last piece sets eof and fail but not bad, so it is not an error here and
            // gcount gives its length.
            if (file.bad()) fail(context, "the file cannot be read");
            return static_cast<std::size_t>(file.gcount());
        },
        context, check);
}

std::vector<std::uint8_t> inflateZlibBytes(const std::uint8_t* data, std::size_t size, const std::string& context,
                                           const TInflateCheck& check) {
    std::size_t offset = 0;
    return inflatePieces(
        [&](std::uint8_t* buffer, std::size_t room) -> std::size_t {
            // At the end of the block n is 0, which the loop takes as the end of the input.
            const std::size_t n = std::min(room, size - offset);
            std::copy(data + offset, data + offset + n, buffer);
            offset += n;
            return n;
        },
        context, check);
}

} // namespace vortanex
