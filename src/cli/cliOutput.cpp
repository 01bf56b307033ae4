#include "cliOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
    if (c >= 0xC2 && c <= 0xDF)
        n = 2, low = 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, low = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, low = 0x10000;
    else
        return 0;
    if (i + n > s.size()) return 0;
    std::uint32_t code = c & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

std::string directoryOf(const std::string& path) {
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
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out.append(escaped);
            ++i;
        }
    }
    return out;
}

void refuseOutputThatIsAnInput(const std::string& output, const std::vector<std::string>& inputs) {
    vortanex::refuseOutputThatIsAnInput(output, inputs);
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
    errno = 0;
    std::cout.flush();
    const bool streamFailed = !std::cout;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || streamFailed) {
        const int error = errno;
        throw EFileError(std::string("cannot write the standard output: ") +
                         (error != 0 ? std::strerror(error) : "write error"));
    }
}

void checkOutputWritable(const std::string& path) {
    if (path.empty()) throw EFileError("an output file name is empty");
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) throw EFileError("cannot write '" + path + "': it is a directory");
    const std::string directory = directoryOf(path);
    if (!std::filesystem::is_directory(directory, error))
        throw EFileError("cannot write '" + path + "': the directory '" + directory + "' does not exist");
    if (access(directory.c_str(), W_OK) != 0)
        throw EFileError("cannot write '" + path + "': the directory '" + directory + "' is not writable");
    if (std::filesystem::exists(path, error) && access(path.c_str(), W_OK) != 0)
        throw EFileError("cannot write '" + path + "': the file is read-only");
}

void writeOutputFile(const std::string& path, const std::string& bytes) {
    checkOutputWritable(path);
    writeFileAtomically(path, bytes.data(), bytes.size());
}

} // namespace vortanex::cli
