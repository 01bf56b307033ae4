#include "uFileAccess.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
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

// The temporary files and folders of this process, where a signal handler can find them:
// fixed slots, each claimed and released through an atomic state, so the handler reads
// them without locks or allocation. A name made by mkstemp/mkdtemp is made inside its
// slot, marked before it is made, so no moment exists where the file is there and
// unknown to the handler.
enum TSlotState : int { SlotFree = 0, SlotClaimed = 1, SlotFile = 2, SlotFolder = 3 };
constexpr int TemporarySlots = 64;
constexpr std::size_t TemporaryNameMax = 4096;
struct TTemporarySlot {
    std::atomic<int> state{SlotFree};
    char name[TemporaryNameMax]{};
};
// Initialised at compile time, all zero: no start-up code touches its 256 KB, so a
// command that writes no file never maps them.
constinit TTemporarySlot g_Temporaries[TemporarySlots];

// A slot holding `pattern` (to be filled in place by mkstemp/mkdtemp), or -1 when none is
// free or the name is too long: the temporary then works as before, unknown to a signal.
int claimSlot(const std::string& pattern) {
    if (pattern.size() >= TemporaryNameMax) return -1;
    for (int i = 0; i < TemporarySlots; ++i) {
        int expected = SlotFree;
        if (!g_Temporaries[i].state.compare_exchange_strong(expected, SlotClaimed)) continue;
        std::memcpy(g_Temporaries[i].name, pattern.c_str(), pattern.size() + 1);
        return i;
    }
    return -1;
}

void markSlot(int slot, TSlotState state) {
    if (slot >= 0) g_Temporaries[slot].state.store(state);
}

// A name made in the slot when there is one, else in `fallback`.
char* slotName(int slot, std::string& fallback) { return slot >= 0 ? g_Temporaries[slot].name : fallback.data(); }

// Async-signal-safe: raw system calls only. A folder's files go first (the sweep's
// folders hold plain files), then the folder.
void removeFolderOnSignal(const char* name) {
    const int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        alignas(8) char buffer[4096];
        for (int round = 0; round < 64; ++round) {
            bool removed = false;
            ::lseek(fd, 0, SEEK_SET);
            for (;;) {
                const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
                if (n <= 0) break;
                for (long offset = 0; offset < n;) {
                    const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
                    offset += entry->d_reclen;
                    const char* leaf = entry->d_name;
                    if (leaf[0] == '.' && (leaf[1] == 0 || (leaf[1] == '.' && leaf[2] == 0))) continue;
                    if (::unlinkat(fd, leaf, 0) == 0) removed = true;
                }
            }
            if (!removed) break;
        }
        ::close(fd);
    }
    ::rmdir(name);
}

void removeTemporariesNow() {
    for (TTemporarySlot& slot : g_Temporaries) {
        const int state = slot.state.load();
        if (state == SlotFile)
            ::unlink(slot.name);
        else if (state == SlotFolder)
            removeFolderOnSignal(slot.name);
    }
}

extern "C" void onEndingSignal(int signalNumber) {
    const int savedErrno = errno;
    removeTemporariesNow();
    errno = savedErrno;
    // The default action then ends the process with the signal's own status.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
    ::raise(signalNumber);
}

} // namespace

namespace {

// Only a regular file is read: a pipe or a device may never end or never answer.
void refuseSpecialFile(const std::string& fileName, mode_t mode, const std::string& context) {
    if (S_ISREG(mode)) return;
    if (S_ISDIR(mode)) throw EFileError(context + ": it is a directory, not a file");
    const bool standardInput = fileName == "/dev/stdin" || fileName == "/proc/self/fd/0" || fileName == "/dev/fd/0";
    const std::string what = S_ISFIFO(mode) ? "a pipe" : S_ISSOCK(mode) ? "a socket" : "a device";
    if (standardInput)
        throw EFileError(context + ": the standard input is " + what +
                         ", not a regular file; give the file's name or redirect a file with <");
    throw EFileError(context + ": it is " + what + ", not a regular file; only regular files are read");
}

} // namespace

void checkInputFile(const std::string& fileName, const std::string& context, bool allowEmpty) {
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0) {
        const int error = errno;
        throw EFileError(context + ": " +
                         (error == ENOENT ? std::string("the file does not exist") : systemReason(error)));
    }
    refuseSpecialFile(fileName, st.st_mode, context);
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw EFileError(context + ": " + systemReason(errno));
    ::close(fd);
    if (!allowEmpty && st.st_size == 0) throw EFileError(context + ": the file is empty");
}

std::int64_t fileSize(const std::string& fileName) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(fileName, ec);
    if (ec) throw EFileError("cannot read the size of '" + fileName + "': " + ec.message());
    return static_cast<std::int64_t>(size);
}

std::vector<std::uint8_t> readFileBytes(const std::string& fileName, const std::string& context, bool allowEmpty) {
    checkInputFile(fileName, context, allowEmpty);
    // Opened without waiting and checked again: the name may lead elsewhere by now.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw EFileError(context + ": " + systemReason(errno));
    std::vector<std::uint8_t> bytes;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const mode_t mode = st.st_mode;
        ::close(fd);
        refuseSpecialFile(fileName, mode, context);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    {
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
    m_Slot = claimSlot(pattern);
    markSlot(m_Slot, SlotFile); // a signal during mkstemp removes at worst a name not yet made
    const int fd = ::mkstemp(slotName(m_Slot, pattern));
    if (fd < 0) {
        const int error = errno;
        markSlot(m_Slot, SlotFree);
        failWrite(m_Target, systemReason(error));
    }
    if (m_Slot >= 0) pattern = g_Temporaries[m_Slot].name;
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
    markSlot(m_Slot, SlotFree);
}

void TAtomicFile::flush() {
    if (m_Done || m_Direct || m_Flushed) return;
    const int fd = ::open(m_Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        failWrite(m_Target, systemReason(error));
    }
    ::close(fd);
    m_Flushed = true;
}

void TAtomicFile::commit() {
    if (m_Done) return;
    if (!m_Direct) {
        flush();
        if (::rename(m_Path.c_str(), m_Resolved.c_str()) != 0) failWrite(m_Target, systemReason(errno));
        markSlot(m_Slot, SlotFree); // renamed: the name is the target's now
        m_Slot = -1;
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

void TAtomicWriter::close() {
    if (m_Fd >= 0) {
        const int fd = m_Fd;
        m_Fd = -1;
        if (::close(fd) != 0) failWrite(m_Name, systemReason(errno));
    }
    m_File.flush();
}

void TAtomicWriter::commit() {
    close();
    m_File.commit();
}

TOutputSet::~TOutputSet() = default; // each uncommitted TAtomicFile removes its temporary file

void TOutputSet::add(const std::string& target, std::function<void(const std::string& path)> write) {
    auto file = std::make_unique<TAtomicFile>(target);
    if (file->direct()) {
        m_Pending.push_back({target, nullptr, std::move(write)});
        return;
    }
    try {
        write(file->path());
        file->flush();
    } catch (const EFileError& e) {
        // The user chose the target, not the temporary file: the message names the target.
        std::string message = e.what();
        for (std::size_t at; (at = message.find(file->path())) != std::string::npos;)
            message.replace(at, file->path().size(), target);
        throw EFileError(message);
    }
    m_Pending.push_back({target, std::move(file), nullptr});
}

void TOutputSet::add(const std::string& target, std::string bytes) {
    add(target, [bytes = std::move(bytes)](const std::string& path) {
        TAtomicWriter writer(path);
        writer.write(bytes.data(), bytes.size());
        writer.commit();
    });
}

void TOutputSet::commit() {
    for (TPending& p : m_Pending)
        if (!p.file) p.write(p.target);
    for (TPending& p : m_Pending)
        if (p.file) p.file->commit();
    m_Pending.clear();
}

void removeTemporariesOnSignal() {
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signalNumber);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        // A signal ignored by the caller (nohup) stays ignored.
        if (::sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        ::sigaction(signalNumber, &action, nullptr);
    }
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
    m_Slot = claimSlot(name);
    markSlot(m_Slot, SlotFolder);
    if (::mkdtemp(slotName(m_Slot, name)) == nullptr) {
        const int error = errno;
        markSlot(m_Slot, SlotFree);
        throw EFileError(context + ": " + systemReason(error));
    }
    m_Path = m_Slot >= 0 ? std::string(g_Temporaries[m_Slot].name) : name;
}

TTemporaryFolder::~TTemporaryFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_Path, ec); // what cannot be removed stays, as with any temporary file
    markSlot(m_Slot, SlotFree);
}

} // namespace vortanex
