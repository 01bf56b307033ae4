/*
 * Vets output paths before a command starts work, turns names and tables into text, and delivers
 * the result to a file or a stream. Path checks run in two stages: checkOutputs first looks for
 * names that collide with an input or another output, then passes each named output to
 * checkOutputWritable, which writeOutputFile also calls before its write. Refusals and failures
 * leave as exceptions, EParameterError for names that clash or do not fit and EFileError for paths
 * or streams that cannot be written. Nothing is remembered between calls, so a check describes the
 * file system only at the moment it ran.
 */
#include "cliOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "image/uErrors.h"
#include "io/uFileAccess.h"

namespace vortanex::cli {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], 0 when it is not one.
std::size_t utf8Length(const std::string& s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    std::size_t n = 0;
    std::uint32_t low = 0;
    // C0 and C1 could only start overlong forms of ASCII, and F5 upwards would exceed U+10FFFF, so
    // none of them counts as a lead byte.
    if (c >= 0xC2 && c <= 0xDF)
        n = 2, low = 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, low = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, low = 0x10000;
    else
        return 0;
    // Tested before the continuation bytes are read, so a sequence cut off by the end of the
    // string is never read past it.
    if (i + n > s.size()) return 0;
    // The mask keeps the lead byte's payload bits: 0x1F for n = 2, 0x0F for 3, 0x07 for 4. For C3
    // A9 this gives 3, and the loop then makes (3 << 6) | 0x29 = 0xE9.
    std::uint32_t code = c & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // E0 80 80 has the right shape but yields 0, below its minimum 0x800; ED A0 80 yields the
    // surrogate 0xD800. Both are refused.
    if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

std::string directoryOf(const std::string& path) {
    // A bare name such as "out.fci" has an empty parent, which stands for the current directory.
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

} // namespace

std::string printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else if (const std::size_t n = c >= 0x80 ? utf8Length(text, i) : 0; n > 0) {
            out.append(text, i, n);
            i += n;
        } else if (c == '\n' || c == '\t') {
            out.push_back(static_cast<char>(c));
            ++i;
        } else {
            // Room for the backslash, the x, two hex digits and the terminator; c is an unsigned
            // char, so two digits are enough.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out.append(escaped);
            ++i;
        }
    }
    return out;
}

void refuseOutputThatIsAnInput(const std::string& output, const std::vector<std::string>& inputs) {
    // The qualification matters: an unqualified call would find this very function and recurse
    // without end.
    vortanex::refuseOutputThatIsAnInput(output, inputs);
}

namespace {

std::string lexicalTarget(const std::string& path) {
    std::error_code error;
    // Symlinks are resolved in the part of the path that exists and the rest is only normalized,
    // so a file not yet made still gets a comparable name.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::path(path).lexically_normal().string() : resolved.string();
}

// Both names reach one file: an existing one (device and inode), or one still to be made.
bool sameTarget(const std::string& a, const std::string& b) {
    return sameFile(a, b) || lexicalTarget(a) == lexicalTarget(b);
}

std::string described(const TNamedFile& file) { return "'" + file.path + "' (" + file.option + ")"; }

// A device other than standard output may take several outputs: nothing is lost.
bool isSharedSink(const std::string& path) {
    struct stat st {};
    // stat follows symlinks, so a link to a device counts as the device. A path that does not
    // exist fails stat and is no shared sink.
    return ::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) && !isStandardOutput(path);
}

} // namespace

void checkOutputs(const std::vector<TNamedFile>& outputs, const std::vector<TNamedFile>& inputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const TNamedFile& output = outputs[i];
        if (output.path.empty()) continue;
        // Devices get no exemption here, unlike in the comparison between outputs below.
        for (const TNamedFile& input : inputs)
            if (!input.path.empty() && sameTarget(output.path, input.path))
                throw EParameterError("the output " + described(output) + " is the input " + described(input) +
                                      ": writing it would destroy the input");
        // Looking only at earlier outputs compares each pair once and never an output with itself.
        for (std::size_t k = 0; k < i; ++k)
            if (!outputs[k].path.empty() && sameTarget(output.path, outputs[k].path) && !isSharedSink(output.path))
                throw EParameterError("the outputs " + described(outputs[k]) + " and " + described(output) +
                                      " are the same file: give each output its own name");
    }
    for (const TNamedFile& output : outputs)
        if (!output.path.empty()) checkOutputWritable(output.path);
}

void requireExtension(const TNamedFile& output, const std::string& extension, const std::string& format) {
    if (output.path.empty() || output.path.rfind("/dev/", 0) == 0 || isStandardOutput(output.path)) return;
    struct stat st {};
    // An existing pipe, socket or device takes bytes under whatever name it has. A directory is
    // not exempt and goes on to the name check.
    if (::stat(output.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return;
    const std::string& name = output.path;
    // Strictly longer, so a file called just ".png" does not pass. Only the name is lowercased
    // below: callers must give the extension in lower case.
    bool matches = name.size() > extension.size();
    for (std::size_t i = 0; matches && i < extension.size(); ++i) {
        const char c = name[name.size() - extension.size() + i];
        matches = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == extension[i];
    }
    if (!matches)
        throw EParameterError(output.option + " '" + name + "': the file is written as " + format +
                              ", so its name must end in " + extension);
}

void printTo(std::ostream& out, const char* format, ...) {
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf returns the length the whole text needs, even when it was cut: up to 511
    // characters fit here with the terminator.
    const int n = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof line) {
        out.write(line, n);
        return;
    }
    // A text of 700 characters gets 701 bytes, the last for the terminator, which is not written
    // out. The first vsnprintf used up the argument list, so it must be started again.
    std::string longer(static_cast<std::size_t>(n) + 1, '\0');
    va_start(arguments, format);
    std::vsnprintf(longer.data(), longer.size(), format, arguments);
    va_end(arguments);
    out.write(longer.data(), n);
}

std::ostream& summaryStream(const std::vector<std::string>& outputs) {
    for (const std::string& output : outputs)
        if (!output.empty() && (output == "-" || isStandardOutput(output))) return std::cerr;
    return std::cout;
}

void printJson(const nlohmann::json& object, std::ostream& out) {
    // nlohmann::json writes doubles with 17 significant digits: a round trip is exact.
    out << object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

void flushStandardOutput() {
    // Cleared so that an error left by some earlier call is not reported as the reason.
    errno = 0;
    std::cout.flush();
    // cout is flushed first because its bytes may pass through stdio's buffer, which fflush then
    // empties. ferror also catches a write that failed earlier.
    const bool streamFailed = !std::cout;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || streamFailed) {
        // Copied at once, since building the message may itself change errno.
        const int error = errno;
        throw EFileError(std::string("cannot write the standard output: ") +
                         (error != 0 ? std::strerror(error) : "write error"));
    }
}

void checkOutputWritable(const std::string& path) {
    if (path.empty()) throw EFileError("an output file name is empty");
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) throw EFileError("cannot write '" + path + "': it is a directory");
    struct stat st {};
    // An existing device or pipe is written in place, so its directory plays no part.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (access(path.c_str(), W_OK) != 0) throw EFileError("cannot write '" + path + "': " + std::strerror(errno));
        return;
    }
    // The directory must accept a new entry, even when the file itself already exists.
    const std::string directory = directoryOf(path);
    if (!std::filesystem::is_directory(directory, error))
        throw EFileError("cannot write '" + path + "': the directory '" + directory + "' does not exist");
    if (access(directory.c_str(), W_OK) != 0)
        throw EFileError("cannot write '" + path + "': the directory '" + directory + "' is not writable");
    // Replacing a file by rename needs permission on the directory alone, so a read-only file has
    // to be tested for itself.
    if (std::filesystem::exists(path, error) && access(path.c_str(), W_OK) != 0)
        throw EFileError("cannot write '" + path + "': the file is read-only");
}

void writeOutputFile(const std::string& path, const std::string& bytes) {
    checkOutputWritable(path);
    writeFileAtomically(path, bytes.data(), bytes.size());
}

} // namespace vortanex::cli
