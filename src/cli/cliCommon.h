// Shared plumbing of vortanex-cli: options every command sees and the command registry.
#pragma once

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "cliOutput.h"

namespace vortanex::cli {

struct GlobalOptions {
    bool json = false; // print one JSON object instead of the human summary
};

// A file name argument: an empty name is refused (exit 2), not taken as "not given".
inline const CLI::Validator FileName(
    [](const std::string& text) { return text.empty() ? std::string("the file name is empty") : std::string(); },
    "FILE");

// Print a JSON object on stdout with reals at full round-trip precision.
void printJson(const nlohmann::json& object);

// The check of a whole-number option: text that is no whole number, and numbers beyond
// 64 bits (which the parser would clamp), are refused as such; others outside
// min..max with the range. Written as the parser reads integers (0x.. hex, 0.. octal).
CLI::Validator wholeNumberIn(std::int64_t min, std::int64_t max);

// The command line keeps one heap for all its threads (main.cpp), right for one encoding on
// every core. Commands that run rows side by side, one encoder each, call this before their
// threads start: each thread then gets a heap of its own, as glibc gives by default (on one
// heap, 4 x 8 quadtree rows of 512 x 512 spent 5 s of system time waiting for its lock on
// 15 cores, six times the rows' own time).
void useHeapPerThread();

// Each command registers its subcommand and callback; a callback reports failure by
// throwing: an EParameterError (a refused option) becomes exit status 2, any other
// VortanexError or std::exception exit status 1 (cliOutput.h).
void addEncodeCommand(CLI::App& app, const GlobalOptions& options);
void addDecodeCommand(CLI::App& app, const GlobalOptions& options);
void addInfoCommand(CLI::App& app, const GlobalOptions& options);
void addCompareCommand(CLI::App& app, const GlobalOptions& options);
void addJpegCommand(CLI::App& app, const GlobalOptions& options);
void addSweepCommand(CLI::App& app, const GlobalOptions& options);
void addCodecCommand(CLI::App& app, const GlobalOptions& options);
void addStudyCommand(CLI::App& app, const GlobalOptions& options);

} // namespace vortanex::cli
