// Shared plumbing of vortanex-cli: options every command sees and the command registry.
#pragma once

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <string>

namespace vortanex::cli {

struct GlobalOptions {
    bool json = false;  // print one JSON object instead of the human summary
};

// Print a JSON object on stdout with reals at full round-trip precision.
void printJson(const nlohmann::json& object);

// Each command registers its subcommand and callback; a callback reports failure by
// throwing (a VortanexError or a std::exception), which main turns into exit status 1.
void addEncodeCommand(CLI::App& app, const GlobalOptions& options);
void addDecodeCommand(CLI::App& app, const GlobalOptions& options);
void addInfoCommand(CLI::App& app, const GlobalOptions& options);
void addCompareCommand(CLI::App& app, const GlobalOptions& options);
void addJpegCommand(CLI::App& app, const GlobalOptions& options);
void addSweepCommand(CLI::App& app, const GlobalOptions& options);

} // namespace vortanex::cli
