#include "cliCommon.h"

namespace vortanex::cli {

void addCompareCommand(CLI::App& app, const GlobalOptions& /*options*/) {
    auto* cmd = app.add_subcommand("compare", "Not available yet");
    cmd->callback([] { throw std::runtime_error("the compare command is not available yet"); });
}

} // namespace vortanex::cli
