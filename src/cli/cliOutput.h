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
void checkOutputWritable(const std::string& path);

// Write `bytes` to `path` atomically (writeFileAtomically): a failure leaves no partial
// file and an existing file untouched.
void writeOutputFile(const std::string& path, const std::string& bytes);

} // namespace vortanex::cli
