// What every command shares about its output: the exit codes, names printed safely,
// outputs that may not be inputs, summaries kept off an output that is stdout, standard
// output whose write failure is a failure, and files written whole or not at all.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace vortanex::cli {

// Exit status: 0 success, 1 a failed action, 2 a refused option or argument.
enum TExitCode : int { ExitSuccess = 0, ExitFailure = 1, ExitUsage = 2 };

// A name or message as printable text: valid UTF-8 passes unchanged, every other byte
// and every control character is shown as \xNN, so a hostile name cannot garble a
// terminal or a JSON document.
std::string printable(const std::string& text);

// Refuse (EParameterError, exit 2) an output that is one of the inputs, through any path.
void refuseOutputThatIsAnInput(const std::string& output, const std::vector<std::string>& inputs);

// A file a command reads or writes, with the argument or option that named it ("OUT",
// "--partition").
struct TNamedFile {
    std::string option;
    std::string path;
};

// Before any work: refuse (EParameterError, exit 2) an output that reaches one of the
// inputs or another output (by name, hard link or symlink; two outputs that are the
// same device other than standard output, such as /dev/null, may stand), naming both;
// then refuse an output that cannot be written (checkOutputWritable). Outputs with an
// empty name are skipped: they were not asked for.
void checkOutputs(const std::vector<TNamedFile>& outputs, const std::vector<TNamedFile>& inputs);

// Refuse (EParameterError) an output name that does not end in `extension` (".png"),
// the format the command writes there; a device (/dev/stdout) takes any bytes.
void requireExtension(const TNamedFile& output, const std::string& extension, const std::string& format);

// printf into a stream, for the column tables, which follow a summary that may be on stderr.
void printTo(std::ostream& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Where a command prints its summary: stderr when one of its outputs is standard
// output (the file's bytes must not be mixed with text), else stdout.
std::ostream& summaryStream(const std::vector<std::string>& outputs);

// Print a JSON object on `out` (stdout unless an output is stdout) with reals at full
// round-trip precision; names that are not UTF-8 come out escaped, never as an exception.
void printJson(const nlohmann::json& object, std::ostream& out);

// Flush standard output; an EFileError with the system's reason when it cannot be written.
void flushStandardOutput();

// Refuse an output path that cannot be written (missing or unwritable directory, a
// directory of that name, a read-only file) with an EFileError naming it, before any work.
// An existing device (/dev/stdout) needs only to be writable itself.
void checkOutputWritable(const std::string& path);

// Write `bytes` to `path` atomically (writeFileAtomically): a failure leaves no partial
// file and an existing file untouched.
void writeOutputFile(const std::string& path, const std::string& bytes);

} // namespace vortanex::cli
