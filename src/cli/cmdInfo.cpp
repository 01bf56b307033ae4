#include "cliCommon.h"

namespace vortanex::cli {

void addInfoCommand(CLI::App& app, const GlobalOptions& /*options*/) {
    auto* cmd = app.add_subcommand("info", "Not available yet");
    cmd->callback([] { throw std::runtime_error("the info command is not available yet"); });
}

} // namespace vortanex::cli
