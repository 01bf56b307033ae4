// Files the study options write (pictures, charts, CSV): checked before any work starts and
// written whole or not at all.
#pragma once

#include <string>

namespace vortanex::cli {

// Refuse an output path that cannot be written (missing or unwritable directory, a
// directory of that name, a read-only file) with an EFileError naming it.
void checkOutputWritable(const std::string& path);

// Write `bytes` to `path` through a temporary file beside it, renamed over the path only
// when complete: a failure leaves no partial file and an existing file untouched.
void writeOutputFile(const std::string& path, const std::string& bytes);

} // namespace vortanex::cli
