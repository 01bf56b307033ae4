#include "cliOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "image/uErrors.h"

namespace vortanex::cli {

namespace {

std::string directoryOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

} // namespace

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
    std::string pattern = path + ".tmpXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) throw EFileError("cannot write '" + path + "': " + std::strerror(errno));
    const auto fail = [&](const std::string& why) {
        close(fd);
        std::remove(name.data());
        throw EFileError("cannot write '" + path + "': " + why);
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(std::strerror(errno));
        }
        written += static_cast<std::size_t>(n);
    }
    // mkstemp makes the file private; an output file gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    if (close(fd) != 0) {
        std::remove(name.data());
        throw EFileError("cannot write '" + path + "': " + std::strerror(errno));
    }
    if (std::rename(name.data(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        std::remove(name.data());
        throw EFileError("cannot write '" + path + "': " + why);
    }
}

} // namespace vortanex::cli
