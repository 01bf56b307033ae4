// Files as whole units: inputs checked with the system's reason for a refusal, outputs
// written atomically (a temporary file beside the target, flushed, renamed over it), and
// the identity test that keeps an output from overwriting one of the inputs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vortanex {

// Throws EFileError "<context>: <reason>" unless `fileName` is a regular file that can be
// opened for reading: "the file does not exist", "it is a directory", "it is a named pipe"
// (a device, a socket: reading one could wait forever), "Permission denied" (the
// system's text), and, unless `allowEmpty`, "the file is empty".
void checkInputFile(const std::string& fileName, const std::string& context, bool allowEmpty = false);

// Size of a file in bytes; an EFileError when it cannot be read.
std::int64_t fileSize(const std::string& fileName);

// The whole file, after checkInputFile and a memory-budget check of its size.
std::vector<std::uint8_t> readFileBytes(const std::string& fileName, const std::string& context,
                                        bool allowEmpty = false);

// Replace `fileName` by `bytes` all at once: written to a temporary file in the same
// folder, flushed to disk and renamed over the target. On any failure the temporary
// file is removed, the previous file stays as it was, and an EFileError gives the
// system's reason. A target that exists and is no regular file (a terminal, a pipe,
// /dev/stdout) is written directly, since it cannot be replaced.
void writeFileAtomically(const std::string& fileName, const std::vector<std::uint8_t>& bytes);
void writeFileAtomically(const std::string& fileName, const void* data, std::size_t size);

// For writers that need a file name of their own (a library that saves to a path):
// write to path(), then commit(), which flushes and renames it over the target. Not
// committed, the destructor removes the temporary file and the target is untouched.
class TAtomicFile {
public:
    explicit TAtomicFile(std::string target);
    ~TAtomicFile();
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    // The file to write: the temporary file, or the target itself when it cannot be replaced.
    [[nodiscard]] const std::string& path() const { return m_Path; }
    // True when the target cannot be replaced and path() is the target itself.
    [[nodiscard]] bool direct() const { return m_Direct; }
    // Flushes the temporary file to disk (once); commit() then only renames it.
    void flush();
    void commit();

private:
    std::string m_Target;
    std::string m_Resolved; // the target with its links followed
    std::string m_Path;
    int m_Slot = -1; // the temporary file's entry among those a signal removes
    bool m_Direct = false;
    bool m_Flushed = false;
    bool m_Done = false;
};

// A file written piece by piece and then committed as writeFileAtomically commits one
// buffer: a large output need not be held in memory whole. Not committed, the target
// stays as it was.
class TAtomicWriter {
public:
    explicit TAtomicWriter(const std::string& fileName);
    ~TAtomicWriter();
    TAtomicWriter(const TAtomicWriter&) = delete;
    TAtomicWriter& operator=(const TAtomicWriter&) = delete;

    // Appends the bytes; an EFileError with the system's reason when they cannot be written.
    void write(const void* data, std::size_t size);
    // Closes and flushes the file; commit() then only renames it.
    void close();
    void commit();

private:
    std::string m_Name;
    TAtomicFile m_File;
    int m_Fd = -1;
};

// Several files written all or none: each is written to a temporary file beside its
// target as it is added, and commit() renames them all over their targets. A failure
// before commit() removes every temporary file and leaves every target as it was. A
// target that cannot be replaced (a device, /dev/stdout) is written at commit(), after
// every other file was written and flushed and before any is renamed.
class TOutputSet {
public:
    TOutputSet() = default;
    ~TOutputSet();
    TOutputSet(const TOutputSet&) = delete;
    TOutputSet& operator=(const TOutputSet&) = delete;

    // `write` writes the file at the name it is given (a temporary file or the target);
    // errors naming that temporary file are rethrown with the target's name.
    void add(const std::string& target, std::function<void(const std::string& path)> write);
    void add(const std::string& target, std::string bytes);
    void commit();

private:
    struct TPending {
        std::string target;
        std::unique_ptr<TAtomicFile> file;                  // null for a target written directly
        std::function<void(const std::string& path)> write; // kept for a direct target
    };
    std::vector<TPending> m_Pending;
};

// Once called, SIGINT, SIGTERM and SIGHUP first remove the temporary files and folders
// this process has open (TAtomicFile, TAtomicWriter, TOutputSet, TTemporaryFolder) and
// then end the process as the signal would have.
void removeTemporariesOnSignal();

// True when both names reach the same existing file (same device and inode), through
// whatever links or relative paths.
bool sameFile(const std::string& a, const std::string& b);

// Throws EParameterError when `output` is one of `inputs` (by sameFile), before anything runs.
void refuseOutputThatIsAnInput(const std::string& output, const std::vector<std::string>& inputs);

// True when the name reaches this process's standard output (for example /dev/stdout).
bool isStandardOutput(const std::string& fileName);

// A new private folder in the system's temporary folder ($TMPDIR, else /tmp), removed
// with everything in it when the object goes. An EFileError with `context` and the
// system's reason when it cannot be made.
class TTemporaryFolder {
public:
    explicit TTemporaryFolder(const std::string& context);
    ~TTemporaryFolder();
    TTemporaryFolder(const TTemporaryFolder&) = delete;
    TTemporaryFolder& operator=(const TTemporaryFolder&) = delete;

    [[nodiscard]] const std::string& path() const { return m_Path; }

private:
    std::string m_Path;
    int m_Slot = -1;
};

} // namespace vortanex
