#include "uFileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "image/uErrors.h"
#include "image/uMemoryBudget.h"

namespace vortanex {

namespace {

std::string quoted(const std::string& fileName) { return "'" + fileName + "'"; }

std::string systemReason(int error) { return std::strerror(error); }

// The process's file-creation mask, read without changing it for other threads
// where the system allows (Linux 4.7+ reports it in /proc); otherwise the common 022.
mode_t creationMask() {
    FILE* status = std::fopen("/proc/self/status", "r");
    mode_t mask = 022;
    if (status == nullptr) return mask;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = static_cast<mode_t>(value);
            break;
        }
    }
    std::fclose(status);
    return mask;
}

// Writes every byte, retrying after interruptions; false with errno set on failure.
bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// An existing target that is not a regular file cannot be replaced by a rename, nor
// can a name of the system's device folders (/dev/stdout reaching a redirected file).
bool isReplaceable(const std::string& fileName) {
    if (fileName.rfind("/dev/", 0) == 0 || fileName.rfind("/proc/", 0) == 0) return false;
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0) return true;
    return S_ISREG(st.st_mode);
}

[[noreturn]] void failWrite(const std::string& fileName, const std::string& reason) {
    throw EFileError("cannot write " + quoted(fileName) + ": " + reason);
}

} // namespace

void checkInputFile(const std::string& fileName, const std::string& context, bool allowEmpty) {
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0) {
        const int error = errno;
        throw EFileError(context + ": " +
                         (error == ENOENT ? std::string("the file does not exist") : systemReason(error)));
    }
    if (S_ISDIR(st.st_mode)) throw EFileError(context + ": it is a directory, not a file");
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw EFileError(context + ": " + systemReason(errno));
    ::close(fd);
    if (!allowEmpty && S_ISREG(st.st_mode) && st.st_size == 0) throw EFileError(context + ": the file is empty");
}

std::int64_t fileSize(const std::string& fileName) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(fileName, ec);
    if (ec) throw EFileError("cannot read the size of '" + fileName + "': " + ec.message());
    return static_cast<std::int64_t>(size);
}

std::vector<std::uint8_t> readFileBytes(const std::string& fileName, const std::string& context, bool allowEmpty) {
    checkInputFile(fileName, context, allowEmpty);
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EFileError(context + ": " + systemReason(errno));
    std::vector<std::uint8_t> bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        try {
            checkMemory(static_cast<std::uint64_t>(st.st_size),
                        "reading the file of " + std::to_string(st.st_size) + " bytes");
        } catch (const EMemoryError& e) {
            ::close(fd);
            throw EMemoryError(context + ": " + e.what());
        }
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    }
    std::uint8_t piece[65536];
    for (;;) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            throw EFileError(context + ": " + systemReason(error));
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), piece, piece + n);
        if (bytes.size() > memoryLimit()) {
            ::close(fd);
            checkMemory(bytes.size(), context + ": reading the file");
        }
    }
    ::close(fd);
    return bytes;
}

TAtomicFile::TAtomicFile(std::string targetName) : m_Target(std::move(targetName)) {
    if (m_Target.empty()) failWrite(m_Target, "the file name is empty");
    if (!isReplaceable(m_Target)) {
        m_Direct = true;
        m_Path = m_Target;
        return;
    }
    // A link is kept: the file it leads to is replaced, in that file's own folder.
    std::error_code ec;
    std::filesystem::path target = std::filesystem::weakly_canonical(m_Target, ec);
    if (ec) target = m_Target;
    m_Resolved = target.string();
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string leaf(".");
    leaf.append(target.filename().string()).append(".XXXXXX");
    std::string pattern = (folder / leaf).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) failWrite(m_Target, systemReason(errno));
    // mkstemp creates the file for its owner only; give it the mode a new file would
    // get, or the mode of the file it replaces.
    struct stat st {};
    const mode_t mode = ::stat(m_Resolved.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~creationMask());
    ::fchmod(fd, mode);
    ::close(fd);
    m_Path = pattern;
}

TAtomicFile::~TAtomicFile() {
    if (!m_Done && !m_Direct) ::unlink(m_Path.c_str());
}

void TAtomicFile::commit() {
    if (m_Done) return;
    if (!m_Direct) {
        const int fd = ::open(m_Path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) {
            const int error = errno;
            if (fd >= 0) ::close(fd);
            failWrite(m_Target, systemReason(error));
        }
        ::close(fd);
        if (::rename(m_Path.c_str(), m_Resolved.c_str()) != 0) failWrite(m_Target, systemReason(errno));
    }
    m_Done = true;
}

TAtomicWriter::TAtomicWriter(const std::string& fileName) : m_Name(fileName), m_File(fileName) {
    const int flags = O_WRONLY | O_CLOEXEC | (m_File.path() == fileName ? 0 : O_TRUNC);
    m_Fd = ::open(m_File.path().c_str(), flags);
    if (m_Fd < 0) failWrite(fileName, systemReason(errno));
}

TAtomicWriter::~TAtomicWriter() {
    if (m_Fd >= 0) ::close(m_Fd);
}

void TAtomicWriter::write(const void* data, std::size_t size) {
    if (m_Fd < 0) failWrite(m_Name, "the file is already closed");
    if (!writeAll(m_Fd, data, size)) failWrite(m_Name, systemReason(errno));
}

void TAtomicWriter::commit() {
    if (m_Fd >= 0) {
        const int fd = m_Fd;
        m_Fd = -1;
        if (::close(fd) != 0) failWrite(m_Name, systemReason(errno));
    }
    m_File.commit();
}

void writeFileAtomically(const std::string& fileName, const void* data, std::size_t size) {
    TAtomicWriter file(fileName);
    file.write(data, size);
    file.commit();
}

void writeFileAtomically(const std::string& fileName, const std::vector<std::uint8_t>& bytes) {
    writeFileAtomically(fileName, bytes.data(), bytes.size());
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void refuseOutputThatIsAnInput(const std::string& output, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs)
        if (sameFile(output, input))
            throw EParameterError("the output " + quoted(output) + " is the input " + quoted(input) +
                                  ": writing it would destroy the input");
}

bool isStandardOutput(const std::string& fileName) {
    struct stat out {
    }, named{};
    if (::fstat(STDOUT_FILENO, &out) != 0 || ::stat(fileName.c_str(), &named) != 0) return false;
    return out.st_dev == named.st_dev && out.st_ino == named.st_ino;
}

TTemporaryFolder::TTemporaryFolder(const std::string& context) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) throw EFileError(context + ": " + ec.message());
    std::string name = (base / "vortanex-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) throw EFileError(context + ": " + systemReason(errno));
    m_Path = name;
}

TTemporaryFolder::~TTemporaryFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_Path, ec); // what cannot be removed stays, as with any temporary file
}

} // namespace vortanex
