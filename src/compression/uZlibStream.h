// One zlib stream (RFC 1950) in memory or from a file, through 32768-byte buffers;
// zlib's failures become EFileError with zlib's own message text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vortanex {

// zlib's standard message text for a result code ("data error", "buffer error", ...).
std::string zlibMessage(int code);

// Compress `data` into one zlib stream: level 9, window bits 15, memory level 8,
// default strategy, fed in 32768-byte pieces without flushing. `context` opens
// every error message (for example "cannot save 'a.fci'").
// The hash chains are read from an index of the input; `indexed` false walks them as zlib
// does, which is also what happens when the index does not fit in memory. The bytes are
// the same either way. `stored`: level 0 instead, the data in stored blocks (for data
// that deflate cannot shrink, such as an arithmetic coder's output).
std::vector<std::uint8_t> deflateZlib(const std::vector<std::uint8_t>& data, const std::string& context,
                                      bool indexed = true, bool stored = false);

// Called after every inflated piece (at most 32768 bytes) with the output so far;
// returns false to stop inflating, or throws to refuse the data.
using TInflateCheck = std::function<bool(const std::vector<std::uint8_t>& output)>;

// Inflate the file, which must hold exactly one zlib stream and nothing after it,
// reading it in 32768-byte pieces. `check` bounds the output: it runs after every
// piece, so the output never grows more than 32768 bytes past what it accepts.
// A damaged stream gives "data error", an empty or cut-off one "buffer error".
std::vector<std::uint8_t> inflateZlibFile(const std::string& fileName, const std::string& context,
                                          const TInflateCheck& check);

// The same for a file already in memory.
std::vector<std::uint8_t> inflateZlibBytes(const std::uint8_t* data, std::size_t size, const std::string& context,
                                           const TInflateCheck& check);

} // namespace vortanex
